// Input through the real service: the simulated tablet's pen moves the
// cursor of the headless desktop and clicks a window of ours, its keys and
// dial type into that window, functions that change modes do so from a real
// key press while the pen goes on working, programs start only as the file
// to open, and with the virtual HID device present the reports go there.
#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "common/messages.h"
#include "e2e/e2e_fixture.h"
#include "tools/harness/target_window.h"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr char kSketch[] = "PX_3A17_0001";
constexpr char kStudio[] = "PX_3A17_0007";
const RECT kScreen{0, 0, 1920, 1080};

// The pixel an absolute position (0..65535 over the 1920 x 1080 primary
// screen) puts the cursor on.
POINT PixelOf(const TraceLine& pen) {
  long long ax = 0, ay = 0;
  std::sscanf(pen.Field("absolute").c_str(), "%lld,%lld", &ax, &ay);
  return {static_cast<LONG>(ax * 1920 / 65535), static_cast<LONG>(ay * 1080 / 65535)};
}

bool Near(POINT a, POINT b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; }

POINT Cursor() {
  POINT point{-1, -1};
  GetCursorPos(&point);
  return point;
}

// "lbuttondown 959,539" -> the point.
POINT PointOf(const std::string& line) {
  POINT point{-1, -1};
  std::sscanf(line.c_str() + line.find(' ') + 1, "%ld,%ld", &point.x, &point.y);
  return point;
}

class InputTest : public ServiceTest {
 protected:
  // A tablet that answers the switch to pen data by saying so, as a real one
  // does; until then the service keeps asking on every sample.
  void PenDataMode(const std::string& id) { Sim("mode " + id + " 4"); }

  size_t Count(const std::string& keyword) { return TraceOf(keyword).size(); }

  // The Sketch S with Windows Ink off: its pen goes through SendInput.
  void StartSketchOnTheMousePath() {
    Prepare();
    if (HasFatalFailure()) return;
    Seed(kSketch, {"WindowsInk"}, "0");
    Launch({"sketch_s"});
    if (HasFatalFailure()) return;
    PenDataMode("sketch_s");
  }

  // A pen sample that the service maps; returns its trace line.
  TraceLine Pen(const std::string& id, const std::string& status, int x, int y, int pressure = 0) {
    const size_t before = Count("pen");
    Sim("pen " + id + " " + status + " " + std::to_string(x) + " " + std::to_string(y) + " " +
        std::to_string(pressure));
    EXPECT_TRUE(WaitFor([&] { return Count("pen") > before; })) << "sample at " << x << "," << y;
    const std::vector<TraceLine> pens = TraceOf("pen");
    return pens.empty() ? TraceLine{} : pens.back();
  }

  // Starts of the settings-app stand-in other than the one in the tray that
  // a tablet plugged without a settings window brings.
  std::vector<std::string> StartsNotHidden() {
    std::vector<std::string> starts;
    for (const std::string& start : harness->StandInStarts()) {
      if (start.find("-hide") == std::string::npos) starts.push_back(start);
    }
    return starts;
  }

  std::unique_ptr<TargetWindow> Target(bool display = false) {
    auto target = std::make_unique<TargetWindow>(harness->folder(), kScreen, display);
    EXPECT_TRUE(target->ready()) << target->error;
    EXPECT_TRUE(target->foreground);
    return target;
  }
};

TEST_F(InputTest, ThePenMovesTheRealCursor) {
  StartSketchOnTheMousePath();
  ASSERT_FALSE(HasFatalFailure());

  const struct {
    int x, y;
  } points[] = {{1520, 950}, {7600, 4750}, {13680, 8550}, {3000, 9000}, {15200, 0}};
  for (const auto& p : points) {
    const TraceLine pen = Pen("sketch_s", "0xA0", p.x, p.y);
    const POINT expected = PixelOf(pen);
    EXPECT_TRUE(WaitFor([&] { return Near(Cursor(), expected); }, 10000))
        << "tablet " << p.x << "," << p.y << " mapped to " << expected.x << "," << expected.y << ", cursor at "
        << Cursor().x << "," << Cursor().y;
  }
  // The centre of the tablet is the centre of the screen (worked out in
  // pen_path_test.cpp: desktop pixel 959, 539).
  const TraceLine centre = Pen("sketch_s", "0xA0", 7600, 4750);
  EXPECT_TRUE(Near(PixelOf(centre), POINT{959, 539}));
  EXPECT_TRUE(WaitFor([&] { return Near(Cursor(), POINT{959, 539}); }, 10000));
  // Hovering is moving: absolute moves through SendInput, nothing else.
  for (const TraceLine& mouse : TraceOf("mouse")) EXPECT_EQ(mouse.Field("flags"), "0x8001") << mouse.raw;
}

