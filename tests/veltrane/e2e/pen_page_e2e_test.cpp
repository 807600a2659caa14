// The real Veltrane.exe beside the real service and the tablet simulator:
// the pen page's live pressure through our wintab32.dll, its curve reaching
// the service's pen, restore defaults, the on-screen display of a mode
// switch and the fine-mode frame. The cases whose names say "Shown" also
// save screenshots under build/screenshots, and run once more in Chinese.

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "common/messages.h"
#include "settings_app/pages/pen/pen_curve.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/e2e/program_windows.h"
#include "tests/veltrane/support/fake_service.h"
#include "tools/harness/service_harness.h"
#include "tools/harness/target_window.h"
#include "tools/harness/ui_driver.h"

namespace {

constexpr char kStudio[] = "PX_3A17_0007";
constexpr int kMaxPressure = 8191;


RECT ScreenRect(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  return rect;
}

POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

using vtest::JsonNumber;

// The text of a "MENU" key in the language file the program shows.
std::wstring MenuText(const std::wstring& folder, const wchar_t* key) {
  const std::wstring file = vtest::LanguageFile(folder);
  wchar_t text[100] = {};
  GetPrivateProfileStringW(L"MENU", key, L"", text, 100, file.c_str());
  return text;
}

struct FoundWindow {
  DWORD process;
  HWND window;
};

// The fine-mode frame of the process: its top-level window holding the hole.
HWND FineModeFrame(DWORD process) {
  FoundWindow found = {process, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* f = reinterpret_cast<FoundWindow*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == f->process && GetDlgItem(window, IDC_FINE_HOLE) != nullptr) {
          f->window = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.window;
}

// A click where the pointer is moved to (and other programs see it there).
void ClickAt(POINT p) {
  SetCursorPos(p.x, p.y);
  Sleep(300);
  INPUT inputs[2] = {};
  inputs[0].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].type = INPUT_MOUSE;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, inputs, sizeof(INPUT));
}

class PenPageService : public ::testing::Test {
 protected:
  // The simulator's Studio M, the settings seeded before the service reads
  // them, the service, and the settings window on its pen page.
  HWND Start(const std::function<void()>& seed = {}) {
    e2e::HarnessOptions options;
    options.veltraneStandIn = false;
    harness = std::make_unique<e2e::ServiceHarness>(options);
    EXPECT_TRUE(harness->error.empty()) << harness->error;
    EXPECT_TRUE(harness->InstallSettingsApplication()) << harness->error;
    EXPECT_TRUE(harness->StartSimulator()) << harness->error;
    const simctl::Reply plugged = harness->Sim("plug studio_m");
    EXPECT_TRUE(plugged.ok) << plugged.text;
    id = plugged.text.substr(0, plugged.text.find(' '));
    if (seed) seed();
    EXPECT_TRUE(harness->StartService()) << harness->error;
    EXPECT_TRUE(harness->Sim("wait-read " + id + " 20000").ok);
    program = std::make_unique<ui::Program>(harness->folder() + L"\\Veltrane.exe", L"",
                                            harness->EnvironmentVariables());
    HWND window = program->WaitForMainWindow(60000);
    EXPECT_NE(window, nullptr);
    if (window == nullptr) return nullptr;
    EXPECT_TRUE(ui::WaitFor([&] { return IsWindowVisible(window) != FALSE; }, 60000));
    EXPECT_TRUE(ui::Settle(window));
    page = GetDlgItem(window, IDD_PEN_PAGE);
    EXPECT_TRUE(ui::Visible(page));
    SetForegroundWindow(window);
    return window;
  }
  void TearDown() override {
    if (HasFailure() && harness) ADD_FAILURE() << "service output:\n" << harness->ServiceOutput();
    program.reset();
    harness.reset();
  }

