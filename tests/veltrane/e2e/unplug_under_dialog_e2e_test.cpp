// The tablet unplugged (the simulator's own unplug) while one of its
// dialogs is open in the real Veltrane.exe: whatever the user then presses,
// the window keeps running, the dialog goes, nothing is written for a tablet
// the service has dropped, and the user is told why.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/e2e/program_windows.h"
#include "tools/harness/service_harness.h"
#include "tools/harness/target_window.h"
#include "tools/harness/ui_driver.h"

namespace {

using vtest::DialogOf;
using vtest::PostKey;

// The first window below root with the id, at any depth.
HWND Descendant(HWND root, int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  EnumChildWindows(
      root,
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (GetDlgCtrlID(window) != s->id) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A shown top-level window of the process that holds a control of the id,
// other than `not`.
HWND OtherDialogOf(DWORD process, int child, HWND notThis) {
  HWND found = DialogOf(process, child);
  return found == notThis ? nullptr : found;
}

class UnplugUnderDialogE2E : public ::testing::Test {
 public:
  void SetUp() override {
    // A clip an earlier case left is the desktop's, not the process's.
    ClipCursor(nullptr);
    e2e::HarnessOptions options;
    options.veltraneStandIn = false;
    harness = std::make_unique<e2e::ServiceHarness>(options);
    ASSERT_TRUE(harness->error.empty()) << harness->error;
    ASSERT_TRUE(harness->InstallSettingsApplication()) << harness->error;
    ASSERT_TRUE(harness->StartSimulator()) << harness->error;
    ASSERT_TRUE(harness->StartService()) << harness->error;
    // Plugged with the window up: the service starts no second Veltrane.
    program = std::make_unique<ui::Program>(harness->folder() + L"\\Veltrane.exe", L"",
                                            harness->EnvironmentVariables());
    window = program->WaitForMainWindow(60000);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ui::WaitFor([&] { return IsWindowVisible(window) != FALSE; }, 60000));
    ASSERT_TRUE(ui::Settle(window));
    const simctl::Reply plugged = harness->Sim("plug studio_m");
    ASSERT_TRUE(plugged.ok) << plugged.text;
    tablet = plugged.text.substr(0, plugged.text.find(' '));
    ASSERT_TRUE(harness->Sim("wait-read " + tablet + " 20000").ok);
    ASSERT_TRUE(ui::WaitFor([&] { return GetDlgItem(window, IDD_MAP_PAGE) != nullptr; }, 30000));
    ASSERT_TRUE(ui::WaitFor([&] { return ui::ComboItems(GetDlgItem(window, IDC_TABLET_SELECTOR)).size() == 1; }));
    ASSERT_TRUE(ui::Settle(window));
    SetForegroundWindow(window);
  }
  void TearDown() override {
    if (HasFailure() && harness) ADD_FAILURE() << "service output:\n" << harness->ServiceOutput();
    target.reset();
    program.reset();
    harness.reset();
    ClipCursor(nullptr);
  }

  HWND Page(int tab, int page) {
    ui::Click(window, tab);
    EXPECT_TRUE(ui::Settle(window));
    HWND shown = GetDlgItem(window, page);
    EXPECT_TRUE(ui::WaitFor([&] { return ui::Visible(shown); }));
    return shown;
  }
  // Opens the menu of a menu button below parent and moves through it:
  // `keys` posted to the menu, then Enter; or, with no keys, picks the
  // item at `position` as a click would.
  void ChooseFromMenu(HWND parent, int button, const std::vector<UINT>& keys, int position = -1) {
    // The pointer away from where the menu opens: an item under it would
    // start highlighted, and the keys would count from there.
    SetCursorPos(0, GetSystemMetrics(SM_CYSCREEN) - 1);
    Sleep(200);
    ui::Click(parent, button);
    HWND menu = nullptr;
    ASSERT_TRUE(ui::WaitFor([&] { return (menu = ui::OpenMenu()) != nullptr; })) << "no menu for " << button;
    if (position >= 0) {
      ui::PickMenuItem(menu, position);
    } else {
      for (UINT key : keys) PostKey(menu, key);
      PostKey(menu, VK_RETURN);
    }
    ASSERT_TRUE(ui::WaitFor([] { return ui::OpenMenu() == nullptr; }));
  }
  HWND Dialog(int child) {
    HWND found = nullptr;
    ui::WaitFor([&] { return (found = DialogOf(program->id(), child)) != nullptr; }, 10000);
    return found;
  }
  // Unplugs the tablet and waits until the service has let it go (the
  // window itself waits for the dialog before it reads the list again).
  void Unplug() {
    ASSERT_TRUE(harness->Sim("unplug " + tablet).ok);
    ASSERT_TRUE(ui::WaitFor(
        [] { return e2e::RunBeside(L"DoskaryCtl.exe", L"list").out.find("No tablet is connected") != std::string::npos; },
        20000))
        << "the service still lists the tablet";
    Sleep(500);  // the service's removal event reaches the window
  }
  // The message box that tells the user (its text in the static 0xFFFF);
  // answered, so that the window goes on.
  std::wstring Told(HWND except = nullptr) {
    HWND box = nullptr;
    if (!ui::WaitFor([&] { return (box = OtherDialogOf(program->id(), 0xFFFF, except)) != nullptr; }, 15000)) {
      return {};
    }
    const std::wstring text = ui::Text(GetDlgItem(box, 0xFFFF));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ui::WaitFor([&] { return !IsWindow(box); });
    return text;
  }

  std::unique_ptr<e2e::ServiceHarness> harness;
  std::unique_ptr<ui::Program> program;
  std::unique_ptr<e2e::TargetWindow> target;  // a program of the user's, for the application choice
  std::string tablet;
  HWND window = nullptr;
};

// The dialogs opened from a menu choice or a button, each pressed OK after
// the unplug; the editors of the mapping page close by themselves.
struct DialogCase {
  const char* name;
  // Opens the dialog and returns it (null when it did not open).
  std::function<HWND(UnplugUnderDialogE2E&)> open;
  int ok;  // 0: the dialog closes with its tablet
};

class UnplugUnderEachDialog : public UnplugUnderDialogE2E, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(UnplugUnderEachDialog, TheWindowGoesOnTellsTheUserAndWritesNothing) {
  const DialogCase& c = GetParam();
  HWND dialog = c.open(*this);
  ASSERT_NE(dialog, nullptr) << "the dialog did not open";
  Unplug();
  if (c.ok != 0) {
    ASSERT_TRUE(IsWindow(dialog)) << "the dialog should wait for the user";
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(c.ok, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, c.ok)));
  }
  const std::wstring told = Told(dialog);
  EXPECT_FALSE(told.empty()) << "the user was not told";
  EXPECT_TRUE(ui::WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 10000)) << "the dialog stayed";
  EXPECT_TRUE(program->Running()) << "the window ended";
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_TRUE(IsWindowEnabled(window)) << "the window stays disabled after the dialog";

  // Plugged again, the tablet is listed and holds none of what the dialog
  // had when its tablet went.
  const simctl::Reply plugged = harness->Sim("plug studio_m");
  ASSERT_TRUE(plugged.ok) << plugged.text;
  const std::string again = plugged.text.substr(0, plugged.text.find(' '));
  ASSERT_TRUE(harness->Sim("wait-read " + again + " 20000").ok);
  EXPECT_TRUE(ui::WaitFor([&] { return ui::ComboItems(GetDlgItem(window, IDC_TABLET_SELECTOR)).size() == 1; }, 20000));
  const e2e::ProgramRun buttons = e2e::RunBeside(L"DoskaryCtl.exe", L"--json get buttons");
  EXPECT_EQ(buttons.out.find("q{F5}"), std::string::npos) << buttons.out;
}

