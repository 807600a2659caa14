// The service's tablet actions with the decoder in front: what detection
// finds reaches the injection and the functions, the profile of the program
// in front is the one a key runs, and no report, however made up, reads
// outside a tablet's lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/function_codes.h"
#include "service/core/service_context.h"
#include "service/tablet/decoder.h"
#include "service/app/service_actions.h"
#include "tests/unit/fake_desktop.h"
#include "tests/unit/fake_device.h"
#include "tests/unit/input_fixture.h"

namespace {

using inputtest::Log;

bool DesktopAvailable() { return true; }

class ServiceActionsTest : public ::testing::Test {
 protected:
  ServiceActionsTest() {
    info.vendorId = corvex::kTabletVendor;
    info.productId = 0x0007;
    info.maxX = 20000;
    info.maxY = 10000;
    info.maxPressure = 8191;
    info.hotkeyCount = 8;
    info.dialCount = 1;
    info.penStatusLow = 0xA0;
    info.penStatusHigh = 0xC0;
    info.reportMode = 0x04;
    settings.tabletWorkMode = 1;
    settings.workArea = {0, 0, 20000, 10000};
    context.monitors.count = 1;
    context.monitors.logical[0].rect = context.monitors.physical[0].rect = {0, 0, 1920, 1080};
    context.monitors.logical[1].rect = context.monitors.physical[1].rect = {0, 0, 1920, 1080};
    context.monitors.primary = {1920, 1080};
  }

  // A profile of `keys` express-key entries, each running `code`.
  AppProfile& AddProfile(const wchar_t* path, size_t keys, int32_t code, const wchar_t* keyStroke = L"") {
    auto profile = std::make_unique<AppProfile>();
    wcsncpy(profile->applicationPath, path, 259);
    for (size_t i = 0; i < keys; ++i) {
      auto entry = std::make_unique<ButtonAssignment>();
      entry->function = code;
      entry->keyStroke = keyStroke;
      profile->hotkeys.push_back(std::move(entry));
    }
    settings.apps.push_back(std::move(profile));
    return *settings.apps.back();
  }

  void Send(std::initializer_list<uint8_t> bytes) {
    uint8_t record[decode::kRecordSize] = {};
    size_t i = 0;
    for (uint8_t b : bytes) record[i++] = b;
    decode::DecodeReport(view, env, record);
  }
  void Pen(uint8_t status, uint16_t x, uint16_t y) {
    Send({0x09, 0x41, status, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8), 0x10, 0x00});
  }
  void Key(uint8_t code, uint8_t pressed) { Send({0x09, 0x42, 0x01, pressed, code, 0, 0}); }

  Log log;
  testclock::FakeClock clock{testclock::FakeClock::kStart, inputtest::SleepsInto(log)};
  fake::Platform platform;
  CServiceContext context{platform, clock};
  inputtest::RecordingInput input{log};
  inputtest::RecordingShell shell{log};
  profiles_test::FakeDesktop desktop;
  ServiceTabletActions actions{context, nullptr,
                               ServiceTabletActions::Seams{input, shell, clock, desktop, &DesktopAvailable},
                               nullptr};
  DeviceInfo info;
  TabletSettings settings;
  TabletRunState state;
  MappedSample mapped;
  SRWLOCK lock = SRWLOCK_INIT;
  TabletView view{nullptr, info, settings, state, mapped, &lock};
  decode::DecoderEnv env{actions, clock, context.decoderGlobals};
};

TEST_F(ServiceActionsTest, WhatDetectionFindsReachesTheFunctions) {
  AddProfile(L"", 8, corvex::kFunctionUndo);
  desktop.className = "Photoshop";
  desktop.path = L"C:\\Program Files\\Adobe\\Adobe Photoshop 2022\\Photoshop.exe";
  desktop.fileVersionMajor = 19;  // an older one: undo is Ctrl+Alt+Z

  Pen(0xA0, 1000, 1000);  // a status change classifies
  EXPECT_EQ(state.appClass, AppClass::Photoshop2022);
  log.clear();
  Key(0x01, 1);
  Key(0x01, 0);
  EXPECT_EQ(log, (Log{"down 11", "sleep 5", "down 12", "sleep 5", "down 5A", "up 5A", "sleep 5", "up 12", "sleep 5",
                      "up 11"}));

  desktop.fileVersionMajor = 23;  // a modern one takes Ctrl+Z
  desktop.processId = 5151;       // another process: the cache reads it again
  Pen(0xA1, 1000, 1000);
  EXPECT_EQ(context.detection.photoshopModern.load(), 1);
  log.clear();
  Key(0x01, 1);
  EXPECT_EQ(log, (Log{"down 11", "sleep 5", "down 5A"}));
}

TEST_F(ServiceActionsTest, AnSflWindowHoldsRelativeInjectionBack) {
  settings.tabletWorkMode = 0;
  desktop.className = "Notepad";
  desktop.windowClasses = {L"sfl_window_class"};
  Pen(0xA0, 1000, 1000);
  EXPECT_EQ(context.detection.sflWindowPresent.load(), 1);
  Pen(0xA0, 1240, 1000);
  EXPECT_EQ(state.injection.relative.dx, 20);  // the motion is still taken
  for (const std::string& line : log) EXPECT_NE(line.rfind("mouse", 0), 0u) << line;
}