TEST_F(InputTest, TheTipClicksTheButtonOfOurWindowWhereThePenTouches) {
  StartSketchOnTheMousePath();
  ASSERT_FALSE(HasFatalFailure());
  std::unique_ptr<TargetWindow> target = Target();
  ASSERT_TRUE(target->ready());

  // Around the middle of the tablet, inside the button in the middle of the
  // screen: in range, touch, draw, lift, leave.
  Sim("stroke sketch_s 7300 4600 7900 4900 4 3000");
  ASSERT_TRUE(target->WaitForReceived("clicked", 1)) << "target received:\n"
                                                      << ::testing::PrintToString(target->Received());
  const std::vector<std::string> downs = target->Received("lbuttondown");
  const std::vector<std::string> ups = target->Received("lbuttonup");
  ASSERT_EQ(downs.size(), 1u);
  ASSERT_EQ(ups.size(), 1u);

  // Down where the tip touched, up where it lifted: the mapped places of the
  // tip-down samples.
  std::vector<TraceLine> tipDown;
  for (TraceLine& pen : TraceOf("pen")) {
    if (pen.Field("status") == "0xA1") tipDown.push_back(std::move(pen));
  }
  ASSERT_GE(tipDown.size(), 2u);
  EXPECT_EQ(tipDown.front().Field("tablet"), "7300,4600");
  EXPECT_EQ(tipDown.back().Field("tablet"), "7900,4900");
  const POINT down = PointOf(downs[0]), up = PointOf(ups[0]);
  EXPECT_TRUE(Near(down, PixelOf(tipDown.front()))) << downs[0];
  // The release carries no move of its own and lands where the cursor is;
  // under load Wine's desktop can still be a move behind the last one, so
  // it must be a place the tip drew through, normally the last.
  EXPECT_TRUE(std::any_of(tipDown.begin(), tipDown.end(),
                          [&](const TraceLine& pen) { return Near(up, PixelOf(pen)); }))
      << ups[0];
  EXPECT_TRUE(down.x >= target->button.left && down.x < target->button.right && down.y >= target->button.top &&
              down.y < target->button.bottom);
  // One press, one release through SendInput.
  std::vector<std::string> flags;
  for (const TraceLine& mouse : TraceOf("mouse")) {
    if (mouse.Field("flags") != "0x8001") flags.push_back(mouse.Field("flags"));
  }
  EXPECT_THAT(flags, ElementsAre("0x8002", "0x8004"));
}

// Pulled with the tip down, the tablet never sends the lift: the button it
// held is let go where the pen last was, not left down for the next click.
TEST_F(InputTest, ATabletPulledWithTheTipDownLetsTheButtonGo) {
  StartSketchOnTheMousePath();
  ASSERT_FALSE(HasFatalFailure());
  std::unique_ptr<TargetWindow> target = Target();
  ASSERT_TRUE(target->ready());

  Pen("sketch_s", "0xA0", 7600, 4750);
  const TraceLine down = Pen("sketch_s", "0xA1", 7600, 4750, 3000);
  ASSERT_TRUE(target->WaitForReceived("lbuttondown", 1)) << ::testing::PrintToString(target->Received());
  Sim("unplug sketch_s");
  ASSERT_TRUE(target->WaitForReceived("lbuttonup", 1)) << ::testing::PrintToString(target->Received());
  EXPECT_TRUE(Near(PointOf(target->Received("lbuttonup")[0]), PixelOf(down)));
  std::vector<std::string> flags;
  for (const TraceLine& mouse : TraceOf("mouse")) {
    if (mouse.Field("flags") != "0x8001") flags.push_back(mouse.Field("flags"));
  }
  EXPECT_THAT(flags, ElementsAre("0x8002", "0x8004"));
}

