// The real Veltrane.exe, driven through its window and messages, against a
// small settings-pipe server that plays the service (it can misbehave and
// count every request), and against the real Doskary.exe.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/messages.h"
#include "common/settings_pipe_client.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/e2e/program_windows.h"
#include "tests/veltrane/support/fake_service.h"
#include "tools/harness/ui_driver.h"
#include "tools/harness/service_harness.h"

namespace {

// The window opens with the page it shows; the others follow once it has
// been painted.
bool AllPagesMade(HWND window) {
  return ui::WaitFor([&] {
    for (int page : {IDD_PEN_PAGE, IDD_MAP_PAGE, IDD_FUNCTION_PAGE, IDD_ABOUT_PAGE}) {
      if (GetDlgItem(window, page) == nullptr) return false;
    }
    return true;
  });
}

constexpr UINT kTrayNotify = WM_USER + 101;
constexpr int kPageTablet = 1991;  // the caption with the page's tablet

fake::Tablet StudioM(uint64_t handle) {
  fake::Tablet tablet;
  tablet.handle = handle;
  return tablet;
}

fake::Tablet ProL(uint64_t handle) {
  fake::Tablet tablet;
  tablet.handle = handle;
  tablet.productId = 0x000F;
  tablet.model = "Corvex Pro L";
  tablet.hotkeys = 4;
  tablet.dialGroups = 0;
  tablet.profiles = 2;
  return tablet;
}

std::wstring Exe() { return ui::BinFolder() + L"\\Veltrane.exe"; }

int CountServiceWindows() {
  int count = 0;
  for (HWND w = FindWindowExW(nullptr, nullptr, corvex::kServiceWindowClass, nullptr); w != nullptr;
       w = FindWindowExW(nullptr, w, corvex::kServiceWindowClass, nullptr)) {
    ++count;
  }
  return count;
}

class VeltraneTest : public ::testing::Test {
 protected:
  void SetUp() override { service = std::make_unique<fake::FakeService>(); }
  void TearDown() override {
    program.reset();
    service.reset();
  }

  // Starts the program and waits until its window has been filled.
  HWND Start(const std::wstring& arguments = L"", const std::vector<std::wstring>& environment = {}) {
    program = std::make_unique<ui::Program>(Exe(), arguments, environment);
    EXPECT_TRUE(program->started());
    HWND window = program->WaitForMainWindow();
    EXPECT_NE(window, nullptr) << "no settings window";
    if (window != nullptr) {
      // The window exists before its initialisation ends: it is done once
      // the window is shown, or minimised to the tray for "-hide".
      EXPECT_TRUE(ui::WaitFor([&] { return IsWindowVisible(window) || IsIconic(window); }, 30000));
      EXPECT_TRUE(ui::Settle(window));
      EXPECT_TRUE(AllPagesMade(window));
    }
    return window;
  }

  HWND Item(HWND window, int id) { return GetDlgItem(window, id); }
  std::wstring PageTablet(HWND window, int page) { return ui::Text(GetDlgItem(Item(window, page), kPageTablet)); }

  void ExpectTabs(HWND window, bool pen, bool map, bool function, bool about) {
    EXPECT_EQ(ui::Visible(Item(window, IDC_TAB_PEN)), pen);
    EXPECT_EQ(ui::Visible(Item(window, IDC_TAB_MAP)), map);
    EXPECT_EQ(ui::Visible(Item(window, IDC_TAB_FUNCTION)), function);
    EXPECT_EQ(ui::Visible(Item(window, IDC_TAB_ABOUT)), about);
  }

  void PostAndSettle(HWND window, WPARAM code, LPARAM value) {
    ASSERT_TRUE(fake::FakeService::PostToSettingsWindow(code, value));
    ASSERT_TRUE(ui::Settle(window));
  }

  std::unique_ptr<fake::FakeService> service;
  std::unique_ptr<ui::Program> program;
};

TEST_F(VeltraneTest, WithoutTabletsOnlyTheAboutPageIsOffered) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(ui::Visible(window));
  ExpectTabs(window, false, false, false, true);
  EXPECT_TRUE(ui::Visible(Item(window, IDD_ABOUT_PAGE)));
  EXPECT_FALSE(ui::Visible(Item(window, IDD_PEN_PAGE)));
  EXPECT_TRUE(ui::ComboItems(Item(window, IDC_TABLET_SELECTOR)).empty());
  EXPECT_EQ(service->Count(0x1000), 1u);
  // For review: the about page with its own picture, the selector saying
  // that no tablet is connected.
  SetForegroundWindow(window);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  ASSERT_TRUE(ui::Settle(window));
  Sleep(300);  // the X server shows what was drawn
  EXPECT_TRUE(ui::Screenshot(window, vtest::ScreenshotPath(L"veltrane-about.png"))) << "screenshot";
}