  HWND Item(int id) const { return GetDlgItem(page, id); }
  std::vector<e2e::TraceLine> Pens() const {
    std::vector<e2e::TraceLine> pens;
    for (const e2e::TraceLine& line : harness->Trace()) {
      if (line.keyword == "pen") pens.push_back(line);
    }
    return pens;
  }
  // One pen report; the line the service traced for it.
  e2e::TraceLine Pen(const char* status, long x, long y, int pressure) {
    const size_t before = Pens().size();
    const simctl::Reply reply = harness->Sim("pen " + id + " " + status + " " + std::to_string(x) + " " +
                                             std::to_string(y) + " " + std::to_string(pressure));
    EXPECT_TRUE(reply.ok) << reply.text;
    EXPECT_TRUE(ui::WaitFor([&] { return Pens().size() > before; }, 10000));
    const std::vector<e2e::TraceLine> pens = Pens();
    return pens.empty() ? e2e::TraceLine{} : pens.back();
  }
  // The tablet point the service maps onto the screen point, from two
  // hovering samples (the mapping is linear; "absolute" spans the desktop
  // with 0 to 65535).
  POINT TabletPointFor(POINT screen) {
    auto absolute = [&](long x, long y) {
      const std::string field = Pen("0xA0", x, y, 0).Field("absolute");
      return POINT{std::atol(field.c_str()), std::atol(field.c_str() + field.find(',') + 1)};
    };
    const POINT a = absolute(8000, 5000);
    const POINT b = absolute(24000, 15000);
    const double tx = screen.x * 65535.0 / GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const double ty = screen.y * 65535.0 / GetSystemMetrics(SM_CYVIRTUALSCREEN);
    return {static_cast<LONG>(8000 + (tx - a.x) * 16000.0 / (b.x - a.x)),
            static_cast<LONG>(5000 + (ty - a.y) * 10000.0 / (b.y - a.y))};
  }
  std::string ServicePen() {
    const e2e::ProgramRun run = e2e::RunBeside(L"DoskaryCtl.exe", L"--json get pen");
    EXPECT_EQ(run.code, 0u) << run.out << run.err;
    return run.out;
  }
  // Moves the pointer; other programs see the move once the X server has
  // made it, a moment later under Wine.
  void PointerAt(POINT p) {
    SetCursorPos(p.x, p.y);
    Sleep(300);
  }
  COLORREF ScreenPixel(POINT p) {
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, p.x, p.y);
    ReleaseDC(nullptr, screen);
    return colour;
  }
  void Show(HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ui::Settle(window);
    Sleep(300);  // the X server shows what was drawn
  }

  std::unique_ptr<e2e::ServiceHarness> harness;
  std::unique_ptr<ui::Program> program;
  std::string id;
  HWND page = nullptr;
};

// How many processes run the program of that file name.
size_t ProcessCount(const wchar_t* name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry = {sizeof entry};
  size_t count = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    count += _wcsicmp(entry.szExeFile, name) == 0;
  }
  CloseHandle(snapshot);
  return count;
}

// Where the process loaded the module from; empty when it has none of that name.
std::wstring ModulePath(DWORD process, const wchar_t* name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process);
  if (snapshot == INVALID_HANDLE_VALUE) return {};
  MODULEENTRY32W module = {sizeof module};
  std::wstring path;
  for (BOOL more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module)) {
    if (_wcsicmp(module.szModule, name) == 0) path = module.szExePath;
  }
  CloseHandle(snapshot);
  return path;
}