// A tablet pulled while the service still asks it to be the digitizer (Ink
// on, no virtual device, the tablet has not answered): the pen's made-up
// leave asks nothing of the gone device, and the removal is not held up.
TEST_F(InputTest, ATabletPulledWhileAskedToBeTheDigitizerGoesAtOnce) {
  Start({"studio_m"});
  ASSERT_FALSE(HasFatalFailure());
  Pen("studio_m", "0xA0", 16000, 10000);
  const size_t commands = Count("command");
  ASSERT_GT(commands, 0u) << "the service asks on every sample";
  const simctl::Reply unplugged = harness->Sim("unplug studio_m");
  EXPECT_TRUE(unplugged.ok && unplugged.text.empty()) << unplugged.text;
  ASSERT_TRUE(WaitFor([&] { return !TraceOf("pen").empty() && TraceOf("pen").back().Field("status") == "0xC0"; }));
  EXPECT_EQ(Count("command"), commands);
}

TEST_F(InputTest, AnExpressKeyTypesItsKeystrokeIntoTheForegroundWindow) {
  Prepare();
  ASSERT_FALSE(HasFatalFailure());
  SeedAssignment(kStudio, "HotkeyData", "KData04", 7, "ab");
  Launch({"studio_m"});
  ASSERT_FALSE(HasFatalFailure());
  std::unique_ptr<TargetWindow> target = Target();
  ASSERT_TRUE(target->ready());

  // The eighth key carries {CTRL}s in the shipped settings: Ctrl goes down,
  // then S; Ctrl comes up, then S.
  Sim("key studio_m 0x80 1");
  Sim("key studio_m 0x80 0");
  ASSERT_TRUE(target->WaitForReceived("key", 4)) << ::testing::PrintToString(target->Received());
  std::vector<std::string> keys = target->Received("key");
  EXPECT_THAT(keys, ElementsAre("keydown vk=0x11 scan=29 ext=0", "keydown vk=0x53 scan=31 ext=0",
                                "keyup vk=0x11 scan=29 ext=0", "keyup vk=0x53 scan=31 ext=0"));

  // The fifth types "ab" (after the control character Ctrl+S made).
  Sim("key studio_m 0x10 1");
  Sim("key studio_m 0x10 0");
  ASSERT_TRUE(target->WaitForReceived("char", 3)) << ::testing::PrintToString(target->Received());
  EXPECT_THAT(target->Received("char"), ElementsAre("char 0x13", "char 0x61", "char 0x62"));
}

TEST_F(InputTest, TheDialRunsItsFunctionInTheForegroundWindow) {
  Start({"studio_m"});
  ASSERT_FALSE(HasFatalFailure());
  std::unique_ptr<TargetWindow> target = Target();
  ASSERT_TRUE(target->ready());
  // Ring mode 0, direction 1: the first dial entry of the shipped settings,
  // zoom (52), zooms in: Ctrl held around a tap of the keypad's Add.
  Sim("dial studio_m 2");
  ASSERT_TRUE(target->WaitForReceived("key", 4)) << ::testing::PrintToString(target->Received());
  EXPECT_THAT(target->Received("key"), ElementsAre("keydown vk=0x11 scan=29 ext=0", "keydown vk=0x6B scan=78 ext=0",
                                                   "keyup vk=0x6B scan=78 ext=0", "keyup vk=0x11 scan=29 ext=0"));
}

