// The pen page's rules without its window: when the pressure bar moves and
// how far, which WT_PACKET messages are read, the test context, the pen
// buttons' entries in their list, and the background by tablet.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings_app/pages/pen/pen_buttons.h"
#include "settings_app/pages/pen/pen_page.h"
#include "settings_app/pages/pen/pen_pressure.h"

namespace {

// Steps below 80 in either direction leave the bar alone, and 80 is enough. A landing on 0 or on
// the maximum is shown even from a few units away, for example 30 to 0 or 8186 to 8191. Going from
// 0 to 0 or from 0 to 1 is not shown, while 0 to 200 is an ordinary step above 80.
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
  // ShowsPressure takes the new value, then the last value shown, then the maximum.
  for (const Case& c : cases) EXPECT_EQ(pages::ShowsPressure(c.pressure, c.last, kMax), c.shown) << c.name;
}

// The fill truncates rather than rounds: 182 x 4096 / 8191 is 91.01, giving 91, and 182 x 8190 /
// 8191 is 181.98, giving 181. A pressure above the maximum fills the whole width. A zero maximum
// or a zero width gives 0.
TEST(PressureBar, FillsItsShareOfTheBar) {
  struct Case {
    int width, pressure, maximum, filled;
  };
  // 8191 * 3 / 10 is 2457 in integer arithmetic, and 1000 x 2457 / 8191 is 299.96, so the expected
  // 299 is another truncation.
  for (const Case& c : {Case{182, 0, 8191, 0}, Case{182, 8191, 8191, 182}, Case{182, 4096, 8191, 91},
                        Case{182, 9000, 8191, 182}, Case{182, 500, 0, 0}, Case{0, 500, 8191, 0},
                        Case{182, 8190, 8191, 181}, Case{1000, 8191 * 3 / 10, 8191, 299}}) {
    EXPECT_EQ(pages::PressureBarWidth(c.width, c.pressure, c.maximum), c.filled)
        << c.width << " " << c.pressure << "/" << c.maximum;
  }
}

// The gate is brace-initialised with two flags and a context, in that order. In this table only
// one case is taken: first flag set, second clear, and a non-null stored context equal to the
// sender. Clearing the first flag, setting the second, or storing null each refuse.
TEST(PacketGate, OnlyThePagesOpenContextIsReadWhileTheLibraryStands) {
  // Two distinct values cast to HCTX. They are only compared, never used as real contexts.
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

// Most of the defaults' fields are set to values other than the expected outputs, so every
// overwrite shows. lcInExtX is set as well, to check that untouched fields pass through.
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
  // "Veltrane" has 8 characters, so its terminator sits at index 8. Index 9 held the 'o' of the
  // old name, so a zero there shows the buffer was cleared past the copy.
  EXPECT_EQ(context.lcName[9], '\0');  // the rest of the old name is cleared
  // The defaults' CXO_SYSTEM is kept and CXO_MESSAGES is added, so packets arrive as window
  // messages.
  EXPECT_EQ(context.lcOptions, static_cast<UINT>(CXO_SYSTEM | CXO_MESSAGES));
  EXPECT_EQ(context.lcPktData, 0x5C0u);
  // A packet mode of 0 drops the defaults' PK_BUTTONS bit, so no packet field is reported in
  // relative mode.
  EXPECT_EQ(context.lcPktMode, 0u);
  EXPECT_EQ(context.lcMoveMask, 0x5C0u);
  // The up mask comes out as 0x7, the value the defaults had in the down mask, rather than their
  // own 0x1.
  EXPECT_EQ(context.lcBtnUpMask, 0x7u);
  // The output origin is zeroed despite the default's 17, and the output extents are fixed at
  // 50000 by 30000 whatever the defaults held.
  EXPECT_EQ(context.lcOutOrgX, 0);
  EXPECT_EQ(context.lcOutOrgY, 0);
  EXPECT_EQ(context.lcOutExtX, 50000);
  EXPECT_EQ(context.lcOutExtY, 30000);
  EXPECT_EQ(context.lcInExtX, 44000);  // the rest stays the default's
}

