// Injection: the flag rules of the SendInput paths as tables, mouse mode's
// motion, the pen reports of the ink path, the mouse-button primitives and
// the output reports byte for byte.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "service/tablet/injection.h"
#include "tests/unit/input_fixture.h"

namespace {

using inputtest::Log;

// Adds nothing to the shared fixture: one HID tablet of 20000 x 10000 in pen mode over one 1920 x
// 1080 monitor, with every record, report, sleep and command landing in one log that Take()
// drains.
class InjectionTest : public inputtest::InputTest {};

// One row of the pen-mode table: the sample's status and the previous status, the three switches,
// the left-down count before the call, the single expected log line, and the count after it.
struct PenModeCase {
  const char* what;
  uint8_t status, previous;
  bool swapped, clickDisable, panning;
  int32_t leftDownBefore;
  const char* sent;  // "" for nothing
  int32_t leftDownAfter;
};

// The sample is at the tablet's centre: absolute 32767, 32767.
const PenModeCase kPenModeCases[] = {
    {"hovering moves", 0xA0, 0xA0, false, false, false, 0, "mouse 8001 32767,32767", 0},
    {"barrel button alone moves", 0xA2, 0xA0, false, false, false, 0, "mouse 8001 32767,32767", 0},
    {"tip down presses the left button", 0xA1, 0xA0, false, false, false, 0, "mouse 8002 32767,32767", 1},
    {"swapped: the right button", 0xA1, 0xA0, true, false, false, 0, "mouse 8008 32767,32767", 1},
    {"click disabled: a move", 0xA1, 0xA0, false, true, false, 0, "mouse 8001 32767,32767", 0},
    {"drawing moves", 0xA1, 0xA1, false, false, false, 1, "mouse 8001 32767,32767", 1},
    {"tip up releases", 0xA0, 0xA1, false, false, false, 1, "mouse 8004 32767,32767", 0},
    {"swapped tip up", 0xA0, 0xA1, true, false, false, 1, "mouse 8010 32767,32767", 0},
    {"tip up with no down of ours moves", 0xA0, 0xA1, false, false, false, 0, "mouse 8001 32767,32767", 0},
    {"first sample in range releases a button left down", 0xA0, 0x00, false, false, false, 1,
     "mouse 8004 32767,32767", 0},
    {"first sample in range, nothing down", 0xA0, 0x00, false, false, false, 0, "mouse 8001 32767,32767", 0},
    {"leaving range releases", 0xC0, 0xA1, false, false, false, 1, "mouse 8004 32767,32767", 0},
    {"leaving range, click disabled", 0xC0, 0xA1, false, true, false, 1, "mouse 8001 32767,32767", 1},
    {"status 0 with the tip unchanged sends nothing", 0x00, 0x80, false, false, false, 0, "", 0},
    {"the pan holds every report back", 0xA1, 0xA0, false, false, true, 0, "", 0},
};

// Each row starts from a reset injection state, so no row inherits a button, a pan or a left-down
// from the row before it. The sample is at 10000,5000, and 10000 * 65535 / 20000 = 32767, which
// gives 32767,32767. The flags are the Windows mouse flags: 8001 is absolute plus move, 8002/8004
// left down/up, 8008/8010 right down/up.
TEST_F(InjectionTest, PenModeFlagRules) {
  for (const PenModeCase& c : kPenModeCases) {
    SCOPED_TRACE(c.what);
    input.swapped = c.swapped;
    settings.clickDisable = c.clickDisable ? 1 : 0;
    // Resetting the whole struct clears buttons and the relative motion too, not just the two
    // fields set below.
    state.injection = InjectionState{};
    state.injection.panState = c.panning ? 1 : 0;
    state.injection.leftDown = c.leftDownBefore;
    state.previousStatus = c.previous;
    Sample(c.status, 10000, 5000);
    inject::InjectMouse(view, injection);
    const Log sent = Take();
    if (c.sent[0] == '\0') {
      // The streamed message is built only when the check fails, and then the log holds at least
      // one line, so front() reads a real element.
      EXPECT_TRUE(sent.empty()) << sent.front();
    } else {
      EXPECT_EQ(sent, Log{c.sent});
    }
    // leftDown counts only the downs injection itself sent. That is why a tip lift with a count of
    // 0 turns into a plain move instead of an unmatched up.
    EXPECT_EQ(state.injection.leftDown, c.leftDownAfter);
    // The button byte of the absolute report follows the tip.
    const uint8_t buttons = (c.status & 1) && !c.clickDisable ? (c.swapped ? 2 : 1) : 0;
    EXPECT_EQ(state.injection.buttons, buttons);
  }
}

// With the virtual device and a single monitor, the absolute report carries device coordinates on
// 0..32767 (10000 * 32767 / 20000 = 16383), not SendInput's 0..65535.
TEST_F(InjectionTest, PenModeWithTheVirtualDeviceOnOneMonitorWritesAbsoluteReports) {
  input.virtualHid = true;
  state.previousStatus = 0xA0;
  Sample(0xA1, 10000, 5000);
  inject::InjectMouse(view, injection);
  EXPECT_EQ(Take(), (Log{"vhid abs 01 16383,16383 w=0"}));
  // The ignored class gets nothing; two monitors go through SendInput.
  state.appClass = AppClass::SflWindow;
  inject::InjectMouse(view, injection);
  EXPECT_TRUE(Take().empty());
  state.appClass = AppClass::None;
  // previousStatus is never advanced here, so this call still sees the tip going down and sends
  // the left press through SendInput.
  monitors.count = 2;
  inject::InjectMouse(view, injection);
  EXPECT_EQ(Take(), (Log{"mouse 8002 32767,32767"}));
}

TEST_F(InjectionTest, AHidTabletStillActingAsAMouseIsToldToStop) {
  // The mode request goes out before the record of the same sample, as the expected order shows.
  info.reportMode = 0x05;  // mouse bit set
  state.previousStatus = 0xA0;
  Sample(0xA0, 10000, 5000);
  inject::InjectMouse(view, injection);
  EXPECT_EQ(Take(), (Log{"command 01 04", "mouse 8001 32767,32767"}));

  // Photoshop CS6 is fed by the tablet itself while it is a mouse; an
  // unelevated service asks it to become one and injects nothing.
  state.appClass = AppClass::PhotoshopCs6;
  inject::InjectMouse(view, injection);
  EXPECT_TRUE(Take().empty());
  // Once the tablet no longer announces the mouse bit, the unelevated service asks it to become a
  // mouse (01 05) and still sends no record.
  info.reportMode = 0x04;
  inject::InjectMouse(view, injection);
  EXPECT_EQ(Take(), (Log{"command 01 05"}));
  // Elevation stays set for the rest of the test.
  injection.elevated = 1;
  inject::InjectMouse(view, injection);
  EXPECT_EQ(Take(), (Log{"mouse 8001 32767,32767"}));

  // Neither with the virtual device nor over WinUSB.
  state.appClass = AppClass::None;
  info.reportMode = 0x05;
  // Over WinUSB the mouse bit draws no command, and only the record is sent.
  info.winUsb = 1;
  inject::InjectMouse(view, injection);
  EXPECT_EQ(Take(), (Log{"mouse 8001 32767,32767"}));
}

// Both of injection's requests to the tablet (stop being a mouse; be the
// digitizer) go at most once a second while the tablet does not answer, and
// again at once when its announced mode changes.
TEST_F(InjectionTest, ATabletThatNeverAnswersIsAskedOnceASecond) {
  // One request kind: which path injects, the mode the tablet announces, the changed mode it
  // answers with, and the command line expected.
  struct Case {
    const char* name;
    bool pen;
    uint8_t mode;
    uint8_t answer;
    const char* command;
  };
  for (const Case& c : {Case{"stop being a mouse", false, 0x05, 0x07, "command 01 04"},
                        Case{"be the digitizer", true, 0x04, 0x00, "command 01 06"}}) {
    SCOPED_TRACE(c.name);
    // Clears the timing of the previous case's request, so the second case starts with nothing
    // pending.
    state.modeRequest = {};
    info.reportMode = c.mode;
    state.previousStatus = 0xA0;
    Sample(0xA0, 10000, 5000);
    // Keeps only the command lines. The rfind at position 0 is a prefix test, so the mouse records
    // and reports that the samples also produce are dropped.
    auto commands = [&] {
      Log sent;
      for (const std::string& line : Take()) {
        if (line.rfind("command", 0) == 0) sent.push_back(line);
      }
      return sent;
    };
    auto inject = [&] { c.pen ? inject::InjectPen(view, injection) : inject::InjectMouse(view, injection); };
    // 100 samples 10 ms apart cover t = 0..990 ms. Only the request at t = 0 may go, and the clock
    // ends at 1000 ms.
    for (int sample = 0; sample < 100; ++sample) {
      inject();
      clock.Advance(10);
    }
    EXPECT_EQ(commands(), (Log{c.command})) << "one second of samples";
    // At exactly 1000 ms the second's wait has run out, so one more request goes.
    inject();
    EXPECT_EQ(commands(), (Log{c.command})) << "a second later";
    // For the mouse case, 0x07 still has the low bit set like 0x05. What releases the next request
    // is a change of the announced mode, not reaching the wanted mode.
    info.reportMode = c.answer;
    inject();
    EXPECT_EQ(commands().size(), 1u) << "an answer lets the next request go at once";
  }
}

TEST_F(InjectionTest, MouseModeSendsMotionInCountsOfTheDivisor) {
  // A work mode of 0 is mouse mode: motion goes out relative, with flag 1 (move) and no absolute
  // flag.
  settings.tabletWorkMode = 0;
  state.previousStatus = 0xA0;
  Sample(0xA0, 1000, 1000);
  inject::InjectMouse(view, injection);  // the first position is where it starts
  EXPECT_EQ(Take(), (Log{"mouse 1 0,0"}));
  // MouseRate 4: 5080 / 400 = 12 units a count. 24 right, 12 up: 2 and -1,
  // sent as 2 * 65535 / 20000 and -1 * 65535 / 10000.
  Sample(0xA0, 1024, 988);
  inject::InjectMouse(view, injection);
  EXPECT_EQ(Take(), (Log{"mouse 1 6,-6"}));
  EXPECT_EQ(state.injection.relative.dx, 2);
  EXPECT_EQ(state.injection.relative.dy, -1);
  // Slow motion is kept until it makes a count: 5 + 5 + 5 units.
  for (uint32_t x : {1029u, 1034u, 1039u}) {
    Sample(0xA0, x, 988);
    inject::InjectMouse(view, injection);
  }
  EXPECT_EQ(Take(), (Log{"mouse 1 0,0", "mouse 1 0,0", "mouse 1 3,0"}));
  EXPECT_DOUBLE_EQ(shared.remainderX, 3.0);

  // The tip presses the primary button without moving.
  Sample(0xA1, 1039, 988);
  inject::InjectMouse(view, injection);
  // Advancing previousStatus to 0xA1 makes the next 0xA0 read as a tip lift, which sends left up
  // (4).
  Next();
  Sample(0xA0, 1039, 988);
  inject::InjectMouse(view, injection);
  EXPECT_EQ(Take(), (Log{"mouse 2 0,0", "mouse 4 0,0"}));
}

TEST_F(InjectionTest, MouseModeIgnoresMotionIntoAndOutOfRange) {
  settings.tabletWorkMode = 0;
  Sample(0xA0, 1000, 1000);
  state.previousStatus = 0xA0;
  inject::InjectMouse(view, injection);
  // A jump of 4000 units, first from out of range (0x00) and then after leaving range (0xC0),
  // moves nothing. The position is taken as the new start.
  for (uint8_t previous : {uint8_t{0x00}, uint8_t{0xC0}}) {
    state.previousStatus = previous;
    Sample(0xA0, 5000, 5000);
    inject::InjectMouse(view, injection);
  }
  EXPECT_EQ(Take(), (Log{"mouse 1 0,0", "mouse 1 0,0", "mouse 1 0,0"}));
}

// Divisors are 5080 / (rate * 100), truncated, with the rate held to 1..50. So rate 1 gives 50,
// rate 4 gives 12 and rate 50 gives 1. Rates outside the range take the nearest end.
TEST_F(InjectionTest, MouseRateIsHeldWithinOneToFifty) {
  struct {
    uint8_t rate;
    double divisor;
  } const cases[] = {{0, 50.0}, {1, 50.0}, {4, 12.0}, {50, 1.0}, {51, 1.0}, {255, 1.0}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(inject::MouseDivisor(c.rate), c.divisor) << int(c.rate);
  }
  // A rate of 0 moves, slowly, instead of dividing by zero.
  settings.tabletWorkMode = 0;
  // Rate 0 is held to 1, which gives a divisor of 50. The 100 units moved below therefore become 2
  // counts.
  settings.mouseRate = 0;
  state.previousStatus = 0xA0;
  Sample(0xA0, 1000, 1000);
  inject::InjectMouse(view, injection);
  Sample(0xA0, 1100, 1000);
  inject::InjectMouse(view, injection);
  EXPECT_EQ(state.injection.relative.dx, 2);
}

TEST_F(InjectionTest, GameModeWithTheVirtualDeviceWritesRelativeReportsWithinAByte) {
  input.virtualHid = true;
  settings.fpsGameMode = 1;
  // Divisor 1, so each device unit is one signed count in the report.
  settings.mouseRate = 50;  // one unit a count
  state.previousStatus = 0xA1;
  Sample(0xA1, 1000, 1000);
  // The tip was already down before this sample, so this first report carries button byte 01 with
  // no motion.
  inject::InjectMouse(view, injection);
  // 300 units at once: no byte holds them, so they follow over three reports
  // instead of wrapping round to a move the other way.
  Sample(0xA1, 1300, 1000);
  // The same sample is injected three times. The first sends 127 of the 300 units, the next 127,
  // and the last the 46 that remain. Each value fits a signed byte.
  inject::InjectMouse(view, injection);
  inject::InjectMouse(view, injection);
  inject::InjectMouse(view, injection);
  EXPECT_EQ(Take(), (Log{"vhid rel 01 0,0 w=0", "vhid rel 01 127,0 w=0", "vhid rel 01 127,0 w=0",
                         "vhid rel 01 46,0 w=0"}));
  // The ignored class and the sfl window suspend it.
  sflWindowPresent = 1;
  inject::InjectMouse(view, injection);
  EXPECT_TRUE(Take().empty());
}

// On the ink path, the status byte of the pen report comes from the sample, the eraser mode, the
// app class and the settings. The position is in device coordinates: 16383 for 10000 of 20000.
TEST_F(InjectionTest, InkPathStatusRules) {
  input.virtualHid = true;
  struct Case {
    const char* what;
    uint8_t status;
    uint32_t pressure;
    int32_t appClass;
    bool eraser, clickDisable, firstReassigned;
    const char* sent;
  } const cases[] = {
      {"drawing", 0xA1, 4095, 0, false, false, false, "vhid pen A1 16383,16383 p=4095 t=-3,4"},
      {"eraser hovering", 0xA0, 0, 0, true, false, false, "vhid pen A4 16383,16383 p=0 t=-3,4"},
      {"eraser pressing", 0xA1, 900, 0, true, false, false, "vhid pen A9 16383,16383 p=900 t=-3,4"},
      {"Photoshop 2021 takes no eraser bits", 0xA1, 900, 17, true, false, false,
       "vhid pen A1 16383,16383 p=900 t=-3,4"},
      // The ends of the classes that take the eraser from the pen, and the
      // classes just outside them.
      {"Photoshop 2020 takes no eraser bits", 0xA1, 900, 16, true, false, false,
       "vhid pen A1 16383,16383 p=900 t=-3,4"},
      {"Photoshop 2023 takes no eraser bits", 0xA1, 900, 19, true, false, false,
       "vhid pen A1 16383,16383 p=900 t=-3,4"},
      {"Photoshop CS6 takes the eraser bits", 0xA1, 900, 15, true, false, false,
       "vhid pen A9 16383,16383 p=900 t=-3,4"},
      {"Photoshop 2024 takes the eraser bits", 0xA1, 900, 20, true, false, false,
       "vhid pen A9 16383,16383 p=900 t=-3,4"},
      {"click disabled: no tip, no buttons", 0xA3, 900, 0, false, true, false,
       "vhid pen A0 16383,16383 p=900 t=-3,4"},
      {"a reassigned first button is not a barrel", 0xA2, 0, 0, false, false, true,
       "vhid pen A0 16383,16383 p=0 t=-3,4"},
      {"leaving range is not sent", 0xC0, 0, 0, false, false, false, ""},
      {"the ignored class gets nothing", 0xA1, 4095, 1, false, false, false, ""},
  };
  // Fixed tilts, so every expected report shows t=-3,4.
  mapped.tiltX = -3;
  mapped.tiltY = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state.injection.eraserMode = c.eraser ? 1 : 0;
    settings.clickDisable = c.clickDisable ? 1 : 0;
    settings.penFirstBtnReassigned = c.firstReassigned ? 1 : 0;
    // The class comes from its number, so the rows can name the edges 15, 16, 19 and 20 directly.
    state.appClass = AppClass{c.appClass};
    Sample(c.status, 10000, 5000, c.pressure);
    inject::InjectPen(view, injection);
    const Log sent = Take();
    EXPECT_EQ(sent, c.sent[0] ? Log{c.sent} : Log{});
  }
}