TEST_F(VeltraneTest, TwoTabletsAreListedAndTheSecondChosenSwitchesThePages) {
  service->AddTablet(StudioM(0x51));
  service->AddTablet(ProL(0x52));
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  HWND selector = Item(window, IDC_TABLET_SELECTOR);
  EXPECT_EQ(ui::ComboItems(selector), (std::vector<std::wstring>{L"Corvex Studio M", L"Corvex Pro L"}));
  ExpectTabs(window, true, true, true, true);
  EXPECT_TRUE(ui::Visible(Item(window, IDD_PEN_PAGE)));
  for (int page : {IDD_PEN_PAGE, IDD_MAP_PAGE, IDD_FUNCTION_PAGE}) {
    EXPECT_EQ(PageTablet(window, page), L"Corvex Studio M") << page;
  }
  // Every profile's five lists were read: 1 profile of the first, 2 of the second.
  EXPECT_EQ(service->Count(0x100A), 3u);
  EXPECT_EQ(service->Count(0x100C), 3u);

  // Chosen as a user does: a click on the field opens the list of
  // tablets, the second is picked from it.
  ui::Click(window, IDC_TAB_MAP);
  PostMessageW(selector, BM_CLICK, 0, 0);
  HWND list = nullptr;
  ASSERT_TRUE(ui::WaitFor([&] { return (list = ui::OpenMenu()) != nullptr; })) << "no list of tablets";
  EXPECT_EQ(SendMessageW(selector, CB_GETDROPPEDSTATE, 0, 0), TRUE);
  EXPECT_TRUE(ui::ScreenshotWhenSettled(window, vtest::LanguageScreenshotPath(L"veltrane-tablet-list")));
  ui::PickMenuItem(list, 1);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::OpenMenu() == nullptr; }));
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_EQ(SendMessageW(selector, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(ui::Text(selector), L"Corvex Pro L");
  for (int page : {IDD_PEN_PAGE, IDD_MAP_PAGE, IDD_FUNCTION_PAGE}) {
    EXPECT_EQ(PageTablet(window, page), L"Corvex Pro L") << page;
  }
  // The page stays the one the user was on.
  EXPECT_TRUE(ui::Visible(Item(window, IDD_MAP_PAGE)));
  EXPECT_FALSE(ui::Visible(Item(window, IDD_PEN_PAGE)));
}

// Saves build/screenshots/veltrane-<language>.png for review. Wine takes a
// program's interface language from the locale it runs under, so CTest
// runs this case once more under zh_CN.UTF-8 and ru_RU.UTF-8.
TEST_F(VeltraneTest, ScreenshotWithTwoTablets) {
  struct Shown {
    LANGID language;
    const wchar_t* file;
    const wchar_t* title;
    const wchar_t* functions;
  };
  static const Shown kShown[] = {
      {0x0804, L"veltrane-zh.png", L"Corvex 数位板", L"功能"},
      {0x0419, L"veltrane-ru.png", L"Планшет Corvex", L"Функции"},
  };
  Shown shown = {0, L"veltrane-en.png", L"Corvex Tablet", L"Functions"};
  for (const Shown& entry : kShown) {
    if (entry.language == GetUserDefaultUILanguage()) shown = entry;
  }
  service->AddTablet(StudioM(0x51));
  service->AddTablet(ProL(0x52));
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ui::Text(Item(window, IDC_TITLE)), shown.title);
  EXPECT_EQ(ui::Text(Item(window, IDC_TAB_FUNCTION)), shown.functions);
  SetForegroundWindow(window);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  ASSERT_TRUE(ui::Settle(window));
  Sleep(300);  // the X server shows what was drawn
  EXPECT_TRUE(ui::Screenshot(window, vtest::ScreenshotPath(shown.file))) << "screenshot";
}

