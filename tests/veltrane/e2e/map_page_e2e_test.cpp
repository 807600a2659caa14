// The mapping page of the real Veltrane.exe beside the real service and the
// simulator, driven through its controls: where the next stroke lands after
// each choice. The cases on a desk of three monitors run inside
// `DOSKARY_DESK=three tools/with-wine-session` and are skipped elsewhere.

#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/monitor_id.h"
#include "settings_app/pages/map/calibration.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/e2e/program_windows.h"
#include "tests/veltrane/e2e/desk.h"
#include "tools/harness/service_harness.h"
#include "tools/harness/ui_driver.h"

namespace {

constexpr char kSketch[] = "PX_3A17_0001";  // Corvex Sketch S, 15200 x 9500
constexpr int kMaxX = 15200;
constexpr int kMaxY = 9500;

std::wstring ScreenshotPath(const std::wstring& name) {
  std::filesystem::path folder = std::filesystem::path(ui::BinFolder()) / L".." / L".." / L"screenshots";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return (folder / name).lexically_normal().wstring();
}

// "en" or "zh": the language the program shows under this locale.
using vtest::LanguageTag;

class MapPageE2E : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure() && harness) {
      std::string trace;
      for (const e2e::TraceLine& line : harness->Trace()) trace += line.raw + "\n";
      ADD_FAILURE() << "service output:\n" << harness->ServiceOutput() << "\ntrace:\n" << trace;
    }
    program.reset();
    if (adopted_ != nullptr) {
      TerminateProcess(adopted_, 1);
      WaitForSingleObject(adopted_, 10000);
      CloseHandle(adopted_);
      adopted_ = nullptr;
    }
    harness.reset();
  }

  // The service with the Sketch S (Windows Ink off: its pen moves the real
  // cursor), then Veltrane on its mapping page.
  void Start() { StartWith("sketch_s", kSketch, {}); }

  // The model with the given seeded settings (besides Windows Ink off).
  void StartWith(const std::string& model, const std::string& device,
                 const std::vector<std::pair<std::string, std::string>>& seeds) {
    // A clip an earlier case left (its Veltrane ended while capturing) is
    // the desktop's, not the process's: taps near the edges would never
    // get there.
    ClipCursor(nullptr);
    model_ = model;
    e2e::HarnessOptions options;
    options.veltraneStandIn = false;
    harness = std::make_unique<e2e::ServiceHarness>(options);
    ASSERT_TRUE(harness->error.empty()) << harness->error;
    ASSERT_TRUE(harness->InstallSettingsApplication()) << harness->error;
    ASSERT_TRUE(harness->SeedSetting(device, {"WindowsInk"}, "0")) << harness->error;
    for (const auto& [key, value] : seeds) ASSERT_TRUE(harness->SeedSetting(device, {key}, value)) << harness->error;
    ASSERT_TRUE(harness->StartSimulator()) << harness->error;
    ASSERT_TRUE(harness->Sim("plug " + model).ok);
    ASSERT_TRUE(harness->StartService()) << harness->error;
    ASSERT_TRUE(harness->Sim("wait-read " + model + " 20000").ok);
    ASSERT_TRUE(harness->Sim("mode " + model + " 4").ok);
    // The colour dialog talks to a simulated monitor that logs its writes.
    monitorLog_ = harness->folder() + L"\\monitor-writes.txt";
    std::vector<std::wstring> environment = harness->EnvironmentVariables();
    environment.push_back(L"VELTRANE_SIMULATED_MONITOR=" + monitorLog_);
    program = std::make_unique<ui::Program>(harness->folder() + L"\\Veltrane.exe", L"", environment);
    window = program->WaitForMainWindow(60000);
    if (window == nullptr) {
      // The service may have started Veltrane in the tray for the tablet
      // first; ours then handed over to it and ended.
      ui::WaitFor([&] { return (window = FindWindowW(corvex::kSettingsWindowClass, L"")) != nullptr; });
      DWORD id = 0;
      GetWindowThreadProcessId(window, &id);
      adopted_ = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    }
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ui::WaitFor([&] { return IsWindowVisible(window) != FALSE; }, 60000));
    ASSERT_TRUE(ui::WaitFor([&] { return GetDlgItem(window, IDD_MAP_PAGE) != nullptr; }, 30000));
    ASSERT_TRUE(ui::Settle(window));
    ui::Click(window, IDC_TAB_MAP);
    ASSERT_TRUE(ui::Settle(window));
    page = GetDlgItem(window, IDD_MAP_PAGE);
    ASSERT_TRUE(ui::WaitFor([&] { return ui::Visible(page); }));
  }

  HWND Item(int id) const { return GetDlgItem(page, id); }

  // Opens the menu of a menu button and picks the item at position.
  void PickFromMenu(int button, int position) {
    // The pointer away from where the menu opens: an item under it would
    // start highlighted, and the keys would count from there.
    SetCursorPos(0, GetSystemMetrics(SM_CYSCREEN) - 1);
    Sleep(200);
    ui::Click(page, button);
    HWND menu = nullptr;
    ASSERT_TRUE(ui::WaitFor([&] { return (menu = ui::OpenMenu()) != nullptr; })) << "no menu for " << button;
    ui::PickMenuItem(menu, position);
    ASSERT_TRUE(ui::WaitFor([] { return ui::OpenMenu() == nullptr; }));
    ASSERT_TRUE(ui::Settle(window));
  }

  size_t Count(const std::string& keyword) {
    size_t n = 0;
    for (const e2e::TraceLine& line : harness->Trace()) n += line.keyword == keyword;
    return n;
  }
  std::vector<e2e::TraceLine> TraceOf(const std::string& keyword) {
    std::vector<e2e::TraceLine> lines;
    for (e2e::TraceLine& line : harness->Trace()) {
      if (line.keyword == keyword) lines.push_back(std::move(line));
    }
    return lines;
  }

  // One hovering sample; returns the desktop pixel it was mapped to.
  POINT Stroke(int x, int y) {
    const size_t before = Count("pen");
    EXPECT_TRUE(harness->Sim("pen " + model_ + " 0xA0 " + std::to_string(x) + " " + std::to_string(y) + " 0").ok);
    EXPECT_TRUE(e2e::WaitFor([&] { return Count("pen") > before; })) << x << "," << y;
    const std::vector<e2e::TraceLine> pens = TraceOf("pen");
    if (pens.empty()) return {-99999, -99999};
    long long ax = 0, ay = 0;
    std::sscanf(pens.back().Field("absolute").c_str(), "%lld,%lld", &ax, &ay);
    return {static_cast<LONG>(ax * GetSystemMetrics(SM_CXSCREEN) / 65535),
            static_cast<LONG>(ay * GetSystemMetrics(SM_CYSCREEN) / 65535)};
  }

  // The next stroke lands near `want` once the service has what the page sent.
  void ExpectStrokeLands(int x, int y, POINT want) {
    POINT got{};
    const bool landed = e2e::WaitFor(
        [&] {
          got = Stroke(x, y);
          return std::abs(got.x - want.x) <= 3 && std::abs(got.y - want.y) <= 3;
        },
        15000);
    EXPECT_TRUE(landed) << "tablet " << x << "," << y << " landed on " << got.x << "," << got.y << ", not "
                      << want.x << "," << want.y;
  }

  void Screenshot(const std::wstring& name) {
    SetForegroundWindow(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ASSERT_TRUE(ui::Settle(window));
    EXPECT_TRUE(ui::ScreenshotWhenSettled(window, ScreenshotPath(name + L"-" + LanguageTag() + L".png")));
  }

  std::unique_ptr<e2e::ServiceHarness> harness;
  std::unique_ptr<ui::Program> program;
  HWND window = nullptr;
  HWND page = nullptr;
  std::string model_ = "sketch_s";
  HANDLE adopted_ = nullptr;  // a Veltrane the service started, when ours handed over to it
  std::wstring monitorLog_;
};