TEST_F(PenPageService, PressureAndTheDraggedCurveAreShown) {
  // A wintab32.dll beside the program, first in the ordinary search order:
  // the page must not take it.
  HWND window = Start([&] {
    ASSERT_TRUE(CopyFileW((harness->binFolder() + L"\\wintab32.dll").c_str(),
                          (harness->folder() + L"\\wintab32.dll").c_str(), FALSE));
  });
  ASSERT_NE(window, nullptr);
  HWND number = Item(IDC_PRESSURE_VALUE);
  EXPECT_EQ(ui::Text(number), L"0");

  // Without the virtual device the pen does not move the pointer here, so
  // the test puts the pointer where the pen is, as the pen would.
  // The pen away from the settings window: the page leaves it alone.
  const RECT outside = ScreenRect(window);
  const POINT awayOnScreen = {(outside.right + GetSystemMetrics(SM_CXSCREEN)) / 2,
                              (outside.bottom + GetSystemMetrics(SM_CYSCREEN)) / 2};
  const POINT away = TabletPointFor(awayOnScreen);
  PointerAt(awayOnScreen);
  Pen("0xA1", away.x, away.y, 6000);
  Sleep(500);
  EXPECT_EQ(ui::Text(number), L"0") << "a pen outside the window moved the number";
  Pen("0xA0", away.x, away.y, 0);

  // The pen over the page: the page reads it through the WinTab library.
  const POINT overOnScreen = Centre(ScreenRect(Item(IDC_CURVE_AREA)));
  const POINT over = TabletPointFor(overOnScreen);
  PointerAt(overOnScreen);
  e2e::TraceLine pressed = Pen("0xA1", over.x, over.y, 4000);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(number) == std::to_wstring(pressed.Number("pressure")); }, 10000))
      << "shown " << ui::Text(number).c_str() << ", traced " << pressed.raw;
  // Read through the library of the system folder.
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(_wcsicmp(ModulePath(program->id(), L"wintab32.dll").c_str(),
                     (std::wstring(system) + L"\\wintab32.dll").c_str()),
            0)
      << "loaded from " << e2e::Narrow(ModulePath(program->id(), L"wintab32.dll"));
  // A step under 80 does not move the number; a larger one does.
  const std::wstring shown = ui::Text(number);
  Pen("0xA1", over.x, over.y, 4040);
  Sleep(500);
  EXPECT_EQ(ui::Text(number), shown);
  pressed = Pen("0xA1", over.x, over.y, 7000);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(number) == std::to_wstring(pressed.Number("pressure")); }, 10000));
  // The bar is filled to 85 %: blue at 60 % of its width.
  const RECT bar = ScreenRect(Item(IDC_PRESSURE_BAR));
  const POINT inBar = {bar.left + (bar.right - bar.left) * 6 / 10, (bar.top + bar.bottom) / 2};
  Show(window);
  EXPECT_EQ(ScreenPixel(inBar), RGB(36, 112, 220));
  EXPECT_TRUE(ui::Screenshot(window, vtest::LanguageScreenshotPath(L"pen-page-pressure"))) << "screenshot";

  Pen("0xA0", over.x, over.y, 0);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(number) == L"0"; }, 10000));
  Show(window);
  EXPECT_EQ(ScreenPixel(inBar), RGB(226, 231, 237));
  // Away from the page: the pen out of its reach.
  Pen("0xC0", over.x, over.y, 0);

  // Drag the middle handle up and left: a harder curve.
  HWND area = Item(IDC_CURVE_AREA);
  RECT middle = ScreenRect(Item(IDC_CURVE_MIDDLE));
  MapWindowPoints(nullptr, area, reinterpret_cast<POINT*>(&middle), 2);
  RECT areaClient = {};
  GetClientRect(area, &areaClient);
  const POINT grab = Centre(middle);
  const POINT to = {grab.x - areaClient.right / 5, grab.y - areaClient.bottom / 4};
  PostMessageW(area, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(grab.x, grab.y));
  PostMessageW(area, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
  PostMessageW(area, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
  ASSERT_TRUE(ui::Settle(window));
  std::string pen;
  ASSERT_TRUE(ui::WaitFor([&] {
    pen = ServicePen();
    return JsonNumber(pen, "pressureMiddleY") > 0.6;
  }, 20000)) << pen;
  const pages::CurveValues curve = {static_cast<float>(JsonNumber(pen, "pressureLeft")),
                                    static_cast<float>(JsonNumber(pen, "pressureMiddleX")),
                                    static_cast<float>(JsonNumber(pen, "pressureMiddleY")),
                                    static_cast<float>(JsonNumber(pen, "pressureRight"))};
  EXPECT_LT(curve.x1, 0.4f) << pen;
  EXPECT_FLOAT_EQ(curve.x0, 0.0f);
  EXPECT_FLOAT_EQ(curve.x2, 1.0f);
  // The handle stayed where it was let go.
  RECT after = ScreenRect(Item(IDC_CURVE_MIDDLE));
  MapWindowPoints(nullptr, area, reinterpret_cast<POINT*>(&after), 2);
  EXPECT_NEAR(Centre(after).x, to.x, 1);
  EXPECT_NEAR(Centre(after).y, to.y, 1);

  // The next stroke's pressures follow the new curve, as drawn.
  for (int raw : {1000, 3000, 6000}) {
    const e2e::TraceLine line = Pen("0xA1", over.x, over.y, raw);
    const double expected = pages::CurveOutput(curve, raw / double(kMaxPressure)) * kMaxPressure;
    EXPECT_NEAR(line.Number("pressure"), expected, 1.0) << raw << ": " << line.raw;
    EXPECT_GT(line.Number("pressure"), raw) << "a harder curve presses harder";
  }
  Pen("0xA0", over.x, over.y, 0);
  Show(window);
  EXPECT_TRUE(ui::Screenshot(window, vtest::LanguageScreenshotPath(L"pen-page-curve"))) << "screenshot";

  // The service re-opened its section (event 8): the page loads the
  // library again and still reads the pen.
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(number) == L"0"; }, 10000));
  PostMessageW(window, corvex::WM_SETTINGS_EVENT, corvex::kEventSectionReload, 0);
  ASSERT_TRUE(ui::Settle(window));
  pressed = Pen("0xA1", over.x, over.y, 5000);
  EXPECT_TRUE(ui::WaitFor([&] { return ui::Text(number) == std::to_wstring(pressed.Number("pressure")); }, 10000))
      << "shown " << ui::Text(number).c_str() << " after the reload, traced " << pressed.raw;
  Pen("0xA0", over.x, over.y, 0);
}

