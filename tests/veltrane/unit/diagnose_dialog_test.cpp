// The diagnose tool's dialog over an in-memory file system: what its list
// shows, when its repair button may be used, and how it ends, which decides
// whether the pen page loads its library again.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "memory_files.h"
#include "settings_app/resources/resource_ids.h"
#include "settings_app/pages/about/diagnose_dlg.h"
#include "test_support.h"
#include "tools/harness/ui_driver.h"

namespace {

constexpr char kGood32[] = "AAAA0000AAAA0000AAAA0000AAAA0000";
constexpr char kGood64[] = "BBBB0000BBBB0000BBBB0000BBBB0000";

struct Shown {
  std::vector<std::wstring> rows;
  bool repairEnabled = false;
  // The repair button's width, and what its text and shield need of it.
  int repairWidth = 0;
  int repairNeeds = 0;
};

// Runs the dialog modally and clicks as a user would: Repair when asked,
// then Close, noting what the list shows before each click.
class DrivenDialog : public tools::CDiagnoseToolDlg {
 public:
  DrivenDialog(dgn::Paths paths, dgn::FileSystem& files, bool repair)
      : tools::CDiagnoseToolDlg(std::move(paths), files), repair_(repair) {}
  DrivenDialog(dgn::Paths paths, dgn::FileSystem& files, std::unique_ptr<dgn::MachineRepair> machine)
      : tools::CDiagnoseToolDlg(std::move(paths), files, std::move(machine)), repair_(true) {}
  Shown opened, beforeClose;
  std::wstring screenshot;  // taken before the close, when named

 protected:
  BOOL OnInitDialog() override {
    tools::CDiagnoseToolDlg::OnInitDialog();
    opened = Snapshot();
    if (repair_) PostMessage(WM_COMMAND, MAKEWPARAM(IDC_DIAGNOSE_REPAIR, BN_CLICKED), 0);
    PostMessage(WM_USER + 7, 0, 0);
    return TRUE;
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_USER + 7) {
      beforeClose = Snapshot();
      PostMessage(WM_COMMAND, MAKEWPARAM(IDC_DIAGNOSE_CLOSE, BN_CLICKED), 0);
      return 0;
    }
    return tools::CDiagnoseToolDlg::WindowProc(message, wParam, lParam);
  }

 private:
  Shown Snapshot() const {
    Shown shown;
    HWND list = GetDlgItem(IDC_DIAGNOSE_LIST);
    LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      wchar_t text[512] = {};
      ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      shown.rows.push_back(text);
    }
    HWND button = GetDlgItem(IDC_DIAGNOSE_REPAIR);
    shown.repairEnabled = ::IsWindowEnabled(button) != FALSE;
    RECT box = {};
    ::GetClientRect(button, &box);
    shown.repairWidth = box.right;
    wchar_t text[64] = {};
    const int length = ::GetWindowTextW(button, text, 64);
    HDC dc = ::GetDC(button);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(button, WM_GETFONT, 0, 0)));
    SIZE extent = {};
    GetTextExtentPoint32W(dc, text, length, &extent);
    SelectObject(dc, old);
    ::ReleaseDC(button, dc);
    const int icon = GetSystemMetrics(SM_CYSMICON);
    shown.repairNeeds = icon + icon / 3 + extent.cx + 2 * 2;
    if (!screenshot.empty()) {
      ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      ui::Screenshot(m_hWnd, screenshot);
    }
    return shown;
  }
  bool repair_;
};

struct DiagnoseDialog : ::testing::Test {
  vtest::EnglishTexts english;
  dgn::Paths paths = dgn::BuildPaths({L"P:\\prog", L"S:\\sys32", L"S:\\wow64", L"L:\\user"}, kGood32, kGood64);
  vtest::MemoryFiles fs;