TEST_F(MapPageE2E, TheOrientationMenuTurnsWhereStrokesLand) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  Screenshot(L"veltrane-map-tablet");
  const int w = GetSystemMetrics(SM_CXSCREEN);
  const int h = GetSystemMetrics(SM_CYSCREEN);
  ExpectStrokeLands(kMaxX / 4, kMaxY / 4, {w / 4, h / 4});
  // Turned half round, the tablet's upper left quarter point is the
  // screen's lower right one.
  PickFromMenu(IDC_ORIENTATION_MENU, 2);
  ExpectStrokeLands(kMaxX / 4, kMaxY / 4, {w * 3 / 4, h * 3 / 4});
  EXPECT_NE(ui::Text(Item(IDC_ORIENTATION_MENU)).find(L"180"), std::wstring::npos);
  PickFromMenu(IDC_ORIENTATION_MENU, 0);
  ExpectStrokeLands(kMaxX / 4, kMaxY / 4, {w / 4, h / 4});
}

TEST_F(MapPageE2E, MouseModeWithTheSpeedSliderMovesTheCursorRelatively) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(ui::Visible(Item(IDC_SPEED_SLIDER)));
  SendMessageW(Item(IDC_MODE_MOUSE), BM_CLICK, 0, 0);
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_TRUE(ui::Visible(Item(IDC_SPEED_SLIDER)));
  HWND slider = Item(IDC_SPEED_SLIDER);
  SendMessageW(slider, TBM_SETPOS, TRUE, 9);
  SendMessageW(page, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
  ASSERT_TRUE(ui::Settle(window));
  Screenshot(L"veltrane-map-mouse");

  // A stroke across the tablet moves the cursor by relative steps.
  const size_t before = TraceOf("mouse").size();
  for (int x = 2000; x <= 6000; x += 500) Stroke(x, 4000);
  const std::vector<e2e::TraceLine> moves = TraceOf("mouse");
  ASSERT_GT(moves.size(), before);
  size_t relative = 0;
  for (size_t i = before; i < moves.size(); ++i) {
    const unsigned flags = std::stoul(moves[i].Field("flags"), nullptr, 16);
    EXPECT_EQ(flags & MOUSEEVENTF_ABSOLUTE, 0u) << moves[i].raw;
    relative += (flags & MOUSEEVENTF_MOVE) != 0 && std::atoi(moves[i].Field("dx").c_str()) > 0;
  }
  EXPECT_GT(relative, 0u) << "no move to the right";

  // Back to the pen: absolute again, and the slider goes.
  SendMessageW(Item(IDC_MODE_PEN), BM_CLICK, 0, 0);
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_FALSE(ui::Visible(Item(IDC_SPEED_SLIDER)));
  ExpectStrokeLands(kMaxX / 2, kMaxY / 2, {GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2});
}