// A stroke as a hand draws it: a stream of reports at 1,000 a second, the
// pen pressed on the page all along. The number and the bar follow it
// while it is drawn, not only once it ends.
TEST_F(PenPageService, PressureIsShownWhileAStrokeIsDrawn) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  HWND number = Item(IDC_PRESSURE_VALUE);
  const RECT curveArea = ScreenRect(Item(IDC_CURVE_AREA));
  // Clear of the curve's handles, which a press would drag.
  const POINT overOnScreen = {curveArea.left + (curveArea.right - curveArea.left) / 4,
                              curveArea.top + (curveArea.bottom - curveArea.top) / 4};
  PointerAt(overOnScreen);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(number) == L"0"; }, 10000));

  // Five seconds of samples across the tablet's middle, at the default
  // (straight) curve.
  constexpr int kPressure = 5000;
  ASSERT_TRUE(harness->Sim("rate 1000").ok);
  const simctl::Reply stroke = harness->Sim("stroke " + id + " 15000 10000 17000 10000 5000 " + std::to_string(kPressure));
  ASSERT_TRUE(stroke.ok) << stroke.text;
  const DWORD began = GetTickCount();
  // The pointer pressed and moving with the pen, as the pen drives it on
  // a desk with the virtual device (here the service does not move it).
  std::thread hand([&] {
    INPUT down = {};
    down.type = INPUT_MOUSE;
    down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    SendInput(1, &down, sizeof down);
    for (int i = 0; i < 150; ++i) {
      INPUT move = {};
      move.type = INPUT_MOUSE;
      move.mi.dwFlags = MOUSEEVENTF_MOVE;
      move.mi.dx = (i / 10) % 2 ? -1 : 1;
      SendInput(1, &move, sizeof move);
      Sleep(20);
    }
    INPUT up = {};
    up.type = INPUT_MOUSE;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &up, sizeof up);
  });
  // What the screen shows a second into the stroke, painted by the
  // program itself (nothing here asks it to redraw).
  Sleep(1500);
  const std::wstring shown = ui::Text(number);
  const RECT bar = ScreenRect(Item(IDC_PRESSURE_BAR));
  const POINT inBar = {bar.left + (bar.right - bar.left) * kPressure / kMaxPressure / 2, (bar.top + bar.bottom) / 2};
  const COLORREF barPixel = ScreenPixel(inBar);
  EXPECT_TRUE(ui::Screenshot(window, vtest::LanguageScreenshotPath(L"pen-page-stroke"))) << "screenshot";
  EXPECT_LT(GetTickCount() - began, 4000u) << "no longer mid-stroke";
  EXPECT_EQ(shown, std::to_wstring(kPressure));
  EXPECT_EQ(barPixel, RGB(36, 112, 220)) << "the bar is not filled mid-stroke";
  hand.join();
  // The pen lifted at the end: back to 0.
  EXPECT_TRUE(ui::WaitFor([&] { return ui::Text(number) == L"0"; }, 15000)) << e2e::Narrow(ui::Text(number));
  ASSERT_TRUE(harness->Sim("rate 0").ok);
}