TEST_F(VeltraneTest, PluggingAndUnpluggingUpdateSelectorAndTabs) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  HWND selector = Item(window, IDC_TABLET_SELECTOR);

  service->AddTablet(StudioM(0x61));
  PostAndSettle(window, corvex::kEventTabletArrival, 0x61);
  EXPECT_EQ(ui::ComboItems(selector), std::vector<std::wstring>{L"Corvex Studio M"});
  ExpectTabs(window, true, true, true, true);
  EXPECT_TRUE(ui::Visible(Item(window, IDD_PEN_PAGE)));
  EXPECT_FALSE(ui::Visible(Item(window, IDD_ABOUT_PAGE)));

  service->AddTablet(ProL(0x62));
  PostAndSettle(window, corvex::kEventTabletArrival, 0x62);
  EXPECT_EQ(ui::ComboItems(selector), (std::vector<std::wstring>{L"Corvex Studio M", L"Corvex Pro L"}));
  EXPECT_EQ(PageTablet(window, IDD_PEN_PAGE), L"Corvex Studio M");

  // A handle no entry has only rebuilds the selector.
  PostAndSettle(window, corvex::kEventTabletRemoval, 0x99);
  EXPECT_EQ(ui::ComboItems(selector).size(), 2u);

  service->RemoveTablet(0x61);
  PostAndSettle(window, corvex::kEventTabletRemoval, 0x61);
  EXPECT_EQ(ui::ComboItems(selector), std::vector<std::wstring>{L"Corvex Pro L"});
  EXPECT_EQ(PageTablet(window, IDD_PEN_PAGE), L"Corvex Pro L");
  EXPECT_EQ(PageTablet(window, IDD_FUNCTION_PAGE), L"Corvex Pro L");

  service->RemoveTablet(0x62);
  PostAndSettle(window, corvex::kEventTabletRemoval, 0x62);
  EXPECT_TRUE(ui::ComboItems(selector).empty());
  ExpectTabs(window, false, false, false, true);
  EXPECT_TRUE(ui::Visible(Item(window, IDD_ABOUT_PAGE)));
  // No page keeps showing (or pointing at) the entry that was freed.
  for (int page : {IDD_PEN_PAGE, IDD_MAP_PAGE, IDD_FUNCTION_PAGE}) EXPECT_EQ(PageTablet(window, page), L"") << page;

  // Without tablets a reload of all settings asks for nothing; 11 changes nothing.
  service->ClearRequests();
  PostAndSettle(window, corvex::kEventSettingsReload, 0);
  EXPECT_TRUE(service->Requests().empty());
  PostAndSettle(window, 11, 0);
  ExpectTabs(window, false, false, false, true);
  EXPECT_TRUE(ui::Visible(window));
}

