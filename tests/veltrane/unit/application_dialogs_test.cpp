// The application and program dialogs: the running programs, browsing,
// refusing a path the record would cut, and every icon and process handle
// given back.

#include "settings_app/pages/function/application_dialogs.h"

#include <gtest/gtest.h>

#include <string>

#include "settings_app/framework/app.h"
#include "settings_app/framework/handles.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/unit/test_support.h"

namespace {

// Full path of the test executable itself, used as a program that surely exists and has an icon.
std::wstring OwnPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// Texts longer than 1023 characters come back cut off.
std::wstring ItemText(HWND dialog, int id) {
  wchar_t text[1024] = {};
  GetDlgItemTextW(dialog, id, text, 1024);
  return text;
}

TEST(ApplicationList, BrowsedFilesLoseTheirExtension) {
  struct Case {
    const wchar_t* path;
    const wchar_t* name;
  };
  // Only the last dot of the final path component is cut: a dot in a folder name is kept, a
  // leading dot is not an extension, the extension is matched in any case, and forward slashes
  // separate components too.
  for (const Case& c : {Case{L"C:\\Tools\\Krita.exe", L"Krita"}, Case{L"C:\\a.b\\tool.v2.exe", L"tool.v2"},
                        Case{L"C:\\a.b\\noext", L"noext"}, Case{L"D:/x/y.EXE", L"y"}, Case{L"C:\\.hidden", L".hidden"}}) {
    EXPECT_EQ(pages::NameOfBrowsedFile(c.path), c.name) << c.path;
  }
}

TEST(ApplicationList, OnlyProgramsAUserRunsAreOfferedSortedByName) {
  struct Case {
    const char* what;
    std::vector<pages::RunningProgram> running;
    std::vector<std::wstring> offered;  // names, in order
  };
  // The third value of each running program is its window count. Names are matched in any case, so
  // SVCHOST.EXE is excluded as svchost.exe is, and Krita.exe with krita.exe counts as one program.
  const Case cases[] = {
      {"a system process without a window", {{L"services.exe", L"C:\\Windows\\System32\\services.exe", 0}}, {}},
      {"a system process with one", {{L"csrss.exe", L"C:\\Windows\\System32\\csrss.exe", 1},
                                      {L"SVCHOST.EXE", L"C:\\Windows\\System32\\svchost.exe", 2}}, {}},
      {"our own programs", {{L"Veltrane.exe", L"C:\\Corvex\\Veltrane.exe", 1}, {L"doskary.exe", L"C:\\Corvex\\doskary.exe", 1},
                             {L"DoskaryCtl.exe", L"C:\\Corvex\\DoskaryCtl.exe", 1},
                             {L"CorvexRepair.exe", L"C:\\Corvex\\CorvexRepair.exe", 1}}, {}},
      {"a program without a window", {{L"paint.exe", L"C:\\Art\\paint.exe", 0}}, {}},
      {"a program whose path cannot be read", {{L"paint.exe", L"", 1}}, {}},
      {"a program with windows", {{L"notepad.exe", L"C:\\Windows\\notepad.exe", 2}}, {L"notepad.exe"}},
      {"one name once, the first process's path",
       {{L"Krita.exe", L"C:\\A\\Krita.exe", 1}, {L"krita.exe", L"C:\\B\\krita.exe", 1}}, {L"Krita.exe"}},
      {"sorted as people sort, case and digits",
       {{L"zeta.exe", L"C:\\z.exe", 1}, {L"app10.exe", L"C:\\a10.exe", 1}, {L"Alpha.exe", L"C:\\al.exe", 1},
        {L"app9.exe", L"C:\\a9.exe", 1}, {L"beta.exe", L"C:\\b.exe", 1}},
       {L"Alpha.exe", L"app9.exe", L"app10.exe", L"beta.exe", L"zeta.exe"}},
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> names;
    for (const profiles::Application& a : pages::UserApplications(c.running)) names.push_back(a.name);
    EXPECT_EQ(names, c.offered) << c.what;
  }
  // When a name repeats, the first process's path is the one kept.
  const std::vector<profiles::Application> kept =
      pages::UserApplications({{L"Krita.exe", L"C:\\A\\Krita.exe", 1}, {L"krita.exe", L"C:\\B\\krita.exe", 1}});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].path, L"C:\\A\\Krita.exe");
}