TEST_F(InjectionTest, TheSecondBarrelButtonTakesThePenOutOfRangeFirst) {
  input.virtualHid = true;
  // The second barrel bit is 0x04. Each change of it first sends the pen out of range (C0), and
  // the next call sends the new status.
  Sample(0xA4, 10000, 5000, 0);
  inject::InjectPen(view, injection);
  inject::InjectPen(view, injection);
  Sample(0xA0, 10000, 5000, 0);
  inject::InjectPen(view, injection);
  inject::InjectPen(view, injection);
  EXPECT_EQ(Take(), (Log{"vhid pen C0 16383,16383 p=0 t=0,0", "vhid pen A4 16383,16383 p=0 t=0,0",
                         "vhid pen C0 16383,16383 p=0 t=0,0", "vhid pen A0 16383,16383 p=0 t=0,0"}));
}

TEST_F(InjectionTest, InkStatusOfAWinUsbTablet) {
  input.virtualHid = true;
  info.vendorId = 0x3E15;
  info.winUsb = 1;
  // The status range of this tablet is 0x80..0xC0, not 0xA0..0xC0.
  info.penStatusLow = 0x80;
  info.penStatusHigh = 0xC0;
  // 0x81 is in range with the tip set, so it goes out as 0xA1.
  Sample(0x81, 10000, 5000, 100);  // in range, tip: becomes the A0 family
  inject::InjectPen(view, injection);
  // 0x30 is neither in range nor out of it, so the last ink status is sent again.
  Sample(0x30, 10000, 5000, 100);  // neither: the last ink status stands
  inject::InjectPen(view, injection);
  EXPECT_EQ(Take(), (Log{"vhid pen A1 16383,16383 p=100 t=0,0", "vhid pen A1 16383,16383 p=100 t=0,0"}));
}