// Another client changed a tablet's settings: the window reads that tablet
// again and keeps what the user had chosen.
TEST_F(VeltraneTest, SettingsReloadedReadsTheNamedTabletsAgain) {
  service->AddTablet(StudioM(0x91));
  service->AddTablet(ProL(0x92));
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  HWND selector = Item(window, IDC_TABLET_SELECTOR);
  ui::Click(window, IDC_TAB_MAP);
  ui::ChooseComboItem(window, IDC_TABLET_SELECTOR, 1);
  ASSERT_TRUE(ui::Settle(window));

  fake::Tablet renamed = ProL(0x92);
  renamed.model = "Corvex Pro L2";
  service->ReplaceTablet(renamed);
  service->ClearRequests();
  PostAndSettle(window, corvex::kEventSettingsReload, 0x92);
  EXPECT_EQ(service->Count(0x1001, 0x92), 1u);
  EXPECT_EQ(service->Count(0x100A, 0x92), 2u);  // both profiles' keys
  EXPECT_EQ(service->Count(0x1001, 0x91), 0u);
  for (int page : {IDD_PEN_PAGE, IDD_MAP_PAGE, IDD_FUNCTION_PAGE}) {
    EXPECT_EQ(PageTablet(window, page), L"Corvex Pro L2") << page;
  }
  EXPECT_EQ(ui::ComboItems(selector), (std::vector<std::wstring>{L"Corvex Studio M", L"Corvex Pro L2"}));
  EXPECT_EQ(SendMessageW(selector, CB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(ui::Visible(Item(window, IDD_MAP_PAGE)));

  // 0: every tablet; a handle the window does not list: none.
  service->ClearRequests();
  PostAndSettle(window, corvex::kEventSettingsReload, 0);
  EXPECT_EQ(service->Count(0x1001, 0x91), 1u);
  EXPECT_EQ(service->Count(0x1001, 0x92), 1u);
  service->ClearRequests();
  PostAndSettle(window, corvex::kEventSettingsReload, 0x93);
  EXPECT_TRUE(service->Requests().empty());
  EXPECT_EQ(PageTablet(window, IDD_MAP_PAGE), L"Corvex Pro L2");
  EXPECT_TRUE(ui::Visible(Item(window, IDD_MAP_PAGE)));
}

// An event of the service arrives while the pen button's keystroke dialog
// is open, then the user presses OK. The window reads nothing while the
// dialog is open (it still shows the tablet an unplug took); its OK goes to
// the tablet only when the event left that tablet's records as they were,
// otherwise nothing is sent and the user is told; once the dialog has
// closed the event is applied.
// Waits for the message that a change was not applied, then closes it.
void ExpectToldNotApplied(DWORD process) {
  HWND told = nullptr;
  ASSERT_TRUE(ui::WaitFor([&] { return (told = vtest::DialogOf(process, 0xFFFF)) != nullptr; }, 10000))
      << "the user was not told";
  EXPECT_NE(ui::Text(GetDlgItem(told, 0xFFFF)).find(L"Not applied"), std::wstring::npos);
  PostMessageW(told, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(ui::WaitFor([&] { return vtest::DialogOf(process, 0xFFFF) == nullptr; }));
}

TEST_F(VeltraneTest, AnEventDuringTheKeystrokeDialogWaitsForItsOk) {
  struct Case {
    const char* name;
    std::function<void(HWND window)> deliver;
    bool applied;
    std::vector<std::wstring> listedAfter;
  };
  const Case cases[] = {
      {"another tablet arrives (3)",
       [&](HWND) {
         service->AddTablet(ProL(0x62));
         fake::FakeService::PostToSettingsWindow(corvex::kEventTabletArrival, 0x62);
       },
       true, {L"Corvex Studio M", L"Corvex Pro L"}},
      {"the tablet is unplugged (4)",
       [&](HWND) {
         service->RemoveTablet(0x61);
         fake::FakeService::PostToSettingsWindow(corvex::kEventTabletRemoval, 0x61);
       },
       false, {}},
      {"the displays change (5)",
       [&](HWND) { fake::FakeService::PostToSettingsWindow(corvex::kEventDisplayChange, 0); }, true,
       {L"Corvex Studio M"}},
      {"another program adds profiles (10)",
       [&](HWND) {
         fake::Tablet more = StudioM(0x61);
         more.profiles = 4;
         service->ReplaceTablet(more);
         fake::FakeService::PostToSettingsWindow(corvex::kEventSettingsReload, 0x61);
       },
       false, {L"Corvex Studio M"}},
      {"the link reconnected to a restarted service",
       [&](HWND window) { PostMessageW(window, WM_APP + 1, 0, 0); }, false, {L"Corvex Studio M"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service = std::make_unique<fake::FakeService>();
    service->AddTablet(StudioM(0x61));
    HWND window = Start();
    ASSERT_NE(window, nullptr);
    HWND page = Item(window, IDD_PEN_PAGE);
    HWND selector = Item(window, IDC_TABLET_SELECTOR);
    SetForegroundWindow(window);
    ui::Click(page, IDC_PEN_BUTTON1);
    HWND menu = nullptr;
    ASSERT_TRUE(ui::WaitFor([&] { return (menu = ui::OpenMenu()) != nullptr; }));
    for (UINT key : {VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN}) vtest::PostKey(menu, key);
    HWND capture = nullptr;
    ASSERT_TRUE(ui::WaitFor([&] { return (capture = vtest::DialogOf(program->id(), IDC_KEY_EDIT)) != nullptr; }));

    c.deliver(window);
    Sleep(300);
    EXPECT_EQ(ui::ComboItems(selector), std::vector<std::wstring>{L"Corvex Studio M"}) << "read under the dialog";
    HWND edit = GetDlgItem(capture, IDC_KEY_EDIT);
    vtest::PostKey(edit, 'Q');
    ASSERT_TRUE(ui::WaitFor([&] { return ui::Text(edit) == L"q"; }));
    service->ClearRequests();
    ui::Click(capture, IDC_KEY_OK);

    if (!c.applied) {
      ExpectToldNotApplied(program->id());
    }
    ASSERT_TRUE(ui::WaitFor([&] { return ui::ComboItems(selector) == c.listedAfter; }, 10000))
        << "the event was not applied after the dialog";
    ASSERT_TRUE(ui::Settle(window));
    EXPECT_EQ(service->Count(0x2009), c.applied ? 1u : 0u);
    if (c.applied) EXPECT_EQ(service->Count(0x2009, 0x61), 1u);
    EXPECT_TRUE(program->Running());
    EXPECT_TRUE(IsWindowEnabled(window));
    program.reset();
  }
}

// A menu's pick is applied only to the settings the menu was opened on:
// another program changes the tablet while the pen button's menu is open
// (its reload waits for the menu), so the pick is not applied to what the
// window no longer holds, and the user is told.
TEST_F(VeltraneTest, APickFromAMenuOverSettingsThatChangedIsNotApplied) {
  service->AddTablet(StudioM(0x61));
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  HWND page = Item(window, IDD_PEN_PAGE);
  SetForegroundWindow(window);
  ui::Click(page, IDC_PEN_BUTTON1);
  HWND menu = nullptr;
  ASSERT_TRUE(ui::WaitFor([&] { return (menu = ui::OpenMenu()) != nullptr; }));
  fake::Tablet more = StudioM(0x61);
  more.profiles = 4;
  service->ReplaceTablet(more);
  fake::FakeService::PostToSettingsWindow(corvex::kEventSettingsReload, 0x61);
  Sleep(300);
  service->ClearRequests();
  // Mouse, then its first item: left click (the button holds right click).
  for (UINT key : {VK_DOWN, VK_RIGHT, VK_RETURN}) vtest::PostKey(menu, key);
  ExpectToldNotApplied(program->id());
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_EQ(service->Count(0x2009), 0u);
  EXPECT_EQ(service->Count(0x1001, 0x61), 1u);  // the change is read once the menu has closed
}

TEST_F(VeltraneTest, TheCloseButtonCommitsAndHides) {
  service->AddTablet(StudioM(0x71));
  service->AddTablet(ProL(0x72));
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ui::ChooseComboItem(window, IDC_TABLET_SELECTOR, 1);
  ui::Click(window, IDC_CLOSE);
  ASSERT_TRUE(ui::Settle(window));
  ASSERT_TRUE(ui::WaitFor([&] { return service->Count(0x1100) == 1; }));
  for (const fake::Request& request : service->Requests()) {
    if (request.command == 0x1100) {
      EXPECT_EQ(request.Handle(), 0x72u);
    }
  }
  EXPECT_FALSE(ui::Visible(window));
  EXPECT_TRUE(program->Running());

  // The minimize button and Escape hide it as well; neither commits.
  PostMessageW(window, kTrayNotify, 0, WM_LBUTTONDBLCLK);
  ASSERT_TRUE(ui::Settle(window));
  ASSERT_TRUE(ui::Visible(window));
  ui::Click(window, IDC_MINIMIZE);
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_FALSE(ui::Visible(window));
  PostMessageW(window, kTrayNotify, 0, WM_LBUTTONDBLCLK);
  ASSERT_TRUE(ui::Settle(window));
  PostMessageW(Item(window, IDC_TABLET_SELECTOR), WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_FALSE(ui::Visible(window));
  EXPECT_EQ(service->Count(0x1100), 1u);
  EXPECT_TRUE(program->Running());
}

TEST_F(VeltraneTest, HideStartLeavesOnlyTheTrayUntilTheIconIsDoubleClicked) {
  service->AddTablet(StudioM(0x81));
  HWND window = Start(L"-hide");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_FALSE(ui::Visible(window));

  // A right click or any other tray event shows nothing.
  PostMessageW(window, kTrayNotify, 0, WM_MOUSEMOVE);
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_FALSE(ui::Visible(window));

  PostMessageW(window, kTrayNotify, 0, WM_LBUTTONDBLCLK);
  ASSERT_TRUE(ui::Settle(window));
  ASSERT_TRUE(ui::Visible(window));
  RECT rect = {};
  GetWindowRect(window, &rect);
  const int width = GetSystemMetrics(SM_CXSCREEN) * 756 / 1440;
  const int height = GetSystemMetrics(SM_CYSCREEN) * 570 / 900;
  EXPECT_EQ(rect.right - rect.left, width);
  EXPECT_EQ(rect.bottom - rect.top, height);
  EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
}

TEST_F(VeltraneTest, OnlyTheExactHideArgumentStartsInTheTray) {
  for (const wchar_t* arguments : {L"-HIDE", L"-hide ", L"hide"}) {
    HWND window = Start(arguments);
    ASSERT_NE(window, nullptr) << arguments;
    EXPECT_TRUE(ui::Visible(window)) << arguments;
    program.reset();
  }
}

TEST_F(VeltraneTest, ASecondStartHandsOverAndEnds) {
  HWND window = Start(L"-hide");
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(ui::Visible(window));
  ui::Program second(Exe(), L"");
  ASSERT_TRUE(second.started());
  DWORD code = STILL_ACTIVE;
  ASSERT_TRUE(second.WaitForExit(30000, &code));
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Visible(window); }));
  EXPECT_TRUE(program->Running());
  // Only the first asked the service for its tablets.
  EXPECT_EQ(service->Count(0x1000), 1u);
}

// The installer's Start-menu entry can start a second copy while the first,
// started for the tray, is still reading its tablets: the request to show
// is already queued when the first decides to hide, and must win.
TEST_F(VeltraneTest, AShowAskedForDuringATrayStartIsKept) {
  service->AddTablet(StudioM(0x81));
  service->SetFault(0x1000, fake::Fault::Late);
  program = std::make_unique<ui::Program>(Exe(), L"-hide");
  ASSERT_TRUE(program->started());
  HWND window = nullptr;
  ASSERT_TRUE(ui::WaitFor([&] { return (window = FindWindowW(corvex::kSettingsWindowClass, nullptr)) != nullptr; }));
  ASSERT_TRUE(fake::FakeService::PostToSettingsWindow(1, 0));
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Visible(window); }, 30000));
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_TRUE(ui::Visible(window));
  EXPECT_FALSE(IsIconic(window));
}