TEST_F(MapPageE2E, RestoreDefaultsBringsBackTheWholeTablet) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  PickFromMenu(IDC_ORIENTATION_MENU, 1);
  const int w = GetSystemMetrics(SM_CXSCREEN);
  // A quarter turn: the tablet's upper left corner is the screen's upper right.
  ExpectStrokeLands(0, 0, {w - 1, 0});
  ui::Click(page, IDC_MAP_DEFAULTS);
  ASSERT_TRUE(ui::Settle(window));
  ExpectStrokeLands(0, 0, {0, 0});
  EXPECT_EQ(ui::Text(Item(IDC_ORIENTATION_MENU)).substr(0, 1), L"0");
}

// The open editor (a dialog of Veltrane's with the given OK button).
HWND OpenEditor(int okButton) {
  struct Search {
    int ok;
    HWND found = nullptr;
  } search{okButton};
  EnumWindows(
      [](HWND w, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (IsWindowVisible(w) && GetDlgItem(w, s->ok) != nullptr) {
          s->found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class MapEditorsE2E : public MapPageE2E {
 protected:
  // Opens an editor from the page's menu button and waits for it.
  // Keys posted to a menu that Wine has not yet begun to track are now and
  // then lost under load, and the menu closes on another item: a second
  // pick is made then.
  HWND Open(int menuButton, int okButton) {
    HWND editor = nullptr;
    for (int attempt = 0; attempt < 2 && editor == nullptr; ++attempt) {
      PickFromMenu(menuButton, 1);
      ui::WaitFor([&] { return (editor = OpenEditor(okButton)) != nullptr; }, 8000);
    }
    EXPECT_NE(editor, nullptr) << "no editor";
    return editor;
  }
  static void Type(HWND dialog, int id, int value) { SetDlgItemInt(dialog, id, static_cast<UINT>(value), TRUE); }
  static int Read(HWND dialog, int id) {
    BOOL ok = FALSE;
    return static_cast<int>(GetDlgItemInt(dialog, id, &ok, TRUE));
  }
  void Close(HWND dialog, int button) {
    SendMessageW(GetDlgItem(dialog, button), BM_CLICK, 0, 0);
    EXPECT_TRUE(ui::WaitFor([&] { return !IsWindow(dialog); }));
    ASSERT_TRUE(ui::Settle(window));
  }
  void Shot(HWND dialog, const std::wstring& name) {
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_TRUE(ui::ScreenshotWhenSettled(dialog, ScreenshotPath(name + L"-" + LanguageTag() + L".png")));
  }
  // A pen tap: hovering over the spot, down, then lifted where it touched.
  void Tap(int x, int y) {
    const std::string at = std::to_string(x) + " " + std::to_string(y);
    ASSERT_TRUE(harness->Sim("pen " + model_ + " 0xA0 " + at + " 0").ok);
    ASSERT_TRUE(harness->Sim("pen " + model_ + " 0xA1 " + at + " 3000").ok);
    ASSERT_TRUE(harness->Sim("pen " + model_ + " 0xA0 " + at + " 0").ok);
  }
  // A tap that clicks where it lands: hovering first, until the pointer is
  // seen there, since under Wine a button pressed at once can still find
  // the pointer where it was before, and the click lands there.
  void TapOnScreen(int x, int y) {
    const std::string at = std::to_string(x) + " " + std::to_string(y);
    const POINT over = Stroke(x, y);
    e2e::WaitFor(
        [&] {
          POINT now{};
          GetCursorPos(&now);
          return std::abs(now.x - over.x) <= 2 && std::abs(now.y - over.y) <= 2;
        },
        3000);
    ASSERT_TRUE(harness->Sim("pen " + model_ + " 0xA1 " + at + " 3000").ok);
    ASSERT_TRUE(harness->Sim("pen " + model_ + " 0xA0 " + at + " 0").ok);
  }
};

TEST_F(MapEditorsE2E, TheWorkAreaEditorsFieldsAndTrackerSetAPartOfTheTabletAndCancelChangesNothing) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  const int w = GetSystemMetrics(SM_CXSCREEN);
  const int h = GetSystemMetrics(SM_CYSCREEN);
  HWND editor = Open(IDC_WORK_AREA_MENU, IDC_WORK_OK);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(Read(editor, IDC_WORK_RIGHT), kMaxX);
  Type(editor, IDC_WORK_RIGHT, 5000);
  Close(editor, IDC_WORK_CANCEL);
  // Cancel: the whole tablet still maps onto the whole screen.
  ExpectStrokeLands(kMaxX / 2, kMaxY / 2, {w / 2, h / 2});

  editor = Open(IDC_WORK_AREA_MENU, IDC_WORK_OK);
  ASSERT_NE(editor, nullptr);
  Type(editor, IDC_WORK_RIGHT, kMaxX / 2);
  Shot(editor, L"veltrane-work-area");
  Close(editor, IDC_WORK_OK);
  // The left half is the tablet now: its middle is the screen's middle.
  ExpectStrokeLands(kMaxX / 4, kMaxY / 2, {w / 2, h / 2});

  // The rectangle dragged far to the right stops at the frame's edge: the
  // right half is the tablet.
  editor = Open(IDC_WORK_AREA_MENU, IDC_WORK_OK);
  ASSERT_NE(editor, nullptr);
  RECT frame{};
  GetWindowRect(GetDlgItem(editor, IDC_WORK_FRAME), &frame);
  MapWindowPoints(nullptr, editor, reinterpret_cast<POINT*>(&frame), 2);
  const POINT grab{frame.left + (frame.right - frame.left) / 4, (frame.top + frame.bottom) / 2};
  const LPARAM to = MAKELPARAM(grab.x + (frame.right - frame.left), grab.y);
  SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(grab.x, grab.y));
  SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, to);
  SendMessageW(editor, WM_LBUTTONUP, 0, to);
  EXPECT_NEAR(Read(editor, IDC_WORK_RIGHT), kMaxX, kMaxX / 100);
  EXPECT_NEAR(Read(editor, IDC_WORK_LEFT), kMaxX / 2, kMaxX / 50);
  Close(editor, IDC_WORK_OK);
  ExpectStrokeLands(kMaxX * 3 / 4, kMaxY / 2, {w / 2, h / 2});
}

// The third number of DoskaryCtl's "workArea" list; -1 without one.
long WorkAreaRight(const std::string& json) {
  size_t at = json.find("\"workArea\"");
  if (at == std::string::npos) return -1;
  long value = -1;
  for (int i = 0; i < 3; ++i) {
    at = json.find_first_of("-0123456789", at + (i == 0 ? 10 : 0));
    if (at == std::string::npos) return -1;
    char* end = nullptr;
    value = std::strtol(json.c_str() + at, &end, 10);
    at = static_cast<size_t>(end - json.c_str());
  }
  return value;
}

// Driven wholly from another process, as an automation tool or a remote
// session would: the menu opened by a click and picked by keys, a field
// typed, a click posted to OK, and then nothing more sent to the window.
// The service has the new area at once.
TEST_F(MapEditorsE2E, AnOkClickedFromAnotherProcessReachesTheServiceAtOnce) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  HWND editor = Open(IDC_WORK_AREA_MENU, IDC_WORK_OK);
  ASSERT_NE(editor, nullptr);
  HWND field = GetDlgItem(editor, IDC_WORK_RIGHT);
  SendMessageW(field, EM_SETSEL, 0, -1);
  for (wchar_t c : std::to_wstring(kMaxX / 2)) PostMessageW(field, WM_CHAR, c, 1);
  ASSERT_TRUE(ui::WaitFor([&] { return Read(editor, IDC_WORK_RIGHT) == kMaxX / 2; })) << Read(editor, IDC_WORK_RIGHT);
  auto WorkAreaWrites = [&] {
    size_t writes = 0;
    for (const e2e::TraceLine& line : harness->Trace()) writes += line.keyword == "pipe" && line.Field("command") == "0x2004";
    return writes;
  };
  const size_t writesBefore = WorkAreaWrites();
  HWND ok = GetDlgItem(editor, IDC_WORK_OK);
  RECT client{};
  GetClientRect(ok, &client);
  const LPARAM at = MAKELPARAM(client.right / 2, client.bottom / 2);
  PostMessageW(ok, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(ok, WM_LBUTTONUP, 0, at);
  // Watched in the service's trace only: a process started or a message
  // sent here could be what wakes the window.
  EXPECT_TRUE(e2e::WaitFor([&] { return WorkAreaWrites() > writesBefore; }, 5000))
      << "the window has not sent the work area";
  const std::string workMode = e2e::RunBeside(L"DoskaryCtl.exe", L"--json get workmode").out;
  EXPECT_EQ(WorkAreaRight(workMode), kMaxX / 2) << workMode;
  EXPECT_FALSE(IsWindow(editor));
}

TEST_F(MapEditorsE2E, TwoPenTapsFromTheTabletSetTheWorkArea) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  HWND editor = Open(IDC_WORK_AREA_MENU, IDC_WORK_OK);
  ASSERT_NE(editor, nullptr);
  SendMessageW(GetDlgItem(editor, IDC_WORK_TAP), BM_CLICK, 0, 0);
  ASSERT_TRUE(ui::WaitFor([&] { return !ui::Text(GetDlgItem(editor, IDC_WORK_INFO)).empty(); }));
  const std::wstring first = ui::Text(GetDlgItem(editor, IDC_WORK_INFO));
  Tap(3800, 2375);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(GetDlgItem(editor, IDC_WORK_INFO)) != first; }));
  Tap(11400, 7125);
  ASSERT_TRUE(ui::WaitFor([&] { return Read(editor, IDC_WORK_RIGHT) == 11400; }));
  EXPECT_EQ(Read(editor, IDC_WORK_LEFT), 3800);
  EXPECT_EQ(Read(editor, IDC_WORK_TOP), 2375);
  EXPECT_EQ(Read(editor, IDC_WORK_BOTTOM), 7125);
  Close(editor, IDC_WORK_OK);
  // The middle half of the tablet spans the screen: its upper left corner
  // is the screen's.
  ExpectStrokeLands(3800, 2375, {0, 0});
}