// A window of this program a user could work in.
struct OwnWindow {
  HWND window = nullptr;
  // A visible, titled, overlapped window, the kind a user works in; the parameters let tests make
  // tool or untitled variants that must not count.
  explicit OwnWindow(DWORD extraStyle = 0, const wchar_t* title = L"Sketch") {
    window = CreateWindowExW(extraStyle, L"STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~OwnWindow() { DestroyWindow(window); }
};

// Compares names without case, so the result does not depend on how the system capitalises process
// names.
bool Lists(const std::vector<profiles::Application>& running, const wchar_t* name) {
  for (const profiles::Application& a : running) {
    if (CompareStringOrdinal(a.name.c_str(), -1, name, -1, TRUE) == CSTR_EQUAL) return true;
  }
  return false;
}

TEST(ApplicationList, TheRunningProgramsAreThoseWithAWindowWithTheirWholePath) {
  // Without a window a user works in, this program is not offered; a tool
  // window or one without a title does not count.
  {
    // Both windows are destroyed at the end of this block, before the titled window is made, so
    // only these two exist during the first check.
    OwnWindow tool(WS_EX_TOOLWINDOW);
    OwnWindow untitled(0, L"");
    EXPECT_FALSE(Lists(pages::RunningApplications(), L"veltrane_tests.exe"));
  }
  OwnWindow shown;
  ASSERT_NE(shown.window, nullptr);
  // Any handle RunningApplications opens and does not close shows up as a difference in
  // LiveHandles.
  const long before = corvex::LiveHandles();
  const std::vector<profiles::Application> running = pages::RunningApplications();
  EXPECT_EQ(corvex::LiveHandles(), before);  // every process handle closed
  const std::wstring own = OwnPath();
  bool found = false;
  for (const profiles::Application& application : running) {
    if (application.name == L"veltrane_tests.exe") {
      found = true;
      // The path is compared without case, since the same file can be named with different
      // capitalisation.
      EXPECT_EQ(CompareStringOrdinal(application.path.c_str(), -1, own.c_str(), -1, TRUE), CSTR_EQUAL);
    }
  }
  EXPECT_TRUE(found);
  // The system's processes run beside it and are not offered.
  for (const wchar_t* system : {L"services.exe", L"svchost.exe", L"winedevice.exe", L"explorer.exe"}) {
    EXPECT_FALSE(Lists(running, system)) << std::wstring(system);
  }
}

// Stands in for the file dialog and the process list: an empty browsed string acts as a cancelled
// browse, and Programs returns a fixed list instead of the running processes.
class SelectApplication : public pages::CSelectApplicationDlg {
 public:
  std::wstring browsed;
  std::vector<profiles::Application> programs{{L"notepad.exe", L"C:\\Windows\\notepad.exe"}};

 protected:
  std::optional<std::wstring> Browse() override {
    if (browsed.empty()) return std::nullopt;
    return browsed;
  }
  std::vector<profiles::Application> Programs() override { return programs; }
};

TEST(SelectApplicationDialog, APickedOrBrowsedProgramBecomesTheResult) {
  vtest::EnglishTexts english;
  // Taken outside the scope, so the final check includes the icons the dialog must give back when
  // it is destroyed.
  const long before = corvex::LiveHandles();
  {
    SelectApplication dialog;
    dialog.programs.push_back({L"veltrane_tests.exe", OwnPath()});
    ASSERT_TRUE(dialog.Create(nullptr));
    EXPECT_EQ(ItemText(dialog.hwnd(), IDC_SELECT_BROWSE), L"Browse...");
    HWND list = GetDlgItem(dialog.hwnd(), IDC_SELECT_LIST);
    const int shown = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    EXPECT_EQ(static_cast<size_t>(shown), dialog.listed().size());
    // Each listed program with its icon beside its name.
    ASSERT_EQ(dialog.icons().size(), dialog.listed().size());
    // Index 1 is the test executable, which follows notepad.exe both as inserted and in name
    // order; its real path lets an icon be loaded.
    EXPECT_NE(dialog.icons()[1].get(), nullptr);
    EXPECT_TRUE(GetWindowLongW(list, GWL_STYLE) & LBS_OWNERDRAWFIXED);

    // Enter before a choice: the dialog stays, with nothing chosen.
    HWND ok = GetDlgItem(dialog.hwnd(), IDC_SELECT_OK);
    EXPECT_FALSE(IsWindowEnabled(ok));
    // Sending WM_COMMAND directly bypasses the disabled button, so the dialog itself has to refuse
    // both IDOK and its own OK command.
    SendMessageW(dialog.hwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    SendMessageW(dialog.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_SELECT_OK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    ASSERT_NE(dialog.hwnd(), nullptr);
    EXPECT_FALSE(dialog.result().has_value());

    const int own = static_cast<int>(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                  reinterpret_cast<LPARAM>(L"veltrane_tests.exe")));
    ASSERT_GE(own, 0);
    // As a user's click: the selection, then the notification.
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(own), 0);
    // LB_SETCURSEL does not send LBN_SELCHANGE itself, so the notification is sent by hand, as the
    // list box would send it after a click.
    SendMessageW(dialog.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_SELECT_LIST, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->name, L"veltrane_tests.exe");
    EXPECT_EQ(ItemText(dialog.hwnd(), IDC_SELECT_PATH), dialog.result()->path);
    EXPECT_TRUE(IsWindowEnabled(ok));

    // Browsing keeps the choice when cancelled, and names the file without
    // its extension when a file is chosen.
    SendMessageW(dialog.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_SELECT_BROWSE, BN_CLICKED), 0);
    // browsed is still empty at this point, so the browse counts as cancelled.
    EXPECT_EQ(dialog.result()->name, L"veltrane_tests.exe");
    dialog.browsed = L"C:\\Art\\Sketch Book.exe";
    SendMessageW(dialog.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_SELECT_BROWSE, BN_CLICKED), 0);
    EXPECT_EQ(dialog.result()->name, L"Sketch Book");
    EXPECT_EQ(dialog.result()->path, L"C:\\Art\\Sketch Book.exe");
    EXPECT_EQ(ItemText(dialog.hwnd(), IDC_SELECT_PATH), L"C:\\Art\\Sketch Book.exe");
    dialog.DestroyWindow();
  }
  EXPECT_EQ(corvex::LiveHandles(), before);
}

