/*
 * Tests the pure string helpers used to pick devices. FindInterfacePattern returns the index of
 * the first entry of a 16-entry interface table that occurs in a path past position 0, or -1.
 * IsAcceptedVendor applies the same position and case rules to hardware ids. ParseHex4 reads
 * exactly four hex digits and yields 0xFFFF when they are not valid. ExtractId returns an id's
 * text together with its value, and UpperCase changes ASCII letters only. Because matching is
 * case-sensitive, callers upper-case strings before searching them.
 */
#include "service/device/device_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Prefix and suffix keep the interface part past position 0, as it is in a real device path.
const std::wstring kPrefix = L"\\\\?\\HID#";
const std::wstring kSuffix = L"#7&2A4C19E1&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030}";

std::wstring PathWith(const std::wstring& interfacePart) { return kPrefix + interfacePart + kSuffix; }

// The table order is fixed: products[i] sits at index i, so 000A is at 9, 000F at 10 and 1003 at
// 13.
TEST(DevicePaths, EveryKnownInterfaceIsFoundAtItsIndex) {
  const wchar_t* products[] = {L"0001", L"0002", L"0003", L"0004", L"0005", L"0006", L"0007", L"0008",
                               L"0009", L"000A", L"000F", L"1001", L"1002", L"1003", L"1004", L"1005"};
  for (int i = 0; i < 16; ++i) {
    std::wstring path = PathWith(std::wstring(L"VID_3A17&PID_") + products[i] + L"&MI_02");
    EXPECT_EQ(dev::FindInterfacePattern(path), i) << i;
  }
}

struct RejectedPath {
  const char* why;
  std::wstring path;
};

TEST(DevicePaths, InterfacesOutsideTheTableAreRejected) {
  const RejectedPath cases[] = {
      {"pen interface of another number", PathWith(L"VID_3A17&PID_0001&MI_01")},
      {"keyboard interface", PathWith(L"VID_3A17&PID_0001&MI_00")},
      {"unknown product", PathWith(L"VID_3A17&PID_000B&MI_02")},
      {"virtual HID device", PathWith(L"VID_3A17&PID_FFFF")},
      {"other vendor", PathWith(L"VID_3E15&PID_004D&MI_02")},
      {"lower case is not upper-cased here", PathWith(L"vid_3a17&pid_0001&mi_02")},
      {"pattern at position 0", L"VID_3A17&PID_0001&MI_02#7&2A4C19E1"},
      {"empty", L""},
  };
  // Each failure message names the case by its why text.
  for (const RejectedPath& c : cases) EXPECT_EQ(dev::FindInterfacePattern(c.path), -1) << c.why;
}

// A pattern found at position 0 is given up for good rather than searched for again further on.
TEST(DevicePaths, OnlyTheFirstOccurrenceCounts) {
  // Starting with the pattern disqualifies it even when it appears again.
  EXPECT_EQ(dev::FindInterfacePattern(L"VID_3A17&PID_0001&MI_02#VID_3A17&PID_0001&MI_02"), -1);
  // But a later pattern of the table is still looked for.
  EXPECT_EQ(dev::FindInterfacePattern(L"VID_3A17&PID_0001&MI_02#VID_3A17&PID_1003&MI_02"), 13);
}

// PID_1002 (index 12) comes first in the path, but the table is scanned in order and PID_0003
// (index 2) is found first.
TEST(DevicePaths, FirstPatternOfTheTableWinsOverFirstInThePath) {
  std::wstring path = PathWith(L"VID_3A17&PID_1002&MI_02") + L"#VID_3A17&PID_0003&MI_02";
  EXPECT_EQ(dev::FindInterfacePattern(path), 2);
}