TEST_F(InjectionTest, WithoutTheVirtualDeviceTheInkPathMakesTheTabletItsOwnDigitizer) {
  Sample(0xA1, 10000, 5000, 100);
  // With no virtual device the ink path writes no pen report. It asks the tablet to be the
  // digitizer (01 06) instead.
  inject::InjectPen(view, injection);
  // Once the tablet announces 0x06, it is not asked again.
  info.reportMode = 0x06;
  inject::InjectPen(view, injection);
  info.reportMode = 0x04;
  // Over WinUSB no request is made either, so the log holds a single command.
  info.winUsb = 1;
  inject::InjectPen(view, injection);
  EXPECT_EQ(Take(), (Log{"command 01 06"}));
}

TEST_F(InjectionTest, MouseButtonsThroughSendInput) {
  // The button primitives send relative records with no move bit: left 2/4, right 8/10, middle
  // 20/40.
  inject::LeftButton(view, injection, true);
  inject::LeftButton(view, injection, false);
  inject::LeftButton(view, injection, false);  // no down of ours: nothing
  inject::RightButton(view, injection, true);
  inject::RightButton(view, injection, false);
  inject::MiddleButton(view, injection, true);
  inject::MiddleButton(view, injection, false);
  EXPECT_EQ(Take(), (Log{"mouse 2 0,0", "mouse 4 0,0", "mouse 8 0,0", "mouse 10 0,0", "mouse 20 0,0",
                         "mouse 40 0,0"}));
  // With swapped buttons, the left primitive sends the right flags and the right primitive sends
  // the left flags.
  input.swapped = true;
  inject::LeftButton(view, injection, true);
  inject::LeftButton(view, injection, false);
  inject::RightButton(view, injection, true);
  inject::RightButton(view, injection, false);
  EXPECT_EQ(Take(), (Log{"mouse 8 0,0", "mouse 10 0,0", "mouse 2 0,0", "mouse 4 0,0"}));
  // Ink and game settings need the virtual device; without it the buttons
  // are still plain mouse buttons.
  input.swapped = false;
  settings.windowsInk = 1;
  settings.fpsGameMode = 1;
  inject::LeftButton(view, injection, true);
  inject::RightButton(view, injection, true);
  EXPECT_EQ(Take(), (Log{"mouse 2 0,0", "mouse 8 0,0"}));
}