// The keystroke dialog the menu opened, with q and F5 pressed into it.
HWND TypedIntoCapture(UnplugUnderDialogE2E& t) {
  HWND capture = t.Dialog(IDC_KEY_EDIT);
  if (capture == nullptr) return nullptr;
  HWND edit = GetDlgItem(capture, IDC_KEY_EDIT);
  PostKey(edit, 'Q');
  PostKey(edit, VK_F5);
  ui::WaitFor([&] { return ui::Text(edit).size() > 1; });
  return capture;
}

HWND OpenPenKeystroke(UnplugUnderDialogE2E& t) {
  HWND page = t.Page(IDC_TAB_PEN, IDD_PEN_PAGE);
  t.ChooseFromMenu(page, IDC_PEN_BUTTON1, {VK_DOWN, VK_DOWN, VK_RIGHT});
  return TypedIntoCapture(t);
}

HWND OpenExpressKeystroke(UnplugUnderDialogE2E& t) {
  HWND page = t.Page(IDC_TAB_FUNCTION, IDD_FUNCTION_PAGE);
  HWND keys = GetParent(Descendant(page, 33000));
  if (keys == nullptr) return nullptr;
  t.ChooseFromMenu(keys, 33000, {VK_DOWN, VK_DOWN, VK_RIGHT});
  return TypedIntoCapture(t);
}

HWND OpenAddApplication(UnplugUnderDialogE2E& t) {
  t.target = std::make_unique<e2e::TargetWindow>(t.harness->folder(), RECT{0, 0, 800, 600}, false);
  if (!t.target->ready()) return nullptr;
  HWND page = t.Page(IDC_TAB_FUNCTION, IDD_FUNCTION_PAGE);
  ui::Click(page, IDC_PROFILE_ADD);
  HWND select = t.Dialog(IDC_SELECT_LIST);
  if (select == nullptr) return nullptr;
  HWND list = GetDlgItem(select, IDC_SELECT_LIST);
  const LRESULT ours =
      SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"InputTarget.exe"));
  if (ours < 0) return nullptr;
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(ours), 0);
  PostMessageW(select, WM_COMMAND, MAKEWPARAM(IDC_SELECT_LIST, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  if (!ui::WaitFor([&] { return IsWindowEnabled(GetDlgItem(select, IDC_SELECT_OK)) != FALSE; })) return nullptr;
  return select;
}

HWND OpenMapEditor(UnplugUnderDialogE2E& t, int menu, int ok) {
  HWND page = t.Page(IDC_TAB_MAP, IDD_MAP_PAGE);
  t.ChooseFromMenu(page, menu, {}, 1);
  return t.Dialog(ok);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, UnplugUnderEachDialog,
    ::testing::Values(DialogCase{"PenButtonKeystroke", OpenPenKeystroke, IDC_KEY_OK},
                      DialogCase{"ExpressKeyKeystroke", OpenExpressKeystroke, IDC_KEY_OK},
                      DialogCase{"AddApplication", OpenAddApplication, IDC_SELECT_OK},
                      DialogCase{"WorkAreaEditor",
                                 [](UnplugUnderDialogE2E& t) { return OpenMapEditor(t, IDC_WORK_AREA_MENU, IDC_WORK_OK); },
                                 0},
                      DialogCase{"ScreenAreaEditor",
                                 [](UnplugUnderDialogE2E& t) { return OpenMapEditor(t, IDC_SCREEN_MENU, IDC_SCREEN_OK); },
                                 0}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

}  // namespace
