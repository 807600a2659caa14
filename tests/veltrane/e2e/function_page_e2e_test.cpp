// The function page of the real Veltrane.exe beside the real service and
// the simulator, driven as a user would: a running program of ours becomes a
// profile through the application dialog, express key 1 gets a keystroke
// pressed into the capture dialog and types it into that program only, the
// dial gets a pair of keystrokes and turns both ways, one key's default and
// then all defaults come back, and the profile goes again.

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/messages.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/e2e/program_windows.h"
#include "tools/harness/service_harness.h"
#include "tools/harness/target_window.h"
#include "tools/harness/ui_driver.h"

namespace {

using vtest::DialogOf;
using vtest::PostKey;

constexpr UINT kTrayNotify = WM_USER + 101;
const RECT kTargetArea{0, 0, 1920, 1080};


struct Search {
  DWORD process;
  int child;
  HWND found;
};

// The first window below root with the id, at any depth.
HWND Descendant(HWND root, int id) {
  Search search{0, id, nullptr};
  EnumChildWindows(
      root,
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (GetDlgCtrlID(window) == s->child) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A click as the mouse gives it, in the control's middle.
void PostClick(HWND control) {
  RECT rect{};
  GetClientRect(control, &rect);
  const LPARAM at = MAKELPARAM(rect.right / 2, rect.bottom / 2);
  PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(control, WM_LBUTTONUP, 0, at);
}

// Clicks tab `index` of a tab control of another process: its rectangle
// is asked for in that process's memory.
bool ClickTab(HWND tabs, int index) {
  DWORD process = 0;
  GetWindowThreadProcessId(tabs, &process);
  HANDLE other = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
  if (other == nullptr) return false;
  void* remote = VirtualAllocEx(other, nullptr, sizeof(RECT), MEM_COMMIT, PAGE_READWRITE);
  RECT rect{};
  bool got = remote != nullptr && SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index),
                                               reinterpret_cast<LPARAM>(remote)) != 0 &&
             ReadProcessMemory(other, remote, &rect, sizeof rect, nullptr);
  if (remote != nullptr) VirtualFreeEx(other, remote, 0, MEM_RELEASE);
  CloseHandle(other);
  if (!got) return false;
  const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  PostMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(tabs, WM_LBUTTONUP, 0, at);
  return true;
}

class FunctionPageE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::HarnessOptions options;
    options.veltraneStandIn = false;
    harness = std::make_unique<e2e::ServiceHarness>(options);
    ASSERT_TRUE(harness->error.empty()) << harness->error;
    ASSERT_TRUE(harness->InstallSettingsApplication()) << harness->error;
    ASSERT_TRUE(harness->StartSimulator()) << harness->error;
    simctl::Reply plugged = harness->Sim("plug studio_m");
    ASSERT_TRUE(plugged.ok) << plugged.text;
    tablet = plugged.text.substr(0, plugged.text.find(' '));
    ASSERT_TRUE(harness->StartService()) << harness->error;
    ASSERT_TRUE(harness->Sim("wait-read " + tablet + " 20000").ok);
    program = std::make_unique<ui::Program>(harness->folder() + L"\\Veltrane.exe", L"",
                                            harness->EnvironmentVariables());
    window = program->WaitForMainWindow(60000);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ui::WaitFor([&] { return IsWindowVisible(window) != FALSE; }, 60000));
    ASSERT_TRUE(ui::Settle(window));
    ASSERT_TRUE(ui::WaitFor([&] { return GetDlgItem(window, IDD_FUNCTION_PAGE) != nullptr; }));
  }
  void TearDown() override {
    if (HasFailure() && harness) ADD_FAILURE() << "service output:\n" << harness->ServiceOutput();
    others.reset();
    target.reset();
    program.reset();
    harness.reset();
  }

  // Waits for the program's dialog holding the control.
  HWND Dialog(int child) {
    HWND found = nullptr;
    EXPECT_TRUE(ui::WaitFor([&] { return (found = DialogOf(program->id(), child)) != nullptr; }))
        << "no dialog with control " << child;
    return found;
  }

  // Brings window to the front and keeps what the screen shows of it.
  void Shot(HWND shown, const std::wstring& name) {
    // Our input target may be in front (the profile follows the program in
    // front); the picture is of the settings window, so it must be on top.
    SetForegroundWindow(shown);
    if (!ui::WaitFor([&] { return GetForegroundWindow() == shown; }, 3000)) {
      SetWindowPos(shown, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      SetWindowPos(shown, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    if (target) ShowWindow(target->window(), SW_HIDE);
    RedrawWindow(shown, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ASSERT_TRUE(ui::Settle(window));
    EXPECT_TRUE(ui::ScreenshotWhenSettled(shown, vtest::LanguageScreenshotPath(name)))
        << "screenshot " << std::string(name.begin(), name.end());
    if (target) ShowWindow(target->window(), SW_SHOWNA);
  }

  // Opens the menu of the button and moves through it with the keyboard:
  // `keys` are posted to the open menu, then Enter.
  void ChooseFromMenu(HWND page, int button, const std::vector<UINT>& keys) {
    ui::Click(page, button);
    HWND menu = nullptr;
    ASSERT_TRUE(ui::WaitFor([&] { return (menu = ui::OpenMenu()) != nullptr; })) << "no menu for " << button;
    for (UINT key : keys) PostKey(menu, key);
    PostKey(menu, VK_RETURN);
    ASSERT_TRUE(ui::WaitFor([&] { return ui::OpenMenu() == nullptr; }));
  }

  // Brings the program to the front and waits until it is there: the
  // service chooses the profile by the program in front.
  void Front(e2e::TargetWindow& program) {
    SetForegroundWindow(program.window());
    EXPECT_TRUE(ui::WaitFor([&] { return GetForegroundWindow() == program.window(); }, 10000));
  }

  // Presses key n (1..) of the simulated tablet; returns the key-down lines
  // the program in front received for it.
  std::vector<std::string> PressKey(e2e::TargetWindow& front, int n, size_t downs) {
    const size_t before = front.Received("keydown").size();
    char mask[16];
    snprintf(mask, sizeof mask, "0x%02X", 1u << (n - 1));
    harness->Sim("key " + tablet + " " + mask + " 1");
    harness->Sim("key " + tablet + " " + mask + " 0");
    EXPECT_TRUE(front.WaitForReceived("keydown", before + downs)) << ::testing::PrintToString(front.Received());
    std::vector<std::string> lines = front.Received("keydown");
    return std::vector<std::string>(lines.begin() + static_cast<ptrdiff_t>(std::min(before, lines.size())), lines.end());
  }

  std::vector<std::string> TurnDial(e2e::TargetWindow& front, int code, size_t downs) {
    const size_t before = front.Received("keydown").size();
    Sleep(200);  // the service takes turns closer together than 60 ms as one
    harness->Sim("dial " + tablet + " " + std::to_string(code));
    EXPECT_TRUE(front.WaitForReceived("keydown", before + downs)) << ::testing::PrintToString(front.Received());
    std::vector<std::string> lines = front.Received("keydown");
    return std::vector<std::string>(lines.begin() + static_cast<ptrdiff_t>(std::min(before, lines.size())), lines.end());
  }

  std::unique_ptr<e2e::ServiceHarness> harness;
  std::unique_ptr<ui::Program> program;
  std::unique_ptr<e2e::TargetWindow> target;
  std::unique_ptr<e2e::TargetWindow> others;
  std::string tablet;
  HWND window = nullptr;
};

TEST_F(FunctionPageE2E, AProfileKeystrokeDialPairAndDefaultsThroughTheRealService) {
  // Our program runs, so the application dialog lists it.
  target = std::make_unique<e2e::TargetWindow>(harness->folder(), kTargetArea, false);
  ASSERT_TRUE(target->ready()) << target->error;

  ui::Click(window, IDC_TAB_FUNCTION);
  ASSERT_TRUE(ui::Settle(window));
  HWND page = GetDlgItem(window, IDD_FUNCTION_PAGE);
  ASSERT_TRUE(ui::Visible(page));
  HWND strip = GetDlgItem(page, IDC_PROFILE_LIST);
  EXPECT_EQ(SendMessageW(strip, LVM_GETITEMCOUNT, 0, 0), 1);

  // Add: the running programs are listed; ours is picked and confirmed.
  ui::Click(page, IDC_PROFILE_ADD);
  HWND select = Dialog(IDC_SELECT_LIST);
  ASSERT_NE(select, nullptr);
  HWND list = GetDlgItem(select, IDC_SELECT_LIST);
  const LRESULT ours =
      SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"InputTarget.exe"));
  ASSERT_GE(ours, 0) << "InputTarget.exe is not listed";
  // The system's processes run beside it, the shell with a window of its own.
  for (const wchar_t* system : {L"services.exe", L"explorer.exe", L"svchost.exe", L"Doskary.exe"}) {
    EXPECT_LT(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(system)), 0)
        << std::string(system, system + wcslen(system)) << " is offered";
  }
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(ours), 0);
  PostMessageW(select, WM_COMMAND, MAKEWPARAM(IDC_SELECT_LIST, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(GetDlgItem(select, IDC_SELECT_PATH)).find(L"InputTarget.exe") != std::wstring::npos; }));
  Shot(select, L"function-select-application");
  ui::Click(select, IDC_SELECT_OK);
  ASSERT_TRUE(ui::WaitFor([&] { return SendMessageW(strip, LVM_GETITEMCOUNT, 0, 0) == 2; }))
      << "the strip shows no second profile";
  ASSERT_TRUE(ui::Settle(window));

  // Express key 1 of the new profile: Keyboard > Keystroke..., then Tab, q
  // and F5 pressed into the capture dialog.
  HWND keys = GetParent(Descendant(page, 33000));
  ASSERT_NE(keys, nullptr);
  ChooseFromMenu(keys, 33000, {VK_DOWN, VK_DOWN, VK_RIGHT});
  HWND capture = Dialog(IDC_KEY_EDIT);
  ASSERT_NE(capture, nullptr);
  HWND edit = GetDlgItem(capture, IDC_KEY_EDIT);
  PostKey(edit, VK_TAB);
  PostKey(edit, 'Q');
  PostKey(edit, VK_F5);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(edit) == L"Tab q F5"; })) << ui::Text(edit);
  Shot(capture, L"function-keystroke");
  ui::Click(capture, IDC_KEY_OK);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(GetDlgItem(keys, 33064)) == L"Tab q F5"; }))
      << ui::Text(GetDlgItem(keys, 33064));
  Shot(window, L"function-page");

  // The dial of the default profile: back to the first profile, then the
  // first dial entry gets a pair, one direction in each edit.
  ui::Click(page, IDC_PROFILE_PREVIOUS);
  ASSERT_TRUE(ui::Settle(window));
  HWND tabs = GetDlgItem(page, IDC_FUNCTION_TABS);
  ASSERT_TRUE(ClickTab(tabs, 1));
  ASSERT_TRUE(ui::Settle(window));
  HWND dial = GetParent(Descendant(page, 33400));
  ASSERT_NE(dial, nullptr);
  EXPECT_TRUE(ui::Visible(dial)) << "the dial tab is not shown";
  Shot(window, L"function-dial-page");
  ChooseFromMenu(dial, 33400, {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN});
  HWND pair = Dialog(IDC_DIAL_DECREASE);
  ASSERT_NE(pair, nullptr);
  PostKey(GetDlgItem(pair, IDC_DIAL_DECREASE), VK_LEFT);
  PostClick(GetDlgItem(pair, IDC_DIAL_INCREASE));
  PostKey(GetDlgItem(pair, IDC_DIAL_INCREASE), VK_RIGHT);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(GetDlgItem(pair, IDC_DIAL_INCREASE)) == L"Right"; }))
      << ui::Text(GetDlgItem(pair, IDC_DIAL_INCREASE));
  EXPECT_EQ(ui::Text(GetDlgItem(pair, IDC_DIAL_DECREASE)), L"Left");
  Shot(pair, L"function-dial-keystroke");
  ui::Click(pair, IDC_DIAL_OK);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(GetDlgItem(dial, 33464)) == L"Left / Right"; }))
      << ui::Text(GetDlgItem(dial, 33464));

  // With our program in front, key 1 types what was pressed into the dialog.
  Front(*target);
  EXPECT_EQ(PressKey(*target, 1, 3),
            (std::vector<std::string>{"keydown vk=0x09 scan=15 ext=0", "keydown vk=0x51 scan=16 ext=0",
                                      "keydown vk=0x74 scan=63 ext=0"}));
  // Its profile began as a copy of the default one, whose dial it keeps:
  // zoom out (Ctrl and the keypad's minus) for the first direction.
  EXPECT_EQ(TurnDial(*target, 1, 2),
            (std::vector<std::string>{"keydown vk=0x11 scan=29 ext=0", "keydown vk=0x6D scan=74 ext=0"}));

  // Another program in front: key 1 does what the default profile says
  // (undo), and the dial types the pair, one side for each direction.
  const std::wstring copy = harness->folder() + L"\\OtherTarget.exe";
  ASSERT_TRUE(CopyFileW(e2e::TargetWindow::DefaultProgram().c_str(), copy.c_str(), FALSE));
  others = std::make_unique<e2e::TargetWindow>(harness->folder(), kTargetArea, false, copy);
  ASSERT_TRUE(others->ready()) << others->error;
  Front(*others);
  EXPECT_EQ(PressKey(*others, 1, 2),
            (std::vector<std::string>{"keydown vk=0x11 scan=29 ext=0", "keydown vk=0x5A scan=44 ext=0"}));
  EXPECT_EQ(TurnDial(*others, 1, 1), (std::vector<std::string>{"keydown vk=0x25 scan=75 ext=1"}));
  EXPECT_EQ(TurnDial(*others, 2, 1), (std::vector<std::string>{"keydown vk=0x27 scan=77 ext=1"}));
  others.reset();

  // Back to our program's profile, on its keys.
  ui::Click(page, IDC_PROFILE_NEXT);
  ASSERT_TRUE(ui::Settle(window));
  keys = GetParent(Descendant(page, 33000));
  ASSERT_TRUE(ui::Visible(keys));
  ASSERT_EQ(ui::Text(GetDlgItem(keys, 33064)), L"Tab q F5");
  const std::wstring zoomIn = ui::Text(GetDlgItem(keys, 33002));
  const std::wstring redo = ui::Text(GetDlgItem(keys, 33001));

  // The third key changed (no action), then its default restored from its
  // menu: only that key changes.
  ChooseFromMenu(keys, 33002, {VK_UP, VK_UP});
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(GetDlgItem(keys, 33002)) != zoomIn; }));
  ChooseFromMenu(keys, 33002, {VK_UP});
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(GetDlgItem(keys, 33002)) == zoomIn; }))
      << ui::Text(GetDlgItem(keys, 33002));
  EXPECT_EQ(ui::Text(GetDlgItem(keys, 33064)), L"Tab q F5");
  EXPECT_EQ(ui::Text(GetDlgItem(keys, 33001)), redo);
  Front(*target);
  EXPECT_EQ(PressKey(*target, 1, 3),
            (std::vector<std::string>{"keydown vk=0x09 scan=15 ext=0", "keydown vk=0x51 scan=16 ext=0",
                                      "keydown vk=0x74 scan=63 ext=0"}));

  // The program dialog from the second key's menu, cancelled: the button
  // names the stored function again.
  ChooseFromMenu(keys, 33001, {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT});
  HWND programDialog = Dialog(IDC_APP_PATH);
  ASSERT_NE(programDialog, nullptr);
  Shot(programDialog, L"function-program");
  ui::Click(programDialog, IDC_APP_CANCEL);
  ASSERT_TRUE(ui::WaitFor([&] { return DialogOf(program->id(), IDC_APP_PATH) == nullptr; }));
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_EQ(ui::Text(GetDlgItem(keys, 33001)), redo);

  // Every default of the page: key 1 undoes again in our program.
  ui::Click(keys, IDC_HOTKEY_DEFAULTS);
  ASSERT_TRUE(ui::WaitFor([&] { return !ui::Visible(GetDlgItem(keys, 33064)); }));
  Front(*target);
  EXPECT_EQ(PressKey(*target, 1, 2),
            (std::vector<std::string>{"keydown vk=0x11 scan=29 ext=0", "keydown vk=0x5A scan=44 ext=0"}));

  // Key 1 redoes for our program; once its profile is removed, it undoes again.
  ChooseFromMenu(keys, 33000, {VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_DOWN});
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(GetDlgItem(keys, 33000)) == redo; }));
  Front(*target);
  EXPECT_EQ(PressKey(*target, 1, 2),
            (std::vector<std::string>{"keydown vk=0x11 scan=29 ext=0", "keydown vk=0x59 scan=21 ext=0"}));
  // "-" asks before the profile goes.
  ui::Click(page, IDC_PROFILE_REMOVE);
  HWND question = Dialog(IDYES);
  ASSERT_NE(question, nullptr) << "the profile went without a question";
  EXPECT_EQ(SendMessageW(strip, LVM_GETITEMCOUNT, 0, 0), 2);
  Shot(question, L"function-remove-profile");
  ui::Click(question, IDYES);
  ASSERT_TRUE(ui::WaitFor([&] { return SendMessageW(strip, LVM_GETITEMCOUNT, 0, 0) == 1; }));
  Front(*target);
  EXPECT_EQ(PressKey(*target, 1, 2),
            (std::vector<std::string>{"keydown vk=0x11 scan=29 ext=0", "keydown vk=0x5A scan=44 ext=0"}));

  // The settings file, once the application has ended, holds what the
  // pages left: the dial pair, and no profile for our program.
  const std::wstring settings = harness->SettingsFile();
  PostMessageW(window, kTrayNotify, 0, WM_RBUTTONUP);
  HWND menu = nullptr;
  ASSERT_TRUE(ui::WaitFor([&] { return (menu = ui::OpenMenu()) != nullptr; }));
  ui::PickMenuItem(menu, 1);  // exit
  ASSERT_TRUE(program->WaitForExit(30000));
  ASSERT_TRUE(ui::WaitFor([&] { return !e2e::ReadShared(settings).empty(); })) << "no settings file";
  const std::string saved = e2e::ReadShared(settings);
  EXPECT_NE(saved.find("{LEFT}&amp;{RIGHT}"), std::string::npos);
  EXPECT_NE(saved.find("<CurrentUseCount>1</CurrentUseCount>"), std::string::npos);
}