TEST_F(InjectionTest, GameModeButtonsGoInRelativeReports) {
  input.virtualHid = true;
  settings.fpsGameMode = 1;
  // Game-mode button reports carry the pending relative motion, here 3,-2, along with the button
  // byte.
  state.injection.relative.dx = 3;
  state.injection.relative.dy = -2;
  inject::LeftButton(view, injection, true);
  // Each press report carries only that button's bit. The right press gives 02, not 03, even
  // though left is still held.
  inject::RightButton(view, injection, true);
  inject::MiddleButton(view, injection, true);
  // The middle release sends a button byte of 00.
  inject::MiddleButton(view, injection, false);
  EXPECT_EQ(Take(), (Log{"vhid rel 01 3,-2 w=0", "vhid rel 02 3,-2 w=0", "vhid rel 04 3,-2 w=0",
                         "vhid rel 00 3,-2 w=0"}));
}

TEST_F(InjectionTest, ClicksEmulatedOnTheInkPath) {
  input.virtualHid = true;
  settings.windowsInk = 1;
  Sample(0xA0, 10000, 5000, 0);
  // The press goes out at once as a tip report with pressure 2047, at the pen's position 16383.
  inject::LeftButton(view, injection, true);
  // The pen moves on while the button is held: the click is held where it began.
  Sample(0xA0, 12000, 5000, 0);
  inject::InjectPen(view, injection);
  // The release goes out at 16383, where the press was made. The next sample then carries the
  // pen's own status and pressure 0.
  inject::LeftButton(view, injection, false);
  Sample(0xA0, 12000, 5000, 0);
  inject::InjectPen(view, injection);
  EXPECT_EQ(Take(), (Log{"vhid pen A1 16383,16383 p=2047 t=0,0", "vhid pen A1 19660,16383 p=2047 t=0,0",
                         "vhid pen A0 16383,16383 p=2047 t=0,0", "vhid pen A0 19660,16383 p=0 t=0,0"}));

  // The right button: nothing on press, a tap with the barrel on release,
  // and the pen is its own again at the next sample.
  inject::RightButton(view, injection, true);
  EXPECT_TRUE(Take().empty());
  // The release sends three reports spaced by the clock's 1 ms sleeps: hover, tip with barrel (A3)
  // at pressure 2047, then hover again.
  inject::RightButton(view, injection, false);
  EXPECT_EQ(Take(), (Log{"vhid pen A0 19660,16383 p=0 t=0,0", "sleep 1",
                         "vhid pen A3 19660,16383 p=2047 t=0,0", "sleep 1",
                         "vhid pen A0 19660,16383 p=0 t=0,0"}));
  // The next sample carries its own tip and pressure, 3000, with no emulated state left.
  Sample(0xA1, 12000, 5000, 3000);
  inject::InjectPen(view, injection);
  EXPECT_EQ(Take(), (Log{"vhid pen A1 19660,16383 p=3000 t=0,0"}));
}