// The service starts its own hidden Veltrane once it lists a tablet; with a
// window started by hand already open, that start ends at once, reads
// nothing, and the open window is never hidden or shown again.
TEST_F(VeltraneTest, TheServicesOwnStartLeavesAnOpenWindowAsItIs) {
  service->AddTablet(StudioM(0x61));
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ui::Visible(window));
  const size_t reads = service->Count(0x1000);
  ui::Program second(Exe(), L"-hide");
  ASSERT_TRUE(second.started());
  bool hidden = false;
  DWORD code = STILL_ACTIVE;
  while (!second.WaitForExit(1, &code)) hidden = hidden || !ui::Visible(window);
  for (int i = 0; i < 50; ++i, Sleep(5)) hidden = hidden || !ui::Visible(window);
  EXPECT_FALSE(hidden) << "the open window was hidden";
  EXPECT_TRUE(program->Running());
  EXPECT_EQ(service->Count(0x1000), reads) << "the service's own start read the tablets again";
}

TEST_F(VeltraneTest, ExitFromTheTrayMenuEndsTheProgram) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  PostMessageW(window, kTrayNotify, 0, WM_RBUTTONUP);
  HWND menu = nullptr;
  ASSERT_TRUE(ui::WaitFor([&] { return (menu = ui::OpenMenu()) != nullptr; }));
  ui::PickMenuItem(menu, 1);  // item 1: exit
  EXPECT_TRUE(program->WaitForExit(20000));
  EXPECT_EQ(FindWindowW(corvex::kSettingsWindowClass, L""), nullptr);
}