TEST_F(PenPageService, RestoreDefaultsPutsTheCurveAndTheButtonsBack) {
  HWND window = Start([&] {
    ASSERT_TRUE(harness->SeedSetting(kStudio, {"PenInfo", "PressureMiddleY"}, "0.900000")) << harness->error;
    ASSERT_TRUE(harness->SeedSetting(kStudio, {"PenInfo", "PressureRight"}, "0.700000")) << harness->error;
    ASSERT_TRUE(harness->SeedAssignment(kStudio, "PenButtonData", "PData01", 7, "ab")) << harness->error;
  });
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(ui::Visible(Item(IDC_PEN_BUTTON1_DETAIL)));
  EXPECT_EQ(ui::Text(Item(IDC_PEN_BUTTON1_DETAIL)), L"a b");  // two keys
  EXPECT_EQ(ui::Text(Item(IDC_PEN_BUTTON1)), MenuText(harness->folder(), L"keyboard..."));
  const RECT area = ScreenRect(Item(IDC_CURVE_AREA));
  EXPECT_LT(ScreenRect(Item(IDC_CURVE_END)).right, area.right - 5) << "the seeded curve ends early";

  const e2e::ProgramRun seeded = e2e::RunBeside(L"DoskaryCtl.exe", L"--json get buttons");
  ASSERT_EQ(seeded.code, 0u) << seeded.out << seeded.err;
  ASSERT_NE(seeded.out.find("\"ab\""), std::string::npos) << seeded.out;

  ui::Click(page, IDC_PEN_DEFAULTS);
  ASSERT_TRUE(ui::Settle(window));
  std::string pen;
  ASSERT_TRUE(ui::WaitFor([&] {
    pen = ServicePen();
    return JsonNumber(pen, "pressureMiddleY") == 0.5;
  }, 20000)) << pen;
  EXPECT_EQ(JsonNumber(pen, "pressureRight"), 1.0);
  EXPECT_EQ(ScreenRect(Item(IDC_CURVE_END)).right, area.right);
  EXPECT_EQ(ui::Text(Item(IDC_PEN_BUTTON1)), MenuText(harness->folder(), L"rclick"));
  EXPECT_FALSE(ui::Visible(Item(IDC_PEN_BUTTON1_DETAIL)));
  // And the service's own list says so: button 1 is a right click again.
  const e2e::ProgramRun buttons = e2e::RunBeside(L"DoskaryCtl.exe", L"--json get buttons");
  ASSERT_EQ(buttons.code, 0u) << buttons.out << buttons.err;
  EXPECT_EQ(buttons.out.find("\"ab\""), std::string::npos) << buttons.out;
}