TEST_F(InjectionTest, ARightClickBeforeAnyLeftClickLeavesThePenAlive) {
  input.virtualHid = true;
  settings.windowsInk = 1;
  // The right press comes before any left click has set an emulated status.
  inject::RightButton(view, injection, true);
  // Held: the pen hovers (no stale status of 0 pressed at 2047).
  Sample(0xA1, 10000, 5000, 3000);
  // The first sample while held goes out hovering (A0), even though it has the tip. The next one
  // carries the tip with the sample's own pressure 3000.
  inject::InjectPen(view, injection);
  inject::InjectPen(view, injection);
  EXPECT_EQ(Take(), (Log{"vhid pen A0 16383,16383 p=3000 t=0,0", "vhid pen A1 16383,16383 p=3000 t=0,0"}));
}

TEST(OutputReports, BytesOfEachReport) {
  input::OutputReport report;
  // Filling with 0xEE means a zero past each report's bytes proves the builder cleared the rest of
  // the buffer.
  std::memset(report, 0xEE, sizeof report);
  inject::BuildPenReport(report, 0xA1, 0x1234, 0x0567, 8191, -60, 45);
  // Report 09, kind 0A, then 02 and the status. X and Y follow as little-endian 16-bit values,
  // then pressure 8191 = 0x1FFF, then tilt -60 = 0xC4 and 45 = 0x2D.
  const uint8_t pen[] = {0x09, 0x0A, 0x02, 0xA1, 0x34, 0x12, 0x67, 0x05, 0xFF, 0x1F, 0xC4, 0x2D};
  EXPECT_EQ(0, std::memcmp(report, pen, sizeof pen));
  for (size_t i = sizeof pen; i < sizeof report; ++i) EXPECT_EQ(report[i], 0) << i;

  inject::BuildAbsoluteMouseReport(report, 0x01, 32767, 1, -1);
  // Kind 07: the button byte, X 32767 = 7F FF little-endian, Y 1 = 01 00, and wheel -1 = FF.
  const uint8_t absolute[] = {0x09, 0x07, 0x01, 0x01, 0xFF, 0x7F, 0x01, 0x00, 0xFF};
  EXPECT_EQ(0, std::memcmp(report, absolute, sizeof absolute));
  for (size_t i = sizeof absolute; i < sizeof report; ++i) EXPECT_EQ(report[i], 0) << i;

  inject::BuildRelativeMouseReport(report, 0x04, -2, 500, -120);
  // Kind 05: the buttons 04, dx -2 = FE, dy 500 held to 127 = 7F, and wheel -120 = 0x88.
  const uint8_t relative[] = {0x09, 0x05, 0x03, 0x04, 0xFE, 0x7F, 0x88};
  EXPECT_EQ(0, std::memcmp(report, relative, sizeof relative));
  for (size_t i = sizeof relative; i < sizeof report; ++i) EXPECT_EQ(report[i], 0) << i;
}