TEST_F(VeltraneTest, ShowFromTheTrayMenuShowsTheWindow) {
  HWND window = Start(L"-hide");
  ASSERT_NE(window, nullptr);
  PostMessageW(window, kTrayNotify, 0, WM_RBUTTONUP);
  HWND menu = nullptr;
  ASSERT_TRUE(ui::WaitFor([&] { return (menu = ui::OpenMenu()) != nullptr; }));
  ui::PickMenuItem(menu, 0);  // item 0: show the window
  EXPECT_TRUE(ui::WaitFor([&] { return ui::Visible(window); }));
  EXPECT_TRUE(program->Running());
}

TEST_F(VeltraneTest, AServiceWindowWithoutPipeIsNotStartedAgain) {
  service->StopPipe();
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(CountServiceWindows(), 1);
  ExpectTabs(window, false, false, false, true);
}

// Veltrane beside the real service in a folder of their own, with the
// simulator's tablets.
class RealServiceTest : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& models) {
    e2e::HarnessOptions options;
    options.veltraneStandIn = false;
    harness = std::make_unique<e2e::ServiceHarness>(options);
    ASSERT_TRUE(harness->error.empty()) << harness->error;
    ASSERT_TRUE(harness->InstallSettingsApplication()) << harness->error;
    ASSERT_TRUE(harness->StartSimulator()) << harness->error;
    for (const std::string& model : models) ids.push_back(Plug(model));
    ASSERT_TRUE(harness->StartService()) << harness->error;
    for (const std::string& id : ids) ASSERT_TRUE(harness->Sim("wait-read " + id + " 20000").ok);
  }
  std::string Plug(const std::string& model) {
    simctl::Reply reply = harness->Sim("plug " + model);
    EXPECT_TRUE(reply.ok) << reply.text;
    return reply.text.substr(0, reply.text.find(' '));
  }
  HWND Open() {
    program = std::make_unique<ui::Program>(harness->folder() + L"\\Veltrane.exe", L"",
                                            harness->EnvironmentVariables());
    HWND window = program->WaitForMainWindow(60000);
    EXPECT_NE(window, nullptr);
    if (window != nullptr) {
      EXPECT_TRUE(ui::WaitFor([&] { return IsWindowVisible(window) != FALSE; }, 60000));
      EXPECT_TRUE(ui::Settle(window));
      EXPECT_TRUE(AllPagesMade(window));
    }
    return window;
  }
  void TearDown() override {
    if (HasFailure() && harness) ADD_FAILURE() << "service output:\n" << harness->ServiceOutput();
    program.reset();
    harness.reset();
  }
  std::vector<std::wstring> Selector(HWND window) {
    return ui::ComboItems(GetDlgItem(window, IDC_TABLET_SELECTOR));
  }
  std::wstring PageTablet(HWND window, int page) {
    return ui::Text(GetDlgItem(GetDlgItem(window, page), kPageTablet));
  }

  std::unique_ptr<e2e::ServiceHarness> harness;
  std::unique_ptr<ui::Program> program;
  std::vector<std::string> ids;
};