// The functions that change modes or settings, each from a real key press,
// while the pen keeps being decoded and a display change (which takes the
// tablet's settings lock exclusively) goes through.
TEST_F(InputTest, ModeFunctionsFromAKeyPressLeaveThePenWorking) {
  Prepare();
  ASSERT_FALSE(HasFatalFailure());
  SeedAssignment(kStudio, "HotkeyData", "KData00", 20);  // fine mode
  SeedAssignment(kStudio, "HotkeyData", "KData01", 22);  // display switch
  SeedAssignment(kStudio, "HotkeyData", "KData02", 21);  // pen / eraser
  Launch({"studio_m"});
  ASSERT_FALSE(HasFatalFailure());
  SettingsWindow window;
  std::unique_ptr<TargetWindow> target = Target(true);
  ASSERT_TRUE(target->ready());
  HWND service = ServiceWindowOf(GetProcessId(harness->serviceProcess()));
  ASSERT_NE(service, nullptr);

  auto press = [&](const char* key) {
    Sim(std::string("key studio_m ") + key + " 1");
    // A display change wants the settings lock while the function may run.
    PostMessageW(service, WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
    Sim(std::string("key studio_m ") + key + " 0");
  };
  auto penStillWorks = [&](int x) { Pen("studio_m", "0xA0", x, 10000); };
  using Events = std::vector<std::pair<uintptr_t, intptr_t>>;
  auto without = [](Events events, uintptr_t code) {
    events.erase(std::remove_if(events.begin(), events.end(), [&](auto& e) { return e.first == code; }),
                 events.end());
    return events;
  };

  press("0x01");
  ASSERT_TRUE(window.WaitForEvents(2));
  penStillWorks(1000);
  press("0x01");
  ASSERT_TRUE(window.WaitForEvents(4));
  penStillWorks(2000);
  press("0x02");
  ASSERT_TRUE(window.WaitForEvents(6));
  penStillWorks(3000);
  const Events events = window.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), std::pair<uintptr_t, intptr_t>{corvex::kEventDisplayChange, 0}),
            3);
  EXPECT_EQ(without(events, corvex::kEventDisplayChange),
            (Events{{corvex::kEventFineMode, 1}, {corvex::kEventFineMode, 0}, {corvex::kEventDisplaySwitch, 0}}));

  // Eraser and back: the message on the display window, the program's
  // shortcut (E and B for a program the service does not know).
  press("0x04");
  ASSERT_TRUE(target->WaitForReceived("keyup", 1));
  penStillWorks(4000);
  press("0x04");
  ASSERT_TRUE(target->WaitForReceived("keyup", 2));
  penStillWorks(5000);
  EXPECT_THAT(target->Received("display"), ElementsAre("display erasemode", "display penmode"));
  EXPECT_THAT(target->Received("key"), ElementsAre("keydown vk=0x45 scan=18 ext=0", "keyup vk=0x45 scan=18 ext=0",
                                                   "keydown vk=0x42 scan=48 ext=0", "keyup vk=0x42 scan=48 ext=0"));
}

TEST_F(InputTest, ProgramsStartOnlyAsTheFileToOpen) {
  Prepare();
  ASSERT_FALSE(HasFatalFailure());
  const std::string folder = Narrow(harness->folder());
  const std::string marker = folder + "\\spliced.txt";
  SeedAssignment(kStudio, "HotkeyData", "KData00", 40, "", folder + "\\Veltrane.exe");
  SeedAssignment(kStudio, "HotkeyData", "KData01", 40, "", folder + "\\missing.exe");
  SeedAssignment(kStudio, "HotkeyData", "KData02", 43, "", "cmd.exe /c echo spliced> " + marker);
  SeedAssignment(kStudio, "HotkeyData", "KData03", 42, "", folder + "\\Veltrane.exe");
  Launch({"studio_m"});
  ASSERT_FALSE(HasFatalFailure());

  // A program that is there starts, with nothing after its name.
  Sim("key studio_m 0x01 1");
  Sim("key studio_m 0x01 0");
  ASSERT_TRUE(WaitFor([&] { return !StartsNotHidden().empty(); })) << harness->ServiceOutput();
  const std::string start = StartsNotHidden().front();
  const std::string commandLine = start.substr(start.find(' ') + 1);
  EXPECT_THAT(commandLine, HasSubstr("Veltrane.exe"));
  EXPECT_EQ(commandLine.find_last_not_of(" \"", std::string::npos), commandLine.rfind("exe") + 2) << start;

  // One that is not shows nothing and says so; a command line is a file
  // name like any other, so nothing of it runs.
  for (const char* key : {"0x02", "0x04"}) {
    Sim(std::string("key studio_m ") + key + " 1");
    Sim(std::string("key studio_m ") + key + " 0");
  }
  ASSERT_TRUE(WaitFor([&] {
    const std::string output = harness->ServiceOutput();
    return output.find("missing.exe\" error") != std::string::npos && output.find("spliced.txt\" error") != std::string::npos;
  })) << harness->ServiceOutput();
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(FindWindowW(L"#32770", nullptr), nullptr) << "an error box is up";

  // The address function opens web addresses only.
  Sim("key studio_m 0x08 1");
  Sim("key studio_m 0x08 0");
  ASSERT_TRUE(WaitFor([&] {
    return harness->ServiceOutput().find("open URL refused: not a web address") != std::string::npos;
  })) << harness->ServiceOutput();
  EXPECT_EQ(StartsNotHidden().size(), 1u);
  EXPECT_EQ(Count("open"), 3u);
}