TEST_F(MapEditorsE2E, TheScreenEditorsFieldsAndTwoClickCaptureSetAPartOfTheScreen) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  HWND editor = Open(IDC_SCREEN_MENU, IDC_SCREEN_OK);
  ASSERT_NE(editor, nullptr);
  Type(editor, IDC_SCREEN_LEFT, 100);
  Type(editor, IDC_SCREEN_TOP, 50);
  Type(editor, IDC_SCREEN_RIGHT, 900);
  Type(editor, IDC_SCREEN_BOTTOM, 650);
  Shot(editor, L"veltrane-screen-area");
  Close(editor, IDC_SCREEN_OK);
  // The tablet's middle is the middle of the part.
  ExpectStrokeLands(kMaxX / 2, kMaxY / 2, {500, 350});

  // The capture window: two clicks on a darkened copy of the monitor.
  editor = Open(IDC_SCREEN_MENU, IDC_SCREEN_OK);
  ASSERT_NE(editor, nullptr);
  PostMessageW(GetDlgItem(editor, IDC_SCREEN_DRAG), BM_CLICK, 0, 0);  // runs a modal loop
  HWND capture = nullptr;
  ASSERT_TRUE(ui::WaitFor([&] {
    capture = GetForegroundWindow();
    RECT r{};
    GetWindowRect(capture, &r);
    return capture != editor && r.left == 0 && r.right == GetSystemMetrics(SM_CXSCREEN);
  }));
  PostMessageW(capture, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 100));
  PostMessageW(capture, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(700, 500));
  Sleep(300);
  EXPECT_TRUE(ui::ScreenshotWhenSettled(capture, ScreenshotPath(L"veltrane-capture-" + LanguageTag() + L".png")));
  // The area is the band drawn, the pixel under the second click its last.
  PostMessageW(capture, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(799, 599));
  ASSERT_TRUE(ui::WaitFor([&] { return !IsWindow(capture); }));
  RECT clip{};
  GetClipCursor(&clip);
  EXPECT_EQ(clip.right - clip.left, GetSystemMetrics(SM_CXVIRTUALSCREEN)) << "the cursor was not let go";
  ASSERT_TRUE(ui::WaitFor([&] { return Read(editor, IDC_SCREEN_RIGHT) == 800; }));
  EXPECT_EQ(Read(editor, IDC_SCREEN_LEFT), 200);
  EXPECT_EQ(Read(editor, IDC_SCREEN_BOTTOM), 600);
  Close(editor, IDC_SCREEN_OK);
  ExpectStrokeLands(kMaxX / 2, kMaxY / 2, {500, 350});
}