// The on-screen-key and touch pages, on the tablets that have them.
// Ctrl held while Z is pressed, and Print Screen, which reaches a window by
// its key-up only: the dialog shows them as people write them, the service
// stores the string it types them from, and types them.
TEST_F(FunctionPageE2E, AChordPressedInTheKeystrokeDialogIsWhatTheServiceStores) {
  target = std::make_unique<e2e::TargetWindow>(harness->folder(), kTargetArea, false);
  ASSERT_TRUE(target->ready()) << target->error;
  ui::Click(window, IDC_TAB_FUNCTION);
  ASSERT_TRUE(ui::Settle(window));
  HWND page = GetDlgItem(window, IDD_FUNCTION_PAGE);
  HWND keys = GetParent(Descendant(page, 33000));
  ASSERT_NE(keys, nullptr);
  std::wstring label = ui::Text(GetDlgItem(keys, 33033));
  if (!label.empty() && label.back() == L':') label.pop_back();  // the label stands beside its button
  ChooseFromMenu(keys, 33001, {VK_DOWN, VK_DOWN, VK_RIGHT});
  HWND capture = Dialog(IDC_KEY_EDIT);
  ASSERT_NE(capture, nullptr);
  // The title names the key the keystroke is for.
  EXPECT_FALSE(label.empty());
  EXPECT_NE(ui::Text(capture).find(label), std::wstring::npos) << ui::Text(capture) << " / " << label;
  HWND edit = GetDlgItem(capture, IDC_KEY_EDIT);
  PostMessageW(edit, WM_KEYDOWN, VK_CONTROL, 1);
  PostMessageW(edit, WM_KEYDOWN, 'Z', 1);
  PostMessageW(edit, WM_KEYUP, 'Z', 0xC0000001);
  PostMessageW(edit, WM_KEYUP, VK_CONTROL, 0xC0000001);
  PostMessageW(edit, WM_KEYUP, VK_SNAPSHOT, 0xC0000001);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(edit) == L"Ctrl+Z Print Screen"; })) << ui::Text(edit);
  Shot(capture, L"function-keystroke-chord");
  ui::Click(capture, IDC_KEY_OK);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(GetDlgItem(keys, 33065)) == L"Ctrl+Z Print Screen"; }))
      << ui::Text(GetDlgItem(keys, 33065));

  const e2e::ProgramRun stored = e2e::RunBeside(L"DoskaryCtl.exe", L"--json get keys");
  EXPECT_NE(stored.out.find("\"{CTRL}z{PRINT SCREEN}\""), std::string::npos) << stored.out;
  const e2e::ProgramRun listed = e2e::RunBeside(L"DoskaryCtl.exe", L"get keys");
  EXPECT_NE(listed.out.find("keystroke \"{CTRL}z{PRINT SCREEN}\" (Ctrl+Z Print Screen)"), std::string::npos)
      << listed.out;

  Front(*target);
  const std::vector<std::string> typed = PressKey(*target, 2, 3);
  ASSERT_EQ(typed.size(), 3u) << ::testing::PrintToString(typed);
  EXPECT_EQ(typed[0], "keydown vk=0x11 scan=29 ext=0");
  EXPECT_EQ(typed[1], "keydown vk=0x5A scan=44 ext=0");
  EXPECT_EQ(typed[2].rfind("keydown vk=0x2C ", 0), 0u) << typed[2];
}