TEST_F(InputTest, OpenSettingsShowsTheSettingsWindowOrStartsTheApplication) {
  Prepare();
  ASSERT_FALSE(HasFatalFailure());
  SeedAssignment(kStudio, "HotkeyData", "KData00", 98);
  Launch({"studio_m"});
  ASSERT_FALSE(HasFatalFailure());
  {
    SettingsWindow window;
    Sim("key studio_m 0x01 1");
    Sim("key studio_m 0x01 0");
    ASSERT_TRUE(window.WaitForEvents(2));
    EXPECT_EQ(window.Events(), (std::vector<std::pair<uintptr_t, intptr_t>>{{corvex::kEventShowWindow, 0},
                                                                              {corvex::kEventShowWindow, 0}}));
    EXPECT_TRUE(StartsNotHidden().empty());
  }
  // Without a window the settings application is started to be shown.
  Sim("key studio_m 0x01 1");
  ASSERT_TRUE(WaitFor([&] { return !StartsNotHidden().empty(); }));
}

// Two programs of ours, one with a profile of its own: a key types what the
// profile of the program in front says, switching while the pen is in use.
TEST_F(InputTest, AKeyRunsTheProfileOfTheProgramInFront) {
  Prepare();
  ASSERT_FALSE(HasFatalFailure());
  const std::wstring other = harness->folder() + L"\\OtherTarget.exe";
  ASSERT_TRUE(CopyFileW(TargetWindow::DefaultProgram().c_str(), other.c_str(), FALSE));
  SeedAssignment(kStudio, "HotkeyData", "KData04", 7, "y");
  // Profile 1 belongs to InputTarget.exe (its path in other letter case, as
  // Windows does not care) and types x instead.
  std::string ownPath = Narrow(TargetWindow::DefaultProgram());
  for (char& c : ownPath) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Seed(kStudio, {"AppList"},
       "<CurrentUseCount>2</CurrentUseCount>"
       "<AppID0><ApplicationName>All applications</ApplicationName><ApplicationPath></ApplicationPath></AppID0>"
       "<AppID1><ApplicationName>Target</ApplicationName><ApplicationPath>" + ownPath +
           "</ApplicationPath></AppID1>");
  ASSERT_TRUE(harness->SeedChildren(kStudio,
       "<AppID1><PenButtonData></PenButtonData><HotkeyData>"
       "<KData00><ButtonFunction>99</ButtonFunction><AppPath></AppPath><KeyStroke></KeyStroke></KData00>"
       "<KData01><ButtonFunction>99</ButtonFunction><AppPath></AppPath><KeyStroke></KeyStroke></KData01>"
       "<KData02><ButtonFunction>99</ButtonFunction><AppPath></AppPath><KeyStroke></KeyStroke></KData02>"
       "<KData03><ButtonFunction>99</ButtonFunction><AppPath></AppPath><KeyStroke></KeyStroke></KData03>"
       "<KData04><ButtonFunction>7</ButtonFunction><AppPath></AppPath><KeyStroke>x</KeyStroke></KData04>"
       "</HotkeyData><SoftkeyData></SoftkeyData><DialData></DialData><TouchData></TouchData></AppID1>"))
      << harness->error;
  Launch({"studio_m"});
  ASSERT_FALSE(HasFatalFailure());
  auto typeWithTheFifthKey = [&] {
    Sim("key studio_m 0x10 1");
    Sim("key studio_m 0x10 0");
  };

  std::unique_ptr<TargetWindow> own = Target();
  ASSERT_TRUE(own->ready());
  typeWithTheFifthKey();
  ASSERT_TRUE(own->WaitForReceived("char", 1));
  Pen("studio_m", "0xA1", 5000, 5000, 2000);

  TargetWindow otherWindow(harness->folder(), kScreen, false, other);
  ASSERT_TRUE(otherWindow.ready()) << otherWindow.error;
  ASSERT_TRUE(otherWindow.foreground);
  Pen("studio_m", "0xA1", 6000, 5000, 2000);
  typeWithTheFifthKey();
  ASSERT_TRUE(otherWindow.WaitForReceived("char", 1));
  Pen("studio_m", "0xA0", 7000, 5000);

  EXPECT_THAT(own->Received("char"), ElementsAre("char 0x78"));
  EXPECT_THAT(otherWindow.Received("char"), ElementsAre("char 0x79"));
}

