// The settings window by keyboard alone: the real Veltrane.exe beside the
// real service and the simulator's tablet. Tab reaches each page tab, Enter
// opens its page, Tab then walks the page's controls, and Space, the arrows,
// Enter and Escape change them.

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <set>
#include <string>

#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/e2e/program_windows.h"
#include "tools/harness/service_harness.h"
#include "tools/harness/ui_driver.h"

namespace {

constexpr int kFirstKeyMenu = 33000;  // the express keys' first menu

// The control of the id anywhere under root (a page inside a tab control).
HWND Descendant(HWND root, int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  EnumChildWindows(
      root,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (GetDlgCtrlID(child) != s->id) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class KeyboardE2E : public ::testing::Test {
 protected:
  HWND Start() {
    e2e::HarnessOptions options;
    options.veltraneStandIn = false;
    harness = std::make_unique<e2e::ServiceHarness>(options);
    EXPECT_TRUE(harness->error.empty()) << harness->error;
    EXPECT_TRUE(harness->InstallSettingsApplication()) << harness->error;
    EXPECT_TRUE(harness->StartSimulator()) << harness->error;
    const simctl::Reply plugged = harness->Sim("plug studio_m");
    EXPECT_TRUE(plugged.ok) << plugged.text;
    const std::string id = plugged.text.substr(0, plugged.text.find(' '));
    EXPECT_TRUE(harness->StartService()) << harness->error;
    EXPECT_TRUE(harness->Sim("wait-read " + id + " 20000").ok);
    program = std::make_unique<ui::Program>(harness->folder() + L"\\Veltrane.exe", L"",
                                            harness->EnvironmentVariables());
    window = program->WaitForMainWindow(60000);
    EXPECT_NE(window, nullptr);
    if (window == nullptr) return nullptr;
    EXPECT_TRUE(ui::WaitFor([&] { return IsWindowVisible(window) != FALSE; }, 60000));
    EXPECT_TRUE(ui::Settle(window));
    // Every page made, so that Tab finds the one that is shown.
    EXPECT_TRUE(ui::WaitFor([&] {
      for (int page : {IDD_PEN_PAGE, IDD_MAP_PAGE, IDD_FUNCTION_PAGE, IDD_ABOUT_PAGE}) {
        if (GetDlgItem(window, page) == nullptr) return false;
      }
      return true;
    }));
    SetForegroundWindow(window);
    return window;
  }
  void TearDown() override {
    if (HasFailure() && harness) ADD_FAILURE() << "service output:\n" << harness->ServiceOutput();
    program.reset();
    harness.reset();
  }

  // Where the keyboard is in the program's window.
  HWND Focus() const {
    GUITHREADINFO info = {sizeof info};
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
  }
  // A key as the keyboard gives it: to the control with the focus.
  void Press(UINT key) {
    HWND target = Focus();
    vtest::PostKey(target != nullptr ? target : window, key);
    ui::Settle(window);
  }
  // Tabs until the control holds the focus; false when a whole round of
  // the window never reached it.
  bool TabTo(HWND control) {
    for (int i = 0; i < 80 && Focus() != control; ++i) Press(VK_TAB);
    return Focus() == control;
  }
  // The controls of the page that Tab reaches in one round of the window.
  std::set<int> TabStopsOf(HWND page) {
    std::set<int> reached;
    const HWND start = Focus();
    for (int i = 0; i < 80; ++i) {
      Press(VK_TAB);
      HWND focus = Focus();
      if (focus != nullptr && IsChild(page, focus)) reached.insert(GetDlgCtrlID(focus));
      if (focus == start) break;
    }
    return reached;
  }

  std::unique_ptr<e2e::ServiceHarness> harness;
  std::unique_ptr<ui::Program> program;
  HWND window = nullptr;
};

TEST_F(KeyboardE2E, EveryPageIsOpenedWalkedAndChangedByKeysAlone) {
  ASSERT_NE(Start(), nullptr);
  struct Tab {
    int button;
    int page;
    std::set<int> controls;  // what Tab must reach on the page
  };
  const Tab tabs[] = {
      {IDC_TAB_MAP, IDD_MAP_PAGE,
       {IDC_SCREEN_MENU, IDC_WORK_AREA_MENU, IDC_ORIENTATION_MENU, IDC_WINDOWS_INK, IDC_MAP_DEFAULTS}},
      // The strip's buttons and the first key's menu (on the page of the
      // first tab, inside the tab control).
      {IDC_TAB_FUNCTION, IDD_FUNCTION_PAGE, {IDC_PROFILE_ADD, kFirstKeyMenu}},
      {IDC_TAB_ABOUT, IDD_ABOUT_PAGE, {IDC_CHECK_UPDATE, IDC_DIAGNOSE_TOOL}},
      {IDC_TAB_PEN, IDD_PEN_PAGE, {IDC_CURVE_AREA, IDC_PEN_BUTTON2, IDC_PEN_BUTTON1, IDC_PEN_DEFAULTS}},
  };
  for (const Tab& tab : tabs) {
    SCOPED_TRACE(tab.page);
    HWND button = GetDlgItem(window, tab.button);
    HWND page = GetDlgItem(window, tab.page);
    ASSERT_TRUE(TabTo(button)) << "Tab never reaches the page tab";
    Press(VK_RETURN);
    EXPECT_TRUE(ui::WaitFor([&] { return ui::Visible(page); }, 5000)) << "Enter did not open the page";
    const std::set<int> reached = TabStopsOf(page);
    for (int control : tab.controls) EXPECT_EQ(reached.count(control), 1u) << "Tab never reaches " << control;
  }

  // The function page: Ctrl+Tab turns to the next tab, as in the system's
  // tabbed dialogs (the keys typed for real: Ctrl is read as held).
  HWND functionTab = GetDlgItem(window, IDC_TAB_FUNCTION);
  HWND functionPage = GetDlgItem(window, IDD_FUNCTION_PAGE);
  HWND tabControl = GetDlgItem(functionPage, IDC_FUNCTION_TABS);
  ASSERT_TRUE(TabTo(functionTab));
  Press(VK_RETURN);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Visible(functionPage); }, 5000));
  ASSERT_TRUE(TabTo(Descendant(functionPage, kFirstKeyMenu)));
  const LRESULT tabBefore = SendMessageW(tabControl, TCM_GETCURSEL, 0, 0);
  SetForegroundWindow(window);
  INPUT keys[4] = {};
  for (INPUT& key : keys) key.type = INPUT_KEYBOARD;
  keys[0].ki.wVk = VK_CONTROL;
  keys[1].ki.wVk = VK_TAB;
  keys[2].ki.wVk = VK_TAB;
  keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
  keys[3].ki.wVk = VK_CONTROL;
  keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(4, keys, sizeof(INPUT));
  EXPECT_TRUE(ui::WaitFor([&] { return SendMessageW(tabControl, TCM_GETCURSEL, 0, 0) != tabBefore; }, 5000))
      << "Ctrl+Tab did not turn the tab";

