/*
 * Checks the decoders that turn a tablet's info answers into DeviceInfo fields. They cover HID
 * tablet info, whose layout depends on the wideCoordinates flag that the HID extension answer
 * sets. They also cover the WinUSB core and key descriptors, the firmware version, and the model
 * name from a UTF-16 product string. Further cases check command reports, the new-generation test
 * by vendor and product, pen status templates, and mapping WinUSB statuses to the HID form. Every
 * decoder must stay inside a short or garbage buffer, reading missing bytes as zero.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "service/device/tablet_info.h"
#include "tests/unit/fake_device.h"

namespace {

using fake::Bytes;

// Narrow: X, Y and pressure take 2 bytes each, so 10 27 gives 10000. Wide: X and Y take 3 bytes,
// so 40 0D 03 gives 0x030D40 and 20 A1 07 gives 0x07A120, and every later field shifts right by
// two. The trailing 0xEE bytes must never be decoded.
TEST(TabletInfoDecode, HidLayoutFollowsTheCoordinateWidth) {
  struct Case {
    const char* what;
    bool wide;
    Bytes info;
    uint32_t maxX, maxY, maxPressure;
    uint16_t attributeWord;
    uint8_t attributeByte, hotkeys, touch, dials, softkeys;
  } cases[] = {
      {"narrow", false,
       {0x10, 0x27, 0x70, 0x17, 0xFF, 0x1F, 0x34, 0x12, 0x56, 0x08,
        0x01, 0x02, 0x04, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE},
       10000, 6000, 8191, 0x1234, 0x56, 8, 1, 2, 4},
      {"wide", true,
       {0x40, 0x0D, 0x03, 0x20, 0xA1, 0x07, 0xFF, 0x3F, 0x34, 0x12,
        0x56, 0x06, 0x00, 0x01, 0x03, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE},
       0x030D40, 0x07A120, 16383, 0x1234, 0x56, 6, 0, 1, 3},
  };
  for (const Case& c : cases) {
    DeviceInfo out;
    // The flag is set before decoding because it selects the layout.
    out.wideCoordinates = c.wide ? 1 : 0;
    dev::DecodeHidTabletInfo(c.info, out);
    EXPECT_EQ(out.maxX, c.maxX) << c.what;
    EXPECT_EQ(out.maxY, c.maxY) << c.what;
    EXPECT_EQ(out.maxPressure, c.maxPressure) << c.what;
    EXPECT_EQ(out.attributeWord, c.attributeWord) << c.what;
    EXPECT_EQ(out.attributeByte, c.attributeByte) << c.what;
    EXPECT_EQ(out.hotkeyCount, c.hotkeys) << c.what;
    EXPECT_EQ(out.touchCount, c.touch) << c.what;
    EXPECT_EQ(out.dialCount, c.dials) << c.what;
    EXPECT_EQ(out.softkeyCount, c.softkeys) << c.what;
  }
}

// The extension answer's byte 2 sets wideCoordinates and byte 3 sets tilt. A second decode
// replaces both values.
TEST(TabletInfoDecode, ExtensionSetsWideCoordinatesAndTilt) {
  DeviceInfo out;
  dev::DecodeHidExtension(Bytes{0x16, 0x03, 0x01, 0x01}, out);
  EXPECT_EQ(out.wideCoordinates, 1u);
  EXPECT_EQ(out.tilt, 1u);
  dev::DecodeHidExtension(Bytes{0x16, 0x03, 0x00, 0x01}, out);
  EXPECT_EQ(out.wideCoordinates, 0u);
  EXPECT_EQ(out.tilt, 1u);
}

// After the two-byte header, X 60 EA gives 60000 and Y F8 83 gives 33784. Pressure FF 1F gives
// 8191 and the word CD AB gives 0xABCD. softkeyCount, which the core info does not carry, is kept.
TEST(TabletInfoDecode, WinUsbCoreAndKeyInfo) {
  const Bytes core = {0x0C, 0x03, 0x60, 0xEA, 0xF8, 0x83, 0x5A, 0x77, 0xFF, 0x1F, 0xCD, 0xAB};
  DeviceInfo out;
  out.softkeyCount = 5;
  dev::DecodeWinUsbCoreInfo(core, out);
  EXPECT_EQ(out.maxX, 60000u);
  EXPECT_EQ(out.maxY, 33784u);
  EXPECT_EQ(out.attributeByte, 0x5A);
  EXPECT_EQ(out.maxPressure, 8191u);
  EXPECT_EQ(out.attributeWord, 0xABCD);

  // Key info sets hotkeys to 8 and dials to 2, and it clears touchCount from 3 to 0.
  out.touchCount = 3;
  dev::DecodeWinUsbKeyInfo(Bytes{0x08, 0x03, 0x99, 0x08, 0x02}, out);
  EXPECT_EQ(out.hotkeyCount, 8);
  EXPECT_EQ(out.dialCount, 2);
  EXPECT_EQ(out.touchCount, 0);
  EXPECT_EQ(out.softkeyCount, 5);  // not part of the key info
}

// Up to four bytes are read, low byte first. Extra bytes are ignored, and a single byte gives its
// own value.
TEST(TabletInfoDecode, FirmwareVersionIsLittleEndian) {
  EXPECT_EQ(dev::DecodeFirmwareVersion(Bytes{0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF}), 0x01020304u);
  EXPECT_EQ(dev::DecodeFirmwareVersion(Bytes{0x07}), 0x07u);
}

// From three wide HID bytes only X is decoded, as 0x332211, and every later field becomes zero.
// The fourth sentinel byte, 0x44, lies outside the span and must never appear. The WinUSB core
// decoder skips the two-byte header, so X keeps only 0x33. An empty extension clears
// wideCoordinates.
TEST(TabletInfoDecode, ShortBuffersDecodeMissingBytesAsZero) {
  // Every decoder must stay inside what it is given, however short.
  const uint8_t sentinel[4] = {0x11, 0x22, 0x33, 0x44};
  std::span<const uint8_t> three(sentinel, 3);
  DeviceInfo out;
  out.wideCoordinates = 1;
  dev::DecodeHidTabletInfo(three, out);
  EXPECT_EQ(out.maxX, 0x332211u);
  EXPECT_EQ(out.maxY, 0u);
  EXPECT_EQ(out.softkeyCount, 0);
  dev::DecodeWinUsbCoreInfo(three, out);
  EXPECT_EQ(out.maxX, 0x33u);
  EXPECT_EQ(out.attributeWord, 0);
  dev::DecodeWinUsbKeyInfo(three, out);
  EXPECT_EQ(out.hotkeyCount, 0);
  dev::DecodeHidExtension({}, out);
  EXPECT_EQ(out.wideCoordinates, 0u);
  EXPECT_EQ(dev::DecodeFirmwareVersion({}), 0u);
}

// The buffer is pre-filled with 0x7F so a missing terminator shows up. The decoder must always
// leave a zero at index 31 of the 32-byte buffer.
std::string ModelName(const Bytes& bytes, bool withHeader) {
  char name[32];
  std::memset(name, 0x7F, sizeof name);
  dev::ModelNameFromProduct(bytes, withHeader, name);
  EXPECT_EQ(name[31], '\0');
  return std::string(name);
}

// With the header flag, the first two bytes are skipped, so a header alone gives an empty name.
TEST(TabletInfoDecode, ModelNameFromProductString) {
  EXPECT_EQ(ModelName(fake::Utf16(L"Corvex S640"), false), "Corvex S640");
  // The descriptor header is not part of the name.
  EXPECT_EQ(ModelName(fake::Utf16(L"Corvex Pro 16", true), true), "Corvex Pro 16");
  EXPECT_EQ(ModelName({}, false), "");
  EXPECT_EQ(ModelName(Bytes{0x22, 0x03}, true), "");
}

// Thirty-one characters plus the terminator fill the 32-byte buffer. Inputs of 40, 32 and 31
// characters therefore all give the same first 31.
TEST(TabletInfoDecode, ModelNameKeepsAtMost31Characters) {
  const std::wstring forty = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
  ASSERT_EQ(forty.size(), 40u);
  EXPECT_EQ(ModelName(fake::Utf16(forty, true), true), "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
  // A full HID buffer of 32 characters with no terminator.
  EXPECT_EQ(ModelName(fake::Utf16(forty.substr(0, 32)), false), "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
  EXPECT_EQ(ModelName(fake::Utf16(forty.substr(0, 31)), false), "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
}

// Decoding stops at the first zero UTF-16 unit, so the X after it is dropped. In 'A' 0 'B', the
// lone B byte is dropped too.
TEST(TabletInfoDecode, ModelNameStopsAtTheFirstZeroAndSurvivesGarbage) {
  Bytes text = fake::Utf16(L"Pen");
  text.insert(text.end(), {0x00, 0x00, 'X', 0x00});
  EXPECT_EQ(ModelName(text, false), "Pen");
  // An odd trailing byte is not half a character.
  EXPECT_EQ(ModelName(Bytes{'A', 0x00, 'B'}, false), "A");
  // Lone surrogates and unmappable characters still give a bounded string.
  Bytes garbage;
  for (int i = 0; i < 64; ++i) garbage.push_back(static_cast<uint8_t>(0xD8 + i * 37));
  std::string name = ModelName(garbage, false);
  EXPECT_LE(name.size(), 31u);
}

// The character after the 30 letters is dropped whole, never half-written.
TEST(TabletInfoDecode, ModelNameNeverSplitsASurrogatePair) {
  // 30 letters, then a character outside the BMP that cannot fit whole.
  std::wstring text(30, L'a');
  text += L"\xD83D\xDD8A";
  EXPECT_EQ(ModelName(fake::Utf16(text), false), std::string(30, 'a'));
}

// A command report is nine bytes: 0x09, the two arguments, then six zeros.
TEST(TabletInfoDecode, CommandReport) {
  const dev::CommandReport expected = {0x09, 0x02, 0x02, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(dev::BuildCommand(0x02, 0x02), expected);
  EXPECT_EQ(dev::BuildCommand(0x01, 0x04)[2], 0x04);
}

struct GenerationCase {
  uint16_t vendor, product;
  uint8_t newGeneration;
};

// For vendor 0x3A17, products 0x0001 and 0x1000 are not new generation but 0x1001 and 0x1005 are.
// Both 0x3E15 products listed are new generation, and the last vendor's product is not.
TEST(TabletInfoDecode, NewGeneration) {
  const GenerationCase cases[] = {{0x3A17, 0x0001, 0}, {0x3A17, 0x1000, 0}, {0x3A17, 0x1001, 1},
                                  {0x3A17, 0x1005, 1}, {0x3E15, 0x004D, 1}, {0x3E15, 0x0001, 1},
                                  {0x1234, 0x2000, 0}};
  for (const GenerationCase& c : cases) {
    EXPECT_EQ(dev::IsNewGeneration(c.vendor, c.product), c.newGeneration) << c.vendor << ":" << c.product;
  }
}

// HID tablets get low 0xA0 and high 0xC0, even for product 0x004D. On WinUSB, 0x004D gets 0xC0 and
// 0x80, while 0x004E gets 0x80 and 0xC0.
TEST(TabletInfoDecode, PenStatusTemplates) {
  struct Case {
    bool winUsb;
    uint16_t product;
    uint8_t low, high;
  };
  const Case cases[] = {{false, 0x0001, 0xA0, 0xC0},
                        {false, 0x004D, 0xA0, 0xC0},
                        {true, 0x004D, 0xC0, 0x80},
                        {true, 0x004E, 0x80, 0xC0}};
  for (const Case& c : cases) {
    dev::PenStatusTemplate status = dev::PenStatusTemplateFor(c.winUsb, c.product);
    EXPECT_EQ(status.low, c.low) << c.winUsb << " " << c.product;
    EXPECT_EQ(status.high, c.high) << c.winUsb << " " << c.product;
  }
}

// The WinTab packet and the virtual device's pen report both take a WinUSB
// tablet's status in the HID form, and only for the kinds its template names.
TEST(TabletInfoDecode, WinUsbStatusInTheHidForm) {
  struct Case {
    uint16_t product;
    uint8_t status;
    std::optional<uint8_t> hidForm;
  };
  // For 0x004E, a status of the low template's kind becomes 0xA0 plus its low bits, so 0x85
  // becomes 0xA5. A status of the high kind becomes 0xC0 plus its low bits. Statuses of neither
  // kind, such as 0xA1 and 0x00, give no value. For 0x004D the templates are swapped, so 0xC1 maps
  // to 0xA1 and 0x82 maps to 0xC2.
  const Case cases[] = {
      {0x004E, 0x80, 0xA0},         {0x004E, 0x85, 0xA5},  // in range, buttons kept
      {0x004E, 0xC0, 0xC0},         {0x004E, 0xC3, 0xC3},  // leaving
      {0x004E, 0xA1, std::nullopt}, {0x004E, 0x00, std::nullopt},
      // The 0x004D panel has its two kinds the other way round.
      {0x004D, 0xC1, 0xA1},         {0x004D, 0x82, 0xC2},  {0x004D, 0xA0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "product " << c.product << " status " << int(c.status));
    DeviceInfo info;
    const dev::PenStatusTemplate kinds = dev::PenStatusTemplateFor(true, c.product);
    info.penStatusLow = kinds.low;
    info.penStatusHigh = kinds.high;
    EXPECT_EQ(dev::HidFormOfWinUsbStatus(info, c.status), c.hidForm);
  }
}

}  // namespace