// With the driver package's virtual HID device the pen goes there as pen
// reports (Windows Ink on, as shipped) or absolute mouse reports (off), byte
// for byte what the mapping gave, and nothing through SendInput.
TEST_F(InputTest, WithTheVirtualHidDeviceTheReportsGoThere) {
  for (const bool ink : {true, false}) {
    SCOPED_TRACE(ink ? "Windows Ink" : "mouse");
    HarnessOptions options;
    options.virtualHid = true;
    Prepare(options);
    ASSERT_FALSE(HasFatalFailure());
    if (!ink) Seed(kSketch, {"WindowsInk"}, "0");
    Launch({"sketch_s"});
    ASSERT_FALSE(HasFatalFailure());
    // A stroke sample by sample: a tablet thread that is behind would leave
    // out mouse moves that the next sample supersedes.
    const struct {
      const char* status;
      int x, y, pressure;
    } stroke[] = {{"0xA0", 1520, 950, 0},      {"0xA1", 1520, 950, 5000}, {"0xA1", 7600, 4750, 5000},
                  {"0xA1", 13680, 8550, 5000}, {"0xA0", 13680, 8550, 0},  {"0xC0", 13680, 8550, 0}};
    for (const auto& sample : stroke) Pen("sketch_s", sample.status, sample.x, sample.y, sample.pressure);
    ASSERT_TRUE(WaitFor([&] { return Count("pen") >= 6; }));

    // What the service says it wrote, and what the device received.
    ASSERT_TRUE(WaitFor([&] { return harness->VirtualHidReports().size() >= Count("vhid"); }));
    const std::vector<std::vector<uint8_t>> received = harness->VirtualHidReports();
    std::vector<std::vector<uint8_t>> expected;
    for (const TraceLine& pen : TraceOf("pen")) {
      const long long status = pen.Number("status");
      long long dx = 0, dy = 0;
      std::sscanf(pen.Field("device").c_str(), "%lld,%lld", &dx, &dy);
      const long long pressure = pen.Number("pressure");
      std::vector<uint8_t> report(65, 0);
      report[0] = 0x09;
      if (ink) {
        if (status == 0xC0) continue;  // leaving range is not sent
        report[1] = 0x0A;
        report[2] = 0x02;
        report[3] = static_cast<uint8_t>(status);
        report[8] = static_cast<uint8_t>(pressure);
        report[9] = static_cast<uint8_t>(pressure >> 8);
      } else {
        report[1] = 0x07;
        report[2] = 0x01;
        report[3] = (status & 1) ? 1 : 0;
      }
      report[4] = static_cast<uint8_t>(dx);
      report[5] = static_cast<uint8_t>(dx >> 8);
      report[6] = static_cast<uint8_t>(dy);
      report[7] = static_cast<uint8_t>(dy >> 8);
      expected.push_back(report);
    }
    EXPECT_EQ(received, expected);
    EXPECT_EQ(Count("mouse"), 0u);
    harness.reset();
  }
}

}  // namespace
}  // namespace e2e
