/*
 * Converts between the text in the settings files and the values and fixed-size wide fields they
 * fill. Parsing is lenient: leading blanks are skipped, unreadable numbers read 0 and integers
 * saturate at the 32-bit limits. Text copied into a field is cut without splitting a surrogate
 * pair and ends at an embedded NUL. Text bound for XML loses the code units a document cannot
 * hold, element names are checked against the XML name rules, and Utf8 renders wide text for
 * diagnostics.
 */
#include "service/settings/settings_values.h"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <limits>

namespace settings {

namespace {
bool IsBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }
bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
}  // namespace

int32_t ParseInt(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  // One past INT32_MAX, so the negative side reaches INT32_MIN exactly: "-2147483648" builds
  // 2147483648 and its negation fits.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    // Clamping after each digit keeps value*10 plus a digit far inside int64, however many digits
    // follow.
    if (value > kLimit) value = kLimit;  // keeps saturating without overflow
  }
  if (negative) return static_cast<int32_t>(-value);
  // A positive value at kLimit comes down to INT32_MAX: "3000000000" gives 2147483647, while
  // "-99999999999" gave -2147483648 above.
  return static_cast<int32_t>(value < kLimit ? value : kLimit - 1);
}

float ParseReal(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  // from_chars takes ASCII and no '+'; a number never needs more than this.
  char narrow[64];
  size_t n = 0;
  // A '+' is skipped here; a '-' is copied and read by from_chars.
  if (i < text.size() && text[i] == L'+') ++i;
  // Copying stops at the first non-ASCII unit or at 64 characters; from_chars then stops at the
  // first character that isn't part of the number, so trailing text is ignored.
  for (; i < text.size() && n < sizeof narrow && text[i] < 0x80; ++i) {
    narrow[n++] = static_cast<char>(text[i]);
  }
  double value = 0.0;
  auto result = std::from_chars(narrow, narrow + n, value);
  if (result.ec != std::errc()) return 0.0f;
  // A finite value beyond float range is as unreadable as garbage.
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) return 0.0f;
  return static_cast<float>(value);
}

std::wstring FormatInt(int32_t value) { return std::to_wstring(value); }

std::wstring FormatReal(float value) {
  char narrow[64];
  // Fixed notation, six decimals: 1.5f gives "1.500000"; to_chars uses no locale.
  auto result = std::to_chars(narrow, narrow + sizeof narrow, static_cast<double>(value),
                              std::chars_format::fixed, 6);
  if (result.ec != std::errc()) return L"0.000000";  // beyond float range: cannot happen
  return std::wstring(narrow, result.ptr);
}

std::wstring DeviceElementName(uint16_t vendorId, uint16_t productId) {
  // "PX_", two four-digit hex ids, an underscore and the terminator take 13 of the 16 units;
  // vendor 0x1A2B, product 0x0003 gives "PX_1A2B_0003".
  wchar_t name[16];
  swprintf(name, 16, L"PX_%04X_%04X", static_cast<unsigned>(vendorId),
           static_cast<unsigned>(productId));
  return name;
}

std::wstring_view Truncate(std::wstring_view text, size_t max) {
  if (text.size() <= max) return text;
  size_t cut = max;
  // A cut between a high and a low surrogate keeps one unit less, dropping the pair whole: "ab"
  // plus a pair with max 3 keeps "ab".
  if (cut > 0 && IsHighSurrogate(text[cut - 1]) && IsLowSurrogate(text[cut])) --cut;
  return text.substr(0, cut);
}

void CopyToField(wchar_t* field, size_t fieldUnits, std::wstring_view text) {
  if (fieldUnits == 0) return;
  // One unit stays for the terminator: a 16-unit field holds at most 15 characters.
  std::wstring_view kept = Truncate(text, fieldUnits - 1);
  // Text read from a file may carry a NUL; the field ends there anyway.
  kept = kept.substr(0, std::min(kept.size(), kept.find(L'\0')));
  wmemcpy(field, kept.data(), kept.size());
  // The rest of the field, terminator included, is zero-filled, so nothing of its earlier content
  // survives.
  wmemset(field + kept.size(), L'\0', fieldUnits - kept.size());
}

std::wstring_view FieldText(const wchar_t* field, size_t fieldUnits) {
  // wcsnlen stops at fieldUnits, so a field full to the end without a terminator still gives a
  // bounded view.
  return std::wstring_view(field, wcsnlen(field, fieldUnits));
}

std::wstring XmlSafeText(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    // A high surrogate is kept only with the low surrogate right after it; both are copied and the
    // index skips the pair.
    if (IsHighSurrogate(c)) {
      if (i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
        out.push_back(c);
        out.push_back(text[++i]);
      }
      continue;
    }
    // A low surrogate that gets here had no high surrogate before it.
    if (IsLowSurrogate(c)) continue;
    if (c < 0x20 && c != L'\t' && c != L'\n' && c != L'\r') continue;
    if (c == 0xFFFE || c == 0xFFFF) continue;
    out.push_back(c);
  }
  return out;
}

namespace {
// The name characters of XML 1.0 (fifth edition) below U+10000, without ':'
// (a prefix separator to the query language).
bool IsNameStart(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_' ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || c == 0x200C ||
         c == 0x200D || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
         (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD);
}
bool IsNameInner(wchar_t c) {
  return IsNameStart(c) || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.' || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}
}  // namespace

bool IsPlainElementName(std::wstring_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    wchar_t c = name[i];
    // Planes 1-14 (U+10000..U+EFFFF) are name characters anywhere.
    if (IsHighSurrogate(c) && c <= 0xDB7F && i + 1 < name.size() && IsLowSurrogate(name[i + 1])) {
      ++i;
      continue;
    }
    // Index 0 takes the start rules, so "1abc" and "-x" fail while "a1" passes.
    if (!(i == 0 ? IsNameStart(c) : IsNameInner(c))) return false;
  }
  return true;
}

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  // The first call, without a buffer, asks for the byte count; the second fills a string of
  // exactly that size. A count of 0 or less leaves the result empty.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                  0, nullptr, nullptr);
  std::string out(bytes > 0 ? bytes : 0, '\0');
  if (bytes > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                        nullptr, nullptr);
  }
  return out;
}

}  // namespace settings