// The Corvex Display 13 (29376 x 16524) mapped to its own monitor, the
// primary of the test display.
constexpr char kDisplay[] = "PX_3A17_1001";
constexpr int kDisplayX = 29376;
constexpr int kDisplayY = 16524;

class PenDisplayE2E : public MapEditorsE2E {
 protected:
  void StartDisplay() {
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    ASSERT_TRUE(EnumDisplayDevicesW(L"\\\\.\\DISPLAY1", 0, &device, 0));
    const std::string own = std::to_string(corvex::MonitorIdFromDeviceId(device.DeviceID));
    StartWith("display_13", kDisplay, {{"TabletMonitorNumber", own}, {"ScreenId", own}});
  }
  // The calibration window: Veltrane's, covering the primary monitor.
  HWND CalibrationWindow() {
    HWND found = nullptr;
    ui::WaitFor([&] {
      found = GetForegroundWindow();
      RECT r{};
      GetWindowRect(found, &r);
      return found != window && r.left == 0 && r.top == 0 && r.right == GetSystemMetrics(SM_CXSCREEN) &&
             r.bottom == GetSystemMetrics(SM_CYSCREEN);
    });
    return found;
  }
  // The calibration window's white cross is drawn at `centre`.
  static bool CrossAt(POINT centre) {
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, centre.x, centre.y);
    ReleaseDC(nullptr, screen);
    return colour == RGB(255, 255, 255);
  }
  // A tap of the pen where tablet fractions (fx, fy) are.
  void TapAt(double fx, double fy) { TapOnScreen(static_cast<int>(kDisplayX * fx), static_cast<int>(kDisplayY * fy)); }
  // Where a stroke at tablet fraction (fx, 0.5) lands, in screen pixels.
  LONG LandsAtX(double fx) { return Stroke(static_cast<int>(kDisplayX * fx), kDisplayY / 2).x; }
};

