// The diagnose tool's dialog over an in-memory file system: what its list
// shows, when its repair button may be used, and how it ends, which decides
// whether the pen page loads its library again.

#include <gtest/gtest.h>

#include <vector>

#include "memory_files.h"
#include "settings_app/resources/resource_ids.h"
#include "settings_app/pages/about/diagnose_dlg.h"
#include "test_support.h"

namespace {

constexpr char kGood32[] = "AAAA0000AAAA0000AAAA0000AAAA0000";
constexpr char kGood64[] = "BBBB0000BBBB0000BBBB0000BBBB0000";

struct Shown {
  std::vector<std::wstring> rows;
  bool repairEnabled = false;
};

// Runs the dialog modally and clicks as a user would: Repair when asked,
// then Close, noting what the list shows before each click.
class DrivenDialog : public tools::CDiagnoseToolDlg {
 public:
  DrivenDialog(dgn::Paths paths, dgn::FileSystem& files, bool repair)
      : tools::CDiagnoseToolDlg(std::move(paths), files), repair_(repair) {}
  Shown opened, beforeClose;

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
    shown.repairEnabled = ::IsWindowEnabled(GetDlgItem(IDC_DIAGNOSE_REPAIR)) != FALSE;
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

}  // namespace