  void SetUp() override {
    fs.files[L"P:\\prog\\Movrel.32.dll"] = kGood32;
    fs.files[L"P:\\prog\\Movrel.64.dll"] = kGood64;
    fs.files[paths.settingsTemplate] = "template";
    fs.files[paths.userSettings] = "mine";
    fs.files[paths.defaultSettings] = "factory";
    fs.files[paths.libraries[0].target] = kGood32;
    fs.files[paths.libraries[1].target] = kGood64;
  }
  std::wstring Text(const wchar_t* key) { return res::LoadText(tools::kDiagnoseSection, key); }
};

TEST_F(DiagnoseDialog, EndsWithOkOnlyWhenThePenPagesLibraryWasWritten) {
  struct Case {
    const char* what;
    void (*change)(DiagnoseDialog&);
    INT_PTR result;
  };
  const Case cases[] = {
      {"nothing wrong", [](DiagnoseDialog&) {}, IDCANCEL},
      // Only a settings file was replaced: the page keeps its library.
      {"default settings file missing", [](DiagnoseDialog& t) { t.fs.files.erase(t.paths.defaultSettings); },
       IDCANCEL},
      {"32-bit library wrong",
       [](DiagnoseDialog& t) { t.fs.files.insert_or_assign(t.paths.libraries[0].target, "x"); }, IDCANCEL},
      {"64-bit library wrong",
       [](DiagnoseDialog& t) { t.fs.files.insert_or_assign(t.paths.libraries[1].target, "x"); }, IDOK},
      {"64-bit library missing", [](DiagnoseDialog& t) { t.fs.files.erase(t.paths.libraries[1].target); }, IDOK},
      {"64-bit library wrong, its copy refused",
       [](DiagnoseDialog& t) {
         t.fs.files.insert_or_assign(t.paths.libraries[1].target, "x");
         t.fs.failCopyTo.insert(t.paths.libraries[1].temporary);
       },
       IDCANCEL},
  };
  for (const Case& c : cases) {
    fs = vtest::MemoryFiles();
    SetUp();
    c.change(*this);
    DrivenDialog dialog(paths, fs, true);
    EXPECT_EQ(dialog.DoModal(nullptr), c.result) << c.what;
    EXPECT_EQ(dialog.repaired(), c.result == IDOK) << c.what;
  }
}

TEST_F(DiagnoseDialog, ListShowsTheRowsAndWhatARepairCouldNotMend) {
  fs.files[paths.libraries[1].target] = "someone else's";
  fs.failMoveFrom.insert(paths.libraries[1].temporary);  // the swap fails
  DrivenDialog dialog(paths, fs, true);
  dialog.DoModal(nullptr);
  EXPECT_EQ(dialog.opened.rows, (std::vector<std::wstring>{Text(L"usersetting_exist"), Text(L"defaultsetting_exist"),
                                                          Text(L"wintab_exist"), Text(L"wintab_notright")}));
  EXPECT_TRUE(dialog.opened.repairEnabled);
  // The check's rows again, then the failure with the file it concerns; the
  // problem is still there, so the button stays usable.
  EXPECT_EQ(dialog.beforeClose.rows,
            (std::vector<std::wstring>{Text(L"usersetting_exist"), Text(L"defaultsetting_exist"),
                                       Text(L"wintab_exist"), Text(L"wintab_notright"),
                                       Text(L"copy_failed") + L" S:\\sys32\\wintab32.dll"}));
  EXPECT_TRUE(dialog.beforeClose.repairEnabled);
  EXPECT_EQ(fs.files[paths.libraries[1].target], "someone else's");
}

TEST_F(DiagnoseDialog, AMissingUserFileIsMadeWhenTheToolOpens) {
  fs.files.erase(paths.userSettings);
  DrivenDialog dialog(paths, fs, false);
  EXPECT_EQ(fs.files[paths.userSettings], "template");
  EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(dialog.opened.rows.front(), Text(L"usersetting_exist"));
  EXPECT_FALSE(dialog.opened.repairEnabled);
}