TEST_F(PenPageService, AModeSwitchIsShownForASecondAndFineModeShowsItsFrame) {
  HWND window = Start([&] {
    ASSERT_TRUE(harness->SeedAssignment(kStudio, "HotkeyData", "KData00", 20)) << harness->error;  // fine mode
    ASSERT_TRUE(harness->SeedAssignment(kStudio, "HotkeyData", "KData02", 21)) << harness->error;  // pen / eraser
  });
  ASSERT_NE(window, nullptr);
  const DWORD veltrane = program->id();
  // Made once the window has shown, as the other hidden windows are: drawn
  // once, then hidden until the service has something to say.
  HWND display = nullptr;
  ASSERT_TRUE(ui::WaitFor(
      [&] { return (display = FindWindowW(L"MsgDisplay", nullptr)) != nullptr && !ui::Visible(display); }, 10000));
  DWORD owner = 0;
  GetWindowThreadProcessId(display, &owner);
  EXPECT_EQ(owner, veltrane);
  EXPECT_FALSE(ui::Visible(display));

  // The pen/eraser key: the mode's name along the bottom of the screen.
  ASSERT_TRUE(harness->Sim("key " + id + " 0x04 1").ok);
  ASSERT_TRUE(harness->Sim("key " + id + " 0x04 0").ok);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Visible(display); }, 10000));
  const DWORD shownAt = GetTickCount();
  EXPECT_EQ(ui::Text(display), MenuText(harness->folder(), L"erasemode"));
  const RECT strip = ScreenRect(display);
  EXPECT_EQ(strip.bottom - strip.top, 40);
  EXPECT_TRUE(ui::ScreenshotWhenSettled(display, vtest::LanguageScreenshotPath(L"on-screen-display"), false, 600)) << "screenshot";
  ASSERT_TRUE(ui::WaitFor([&] { return !ui::Visible(display); }, 5000));
  const DWORD shownFor = GetTickCount() - shownAt;
  EXPECT_GE(shownFor, 700u);
  EXPECT_LE(shownFor, 2500u);

  // Fine mode: the frame covers the monitor with its hole around the
  // pointer, lets clicks through and never takes the focus.
  e2e::TargetWindow target(harness->folder(), RECT{100, 100, 700, 500}, false);
  ASSERT_TRUE(target.ready()) << target.error;
  PointerAt({1500, 800});
  ASSERT_TRUE(harness->Sim("key " + id + " 0x01 1").ok);
  ASSERT_TRUE(harness->Sim("key " + id + " 0x01 0").ok);
  HWND frame = nullptr;
  ASSERT_TRUE(ui::WaitFor([&] {
    frame = FineModeFrame(veltrane);
    return frame != nullptr && ui::Visible(frame);
  }, 10000));
  const RECT covered = ScreenRect(frame);
  EXPECT_EQ(covered.left, 0);
  EXPECT_EQ(covered.top, 0);
  EXPECT_EQ(covered.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(covered.bottom, GetSystemMetrics(SM_CYSCREEN));
  const RECT hole = ScreenRect(GetDlgItem(frame, IDC_FINE_HOLE));
  EXPECT_TRUE(PtInRect(&hole, POINT{1500, 800}))
      << hole.left << "," << hole.top << "," << hole.right << "," << hole.bottom;
  EXPECT_LT(hole.right - hole.left, covered.right - covered.left);
  const LONG_PTR ex = GetWindowLongPtrW(frame, GWL_EXSTYLE);
  EXPECT_EQ(ex & (WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_NOACTIVATE | WS_EX_TOPMOST),
            WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_NOACTIVATE | WS_EX_TOPMOST);
  EXPECT_NE(GetForegroundWindow(), frame);
  EXPECT_TRUE(ui::ScreenshotWhenSettled(frame, vtest::LanguageScreenshotPath(L"fine-mode-frame"))) << "screenshot";

  // The target's button lies under the frame's dark part.
  ASSERT_FALSE(PtInRect(&hole, Centre(target.button)));
  ClickAt(Centre(target.button));
  EXPECT_TRUE(target.WaitForReceived("clicked", 1, 10000)) << ::testing::PrintToString(target.Received());
  EXPECT_TRUE(ui::Visible(frame));

  // The frame goes when its tablet leaves or the displays change; the key
  // switches fine mode off, then on again.
  auto pressFineMode = [&] {
    ASSERT_TRUE(harness->Sim("key " + id + " 0x01 1").ok);
    ASSERT_TRUE(harness->Sim("key " + id + " 0x01 0").ok);
  };
  for (WPARAM event : {corvex::kEventTabletRemoval, corvex::kEventDisplayChange}) {
    SCOPED_TRACE(event);
    // A removal of a tablet the window does not list changes nothing else.
    PostMessageW(window, corvex::WM_SETTINGS_EVENT, event, event == corvex::kEventTabletRemoval ? 0x7777 : 0);
    EXPECT_TRUE(ui::WaitFor([&] { return !ui::Visible(frame); }, 5000));
    pressFineMode();
    pressFineMode();
    EXPECT_TRUE(ui::WaitFor([&] { return ui::Visible(frame); }, 10000));
  }

  // The service ends: nothing would switch fine mode off, so the frame goes.
  harness->StopService();
  EXPECT_TRUE(ui::WaitFor([&] { return !ui::Visible(frame); }, 5000));
  EXPECT_TRUE(program->Running());
}