TEST_F(RealServiceTest, TabletsAreListedFollowHotPlugAndTheChoiceSwitchesThePages) {
  Start({"sketch_s", "studio_m"});
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Selector(window), (std::vector<std::wstring>{L"Corvex Sketch S", L"Corvex Studio M"}));
  EXPECT_TRUE(ui::Visible(GetDlgItem(window, IDC_TAB_FUNCTION)));
  EXPECT_EQ(PageTablet(window, IDD_PEN_PAGE), L"Corvex Sketch S");

  ui::ChooseComboItem(window, IDC_TABLET_SELECTOR, 1);
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_EQ(PageTablet(window, IDD_FUNCTION_PAGE), L"Corvex Studio M");

  // The close button saves the chosen tablet's settings and hides the window.
  const std::wstring settings = harness->SettingsFile();
  DeleteFileW(settings.c_str());
  ui::Click(window, IDC_CLOSE);
  EXPECT_TRUE(ui::WaitFor([&] { return !ui::Visible(window); })) << "iconic " << IsIconic(window);
  EXPECT_TRUE(ui::WaitFor([&] { return GetFileAttributesW(settings.c_str()) != INVALID_FILE_ATTRIBUTES; }))
      << "the settings were not saved";
  EXPECT_TRUE(program->Running());
  PostMessageW(window, kTrayNotify, 0, WM_LBUTTONDBLCLK);
  ASSERT_TRUE(ui::WaitFor([&] { return ui::Visible(window); }));

  // The service tells the window about a tablet plugged in...
  const std::string pro = Plug("pro_l");
  ASSERT_TRUE(ui::WaitFor([&] { return Selector(window).size() == 3; }, 30000));
  EXPECT_EQ(Selector(window).back(), L"Corvex Pro L");
  // ...and one unplugged: the Sketch S goes, the pages keep a listed tablet.
  ASSERT_TRUE(harness->Sim("unplug " + ids[0]).ok);
  ASSERT_TRUE(ui::WaitFor([&] { return Selector(window).size() == 2; }, 30000));
  EXPECT_EQ(Selector(window), (std::vector<std::wstring>{L"Corvex Studio M", L"Corvex Pro L"}));
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_NE(PageTablet(window, IDD_PEN_PAGE), L"Corvex Sketch S");

  EXPECT_TRUE(program->Running());
}

// A user's script changes a setting while the settings window is open: the
// command line is served beside the window (not turned away as busy), the
// service tells the window, and the window reads that tablet again.
TEST_F(RealServiceTest, ACommandLineChangeIsReadAgainByTheOpenWindow) {
  Start({"studio_m"});
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  const std::string veltrane = std::to_string(program->id());
  // Requests of the window's process to read a tablet's records.
  auto windowReads = [&] {
    size_t reads = 0;
    for (const e2e::TraceLine& line : harness->Trace()) {
      if (line.keyword == "pipe" && line.Field("client") == veltrane && line.Field("command").rfind("0x10", 0) == 0) {
        ++reads;
      }
    }
    return reads;
  };
  const size_t before = windowReads();
  ASSERT_GT(before, 0u) << "the window's start-up load is not in the trace";

  const e2e::ProgramRun set = e2e::RunBeside(L"DoskaryCtl.exe", L"set pen reportRate=2 --no-save");
  ASSERT_EQ(set.code, 0u) << set.out << set.err;
  EXPECT_TRUE(ui::WaitFor([&] { return windowReads() > before; }, 20000))
      << "the window did not read the changed tablet again";

  // The value stays what the command line set, and the window still works.
  const e2e::ProgramRun get = e2e::RunBeside(L"DoskaryCtl.exe", L"--json get pen");
  ASSERT_EQ(get.code, 0u) << get.out << get.err;
  std::string compact;
  for (char c : get.out) {
    if (c != ' ' && c != '\n' && c != '\r') compact += c;
  }
  EXPECT_NE(compact.find("\"reportRate\":2"), std::string::npos) << get.out;
  EXPECT_TRUE(program->Running());
  EXPECT_TRUE(ui::Settle(window));
}