TEST_F(FunctionPageE2E, TheOnScreenKeyAndTouchPages) {
  for (const char* model : {"display_13", "pro_l"}) {
    simctl::Reply plugged = harness->Sim(std::string("plug ") + model);
    ASSERT_TRUE(plugged.ok) << plugged.text;
  }
  ASSERT_TRUE(ui::WaitFor([&] { return ui::ComboItems(GetDlgItem(window, IDC_TABLET_SELECTOR)).size() == 3; }, 30000));
  ui::Click(window, IDC_TAB_FUNCTION);
  ASSERT_TRUE(ui::Settle(window));
  HWND page = GetDlgItem(window, IDD_FUNCTION_PAGE);
  HWND tabs = GetDlgItem(page, IDC_FUNCTION_TABS);
  struct Shown {
    int index;
    int firstButton;
    const wchar_t* name;
  };
  for (const Shown& shown : {Shown{1, 33200, L"function-softkey-page"}, Shown{2, 33600, L"function-touch-page"}}) {
    ui::ChooseComboItem(window, IDC_TABLET_SELECTOR, shown.index);
    ASSERT_TRUE(ui::Settle(window));
    ui::Click(window, IDC_TAB_FUNCTION);
    ASSERT_TRUE(ui::Settle(window));
    ASSERT_TRUE(ClickTab(tabs, 1));
    ASSERT_TRUE(ui::Settle(window));
    HWND assignment = GetParent(Descendant(page, shown.firstButton));
    ASSERT_NE(assignment, nullptr);
    EXPECT_TRUE(ui::Visible(assignment)) << "tab " << SendMessageW(tabs, TCM_GETCURSEL, 0, 0);
    Shot(window, shown.name);
  }
}

}  // namespace