class ProgramDialog : public pages::CApplicationSettingDlg {
 public:
  using CApplicationSettingDlg::CApplicationSettingDlg;
  std::wstring browsed;
  std::vector<std::wstring> refusals;

 protected:
  std::optional<std::wstring> Browse() override {
    if (browsed.empty()) return std::nullopt;
    return browsed;
  }
  // Records the refusal text instead of showing it, so the test can read the message without a
  // modal box blocking it.
  void Refuse(const std::wstring& text) override { refusals.push_back(text); }
};

TEST(ProgramDialog, ShowsThePathAndItsIconAndRefusesAPathTheRecordWouldCut) {
  vtest::EnglishTexts english;
  const long before = corvex::LiveHandles();
  {
    ProgramDialog dialog(L"");
    ASSERT_TRUE(dialog.Create(nullptr));
    EXPECT_EQ(ItemText(dialog.hwnd(), IDC_APP_TEXT), L"Program to run");
    // An empty starting path must leave the icon control without an icon.
    EXPECT_EQ(dialog.shownIcon(), nullptr);  // no path, no icon
    dialog.browsed = OwnPath();
    SendMessageW(dialog.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_APP_BROWSE, BN_CLICKED), 0);
    EXPECT_EQ(ItemText(dialog.hwnd(), IDC_APP_PATH), OwnPath());
    EXPECT_NE(dialog.shownIcon(), nullptr);
    EXPECT_EQ(reinterpret_cast<HICON>(SendDlgItemMessageW(dialog.hwnd(), IDC_APP_ICON, STM_GETICON, 0, 0)),
              dialog.shownIcon());
    // Browsing again replaces the icon; the old one is given back.
    const long withIcon = corvex::LiveHandles();
    // Browsing the same file again must leave the handle count where it was, so the icon that is
    // replaced is released.
    SendMessageW(dialog.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_APP_BROWSE, BN_CLICKED), 0);
    EXPECT_EQ(corvex::LiveHandles(), withIcon);

    // 129 characters fit the record; 130 would lose the last one.
    const std::wstring fits = L"C:\\" + std::wstring(122, L'p') + L".exe";
    // 3 + 122 + 4 characters give 129; the path with x appended has 130.
    ASSERT_EQ(fits.size(), 129u);
    SetDlgItemTextW(dialog.hwnd(), IDC_APP_PATH, (fits + L"x").c_str());
    // The 130-character path is refused, and the dialog stays open with exactly one refusal
    // recorded.
    SendMessageW(dialog.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_APP_OK, BN_CLICKED), 0);
    ASSERT_EQ(dialog.refusals.size(), 1u);
    EXPECT_EQ(dialog.refusals[0], L"This path is too long to store. Use a program in a shorter folder.");
    ASSERT_NE(dialog.hwnd(), nullptr);
    SetDlgItemTextW(dialog.hwnd(), IDC_APP_PATH, fits.c_str());
    // The 129-character path is accepted without a new refusal, and OK closes the dialog, so hwnd
    // becomes null.
    SendMessageW(dialog.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_APP_OK, BN_CLICKED), 0);
    EXPECT_EQ(dialog.refusals.size(), 1u);
    EXPECT_EQ(dialog.path(), fits);
    EXPECT_EQ(dialog.hwnd(), nullptr);
  }
  // Checked after the dialog's destructor, so the icon still shown when it closed must also have
  // been released.
  EXPECT_EQ(corvex::LiveHandles(), before);
}

}  // namespace