// Two tablets injecting at once: every report written is whole.
class ConcurrentInput final : public input::IInputSystem {
 public:
  // Records are never checked here, since with the virtual device the ink path writes only
  // reports.
  void Send(const INPUT&) override {}
  bool HasVirtualHid() override { return true; }
  // Both tablet threads append here. The lock keeps the vector's growth from racing, and each
  // report is copied whole at the moment it is written.
  void WriteVirtualHid(const input::OutputReport& report) override {
    std::lock_guard<std::mutex> lock(mutex);
    reports.emplace_back(report, report + input::kOutputReportSize);
  }
  bool SwappedButtons() override { return false; }
  POINT CursorPosition() override { return {0, 0}; }
  WORD ScanCode(UINT) override { return 0; }
  SHORT LayoutKey(wchar_t) override { return -1; }

  std::mutex mutex;
  std::vector<std::vector<uint8_t>> reports;
};

// Each thread has its own info, settings, state and view. The input, clock, shared injection
// state, command sink, monitors and sfl flag are common to both.
TEST(InjectionConcurrency, TwoTabletsNeverShareAReport) {
  ConcurrentInput input;
  Log unused;
  testclock::FakeClock clock;
  inject::InjectionShared shared;
  inputtest::RecordingCommands commands(unused);
  MonitorTables monitors;
  // Zero, so no sample is held back by the sfl window.
  std::atomic<int32_t> sfl{0};
  constexpr int kSamples = 5000;

  // Each tablet's reports carry its own status in every field.
  auto tablet = [&](uint8_t status) {
    DeviceInfo info;
    info.penStatusLow = 0xA0;
    info.penStatusHigh = 0xC0;
    TabletSettings settings;
    TabletRunState state;
    MappedSample mapped;
    TabletView view{nullptr, info, settings, state, mapped, nullptr};
    inject::InjectionEnv env{input, clock, shared, commands, monitors, nullptr, 0, sfl};
    for (int i = 0; i < kSamples; ++i) {
      state.sample.status = status;
      // Every field is set to the status, so a report torn between the two tablets would show two
      // different values.
      mapped.deviceX = mapped.deviceY = status;
      mapped.pressure = status;
      // As an int8_t, 0xA1 is -95. Its byte in the report is 0xA1 again, which the check below
      // relies on.
      mapped.tiltX = mapped.tiltY = static_cast<int8_t>(status);
      inject::InjectPen(view, env);
    }
  };
  std::thread a(tablet, 0xA1);
  std::thread b(tablet, 0xA3);
  a.join();
  b.join();

  // Every sample makes exactly one report: 5000 from each thread.
  ASSERT_EQ(input.reports.size(), 2u * kSamples);
  for (const auto& r : input.reports) {
    ASSERT_EQ(r[1], 0x0A);
    const uint8_t status = r[3];
    ASSERT_TRUE(status == 0xA1 || status == 0xA3);
    // X, Y and pressure are little-endian 16-bit values whose low byte is the status and whose
    // high byte is 0. Both tilts are the status itself.
    const uint8_t whole[] = {0x09, 0x0A, 0x02, status, status, 0, status, 0, status, 0, status, status};
    ASSERT_EQ(0, std::memcmp(r.data(), whole, sizeof whole));
    for (size_t i = sizeof whole; i < r.size(); ++i) ASSERT_EQ(r[i], 0) << i;
  }
}

// The position and remainders of mouse mode belong to every tablet: a
// tablet's sample waits while another holds them.
TEST_F(InjectionTest, MouseModeTakesTheSharedMotionUnderItsLock) {
  settings.tabletWorkMode = 0;
  state.previousStatus = 0xA0;
  Sample(0xA0, 1000, 1000);
  // The test takes the shared lock itself, so injection on the other thread has to wait for it.
  AcquireSRWLockExclusive(&shared.lock);
  std::atomic<bool> done{false};
  std::thread other([&] {
    inject::InjectMouse(view, injection);
    done = true;
  });
  // This is a real 200 ms wait, not the fake clock. A call that does not finish within it is taken
  // as blocked on the lock.
  Sleep(200);
  const bool finishedWhileHeld = done.load();
  ReleaseSRWLockExclusive(&shared.lock);
  other.join();
  EXPECT_FALSE(finishedWhileHeld);
  // Once the lock is released, the sample completes as a first position (0,0) and records that a
  // position is now known.
  EXPECT_EQ(Take(), (Log{"mouse 1 0,0"}));
  EXPECT_TRUE(shared.positionKnown);
}

}  // namespace