// Without administrator rights the window mends the user's file itself and
// hands the rest to the elevated helper: it never writes the program or the
// system folders, whatever the helper answers.
class HelperStandIn : public dgn::MachineRepair {
 public:
  HelperStandIn(int* calls, std::optional<dgn::RepairReport> answer) : calls_(calls), answer_(std::move(answer)) {}
  bool AsksForRights() const override { return true; }
  std::optional<dgn::RepairReport> Run(HWND owner, const dgn::Paths&, const dgn::CheckResult&) override {
    ++*calls_;
    EXPECT_NE(owner, nullptr);
    return answer_;
  }

 private:
  int* calls_;
  std::optional<dgn::RepairReport> answer_;
};

TEST_F(DiagnoseDialog, WithoutRightsTheWindowLeavesTheSystemFoldersToTheHelper) {
  struct Case {
    const char* what;
    std::optional<dgn::RepairReport> answer;
    std::vector<std::wstring> failureRows;
    INT_PTR result;
  };
  const Case cases[] = {
      {"the helper mended the pen page's library", dgn::RepairReport{true, {}}, {}, IDOK},
      {"its copy failed", dgn::RepairReport{false, {{L"copy_failed", L"S:\\sys32\\wintab32.dll"}}},
       {L"copy_failed"}, IDCANCEL},
      {"the prompt was refused", std::nullopt, {}, IDCANCEL},
  };
  for (const Case& c : cases) {
    fs = vtest::MemoryFiles();
    SetUp();
    fs.files.erase(paths.userSettings);
    fs.files.erase(paths.defaultSettings);
    fs.files[paths.libraries[1].target] = "someone else's";
    int calls = 0;
    DrivenDialog dialog(paths, fs, std::make_unique<HelperStandIn>(&calls, c.answer));
    const auto machineFiles = [&] {
      auto all = fs.files;
      all.erase(paths.userSettings);
      return all;
    };
    const auto before = machineFiles();
    EXPECT_EQ(dialog.DoModal(nullptr), c.result) << c.what;
    EXPECT_EQ(calls, 1) << c.what;
    EXPECT_EQ(machineFiles(), before) << c.what << ": the window wrote a machine's file";
    EXPECT_EQ(fs.files[paths.userSettings], "template") << c.what;
    // The check's rows (the helper's work is not seen by this in-memory
    // check), then what the helper could not mend.
    ASSERT_EQ(dialog.beforeClose.rows.size(), 4 + c.failureRows.size()) << c.what;
    for (size_t i = 0; i < c.failureRows.size(); ++i) {
      EXPECT_EQ(dialog.beforeClose.rows[4 + i], Text(c.failureRows[i].c_str()) + L" S:\\sys32\\wintab32.dll") << c.what;
    }
  }
}