// A vendor is accepted only when its upper-case VID text occurs after position 0.
TEST(DevicePaths, VendorTestOnHardwareIds) {
  EXPECT_TRUE(dev::IsAcceptedVendor(L"HID\\VID_3A17&PID_0001&REV_0100&MI_02"));
  EXPECT_TRUE(dev::IsAcceptedVendor(L"HID\\VID_3E15&PID_004D&REV_0100"));
  EXPECT_FALSE(dev::IsAcceptedVendor(L"HID\\VID_046D&PID_C077&REV_7200"));
  EXPECT_FALSE(dev::IsAcceptedVendor(L"VID_3A17&PID_0001"));  // at position 0
  EXPECT_FALSE(dev::IsAcceptedVendor(L"HID\\vid_3a17&pid_0001"));  // callers upper-case first
  EXPECT_FALSE(dev::IsAcceptedVendor(L""));
}

struct HexCase {
  std::wstring digits;
  uint16_t value;
};

// Only the first four characters are read, in either case. If any of them is not a hex digit, or
// there are fewer than four, the result is 0xFFFF.
TEST(DevicePaths, FourHexDigits) {
  const HexCase cases[] = {
      {L"3A17", 0x3A17}, {L"3a17", 0x3A17}, {L"0000", 0x0000}, {L"FFFF", 0xFFFF}, {L"1005", 0x1005},
      {L"004d", 0x004D}, {L"aBcD", 0xABCD}, {L"2FEG", 0xFFFF}, {L"G000", 0xFFFF}, {L"12 4", 0xFFFF},
      {L"-001", 0xFFFF}, {L"0x1F", 0xFFFF}, {L"123", 0xFFFF},  {L"", 0xFFFF},
      {L"12345", 0x1234},  // only four characters are read
  };
  for (const HexCase& c : cases) {
    // The digits are narrowed one character at a time for the message, which is enough because
    // every case is ASCII.
    EXPECT_EQ(dev::ParseHex4(c.digits), c.value) << std::string(c.digits.begin(), c.digits.end());
  }
}

// The text is the name, an underscore and four characters, and the value is parsed from those
// four.
TEST(DevicePaths, IdTextAndValueFromAPath) {
  std::wstring path = PathWith(L"VID_3A17&PID_000A&MI_02");
  dev::IdText vendor = dev::ExtractId(path, L"VID");
  dev::IdText product = dev::ExtractId(path, L"PID");
  EXPECT_EQ(vendor.text, L"VID_3A17");
  EXPECT_EQ(vendor.value, 0x3A17);
  EXPECT_EQ(product.text, L"PID_000A");
  EXPECT_EQ(product.value, 0x000A);
}

// Traced: "VID_2F" has only two digits, so the text is kept as far as it goes and the value is
// 0xFFFF. A missing name gives empty text. "VID_2F?B" takes four characters including '?', so its
// value is 0xFFFF.
TEST(DevicePaths, IdTextCutShortOrMissing) {
  dev::IdText cut = dev::ExtractId(L"X#VID_2F", L"VID");
  EXPECT_EQ(cut.text, L"VID_2F");
  EXPECT_EQ(cut.value, 0xFFFF);
  dev::IdText missing = dev::ExtractId(L"X#VID_3A17", L"PID");
  EXPECT_EQ(missing.text, L"");
  EXPECT_EQ(missing.value, 0xFFFF);
  dev::IdText bad = dev::ExtractId(L"X#VID_2F?B&PID_0001", L"VID");
  EXPECT_EQ(bad.text, L"VID_2F?B");
  EXPECT_EQ(bad.value, 0xFFFF);
}

// Only a to z change: é and ß come back as they were.
TEST(DevicePaths, UpperCaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(dev::UpperCase(L"\\\\?\\hid#vid_3a17&pid_000a&mi_02#{4d1e55b2-f16f}"),
            L"\\\\?\\HID#VID_3A17&PID_000A&MI_02#{4D1E55B2-F16F}");
  EXPECT_EQ(dev::UpperCase(L"\u00e9z\u00df"), L"\u00e9Z\u00df");
  EXPECT_EQ(dev::UpperCase(L""), L"");
}

}  // namespace