  // The pen page: Enter opens a button's menu, the arrows and Enter choose,
  // the choice reaches the service; Escape closes the menu with no choice.
  HWND penPage = GetDlgItem(window, IDD_PEN_PAGE);
  ASSERT_TRUE(TabTo(GetDlgItem(window, IDC_TAB_PEN)));
  Press(VK_RETURN);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Visible(penPage); }, 5000));
  HWND upper = GetDlgItem(penPage, IDC_PEN_BUTTON2);
  ASSERT_TRUE(TabTo(upper));
  const std::wstring before = ui::Text(upper);
  Press(VK_RETURN);
  HWND menu = nullptr;
  ASSERT_TRUE(ui::WaitFor([&] { return (menu = ui::OpenMenu()) != nullptr; }, 5000)) << "Enter opened no menu";
  // The menu as the user reads it, for review.
  EXPECT_TRUE(ui::ScreenshotWhenSettled(menu, vtest::LanguageScreenshotPath(L"keyboard-menu")));
  vtest::PostKey(menu, VK_ESCAPE);
  vtest::PostKey(menu, VK_ESCAPE);
  EXPECT_TRUE(ui::WaitFor([&] { return ui::OpenMenu() == nullptr; }, 5000));
  ui::Settle(window);
  EXPECT_EQ(ui::Text(upper), before);
  ASSERT_TRUE(TabTo(upper));
  Press(VK_RETURN);
  ASSERT_TRUE(ui::WaitFor([&] { return (menu = ui::OpenMenu()) != nullptr; }, 5000));
  // The first submenu (mouse), its second item (right click).
  for (UINT key : {VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN}) vtest::PostKey(menu, key);
  EXPECT_TRUE(ui::WaitFor([&] { return ui::OpenMenu() == nullptr; }, 5000));
  ui::Settle(window);
  EXPECT_NE(ui::Text(upper), before) << "the choice made by keys is not shown";
  EXPECT_EQ(Focus(), upper) << "the focus left the button it was on";

  // The curve: Space chooses the end handle, then back round to the middle
  // one, the up arrow raises it; each press's release sends the curve.
  HWND curve = GetDlgItem(penPage, IDC_CURVE_AREA);
  ASSERT_TRUE(TabTo(curve));
  HWND middle = GetDlgItem(penPage, IDC_CURVE_MIDDLE);
  RECT middleBefore = {};
  GetWindowRect(middle, &middleBefore);
  for (UINT key : {VK_SPACE, VK_SPACE, VK_SPACE, VK_UP, VK_UP}) Press(key);
  RECT middleAfter = {};
  GetWindowRect(middle, &middleAfter);
  EXPECT_LT(middleAfter.top, middleBefore.top) << "the arrow did not raise the middle handle";
  EXPECT_EQ(middleAfter.left, middleBefore.left);
  std::string pen;
  EXPECT_TRUE(ui::WaitFor([&] {
    const e2e::ProgramRun run = e2e::RunBeside(L"DoskaryCtl.exe", L"--json get pen");
    pen = run.out;
    return vtest::JsonNumber(pen, "pressureMiddleY") > 0.5;
  }, 20000)) << "the service never got the curve: " << pen;
  EXPECT_TRUE(ui::ScreenshotWhenSettled(window, vtest::LanguageScreenshotPath(L"keyboard-curve")));

  // The mapping page: Space turns Windows Ink off and on, and with it off
  // the arrow moves from pen to mouse mode.
  HWND mapTab = GetDlgItem(window, IDC_TAB_MAP);
  HWND mapPage = GetDlgItem(window, IDD_MAP_PAGE);
  ASSERT_TRUE(TabTo(mapTab));
  Press(VK_RETURN);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Visible(mapPage); }, 5000));
  HWND ink = GetDlgItem(mapPage, IDC_WINDOWS_INK);
  ASSERT_TRUE(TabTo(ink));
  const LRESULT inkBefore = SendMessageW(ink, BM_GETCHECK, 0, 0);
  Press(VK_SPACE);
  EXPECT_TRUE(ui::WaitFor([&] { return SendMessageW(ink, BM_GETCHECK, 0, 0) != inkBefore; }, 5000));
  Press(VK_SPACE);
  EXPECT_TRUE(ui::WaitFor([&] { return SendMessageW(ink, BM_GETCHECK, 0, 0) == inkBefore; }, 5000));
  if (inkBefore == BST_CHECKED) Press(VK_SPACE);
  HWND penMode = GetDlgItem(mapPage, IDC_MODE_PEN);
  HWND mouseMode = GetDlgItem(mapPage, IDC_MODE_MOUSE);
  ASSERT_TRUE(ui::WaitFor([&] { return IsWindowEnabled(penMode) != FALSE; }, 5000));
  ASSERT_EQ(SendMessageW(penMode, BM_GETCHECK, 0, 0), BST_CHECKED);
  ASSERT_TRUE(TabTo(penMode));
  Press(VK_DOWN);
  EXPECT_TRUE(ui::WaitFor([&] { return SendMessageW(mouseMode, BM_GETCHECK, 0, 0) == BST_CHECKED; }, 5000));
  EXPECT_TRUE(ui::WaitFor([&] { return ui::Visible(GetDlgItem(mapPage, IDC_SPEED_SLIDER)); }, 5000))
      << "mouse mode shows its speed";
  // Screenshot of a page with the keyboard's focus on it, for review.
  EXPECT_TRUE(ui::ScreenshotWhenSettled(window, vtest::LanguageScreenshotPath(L"keyboard-focus")));
}

}  // namespace
