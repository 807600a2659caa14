/*
 * Text tests that pick tablet interfaces out of HID device paths and hardware IDs, and read their
 * four-digit hexadecimal IDs; the matches are case-sensitive, so callers upper-case the text with
 * UpperCase first.
 */
#include "service/device/device_paths.h"

namespace dev {

bool ContainsAfterStart(std::wstring_view text, std::wstring_view needle) {
  size_t at = text.find(needle);
  // A match at position 0 is rejected, so only text with something before the needle counts.
  return at != std::wstring_view::npos && at > 0;
}

int FindInterfacePattern(std::wstring_view path) {
  for (size_t i = 0; i < kInterfacePatterns.size(); ++i) {
    if (ContainsAfterStart(path, kInterfacePatterns[i])) return static_cast<int>(i);
  }
  return -1;
}

bool IsAcceptedVendor(std::wstring_view hardwareId) {
  return ContainsAfterStart(hardwareId, L"VID_3A17") || ContainsAfterStart(hardwareId, L"VID_3E15");
}

uint16_t ParseHex4(std::wstring_view digits) {
  if (digits.size() < 4) return 0xFFFF;
  uint32_t value = 0;
  uint32_t weight = 1;
  // Reads right to left with weights 1, 16, 256 and 4096: "1F0a" gives 1*4096 + 15*256 + 0*16 + 10
  // = 0x1F0A.
  for (int i = 3; i >= 0; --i, weight *= 16) {
    wchar_t c = digits[static_cast<size_t>(i)];
    uint32_t digit;
    if (c >= L'0' && c <= L'9') {
      digit = static_cast<uint32_t>(c - L'0');
    } else if (c >= L'A' && c <= L'F') {
      digit = static_cast<uint32_t>(c - L'A' + 10);
    } else if (c >= L'a' && c <= L'f') {
      digit = static_cast<uint32_t>(c - L'a' + 10);
    } else {
      return 0xFFFF;
    }
    value += digit * weight;
  }
  return static_cast<uint16_t>(value);
}

IdText ExtractId(std::wstring_view path, std::wstring_view key) {
  IdText id;
  size_t at = path.find(key);
  if (at == std::wstring_view::npos) return id;
  id.text = std::wstring(path.substr(at, 8));
  // With fewer than 8 characters left from the key, value stays 0xFFFF; otherwise characters 4..7
  // are parsed.
  if (id.text.size() == 8) id.value = ParseHex4(std::wstring_view(id.text).substr(4));
  return id;
}

std::wstring UpperCase(std::wstring_view text) {
  std::wstring upper(text);
  for (wchar_t& c : upper) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - (L'a' - L'A'));
  }
  return upper;
}

}  // namespace dev