TEST_F(ServiceActionsTest, AKeyRunsTheProfileOfTheProgramInFront) {
  AddProfile(L"", 8, corvex::kFunctionKeystroke, L"a");
  AddProfile(L"C:\\Tools\\Paint.exe", 8, corvex::kFunctionKeystroke, L"b");
  desktop.className = "PaintWindow";
  desktop.path = L"c:\\tools\\paint.exe";
  Key(0x02, 1);
  desktop.path = L"C:\\Tools\\Other.exe";
  desktop.processId = 77;
  Key(0x02, 1);
  EXPECT_EQ(log, (Log{"down 42", "down 41"}));
}

// The title rule asks for the window where the pen is on the screen: the
// cursor may be anywhere (mouse mode, another tablet, the mouse itself), and
// asking the system for it is a call into the display driver.
TEST_F(ServiceActionsTest, TheTitleRuleLooksWhereThePenIsNotAtTheCursor) {
  desktop.className = "PlainFrame";  // no class rule decides
  desktop.titledWindows = {{{1200, 600, 1920, 1080}, "Untitled - Krita"},
                           {{0, 0, 1000, 500}, "Untitled - Notepad"}};
  desktop.cursor = {100, 100};
  Pen(0xC0, 15000, 7500);  // the pen comes near over (1440, 810)
  Pen(0xA0, 15000, 7500);  // and touches there
  EXPECT_EQ(state.appClass, AppClass::Krita);

  desktop.cursor = {1500, 900};
  Pen(0xC0, 2000, 2000);  // over (192, 216)
  Pen(0xA0, 2000, 2000);
  EXPECT_EQ(state.appClass, AppClass::None);
}

// A pen resting outside the work area is rejected at every report; the
// tablet thread says so once a second, with the count left out, and goes on
// with nothing injected for those samples.
TEST_F(ServiceActionsTest, APenOutsideTheWorkAreaIsReportedOncePerInterval) {
  settings.workArea = {0, 0, 5000, 5000};
  fake::DiagCapture diagnostics;
  const std::string outside = MapRejectionText(MapRejection::kOutsideWorkArea);
  for (int i = 0; i < 200; ++i) Pen(0xA0, 9000, 1000);
  ASSERT_EQ(diagnostics.Lines().size(), 1u);
  EXPECT_EQ(diagnostics.Lines()[0].rfind(outside, 0), 0u) << diagnostics.Lines()[0];
  for (const std::string& line : log) EXPECT_NE(line.rfind("mouse", 0), 0u) << line;

  clock.Advance(MapRejectionLog::kIntervalMs);
  Pen(0xA0, 9000, 1000);
  ASSERT_EQ(diagnostics.Lines().size(), 2u);
  EXPECT_EQ(diagnostics.Lines()[1].rfind(outside, 0), 0u) << diagnostics.Lines()[1];
  EXPECT_NE(diagnostics.Lines()[1].find("199"), std::string::npos) << diagnostics.Lines()[1];
}

// Reports of every kind with made-up bytes, against a tablet that claims
// more keys, on-screen keys, dial entries and touch areas than its one
// profile holds, whose entries run every function code there is.
TEST_F(ServiceActionsTest, MadeUpReportsReadNothingOutsideTheLists) {
  info.hotkeyCount = 24;
  info.softkeyCount = 8;
  info.dialCount = 2;
  info.touchCount = 8;
  AppProfile& profile = AddProfile(L"", 0, 0);
  int32_t code = 0;
  auto next = [&](const wchar_t* keyStroke) {
    auto entry = std::make_unique<ButtonAssignment>();
    entry->function = code;
    code = (code + 1) % 101;
    entry->keyStroke = keyStroke;
    entry->appPath = L"C:\\Tools\\Paint.exe";
    return entry;
  };
  const wchar_t* strings[] = {L"{CTRL}c", L"a&b", L"x&*&y", L"{NUM END}Num_5", L"{", L"}{}{{", L""};
  for (int i = 0; i < 3; ++i) profile.penButtons.push_back(next(strings[i % 7]));
  for (int i = 0; i < 5; ++i) profile.hotkeys.push_back(next(strings[i % 7]));
  for (int i = 0; i < 2; ++i) profile.softkeys.push_back(next(strings[i % 7]));
  for (int i = 0; i < 3; ++i) profile.dial.push_back(next(strings[i % 7]));
  profile.touch.push_back(next(L"q"));
  profile.currentDialIndex[0] = 3;
  profile.currentDialIndex[1] = 2;

  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto random = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<uint8_t>(seed);
  };
  fake::DiagCapture diagnostics;  // rejected samples and unknown codes say so
  const uint8_t subReports[] = {0x41, 0x42, 0x43, 0x81, 0x00};
  for (int n = 0; n < 20000; ++n) {
    uint8_t record[decode::kRecordSize];
    for (uint8_t& byte : record) byte = random();
    record[0] = (n & 1) ? 0x07 : 0x09;
    if (record[0] == 0x09) record[1] = subReports[random() % 5];
    if (record[0] == 0x07 && (n & 2)) record[1] = 0xE0;
    clock.Advance(100);  // past the dial's guard
    decode::DecodeReport(view, env, record);
    log.clear();
  }
  EXPECT_LT(profile.currentDialIndex[0], 4);
  EXPECT_LT(profile.currentDialIndex[1], 4);
}

}  // namespace