// With the window open the service ends, the tablet it had leaves and
// another comes, and the service starts again: it announces none of the
// tablets it finds at its start, yet the window lists what it has now; in
// between the window offered no tablet of a service that was not there.
TEST_F(RealServiceTest, AfterTheServiceRestartsTheWindowListsWhatItHasNow) {
  Start({"studio_m"});
  HWND window = Open();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(Selector(window), std::vector<std::wstring>{L"Corvex Studio M"});

  harness->StopService();
  ASSERT_TRUE(ui::WaitFor([&] { return Selector(window).empty(); }, 10000)) << "the gone service's tablet is offered";
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_FALSE(ui::Visible(GetDlgItem(window, IDC_TAB_PEN)));
  EXPECT_TRUE(ui::Visible(GetDlgItem(window, IDD_ABOUT_PAGE)));

  ASSERT_TRUE(harness->Sim("unplug " + ids[0]).ok);
  const std::string pro = Plug("pro_l");
  ASSERT_TRUE(harness->StartService()) << harness->error;
  ASSERT_TRUE(harness->Sim("wait-read " + pro + " 20000").ok);
  ASSERT_TRUE(ui::WaitFor([&] { return Selector(window) == std::vector<std::wstring>{L"Corvex Pro L"}; }, 20000))
      << "the window still lists what the service had before it ended";
  ASSERT_TRUE(ui::Settle(window));
  EXPECT_EQ(PageTablet(window, IDD_PEN_PAGE), L"Corvex Pro L");
  EXPECT_TRUE(ui::Visible(GetDlgItem(window, IDC_TAB_FUNCTION)));
  EXPECT_TRUE(program->Running());
}

// The service is not running until Veltrane starts it.
TEST(VeltraneServiceStart, TheServiceIsStartedWhenMissing) {
  e2e::HarnessOptions options;
  options.veltraneStandIn = false;
  e2e::ServiceHarness harness(options);
  ASSERT_TRUE(harness.error.empty()) << harness.error;
  ASSERT_TRUE(harness.StartSimulator()) << harness.error;
  ASSERT_TRUE(harness.Sim("plug studio_m").ok);
  ASSERT_TRUE(harness.InstallSettingsApplication()) << harness.error;
  ASSERT_EQ(CountServiceWindows(), 0);

  ui::Program program(harness.folder() + L"\\Veltrane.exe", L"", harness.EnvironmentVariables());
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(ui::WaitFor([] { return CountServiceWindows() == 1; }, 30000)) << "the service was not started";
  HWND window = program.WaitForMainWindow(60000);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ui::Settle(window, 30000));
  // Started once, and it is the service of this folder.
  EXPECT_EQ(CountServiceWindows(), 1);
  HWND serviceWindow = FindWindowW(corvex::kServiceWindowClass, L"");
  DWORD serviceProcess = 0;
  GetWindowThreadProcessId(serviceWindow, &serviceProcess);
  corvex::QuitService(10000);
  EXPECT_TRUE(ui::WaitFor([] { return CountServiceWindows() == 0; }));
  program.Terminate();
}

// The service starts the settings window beside it for a new tablet. In a
// test that window belongs to the test's harness and ends with it: left
// running, it would hold the single-instance lock, and every later case
// that starts Veltrane would hand over to it.
TEST(VeltraneServiceStart, TheWindowTheServiceStartedEndsWithItsHarness) {
  e2e::HarnessOptions options;
  options.veltraneStandIn = false;
  auto harness = std::make_unique<e2e::ServiceHarness>(options);
  ASSERT_TRUE(harness->error.empty()) << harness->error;
  ASSERT_TRUE(harness->InstallSettingsApplication()) << harness->error;
  ASSERT_TRUE(harness->StartSimulator()) << harness->error;
  ASSERT_TRUE(harness->Sim("plug studio_m").ok);
  ASSERT_TRUE(harness->StartService()) << harness->error;
  HWND window = nullptr;
  ASSERT_TRUE(ui::WaitFor([&] { return (window = FindWindowW(corvex::kSettingsWindowClass, L"")) != nullptr; },
                          30000))
      << "the service started no settings window";
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  HANDLE started = OpenProcess(SYNCHRONIZE, FALSE, id);
  ASSERT_NE(started, nullptr);
  harness.reset();
  EXPECT_EQ(WaitForSingleObject(started, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "it outlived its harness";
  EXPECT_EQ(FindWindowW(corvex::kSettingsWindowClass, L""), nullptr);
  CloseHandle(started);
}

}  // namespace
