#pragma once
// Text rules by which tablets are recognised among the HID interfaces:
// the interface pattern table, the vendor test on hardware IDs and the
// four-digit hexadecimal IDs of a device path. Plain functions over text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/vendor_ids.h"

namespace dev {

using corvex::kTabletVendor;
using corvex::kVirtualHidProduct;
using corvex::kWinUsbVendor;

// The interfaces of the known tablets that carry pen and key data, searched
// in this order; the first hit wins.
inline constexpr std::array<std::wstring_view, 16> kInterfacePatterns = {
    L"VID_3A17&PID_0001&MI_02", L"VID_3A17&PID_0002&MI_02", L"VID_3A17&PID_0003&MI_02",
    L"VID_3A17&PID_0004&MI_02", L"VID_3A17&PID_0005&MI_02", L"VID_3A17&PID_0006&MI_02",
    L"VID_3A17&PID_0007&MI_02", L"VID_3A17&PID_0008&MI_02", L"VID_3A17&PID_0009&MI_02",
    L"VID_3A17&PID_000A&MI_02", L"VID_3A17&PID_000F&MI_02", L"VID_3A17&PID_1001&MI_02",
    L"VID_3A17&PID_1002&MI_02", L"VID_3A17&PID_1003&MI_02", L"VID_3A17&PID_1004&MI_02",
    L"VID_3A17&PID_1005&MI_02",
};

// Whether needle first occurs in text at a position greater than 0. A text
// that starts with the needle is not a device path or hardware ID of ours.
bool ContainsAfterStart(std::wstring_view text, std::wstring_view needle);

// Index of the first pattern of kInterfacePatterns that the upper-case path
// contains after its start, or -1.
int FindInterfacePattern(std::wstring_view path);

// Whether an upper-case hardware ID names one of our vendors.
bool IsAcceptedVendor(std::wstring_view hardwareId);

// The hexadecimal value of the first four characters (0-9, A-F, a-f);
// 0xFFFF when a character is anything else or fewer than four are given.
uint16_t ParseHex4(std::wstring_view digits);

// The (at most) 8 characters of path from the first occurrence of key
// ("VID" or "PID"), and the number in characters 4..7 of that text.
struct IdText {
  std::wstring text;   // e.g. L"VID_3A17"; empty when key is missing
  uint16_t value = 0xFFFF;
};
IdText ExtractId(std::wstring_view path, std::wstring_view key);

// Device instance paths and hardware IDs are ASCII, so only a-z change;
// this keeps the upper-case form independent of the locale, which matters
// because removal compares stored and notified paths exactly.
std::wstring UpperCase(std::wstring_view text);

}  // namespace dev
