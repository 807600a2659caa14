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

std::wstring OwnPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

std::wstring ItemText(HWND dialog, int id) {
  wchar_t text[1024] = {};
  GetDlgItemTextW(dialog, id, text, 1024);
  return text;
}

TEST(ApplicationList, NamesAreListedOnceAndBrowsedFilesLoseTheirExtension) {
  std::vector<profiles::Application> list;
  EXPECT_TRUE(pages::AddUniqueByName(list, {L"paint.exe", L"C:\\A\\paint.exe"}));
  EXPECT_FALSE(pages::AddUniqueByName(list, {L"paint.exe", L"C:\\B\\paint.exe"}));  // a second process
  EXPECT_TRUE(pages::AddUniqueByName(list, {L"Paint.exe", L"C:\\C\\Paint.exe"}));   // exact comparison
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, L"C:\\A\\paint.exe");

  struct Case {
    const wchar_t* path;
    const wchar_t* name;
  };
  for (const Case& c : {Case{L"C:\\Tools\\Krita.exe", L"Krita"}, Case{L"C:\\a.b\\tool.v2.exe", L"tool.v2"},
                        Case{L"C:\\a.b\\noext", L"noext"}, Case{L"D:/x/y.EXE", L"y"}, Case{L"C:\\.hidden", L".hidden"}}) {
    EXPECT_EQ(pages::NameOfBrowsedFile(c.path), c.name) << c.path;
  }
}

TEST(ApplicationList, TheRunningProgramsIncludeThisOneWithItsWholePath) {
  const long before = corvex::LiveHandles();
  const std::vector<profiles::Application> running = pages::RunningApplications();
  EXPECT_EQ(corvex::LiveHandles(), before);  // every process handle closed
  const std::wstring own = OwnPath();
  bool found = false;
  for (const profiles::Application& application : running) {
    if (application.name == L"veltrane_tests.exe") {
      found = true;
      EXPECT_EQ(CompareStringOrdinal(application.path.c_str(), -1, own.c_str(), -1, TRUE), CSTR_EQUAL);
    }
  }
  EXPECT_TRUE(found);
}

class SelectApplication : public pages::CSelectApplicationDlg {
 public:
  std::wstring browsed;

 protected:
  std::optional<std::wstring> Browse() override {
    if (browsed.empty()) return std::nullopt;
    return browsed;
  }
};

TEST(SelectApplicationDialog, APickedOrBrowsedProgramBecomesTheResult) {
  vtest::EnglishTexts english;
  const long before = corvex::LiveHandles();
  {
    SelectApplication dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    EXPECT_EQ(ItemText(dialog.hwnd(), IDC_SELECT_BROWSE), L"Browse...");
    HWND list = GetDlgItem(dialog.hwnd(), IDC_SELECT_LIST);
    const int shown = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    EXPECT_EQ(static_cast<size_t>(shown), dialog.listed().size());
    const int own = static_cast<int>(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                  reinterpret_cast<LPARAM>(L"veltrane_tests.exe")));
    ASSERT_GE(own, 0);
    // As a user's click: the selection, then the notification.
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(own), 0);
    SendMessageW(dialog.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_SELECT_LIST, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->name, L"veltrane_tests.exe");
    EXPECT_EQ(ItemText(dialog.hwnd(), IDC_SELECT_PATH), dialog.result()->path);

    // Browsing keeps the choice when cancelled, and names the file without
    // its extension when a file is chosen.
    SendMessageW(dialog.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_SELECT_BROWSE, BN_CLICKED), 0);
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
  void Refuse(const std::wstring& text) override { refusals.push_back(text); }
};

TEST(ProgramDialog, ShowsThePathAndItsIconAndRefusesAPathTheRecordWouldCut) {
  vtest::EnglishTexts english;
  const long before = corvex::LiveHandles();
  {
    ProgramDialog dialog(L"");
    ASSERT_TRUE(dialog.Create(nullptr));
    EXPECT_EQ(ItemText(dialog.hwnd(), IDC_APP_TEXT), L"Program to run");
    EXPECT_EQ(dialog.shownIcon(), nullptr);  // no path, no icon
    dialog.browsed = OwnPath();
    SendMessageW(dialog.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_APP_BROWSE, BN_CLICKED), 0);
    EXPECT_EQ(ItemText(dialog.hwnd(), IDC_APP_PATH), OwnPath());
    EXPECT_NE(dialog.shownIcon(), nullptr);
    EXPECT_EQ(reinterpret_cast<HICON>(SendDlgItemMessageW(dialog.hwnd(), IDC_APP_ICON, STM_GETICON, 0, 0)),
              dialog.shownIcon());
    // Browsing again replaces the icon; the old one is given back.
    const long withIcon = corvex::LiveHandles();
    SendMessageW(dialog.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_APP_BROWSE, BN_CLICKED), 0);
    EXPECT_EQ(corvex::LiveHandles(), withIcon);

    // 129 characters fit the record; 130 would lose the last one.
    const std::wstring fits = L"C:\\" + std::wstring(122, L'p') + L".exe";
    ASSERT_EQ(fits.size(), 129u);
    SetDlgItemTextW(dialog.hwnd(), IDC_APP_PATH, (fits + L"x").c_str());
    SendMessageW(dialog.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_APP_OK, BN_CLICKED), 0);
    ASSERT_EQ(dialog.refusals.size(), 1u);
    EXPECT_EQ(dialog.refusals[0], L"This path is too long to store. Use a program in a shorter folder.");
    ASSERT_NE(dialog.hwnd(), nullptr);
    SetDlgItemTextW(dialog.hwnd(), IDC_APP_PATH, fits.c_str());
    SendMessageW(dialog.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_APP_OK, BN_CLICKED), 0);
    EXPECT_EQ(dialog.refusals.size(), 1u);
    EXPECT_EQ(dialog.path(), fits);
    EXPECT_EQ(dialog.hwnd(), nullptr);
  }
  EXPECT_EQ(corvex::LiveHandles(), before);
}

}  // namespace
