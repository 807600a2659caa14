// The real service against the simulator: instances, hot-plug, the settings
// window's events, the launch of the settings application, quitting, and
// what the service says to each kind of tablet.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>

#include "common/messages.h"
#include "e2e/e2e_fixture.h"
#include "service/app/launcher.h"

namespace e2e {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

Bytes Command(uint8_t command, uint8_t argument) { return {0x09, command, argument, 0, 0, 0, 0, 0, 0}; }

HWND ServiceWindow(HANDLE process) { return ServiceWindowOf(GetProcessId(process)); }

// Milliseconds from the tick `from` to the tick a stand-in start recorded
// ("tick=<n> <command line>"); negative when it started before.
long long MsUntilStart(DWORD from, const std::string& start) {
  const DWORD tick = std::strtoul(start.c_str() + 5, nullptr, 10);
  return static_cast<int32_t>(tick - from);
}

// The events the settings window has received from the service so far. A
// marker posted now arrives after everything the service posted before:
// posted messages reach one window in the order they were posted.
std::vector<std::pair<uintptr_t, intptr_t>> EventsSoFar(SettingsWindow& settingsWindow) {
  constexpr uintptr_t kMarker = 0xE2E;
  const intptr_t marker = static_cast<intptr_t>(GetTickCount());
  const auto isMarker = [&](const std::pair<uintptr_t, intptr_t>& event) {
    return event == std::make_pair(kMarker, marker);
  };
  HWND window = FindWindowW(L"Veltrane", L"");
  if (window == nullptr || !PostMessageW(window, corvex::WM_SETTINGS_EVENT, kMarker, marker)) {
    ADD_FAILURE() << "cannot post to the settings window";
    return {};
  }
  std::vector<std::pair<uintptr_t, intptr_t>> events;
  if (!WaitFor([&] {
        events = settingsWindow.Events();
        return std::any_of(events.begin(), events.end(), isMarker);
      })) {
    ADD_FAILURE() << "the settings window never saw the marker";
    return events;
  }
  events.erase(std::find_if(events.begin(), events.end(), isMarker), events.end());
  return events;
}

TEST_F(ServiceTest, ASecondStartEndsAtOnceAndLeavesTheFirstServing) {
  Start({"sketch_s"});
  HANDLE second = harness->LaunchServiceProcess();
  ASSERT_NE(second, nullptr) << harness->error;
  ASSERT_EQ(WaitForSingleObject(second, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 99;
  GetExitCodeProcess(second, &code);
  CloseHandle(second);
  EXPECT_EQ(code, 0u);
  // It says why it ended, naming the one that runs.
  EXPECT_THAT(harness->ServiceOutput(),
              HasSubstr("already running in this session (process " +
                        std::to_string(GetProcessId(harness->serviceProcess())) + ")"));

  EXPECT_TRUE(harness->ServiceRunning());
  // The tablet heard from one service only, and that one still serves it.
  EXPECT_THAT(harness->Commands("sketch_s"), ElementsAre(Command(0x01, 0x04)));
  Sim("stroke sketch_s 1000 1000 2000 2000 4 3000");
  EXPECT_TRUE(WaitFor([&] { return TraceOf("pen").size() >= 4; }));
}

TEST_F(ServiceTest, TwoTabletsAreAnnouncedWithDistinctHandlesOnArrivalAndRemoval) {
  SettingsWindow window;
  Start({});
  Plug("sketch_s");
  Plug("studio_m");
  ASSERT_TRUE(window.WaitForEvents(2));
  std::vector<std::pair<uintptr_t, intptr_t>> events = window.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, static_cast<uintptr_t>(corvex::kEventTabletArrival));
  EXPECT_EQ(events[1].first, static_cast<uintptr_t>(corvex::kEventTabletArrival));
  const intptr_t first = events[0].second;
  const intptr_t second = events[1].second;
  EXPECT_NE(first, 0);
  EXPECT_NE(second, 0);
  EXPECT_NE(first, second);

  // Both tablets are listed, each with its own threads reading and its own
  // device information: one trace line per tablet, named by those handles.
  AwaitReading("sketch_s");
  AwaitReading("studio_m");
  ASSERT_TRUE(WaitFor([&] { return TraceOf("tablet").size() == 2; }));
  std::set<long long> traced;
  for (const TraceLine& line : TraceOf("tablet")) traced.insert(line.Number("handle"));
  EXPECT_EQ(traced, (std::set<long long>{first, second}));

  Sim("unplug sketch_s");
  Sim("unplug studio_m");
  ASSERT_TRUE(window.WaitForEvents(4));
  events = window.Events();
  EXPECT_EQ(events[2], std::make_pair(static_cast<uintptr_t>(corvex::kEventTabletRemoval), first));
  EXPECT_EQ(events[3], std::make_pair(static_cast<uintptr_t>(corvex::kEventTabletRemoval), second));
  EXPECT_TRUE(harness->StandInStarts().empty()) << "a settings window existed all along";
  EXPECT_TRUE(harness->ServiceRunning());
}

TEST_F(ServiceTest, TabletsPluggedWithoutSettingsWindowStartTheSettingsAppOnceHidden) {
  Start({});
  // Two read threads race for the launch. Both take paced reports through
  // the moment it falls due, so both run their launch check again and again
  // around it instead of once a second.
  Sim("rate 100");
  const DWORD plugged = GetTickCount();
  Plug("sketch_s");
  Plug("studio_m");
  Sim("stroke sketch_s 1000 1000 14000 9000 500 3000");
  Sim("stroke studio_m 1000 1000 30000 19000 500 3000");
  Sim("rate 0");
  ASSERT_TRUE(WaitFor([&] { return !harness->StandInStarts().empty(); }, 30000));

  // Each thread goes round its loop, and so past its launch check, again
  // after the first start; then every start made has written its line.
  AwaitFurtherRead("sketch_s");
  AwaitFurtherRead("studio_m");
  ASSERT_TRUE(WaitFor([&] { return NoStandInRunning(); }));
  const std::vector<std::string> starts = harness->StandInStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_GE(MsUntilStart(plugged, starts[0]), static_cast<long long>(svc::kLaunchDelayMs)) << starts[0];
  EXPECT_THAT(starts[0], HasSubstr("Veltrane.exe"));
  EXPECT_THAT(starts[0], HasSubstr(" -hide"));
}

TEST_F(ServiceTest, RemovingTheTabletBeforeTheDelayCancelsTheLaunch) {
  // This tablet arrives while a settings window exists, so it leaves no
  // launch pending; its read thread keeps checking for one all along.
  auto settingsWindow = std::make_unique<SettingsWindow>();
  Start({"studio_m"});
  settingsWindow.reset();
  ASSERT_EQ(FindWindowW(L"Veltrane", L""), nullptr);

  // Plug and removal must both be handled within the delay, or the launch
  // is due before the removal can cancel it. A loaded machine may be slower;
  // then the cycle is repeated, counting from the starts made by then.
  size_t startsBefore = 0;
  bool cancelledInTime = false;
  for (int attempt = 0; attempt < 5 && !cancelledInTime; ++attempt) {
    AwaitFurtherRead("studio_m");
    ASSERT_TRUE(WaitFor([&] { return NoStandInRunning(); }));
    startsBefore = harness->StandInStarts().size();
    const DWORD before = GetTickCount();
    const std::string id = Plug("sketch_s");
    Sim("unplug " + id);
    cancelledInTime = GetTickCount() - before < svc::kLaunchDelayMs;
  }
  ASSERT_TRUE(cancelledInTime) << "no plug and unplug finished within the launch delay";

  // Over three seconds of reports at ten a second keep the remaining read
  // thread checking well past the moment the launch would have been due;
  // one more round after them, and every start made has written its line.
  Sim("rate 10");
  for (int i = 0; i < 35; ++i) Sim("pen studio_m 0xA0 100 100 0");
  Sim("rate 0");
  AwaitFurtherRead("studio_m");
  ASSERT_TRUE(WaitFor([&] { return NoStandInRunning(); }));
  EXPECT_EQ(harness->StandInStarts().size(), startsBefore);

  // The same tablet left plugged does start it: the check above could have
  // seen a launch.
  const DWORD replugged = GetTickCount();
  Plug("sketch_s");
  ASSERT_TRUE(WaitFor([&] { return harness->StandInStarts().size() > startsBefore; }, 30000));
  ASSERT_TRUE(WaitFor([&] { return NoStandInRunning(); }));
  const std::vector<std::string> starts = harness->StandInStarts();
  ASSERT_EQ(starts.size(), startsBefore + 1);
  EXPECT_GE(MsUntilStart(replugged, starts.back()), static_cast<long long>(svc::kLaunchDelayMs))
      << starts.back();
}

TEST_F(ServiceTest, AReloadMessageToAnUnelevatedServiceIsPassedToTheSettingsWindow) {
  SettingsWindow settingsWindow;
  Start({"sketch_s"});
  HWND window = ServiceWindow(harness->serviceProcess());
  ASSERT_NE(window, nullptr);
  DWORD_PTR result = 0;
  ASSERT_NE(SendMessageTimeoutW(window, corvex::WM_SERVICE_RELOAD, 0, 0, SMTO_BLOCK, 10000, &result), 0);
  EXPECT_THAT(EventsSoFar(settingsWindow),
              Contains(std::make_pair(static_cast<uintptr_t>(corvex::kEventSectionReload), intptr_t{0})));
  EXPECT_TRUE(harness->ServiceRunning());
}

TEST_F(ServiceTest, QuitAndReloadMessagesAreIgnoredByAnElevatedService) {
  SettingsWindow settingsWindow;
  HarnessOptions options;
  options.elevated = true;
  Start({"sketch_s"}, options);
  HWND window = ServiceWindow(harness->serviceProcess());
  ASSERT_NE(window, nullptr);
  DWORD_PTR result = 0;
  // Sent, not posted: when the call returns the window has handled it.
  ASSERT_NE(SendMessageTimeoutW(window, corvex::WM_SERVICE_QUIT, 0, 0, SMTO_BLOCK, 10000, &result), 0);
  ASSERT_NE(SendMessageTimeoutW(window, corvex::WM_SERVICE_RELOAD, 0, 0, SMTO_BLOCK, 10000, &result), 0);
  for (const auto& [event, value] : EventsSoFar(settingsWindow)) {
    EXPECT_NE(event, static_cast<uintptr_t>(corvex::kEventSectionReload)) << "lParam " << value;
  }
  // A process that is ending may still look alive for a moment.
  EXPECT_EQ(WaitForSingleObject(harness->serviceProcess(), 2000), static_cast<DWORD>(WAIT_TIMEOUT));
  Sim("stroke sketch_s 1000 1000 2000 2000 3 3000");
  EXPECT_TRUE(WaitFor([&] { return !TraceOf("pen").empty(); }));
}

TEST_F(ServiceTest, InterfacesOutsideThePatternTableAreNeverOpened) {
  SettingsWindow window;
  Start({});
  const std::string otherInterface = Plug("test/mi01");
  const std::string patternAtStart = Plug("test/pattern_at_start");
  Plug("sketch_s");
  ASSERT_TRUE(window.WaitForEvents(1));
  AwaitReading("sketch_s");
  // Each plug returns only after the service handled its arrival.
  EXPECT_EQ(window.Events().size(), 1u);
  EXPECT_TRUE(harness->Commands(otherInterface).empty());
  EXPECT_TRUE(harness->Commands(patternAtStart).empty());
  EXPECT_THAT(harness->Commands("sketch_s"), ElementsAre(Command(0x01, 0x04)));
}

struct CommandCase {
  const char* model;
  std::vector<Bytes> commands;
};

TEST_F(ServiceTest, EachTabletIsSwitchedToItsReportingModeForWhatItHas) {
  const std::vector<CommandCase> cases = {
      {"sketch_s", {Command(0x01, 0x04)}},                                          // nothing
      {"studio_m", {Command(0x01, 0x04), Command(0x02, 0x02)}},                     // keys, dial
      {"pro_l", {Command(0x01, 0x04), Command(0x02, 0x02), Command(0x03, 0x02)}},   // keys, touch
      {"display_13", {Command(0x01, 0x04), Command(0x02, 0x02)}},                   // keys, on-screen keys
      {"mini_1005", {Command(0x01, 0x04)}},  // its express keys are switched off
      {"link_u", {}},                         // WinUSB: the descriptor request switches it
  };
  std::vector<std::string> models;
  for (const CommandCase& c : cases) models.push_back(c.model);
  // Half found at start-up, half plugged while the service runs.
  Start({models.begin(), models.begin() + 3});
  for (size_t i = 3; i < models.size(); ++i) {
    Plug(models[i]);
    AwaitReading(models[i]);
  }
  for (const CommandCase& c : cases) {
    EXPECT_EQ(harness->Commands(c.model), c.commands) << c.model;
  }
}

TEST_F(ServiceTest, BadDevicesAndBadReportsNeverBringTheServiceDown) {
  SettingsWindow window;
  Start({"sketch_s"});
  // Each broken tablet gets an interface path of its own.
  int instance = 0;
  for (const char* model : {"test/no_product", "test/no_info", "test/short_info", "test/garbage",
                            "test/empty_strings", "test/no_firmware", "test/long_name",
                            "test/no_caps", "test/open_denied"}) {
    char path[160];
    snprintf(path, sizeof path,
             "\\\\?\\HID#VID_3A17&PID_0001&MI_02#7&BAD%04X&0&0000#"
             "{4d1e55b2-f16f-11cf-88cb-001111000030}",
             ++instance);
    Plug(std::string(model) + " path " + path);
  }
  for (const char* model : {"test/winusb_no_core", "test/winusb_no_keys", "test/winusb_no_switch",
                            "test/winusb_no_in"}) {
    char path[160];
    snprintf(path, sizeof path,
             "\\\\?\\USB#VID_3E15&PID_004D&MI_02#8&BAD%04X&0&0002#VID_3A17&PID_0004&MI_02#"
             "{4d1e55b2-f16f-11cf-88cb-001111000030}",
             ++instance);
    Plug(std::string(model) + " path " + path);
  }
  Plug("test/bad_vendor_text");
  // Reports of every length and junk content, on the tablet that works.
  uint32_t seed = 12345;
  for (int length = 0; length <= 70; ++length) {
    std::string command = "raw sketch_s";
    for (int i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      uint8_t byte = static_cast<uint8_t>(seed >> 16);
      if (i == 0) byte = (length % 3 == 0) ? 0x07 : (length % 3 == 1 ? 0x09 : byte);
      char hex[4];
      snprintf(hex, sizeof hex, " %02X", byte);
      command += hex;
    }
    Sim(command);
  }
  Sim("stroke sketch_s 1000 1000 8000 5000 10 5000");
  AwaitReading("sketch_s");
  ASSERT_TRUE(harness->ServiceRunning());
  EXPECT_TRUE(WaitFor([&] {
    std::vector<TraceLine> pens = TraceOf("pen");
    return std::any_of(pens.begin(), pens.end(), [](const TraceLine& line) {
      return line.Field("tablet") == "8000,5000";
    });
  }));
  const std::string output = harness->ServiceOutput();
  EXPECT_THAT(output, HasSubstr("get model name error "));
  EXPECT_THAT(output, HasSubstr("get tablet info error "));
  EXPECT_THAT(output, HasSubstr("get firmware version error"));
  EXPECT_THAT(output, HasSubstr("get tablet cora info error "));
  EXPECT_THAT(output, HasSubstr("get tablet hotkey info error "));
  EXPECT_THAT(output, HasSubstr("switch pen data error "));
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The pen lines of the tablet the trace named last.
std::vector<TraceLine> PensOfLatestTablet(const std::vector<TraceLine>& trace) {
  long long handle = -1;
  for (const TraceLine& line : trace) {
    if (line.keyword == "tablet") handle = std::max(handle, line.Number("handle"));
  }
  std::vector<TraceLine> pens;
  for (const TraceLine& line : trace) {
    if (line.keyword == "pen" && line.Number("handle") == handle) pens.push_back(line);
  }
  return pens;
}

// A tablet pulled out right after a stroke whose every report the service
// has read: the lift and the pen leaving are still decoded, every time.
// (Lost, the lift would leave the left button held down once injection runs.)
TEST_F(ServiceTest, TheLastReportsReadBeforeAnUnplugAreStillDecoded) {
  Start({});
  constexpr int kCycles = 10;
  constexpr int kSamples = 200;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    Plug("sketch_s");
    AwaitReading("sketch_s");
    // Queued at once, read at once, decoded a while later.
    Sim("stroke sketch_s 0 0 15200 9500 " + std::to_string(kSamples) + " 4000");
    AwaitReading("sketch_s");
    Sim("unplug sketch_s");
    const std::vector<TraceLine> pens = PensOfLatestTablet(harness->Trace());
    ASSERT_EQ(pens.size(), static_cast<size_t>(kSamples + 3)) << "cycle " << cycle;
    EXPECT_EQ(pens[pens.size() - 2].Field("status"), "0xA0") << "the lift, cycle " << cycle;
    EXPECT_EQ(pens.back().Field("status"), "0xC0") << "the pen leaving, cycle " << cycle;
  }
}

// Twenty tablets pulled out at once (a hub unplugged): each removal cuts its
// tablet's read short, so all are removed within two seconds and the hidden
// window answers every notice promptly.
TEST_F(ServiceTest, TwentyTabletsUnpluggedTogetherAreAllRemovedWithinTwoSeconds) {
  constexpr int kTablets = 20;
  SettingsWindow window;
  Start({});
  std::vector<std::string> ids;
  for (int n = 0; n < kTablets; ++n) {
    const std::string id = "hub" + std::to_string(n);
    char path[160];
    std::snprintf(path, sizeof path,
                  "\\\\?\\HID#VID_3A17&PID_0001&MI_02#7&2A4C19E1&0&%04d#{4d1e55b2-f16f-11cf-88cb-001111000030}", n);
    Sim("plug sketch_s as " + id + " path " + path);
    ids.push_back(id);
  }
  for (const std::string& id : ids) AwaitReading(id);
  ASSERT_TRUE(window.WaitForEvents(kTablets));

  std::vector<simctl::Reply> replies(kTablets);
  std::vector<ULONGLONG> took(kTablets);
  std::vector<std::thread> unplugs;
  const ULONGLONG start = GetTickCount64();
  for (int n = 0; n < kTablets; ++n) {
    unplugs.emplace_back([&, n] {
      replies[n] = harness->Sim("unplug " + ids[n]);
      took[n] = GetTickCount64() - start;
    });
  }
  for (std::thread& unplug : unplugs) unplug.join();
  const bool removed = window.WaitForEvents(2 * kTablets, 2000 - std::min<ULONGLONG>(GetTickCount64() - start, 2000));
  const ULONGLONG all = GetTickCount64() - start;

  for (int n = 0; n < kTablets; ++n) {
    EXPECT_TRUE(replies[n].ok && replies[n].text.empty())
        << ids[n] << ": " << replies[n].text << " (unconfirmed: the window did not answer)";
  }
  EXPECT_TRUE(removed) << "removal notices posted: " << window.Events().size() - kTablets;
  EXPECT_LE(all, 2000u) << "all removed after " << all << " ms";
  EXPECT_LE(*std::max_element(took.begin(), took.end()), 2000u);
  EXPECT_TRUE(harness->ServiceRunning());
}

}  // namespace
}  // namespace e2e