// A pen button gets a keystroke pressed into the capture dialog the function
// page uses too; with our program in front, pressing that barrel button
// types it there.
TEST_F(PenPageService, AKeystrokeCapturedForABarrelButtonIsTypedIntoTheProgramInFront) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ui::WaitFor([&] { return GetDlgItem(window, IDD_ABOUT_PAGE) != nullptr; }, 20000));
  // The tablet came before any settings window, so the service starts the
  // settings application two seconds on, and that second start hands over
  // to this one by bringing its window to the front. Under Wine, with
  // another program's window in front, that leaves it hidden: let it pass
  // before our program comes (it may have passed already).
  ui::WaitFor([] { return ProcessCount(L"Veltrane.exe") > 1; }, 8000);
  ASSERT_TRUE(ui::WaitFor([] { return ProcessCount(L"Veltrane.exe") == 1; }, 20000));
  ASSERT_TRUE(ui::WaitFor([&] { return IsWindowVisible(window) != FALSE; }, 10000));
  ASSERT_TRUE(ui::Settle(window));
  e2e::TargetWindow target(harness->folder(), RECT{0, 0, 1920, 1080}, false);
  ASSERT_TRUE(target.ready()) << target.error;

  // Button 1: Keyboard > Keystroke..., then q and F5 pressed into the dialog.
  SetForegroundWindow(window);
  ui::Click(page, IDC_PEN_BUTTON1);
  HWND menu = nullptr;
  ASSERT_TRUE(ui::WaitFor([&] { return (menu = ui::OpenMenu()) != nullptr; }));
  for (UINT key : {VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN}) vtest::PostKey(menu, key);
  HWND capture = nullptr;
  ASSERT_TRUE(ui::WaitFor([&] { return (capture = vtest::DialogOf(program->id(), IDC_KEY_EDIT)) != nullptr; }))
      << "the capture dialog did not open";
  HWND edit = GetDlgItem(capture, IDC_KEY_EDIT);
  vtest::PostKey(edit, 'Q');
  vtest::PostKey(edit, VK_F5);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(edit) == L"q F5"; })) << ui::Text(edit);
  ui::Click(capture, IDC_KEY_OK);
  // Shown as written; stored as the service reads it.
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(Item(IDC_PEN_BUTTON1_DETAIL)) == L"q F5"; }))
      << ui::Text(Item(IDC_PEN_BUTTON1_DETAIL));
  EXPECT_TRUE(ui::Visible(Item(IDC_PEN_BUTTON1_DETAIL)));
  EXPECT_TRUE(IsWindowEnabled(window)) << "the window stays disabled after the dialog";
  const e2e::ProgramRun buttons = e2e::RunBeside(L"DoskaryCtl.exe", L"--json get buttons");
  EXPECT_NE(buttons.out.find("q{F5}"), std::string::npos) << buttons.out;

  // Our program in front, the pen hovering over it: the first barrel
  // button pressed and let go types the two keys.
  SetForegroundWindow(target.window());
  ASSERT_TRUE(ui::WaitFor([&] { return GetForegroundWindow() == target.window(); }, 10000));
  const size_t before = target.Received("keydown").size();
  Pen("0xA0", 16000, 10000, 0);
  Pen("0xA2", 16000, 10000, 0);
  Pen("0xA0", 16000, 10000, 0);
  ASSERT_TRUE(target.WaitForReceived("keydown", before + 2)) << ::testing::PrintToString(target.Received());
  const std::vector<std::string> downs = target.Received("keydown");
  EXPECT_EQ(std::vector<std::string>(downs.begin() + static_cast<ptrdiff_t>(before), downs.end()),
            (std::vector<std::string>{"keydown vk=0x51 scan=16 ext=0", "keydown vk=0x74 scan=63 ext=0"}));
}