// A pen-button list of `count` entries, each with texts in every field.
doc::Assignments PenList(uint32_t count) {
  // Entry i gets function i + 1, so the tip holds 1, button 1 holds 2 and button 2 holds 3. The
  // last text field stays empty.
  doc::Assignments list(count);
  for (uint32_t i = 0; i < count; ++i) {
    list[i] = {static_cast<int32_t>(i + 1), L"old keys " + std::to_wstring(i), L"C:\\old\\" + std::to_wstring(i),
               L""};
  }
  return list;
}

// Button n lives in entry n with the tip in entry 0. A list needs more than n entries to hold
// button n, and a negative button is refused.
TEST(PenButtonList, AButtonIsReadOnlyWhenTheListHoldsIt) {
  struct Case {
    const char* name;
    uint32_t entries;
    int button;
    bool held;
  };
  const Case cases[] = {
      {"tip and both buttons", 3, 2, true},
      {"button 1 of three entries", 3, 1, true},
      {"two entries: no button 2", 2, 2, false},
      {"the tip alone", 1, 1, false},
      {"empty", 0, 1, false},
      {"no button 0 past the tip", 3, -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pages::ReadPenButton(PenList(c.entries), c.button).has_value(), c.held) << c.name;
  }
  // Entry 2 of PenList holds function 3 and the text "old keys 2", and ReadPenButton hands both
  // back.
  const std::optional<pages::PenButtonShown> shown = pages::ReadPenButton(PenList(3), 2);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->function, 3);
  EXPECT_EQ(shown->keyStroke, L"old keys 2");
}

// Each case overwrites button 2's entry. Function 7 keeps the text as the keystroke, function 40
// keeps it as the path, and function 2 drops it. In every case the other text fields are emptied.
TEST(PenButtonList, AChoiceReplacesOnlyItsButtonsEntry) {
  struct Case {
    const char* name;
    int32_t function;
    std::wstring text;
    std::wstring keyStroke;  // as stored
    std::wstring appPath;
  };
  // kKeyStrokeUnits - 1 characters still leave one unit for the terminator. The next test shows
  // that kKeyStrokeUnits characters are refused.
  const Case cases[] = {
      {"keystroke", 7, L"Ctrl+Z", L"Ctrl+Z", L""},
      {"program", 40, L"C:\\Tools\\paint.exe", L"", L"C:\\Tools\\paint.exe"},
      {"plain function ignores the text", 2, L"leftover", L"", L""},
      {"longest keystroke that fits", 7, std::wstring(corvex::kKeyStrokeUnits - 1, L'k'),
       std::wstring(corvex::kKeyStrokeUnits - 1, L'k'), L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Assignments list = PenList(3);
    // The untouched copy lets the loop check that entries 0 and 1 are exactly as PenList made
    // them.
    const doc::Assignments before = list;
    ASSERT_EQ(pages::WritePenButton(list, 2, c.function, c.text), pages::PenButtonWrite::kStored);
    // The old entry's texts are not left behind.
    EXPECT_EQ(list[2], (corvex::WireAssignment{c.function, c.keyStroke, c.appPath, L""}));
    // Tip and button 1 are untouched.
    ASSERT_EQ(list.size(), before.size());
    EXPECT_EQ(list[0], before[0]);
    EXPECT_EQ(list[1], before[1]);
  }
}

TEST(PenButtonList, AWriteTheListCannotHoldChangesNothing) {
  struct Case {
    const char* name;
    uint32_t entries;
    int button;
    int32_t function;
    std::wstring text;
    pages::PenButtonWrite result;
  };
  const Case cases[] = {
      {"button the list lacks", 2, 2, 2, L"", pages::PenButtonWrite::kNoEntry},
      {"keystroke with no room for its terminator", 3, 1, 7, std::wstring(corvex::kKeyStrokeUnits, L'k'),
       pages::PenButtonWrite::kTextTooLong},
      {"path longer than its field", 3, 1, 40, std::wstring(200, L'p'), pages::PenButtonWrite::kTextTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Assignments list = PenList(c.entries);
    EXPECT_EQ(pages::WritePenButton(list, c.button, c.function, c.text), c.result);
    // Comparing against a fresh PenList shows that a refused write leaves every entry as it was,
    // not only the one aimed at.
    EXPECT_EQ(list, PenList(c.entries));
  }
}

// The background numbers are taken as given. Product 10 hides the button controls under vendor
// 0x3A17 but not under 0x3E15 or 0x1234, and product 2 likewise, so both the background and the
// button rule depend on the vendor as well as the product.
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