// The shield comes before the button's text in every language: both fit.
TEST_F(DiagnoseDialog, TheShieldAndTheRepairTextFitTheButtonInEveryLanguage) {
  const std::wstring folder = vtest::BinFolder() + L"\\language\\";
  WIN32_FIND_DATAW found = {};
  HANDLE search = FindFirstFileW((folder + L"*.ini").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  int languages = 0;
  do {
    const std::wstring name = found.cFileName;
    res::SetLanguageFile(folder + name);
    fs.files[paths.libraries[1].target] = "someone else's";
    int calls = 0;
    DrivenDialog dialog(paths, fs, std::make_unique<HelperStandIn>(&calls, std::nullopt));
    // (This process has no font for Chinese: the Chinese window is seen in
    // the e2e run under a Chinese locale.)
    if (name == L"English.ini" || name == L"Russian.ini") {
      dialog.screenshot = vtest::BinFolder() + L"\\..\\..\\screenshots\\diagnose-shield-" + name.substr(0, 2) + L".png";
    }
    dialog.DoModal(nullptr);
    EXPECT_LE(dialog.opened.repairNeeds, dialog.opened.repairWidth) << name;
    ++languages;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  EXPECT_EQ(languages, 10);
}

TEST_F(DiagnoseDialog, TheHelperIsNotAskedWhenOnlyTheUsersFileIsMissing) {
  int calls = 0;
  fs.files.erase(paths.userSettings);
  fs.failCopyTo.insert(paths.userSettings);  // seeding at the start fails, so the row shows
  DrivenDialog dialog(paths, fs, std::make_unique<HelperStandIn>(&calls, dgn::RepairReport{}));
  fs.failCopyTo.clear();
  dialog.DoModal(nullptr);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(fs.files[paths.userSettings], "template");
}

// Repair pressed from the keyboard mends everything, so the button goes
// grey under the focus: the focus moves on to an enabled control, and Tab
// and Escape keep working (Escape ends the dialog).
class KeyboardRepair : public tools::CDiagnoseToolDlg {
 public:
  using tools::CDiagnoseToolDlg::CDiagnoseToolDlg;
  static constexpr INT_PTR kEscapeIgnored = 77;
  // The focused control's id (0: nothing has the focus) and whether it is
  // enabled, after the repair and after a Tab.
  int focusAfterRepair = 0, focusAfterTab = 0;
  bool enabledAfterRepair = false, enabledAfterTab = false;
  bool repairFocused = false;

 protected:
  enum : UINT { kRepair = WM_USER + 1, kAfterTab, kEscapeMissed };
  BOOL OnInitDialog() override {
    tools::CDiagnoseToolDlg::OnInitDialog();
    PostMessage(kRepair, 0, 0);
    return TRUE;
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case kRepair: {
        HWND repair = GetDlgItem(IDC_DIAGNOSE_REPAIR);
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(repair), TRUE);
        repairFocused = ::GetFocus() == repair;
        SendMessage(WM_COMMAND, MAKEWPARAM(IDC_DIAGNOSE_REPAIR, BN_CLICKED), reinterpret_cast<LPARAM>(repair));
        HWND focus = ::GetFocus();
        focusAfterRepair = focus != nullptr ? ::GetDlgCtrlID(focus) : 0;
        enabledAfterRepair = focus != nullptr && ::IsWindowEnabled(focus);
        // The keys reach the focus, or the dialog when nothing has it.
        ::PostMessageW(focus != nullptr ? focus : m_hWnd, WM_KEYDOWN, VK_TAB, 0);
        PostMessage(kAfterTab, 0, 0);
        return 0;
      }
      case kAfterTab: {
        HWND focus = ::GetFocus();
        focusAfterTab = focus != nullptr ? ::GetDlgCtrlID(focus) : 0;
        enabledAfterTab = focus != nullptr && ::IsWindowEnabled(focus);
        ::PostMessageW(focus != nullptr ? focus : m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessage(kEscapeMissed, 0, 0);
        return 0;
      }
      case kEscapeMissed:
        EndDialog(kEscapeIgnored);
        return 0;
      default:
        return tools::CDiagnoseToolDlg::WindowProc(message, wParam, lParam);
    }
  }
};

TEST_F(DiagnoseDialog, AfterARepairTheFocusIsOnAnEnabledControlAndTheKeysWork) {
  struct Case {
    const char* what;
    bool mendable;
    int focus;  // after the repair
  };
  for (const Case& c : {Case{"mended: on to Close", true, IDC_DIAGNOSE_CLOSE},
                        Case{"a problem left: back on Repair", false, IDC_DIAGNOSE_REPAIR}}) {
    SCOPED_TRACE(c.what);
    fs = vtest::MemoryFiles();
    SetUp();
    fs.files[paths.libraries[1].target] = "someone else's";
    if (!c.mendable) fs.failMoveFrom.insert(paths.libraries[1].temporary);
    KeyboardRepair dialog(paths, fs);
    const INT_PTR result = dialog.DoModal(nullptr);
    EXPECT_TRUE(dialog.repairFocused);
    EXPECT_EQ(fs.files[paths.libraries[1].target] == kGood64, c.mendable);
    EXPECT_EQ(dialog.focusAfterRepair, c.focus);
    EXPECT_TRUE(dialog.enabledAfterRepair);
    EXPECT_NE(dialog.focusAfterTab, 0) << "Tab left nothing with the focus";
    EXPECT_TRUE(dialog.enabledAfterTab);
    EXPECT_NE(result, KeyboardRepair::kEscapeIgnored) << "Escape did not end the dialog";
  }
}

}  // namespace
