// The pen page's rules without its window: when the pressure bar moves and
// how far, which WT_PACKET messages are read, the test context, the pen
// buttons' entries in the record, and the background by tablet.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings_app/pages/pen/pen_buttons.h"
#include "settings_app/pages/pen/pen_page.h"
#include "settings_app/pages/pen/pen_pressure.h"

namespace {

TEST(PressureBar, MovesOnlyForStepsOf80ExceptNothingAndFull) {
  constexpr int kMax = 8191;
  struct Case {
    const char* name;
    int pressure;
    int last;
    bool shown;
  };
  const Case cases[] = {
      {"the same value", 500, 500, false},
      {"a step of 79 up", 579, 500, false},
      {"a step of 79 down", 421, 500, false},
      {"a step of 80 up", 580, 500, true},
      {"a step of 80 down", 420, 500, true},
      {"lifting to nothing from close by", 0, 30, true},
      {"full pressure from close by", kMax, kMax - 5, true},
      {"nothing again", 0, 0, false},
      {"first touch", 1, 0, false},
      {"first firm touch", 200, 0, true},
  };
  for (const Case& c : cases) EXPECT_EQ(pages::ShowsPressure(c.pressure, c.last, kMax), c.shown) << c.name;
}

TEST(PressureBar, FillsItsShareOfTheBar) {
  struct Case {
    int width, pressure, maximum, filled;
  };
  for (const Case& c : {Case{182, 0, 8191, 0}, Case{182, 8191, 8191, 182}, Case{182, 4096, 8191, 91},
                        Case{182, 9000, 8191, 182}, Case{182, 500, 0, 0}, Case{0, 500, 8191, 0},
                        Case{182, 8190, 8191, 181}, Case{1000, 8191 * 3 / 10, 8191, 299}}) {
    EXPECT_EQ(pages::PressureBarWidth(c.width, c.pressure, c.maximum), c.filled)
        << c.width << " " << c.pressure << "/" << c.maximum;
  }
}

TEST(PacketGate, OnlyThePagesOpenContextIsReadWhileTheLibraryStands) {
  HCTX ours = reinterpret_cast<HCTX>(0x11);
  HCTX other = reinterpret_cast<HCTX>(0x22);
  struct Case {
    const char* name;
    pages::PacketGate gate;
    HCTX from;
    bool taken;
  };
  const Case cases[] = {
      {"our context, library loaded", {true, false, ours}, ours, true},
      {"another program's context", {true, false, ours}, other, false},
      {"queued before the unload", {false, false, nullptr}, ours, false},
      {"while reloading", {true, true, ours}, ours, false},
      {"the open failed", {true, false, nullptr}, nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(pages::TakesPacket(c.gate, c.from), c.taken) << c.name;
}

TEST(PenTestContext, AsksForButtonsPositionAndPressureAsMessages) {
  LOGCONTEXTA defaults{};
  std::strcpy(defaults.lcName, "Default context of some length");
  defaults.lcOptions = CXO_SYSTEM;
  defaults.lcPktData = 0xFFFF;
  defaults.lcPktMode = PK_BUTTONS;
  defaults.lcBtnDnMask = 0x7;
  defaults.lcBtnUpMask = 0x1;
  defaults.lcOutOrgX = 17;
  defaults.lcInExtX = 44000;
  const LOGCONTEXTA context = pages::PenTestContext(defaults);
  EXPECT_STREQ(context.lcName, "Veltrane");
  EXPECT_EQ(context.lcName[9], '\0');  // the rest of the old name is cleared
  EXPECT_EQ(context.lcOptions, static_cast<UINT>(CXO_SYSTEM | CXO_MESSAGES));
  EXPECT_EQ(context.lcPktData, 0x5C0u);
  EXPECT_EQ(context.lcPktMode, 0u);
  EXPECT_EQ(context.lcMoveMask, 0x5C0u);
  EXPECT_EQ(context.lcBtnUpMask, 0x7u);
  EXPECT_EQ(context.lcOutOrgX, 0);
  EXPECT_EQ(context.lcOutOrgY, 0);
  EXPECT_EQ(context.lcOutExtX, 50000);
  EXPECT_EQ(context.lcOutExtY, 30000);
  EXPECT_EQ(context.lcInExtX, 44000);  // the rest stays the default's
}

// A pen-button record of `count` entries whose bytes are `fill`, cut to
// `bytes` when given.
std::vector<uint8_t> PenRecord(uint32_t count, uint8_t fill = 0x41, size_t bytes = 0) {
  std::vector<uint8_t> record(corvex::AssignmentListRecordSize(count), fill);
  corvex::AssignmentListRecord head{};
  head.deviceHandle = 7;
  head.profileIndex = 0;
  head.count = count;
  std::memcpy(record.data(), &head, sizeof head);
  if (bytes != 0) record.resize(bytes);
  return record;
}

corvex::AssignmentEntry EntryOf(const std::vector<uint8_t>& record, int index) {
  corvex::AssignmentEntry entry{};
  std::memcpy(&entry, record.data() + corvex::AssignmentListRecordSize(static_cast<uint32_t>(index)), sizeof entry);
  return entry;
}

TEST(PenButtonRecord, AButtonIsReadOnlyWhenTheRecordHoldsIt) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    int button;
    bool held;
  };
  const Case cases[] = {
      {"tip and both buttons", PenRecord(3), 2, true},
      {"button 1 of three entries", PenRecord(3), 1, true},
      {"count says two: no button 2", PenRecord(2), 2, false},
      // The count bounds the entries, not the bytes after them.
      {"count says two, bytes for three", PenRecord(2, 0x41, corvex::AssignmentListRecordSize(3)), 2, false},
      {"count says three, bytes for two", PenRecord(3, 0, corvex::AssignmentListRecordSize(2)), 2, false},
      {"head only", PenRecord(0), 1, false},
      {"shorter than a head", std::vector<uint8_t>(10, 0), 1, false},
      {"empty", {}, 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(pages::ReadPenButton(c.record, c.button).has_value(), c.held) << c.name;
}

TEST(PenButtonRecord, TextsWithoutTheirTerminatorAreReadWithinTheirFields) {
  // Every byte 0x41: no terminator anywhere in the entry's texts.
  const std::vector<uint8_t> record = PenRecord(3, 0x41);
  const std::optional<pages::PenButtonShown> shown = pages::ReadPenButton(record, 1);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->keyStroke.size(), corvex::kKeyStrokeUnits);
  EXPECT_EQ(shown->appPath.size(), corvex::kAppPathUnits);
  const wchar_t field[4] = {L'a', L'b', L'\0', L'c'};
  EXPECT_EQ(pages::BoundedText(field, 4), L"ab");
  EXPECT_EQ(pages::BoundedText(field, 1), L"a");
}

TEST(PenButtonRecord, AChoiceReplacesOnlyItsButtonsEntry) {
  struct Case {
    const char* name;
    int32_t function;
    std::wstring text;
    std::wstring keyStroke;  // as stored
    std::wstring appPath;
  };
  const Case cases[] = {
      {"keystroke", 7, L"Ctrl+Z", L"Ctrl+Z", L""},
      {"program", 40, L"C:\\Tools\\paint.exe", L"", L"C:\\Tools\\paint.exe"},
      {"plain function ignores the text", 2, L"leftover", L"", L""},
      {"longest keystroke that fits", 7, std::wstring(corvex::kKeyStrokeUnits - 1, L'k'),
       std::wstring(corvex::kKeyStrokeUnits - 1, L'k'), L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> record = PenRecord(3, 0x41);
    const std::vector<uint8_t> before = record;
    ASSERT_EQ(pages::WritePenButton(record, 2, c.function, c.text), pages::PenButtonWrite::kStored);
    const corvex::AssignmentEntry entry = EntryOf(record, 2);
    EXPECT_EQ(entry.function, c.function);
    EXPECT_EQ(pages::BoundedText(entry.keyStroke, corvex::kKeyStrokeUnits), c.keyStroke);
    EXPECT_EQ(pages::BoundedText(entry.appPath, corvex::kAppPathUnits), c.appPath);
    // The rest of the fields is zeroed, not left from the old entry.
    EXPECT_EQ(entry.keyStroke[corvex::kKeyStrokeUnits - 1], L'\0');
    EXPECT_EQ(entry.appPath[corvex::kAppPathUnits - 1], L'\0');
    // Head, tip and button 1 are untouched.
    const size_t entryStart = corvex::AssignmentListRecordSize(2);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<ptrdiff_t>(entryStart), record.begin()));
    EXPECT_EQ(record.size(), before.size());
  }
}

TEST(PenButtonRecord, AWriteTheRecordCannotHoldChangesNothing) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    int button;
    int32_t function;
    std::wstring text;
    pages::PenButtonWrite result;
  };
  const Case cases[] = {
      {"button the record lacks", PenRecord(2), 2, 2, L"", pages::PenButtonWrite::kNoEntry},
      {"count says two, bytes for three", PenRecord(2, 0x41, corvex::AssignmentListRecordSize(3)), 2, 2, L"",
       pages::PenButtonWrite::kNoEntry},
      {"record cut short", PenRecord(3, 0, corvex::AssignmentListRecordSize(2) + 100), 2, 2, L"",
       pages::PenButtonWrite::kNoEntry},
      {"keystroke with no room for its terminator", PenRecord(3), 1, 7,
       std::wstring(corvex::kKeyStrokeUnits, L'k'), pages::PenButtonWrite::kTextTooLong},
      {"path longer than its field", PenRecord(3), 1, 40, std::wstring(200, L'p'),
       pages::PenButtonWrite::kTextTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> record = c.record;
    EXPECT_EQ(pages::WritePenButton(record, c.button, c.function, c.text), c.result);
    EXPECT_EQ(record, c.record);
  }
}

TEST(PenPageBackground, ChosenByVendorAndProductAndProduct10HasNoButtonControls) {
  struct Case {
    uint16_t vendor;
    uint16_t product;
    UINT background;
    bool buttons;
  };
  const Case cases[] = {
      {0x3A17, 1, 287, true},    {0x3A17, 5, 287, true},    {0x3A17, 8, 287, true},
      {0x3A17, 4098, 287, true}, {0x3A17, 4100, 287, true}, {0x3A17, 4101, 287, true},
      {0x3A17, 2, 305, false},   {0x3A17, 3, 193, true},    {0x3A17, 6, 193, true},
      {0x3A17, 9, 343, true},    {0x3A17, 10, 295, false},  {0x3A17, 15, 313, false},
      {0x3A17, 4097, 191, true}, {0x3A17, 7, 192, true},    {0x3A17, 4099, 192, true},
      {0x3E15, 10, 191, true},   {0x3E15, 2, 191, true},    {0x1234, 10, 192, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pages::PenPageBackground(c.vendor, c.product), c.background) << c.vendor << ":" << c.product;
    EXPECT_EQ(pages::PenButtonsShown(c.vendor, c.product), c.buttons) << c.vendor << ":" << c.product;
  }
}

}  // namespace