TEST_F(PenDisplayE2E, FiveTapsAtTheTargetsCalibrateAndEscapeLeavesCalibration) {
  StartDisplay();
  ASSERT_FALSE(HasFatalFailure());
  for (int id : {IDC_ROTATION_MENU, IDC_START_CALIBRATE, IDC_MONITOR_SETTING, IDC_WINDOWS_INK}) {
    EXPECT_TRUE(ui::Visible(Item(id))) << id;
  }
  for (int id : {IDC_MODE_PEN, IDC_WORK_AREA_MENU, IDC_ORIENTATION_MENU}) EXPECT_FALSE(ui::Visible(Item(id))) << id;
  Screenshot(L"veltrane-map-display");
  const LONG before = LandsAtX(0.9);

  // Each target tapped a little further out than it is: the pen reads
  // wide, and the calibration pulls it back in.
  PostMessageW(Item(IDC_START_CALIBRATE), BM_CLICK, 0, 0);  // runs a modal loop
  HWND calibration = CalibrationWindow();
  ASSERT_NE(calibration, nullptr);
  Sleep(300);
  EXPECT_TRUE(ui::ScreenshotWhenSettled(calibration, ScreenshotPath(L"veltrane-calibration-" + LanguageTag() + L".png")));
  const double spots[5][2] = {{0.05, 0.05}, {0.05, 0.95}, {0.95, 0.95}, {0.95, 0.05}, {0.5, 0.5}};
  const auto targets =
      mapping::CalibrationTargets(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  ASSERT_TRUE(ui::WaitFor([&] { return CrossAt(targets[0].centre); })) << "no cross at the first target";
  for (size_t i = 0; i < 5; ++i) {
    // A counted tap moves the cross to the next target (the last one closes
    // the window). Under Wine the echo of an earlier pointer warp can now and
    // then arrive after the test's move and put the press somewhere else; a
    // tap the window did not count is tried again, and a second tap on a
    // target already counted lands outside the next one's area, so nothing
    // is counted twice.
    const auto counted = [&] {
      if (i == 4) return !IsWindow(calibration);
      return CrossAt(targets[i + 1].centre);
    };
    bool seen = false;
    for (int attempt = 0; attempt < 3 && !seen; ++attempt) {
      TapAt(spots[i][0], spots[i][1]);
      ASSERT_FALSE(HasFatalFailure());
      seen = ui::WaitFor(counted, 5000);
      if (!seen) std::printf("tap %zu at the calibration target was not counted, tried again\n", i + 1);
    }
    ASSERT_TRUE(seen) << "tap " << i + 1 << " was not counted in three tries";
  }
  ASSERT_TRUE(ui::Settle(window));
  LONG calibrated = 0;
  EXPECT_TRUE(ui::WaitFor([&] { return (calibrated = LandsAtX(0.9)) < before - 20; }))
      << "calibrated " << calibrated << ", before " << before;

  // Escape from a second run: the service leaves calibration mode and maps
  // calibrated again.
  PostMessageW(Item(IDC_START_CALIBRATE), BM_CLICK, 0, 0);
  calibration = CalibrationWindow();
  ASSERT_NE(calibration, nullptr);
  PostMessageW(calibration, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(ui::WaitFor([&] { return !IsWindow(calibration); }));
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_TRUE(ui::WaitFor([&] { return std::abs(LandsAtX(0.9) - calibrated) <= 2; }));
}

TEST_F(PenDisplayE2E, TheBrightnessSliderWritesItsVcpCodeToTheMonitor) {
  StartDisplay();
  ASSERT_FALSE(HasFatalFailure());
  if (adopted_ != nullptr) GTEST_SKIP() << "the Veltrane the service started has no simulated monitor";
  PostMessageW(Item(IDC_MONITOR_SETTING), BM_CLICK, 0, 0);  // runs a modal loop
  HWND dialog = nullptr;
  ASSERT_TRUE(ui::WaitFor([&] { return (dialog = OpenEditor(IDC_MONITOR_CLOSE)) != nullptr; }))
      << "foreground: " << ui::Text(GetForegroundWindow());
  HWND brightness = GetDlgItem(dialog, IDC_BRIGHTNESS);
  ASSERT_TRUE(IsWindowEnabled(brightness));
  SendMessageW(brightness, TBM_SETPOS, TRUE, 80);
  SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(brightness));
  EXPECT_TRUE(ui::WaitFor([&] { return e2e::ReadShared(monitorLog_).find("0x10 80\n") != std::string::npos; }))
      << e2e::ReadShared(monitorLog_);
  EXPECT_TRUE(ui::ScreenshotWhenSettled(dialog, ScreenshotPath(L"veltrane-monitor-" + LanguageTag() + L".png")));
  SendMessageW(GetDlgItem(dialog, IDC_MONITOR_CLOSE), BM_CLICK, 0, 0);
  EXPECT_TRUE(ui::WaitFor([&] { return !IsWindow(dialog); }));
}

class MapPageDeskE2E : public MapPageE2E {
 protected:
  void SetUp() override {
    if (!desk::IsThreeMonitorDesk()) {
      if (desk::DeskExpected()) FAIL() << "DOSKARY_DESK is set but the three monitors are not there";
      GTEST_SKIP() << desk::kSkipReason;
    }
  }

  // The preview's red outline runs along the chosen monitor's left and
  // right edges, in proportion to the whole desk (-1280 .. 2464).
  void ExpectPreviewEdgesOf(const RECT& monitor) {
    ASSERT_TRUE(ui::Settle(window));
    RECT frame{};
    GetWindowRect(Item(IDC_PREVIEW_FRAME), &frame);
    const double scale = (frame.right - frame.left) / 3744.0;
    const int middle = (frame.top + frame.bottom) / 2;
    HDC screen = GetDC(nullptr);
    for (LONG edge : {monitor.left, monitor.right}) {
      const int x = frame.left + static_cast<int>((edge + 1280) * scale);
      bool red = false;
      for (int dx = -2; dx <= 2 && !red; ++dx) {
        red = GetPixel(screen, x + dx, middle) == RGB(255, 0, 0);
      }
      EXPECT_TRUE(red) << "no outline at desk x " << edge << " (screen " << x << "," << middle << ")";
    }
    ReleaseDC(nullptr, screen);
  }
};

TEST_F(MapPageDeskE2E, EveryDisplayIsListedChosenAndCycled) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<desk::Monitor> monitors = desk::Monitors();
  // The menu lists all screens, a part, then each display; each display,
  // chosen from it, takes the next stroke: the tablet's centre is that
  // monitor's centre. (Wine keeps a menu's items in the process that owns
  // it, so they are checked by choosing them.)
  auto centre = [](const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    PickFromMenu(IDC_SCREEN_MENU, 1 + i);
    EXPECT_EQ(ui::Text(Item(IDC_SCREEN_MENU)), L"Display" + std::to_wstring(i));
    ExpectStrokeLands(kMaxX / 2, kMaxY / 2, centre(monitors[static_cast<size_t>(i) - 1].rect));
    ExpectPreviewEdgesOf(monitors[static_cast<size_t>(i) - 1].rect);
    if (i == 2) Screenshot(L"veltrane-map-desk");
  }
  // The display switch goes on from display 3 to 1, 2, 3.
  for (int i : {1, 2, 3}) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(PostMessageW(window, corvex::WM_SETTINGS_EVENT, corvex::kEventDisplaySwitch, 0));
    ASSERT_TRUE(ui::Settle(window));
    EXPECT_EQ(ui::Text(Item(IDC_SCREEN_MENU)), L"Display" + std::to_wstring(i));
    ExpectStrokeLands(kMaxX / 2, kMaxY / 2, centre(monitors[static_cast<size_t>(i) - 1].rect));
  }
  // All screens: the tablet's left edge is the left monitor's.
  PickFromMenu(IDC_SCREEN_MENU, 0);
  ExpectStrokeLands(0, kMaxY / 2, {-1280, 512});
}

}  // namespace
