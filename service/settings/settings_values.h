#pragma once
// Text forms of the values in the settings files, and the limits of the
// fields they land in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace settings {

// Longest texts the fields (and the pipe records carrying them) hold.
constexpr size_t kScreenNameMax = 129;
constexpr size_t kApplicationNameMax = 99;
constexpr size_t kApplicationPathMax = 259;
constexpr size_t kGestureNameMax = 99;
constexpr size_t kKeyStrokeMax = 1039;
constexpr size_t kAppPathMax = 129;
// A list's count travels as one byte.
constexpr size_t kMaxListEntries = 255;

// Optional leading blanks, an optional sign, then decimal digits up to the
// first character that is not one; empty or no digits reads 0. Values beyond
// 32 bits saturate.
int32_t ParseInt(std::wstring_view text);
// A decimal floating-point number at the start of text ("1.5", "-2e3",
// ".25"); anything unreadable is 0.0.
float ParseReal(std::wstring_view text);

std::wstring FormatInt(int32_t value);
// Six decimals, '.' as the separator whatever the locale.
std::wstring FormatReal(float value);

// "PX_%04X_%04X".
std::wstring DeviceElementName(uint16_t vendorId, uint16_t productId);

// The first max code units of text, never splitting a surrogate pair.
std::wstring_view Truncate(std::wstring_view text, size_t max);
// Copies text into a zero-terminated field, cut to fit.
void CopyToField(wchar_t* field, size_t fieldUnits, std::wstring_view text);
template <size_t N>
void CopyToField(wchar_t (&field)[N], std::wstring_view text) {
  CopyToField(field, N, text);
}
// The text of a zero-terminated field that may lack its terminator.
std::wstring_view FieldText(const wchar_t* field, size_t fieldUnits);
template <size_t N>
std::wstring_view FieldText(const wchar_t (&field)[N]) {
  return FieldText(field, N);
}

// text without the code units an XML 1.0 document cannot hold (controls other
// than tab and line ends, U+FFFE/U+FFFF, unpaired surrogates): written as
// they are, they would make the whole file unreadable.
std::wstring XmlSafeText(std::wstring_view text);

// True for a name usable both as an element name and, unchanged, as a child
// selection: an XML name without ':'. Checked here because the DOM does not
// refuse every bad name, and a bad one would make the saved file unreadable.
bool IsPlainElementName(std::wstring_view name);

// UTF-8 form of a wide text, for the one-line diagnostics.
std::string Utf8(std::wstring_view text);

}  // namespace settings
