/*
 * Table-driven checks of the settings value helpers: how integers and reals are read from and
 * written to attribute text, how a device element name is built from vendor and product ids, how
 * fixed-size wide-character fields are filled and read back, and which characters and names
 * survive as XML text or element names. Each table test runs every case through one function and
 * tags a failure with the input in UTF-8, so that an empty or odd input can still be told apart in
 * the output.
 */
#include "service/settings/settings_values.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace settings {
namespace {

// Parsing is lenient: leading blanks and one sign are accepted, reading stops at the first
// non-digit, and text without leading digits gives 0. "0x1F" reads as 0 because reading stops at
// the x. Values past the 32-bit range clamp to its nearest end instead of wrapping.
TEST(SettingsValues, IntegersReadLikeTheFileWritesThem) {
  struct Case {
    const wchar_t* text;
    int32_t expected;
  } cases[] = {
      {L"", 0},
      {L"abc", 0},
      {L"-", 0},
      {L"42", 42},
      {L"+42", 42},
      {L"-42", -42},
      {L"  17", 17},
      {L"12abc", 12},
      {L"3.9", 3},
      {L"0x1F", 0},
      {L"4 5", 4},
      {L"2147483647", 2147483647},
      {L"-2147483648", std::numeric_limits<int32_t>::min()},
      {L"99999999999999999999", std::numeric_limits<int32_t>::max()},
      {L"-99999999999999999999", std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInt(c.text), c.expected) << Utf8(c.text);
  }
}

// A leading dot and an exponent are both accepted ("2e2" gives 200). "1e300" gives 0, not
// infinity, so a float that overflows reads the same as unreadable text.
TEST(SettingsValues, RealsReadAsDecimalNumbers) {
  struct Case {
    const wchar_t* text;
    float expected;
  } cases[] = {
      {L"", 0.0f},       {L"x", 0.0f},          {L"0.500000", 0.5f},  {L"1", 1.0f},
      {L"-2.25", -2.25f}, {L"+0.75", 0.75f},    {L" 3.5", 3.5f},      {L"1.5abc", 1.5f},
      {L".25", 0.25f},   {L"2e2", 200.0f},      {L"1e300", 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseReal(c.text), c.expected) << Utf8(c.text);
  }
}

// FormatReal always writes six decimals and rounds the last one: 3.1415927 becomes 3.141593. The
// final check asserts that six decimals are enough for this particular value to read back equal.
TEST(SettingsValues, NumbersAreWrittenWithFixedFormats) {
  EXPECT_EQ(FormatInt(-17), L"-17");
  EXPECT_EQ(FormatInt(std::numeric_limits<int32_t>::min()), L"-2147483648");
  EXPECT_EQ(FormatReal(0.5f), L"0.500000");
  EXPECT_EQ(FormatReal(1.0f), L"1.000000");
  EXPECT_EQ(FormatReal(-0.125f), L"-0.125000");
  EXPECT_EQ(FormatReal(3.1415927f), L"3.141593");
  EXPECT_EQ(FormatReal(0.0f), L"0.000000");
  EXPECT_EQ(ParseReal(FormatReal(0.123456f)), 0.123456f);
}

TEST(SettingsValues, DeviceElementNameIsUpperCaseHex) {
  EXPECT_EQ(DeviceElementName(0x3A17, 0x0001), L"PX_3A17_0001");
  EXPECT_EQ(DeviceElementName(0x3E15, 0x004D), L"PX_3E15_004D");
  EXPECT_EQ(DeviceElementName(0x3a17, 0x100a), L"PX_3A17_100A");
}

// A five-unit field holds at most four characters plus the terminator, so "abcdefgh" becomes
// "abcd".
TEST(SettingsValues, FieldsAreCutToTheirSizeAndAlwaysTerminated) {
  wchar_t field[5];
  wmemset(field, L'#', 5);
  CopyToField(field, L"abcdefgh");
  EXPECT_EQ(std::wstring(field), L"abcd");

  CopyToField(field, L"xy");
  EXPECT_EQ(std::wstring(field), L"xy");
  EXPECT_EQ(field[3], L'\0');  // the rest is cleared, not left over

  // A surrogate pair is never split by the cut.
  CopyToField(field, L"abc\U0001F600");
  // Four slots would end the cut between the two halves of the pair, so the whole pair is dropped
  // and three characters remain.
  EXPECT_EQ(std::wstring(field), L"abc");

  // A field filled to its last unit has no terminator; reading stops at its end.
  wchar_t full[3] = {L'a', L'b', L'c'};
  // FieldText takes the array's size from its type, so a field with no terminator is read up to
  // its end.
  EXPECT_EQ(FieldText(full), L"abc");

  EXPECT_EQ(Truncate(L"abcdef", 3), L"abc");
  EXPECT_EQ(Truncate(L"ab", 3), L"ab");
}

// Markup characters are kept as they are. Removed are control characters other than tab, newline
// and carriage return, the noncharacters FFFE and FFFF, and unpaired surrogates. A valid surrogate
// pair and CJK text pass through unchanged.
TEST(SettingsValues, XmlSafeTextDropsOnlyWhatXmlCannotHold) {
  EXPECT_EQ(XmlSafeText(L"{CTRL}c & <x>"), L"{CTRL}c & <x>");
  EXPECT_EQ(XmlSafeText(L"a\x01\x1F" L"b"), L"ab");
  EXPECT_EQ(XmlSafeText(L"tab\tline\nret\r"), L"tab\tline\nret\r");
  EXPECT_EQ(XmlSafeText(L"\xFFFE" L"a\xFFFF"), L"a");
  EXPECT_EQ(XmlSafeText(L"x\xD800y\xDC00z"), L"xyz");  // lone surrogates
  EXPECT_EQ(XmlSafeText(L"\U0001F600"), L"\U0001F600");
  EXPECT_EQ(XmlSafeText(L"撤销"), L"撤销");
}

// A plain name is non-empty, starts with a letter (a non-BMP letter counts) or an underscore, and
// continues with letters, digits, hyphens or dots. A leading digit, hyphen or dot is refused, as
// are spaces, slashes, brackets, a pipe, a colon, quotes, an ideographic space and control
// characters.
TEST(SettingsValues, OnlyPlainNamesBecomeElementsOrQueries) {
  struct Case {
    const wchar_t* name;
    bool plain;
  } cases[] = {
      {L"PData00", true},     {L"ScrollUp", true},    {L"_x", true},       {L"a-b.c", true},
      {L"缩放", true},         {L"\U00010400x", true}, {L"", false},         {L"0abc", false},
      {L"-x", false},          {L".x", false},        {L"two words", false}, {L"a/b", false},
      {L"..", false},          {L"*", false},         {L"a[1]", false},     {L"x|y", false},
      {L"p:q", false},         {L"a\"b", false},      {L"\x3000x", false},  {L"a\x01", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlainElementName(c.name), c.plain) << Utf8(c.name);
  }
}

}  // namespace
}  // namespace settings