// The frame against a pipe server of our own, which can send a broken reply.
TEST(FineModeReply, TheFrameShowsOnlyAfterAWholeReply) {
  fake::FakeService service;
  fake::Tablet tablet;
  tablet.handle = 0x51;
  service.AddTablet(tablet);
  ui::Program program(ui::BinFolder() + L"\\Veltrane.exe", L"");
  HWND window = program.WaitForMainWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ui::WaitFor([&] { return IsWindowVisible(window) != FALSE; }, 30000));
  ASSERT_TRUE(ui::Settle(window));
  HWND frame = nullptr;
  ASSERT_TRUE(ui::WaitFor([&] { return (frame = FineModeFrame(program.id())) != nullptr; }, 10000))
      << "the window made no fine-mode frame";
  EXPECT_FALSE(ui::Visible(frame));

  ASSERT_TRUE(fake::FakeService::PostToSettingsWindow(corvex::kEventFineMode, 1));
  ASSERT_TRUE(ui::Settle(window));
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Visible(frame); }, 5000));
  EXPECT_EQ(service.Count(0x1016), 1u);
  RECT hole = ScreenRect(GetDlgItem(frame, IDC_FINE_HOLE));
  const RECT expected = {800, 400, 1120, 620};
  EXPECT_TRUE(EqualRect(&hole, &expected)) << hole.left << "," << hole.top << "," << hole.right << "," << hole.bottom;

  // Off: hidden without asking the service anything.
  ASSERT_TRUE(fake::FakeService::PostToSettingsWindow(corvex::kEventFineMode, 0));
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_FALSE(ui::Visible(frame));
  EXPECT_EQ(service.Count(0x1016), 1u);

  // A reply cut short shows nothing (no frame from half a rectangle).
  service.SetFault(0x1016, fake::Fault::HugeLength);
  ASSERT_TRUE(fake::FakeService::PostToSettingsWindow(corvex::kEventFineMode, 1));
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_TRUE(ui::WaitFor([&] { return service.Count(0x1016) == 2; }, 5000));
  Sleep(300);
  EXPECT_FALSE(ui::Visible(frame));
  EXPECT_TRUE(program.Running());
  program.Terminate();
}

}  // namespace
