#include "settings_app/pages/function/application_dialogs.h"

#include <commdlg.h>
#include <psapi.h>
#include <shellapi.h>

#include "settings_app/framework/modal.h"
#include "settings_app/framework/visual_styles.h"
#include "settings_app/resources/language.h"
#include "settings_app/resources/resource_ids.h"

namespace pages {

namespace {

// Long enough for any path Windows gives, so a long one is seen whole and
// refused instead of cut.
constexpr DWORD kLongPath = 32768;


}  // namespace

bool AddUniqueByName(std::vector<profiles::Application>& list, const profiles::Application& application) {
  for (const profiles::Application& listed : list) {
    if (listed.name == application.name) return false;
  }
  list.push_back(application);
  return true;
}

std::vector<profiles::Application> RunningApplications() {
  std::vector<DWORD> ids(1024);
  DWORD bytes = 0;
  if (!K32EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return {};
  ids.resize(bytes / sizeof(DWORD));
  std::vector<profiles::Application> list;
  std::wstring path(kLongPath, L'\0');
  wchar_t name[MAX_PATH] = {};
  for (DWORD id : ids) {
    if (id == 0) continue;
    corvex::UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
    if (!process) continue;
    HMODULE module = nullptr;
    DWORD needed = 0;
    if (!K32EnumProcessModules(process.get(), &module, sizeof module, &needed)) continue;
    const DWORD pathLength = K32GetModuleFileNameExW(process.get(), module, path.data(), kLongPath);
    const DWORD nameLength = K32GetModuleBaseNameW(process.get(), module, name, MAX_PATH);
    if (pathLength == 0 || nameLength == 0) continue;
    AddUniqueByName(list, {std::wstring(name, nameLength), path.substr(0, pathLength)});
  }
  return list;
}

std::wstring NameOfBrowsedFile(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  std::wstring file = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const size_t dot = file.rfind(L'.');
  if (dot != std::wstring::npos && dot > 0) file.resize(dot);
  return file;
}

std::optional<std::wstring> BrowseForProgram(HWND owner) {
  std::wstring file(kLongPath, L'\0');
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = L"*.exe\0*.exe\0\0";
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = kLongPath;
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  fw::VisualStylesScope styles;
  fw::ModalScope modal;
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;
  file.resize(wcsnlen(file.c_str(), kLongPath));
  return file;
}

HICON FileIcon(const std::wstring& path, bool large) {
  if (path.empty()) return nullptr;
  SHFILEINFOW info = {};
  const UINT flags = SHGFI_ICON | (large ? SHGFI_LARGEICON : SHGFI_SMALLICON);
  if (SHGetFileInfoW(path.c_str(), 0, &info, sizeof info, flags) == 0) return nullptr;
  return info.hIcon;
}

std::optional<profiles::Application> AskApplication(HWND parent) {
  CSelectApplicationDlg dialog;
  if (dialog.DoModal(parent) != IDOK) return std::nullopt;
  return dialog.result();
}

std::optional<std::wstring> AskProgram(HWND parent, const std::wstring& current) {
  CApplicationSettingDlg dialog(current);
  if (dialog.DoModal(parent) != IDOK) return std::nullopt;
  return dialog.path();
}

// --- the application choice ---------------------------------------------------------

CSelectApplicationDlg::CSelectApplicationDlg()
    : CFunctionDialog(IDD_SELECT_APPLICATION, 440, 420, IDC_DIALOG_CAPTION) {}

BOOL CSelectApplicationDlg::OnInitDialog() {
  CFunctionDialog::OnInitDialog();
  SetTitle(res::LoadText(L"select_application", L"toptips"));
  SetItemText(IDC_SELECT_TITLE, L"select_application", L"toptips");
  SetItemText(IDC_SELECT_BROWSE, L"select_application", L"browser...");
  SetItemText(IDC_SELECT_CANCEL, L"main_window", L"cancel");
  SetItemText(IDC_SELECT_OK, L"main_window", L"ok");
  listed_ = RunningApplications();
  HWND list = GetDlgItem(IDC_SELECT_LIST);
  for (const profiles::Application& application : listed_) {
    ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(application.name.c_str()));
  }
  return TRUE;
}

void CSelectApplicationDlg::Pick(int index) {
  if (index < 0 || static_cast<size_t>(index) >= listed_.size()) return;
  ::SendMessageW(GetDlgItem(IDC_SELECT_LIST), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  result_ = listed_[static_cast<size_t>(index)];
  ::SetDlgItemTextW(m_hWnd, IDC_SELECT_PATH, result_->path.c_str());
}

void CSelectApplicationDlg::TakeBrowsed(const std::wstring& path) {
  result_ = profiles::Application{NameOfBrowsedFile(path), path};
  ::SendMessageW(GetDlgItem(IDC_SELECT_LIST), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  ::SetDlgItemTextW(m_hWnd, IDC_SELECT_PATH, path.c_str());
}

bool CSelectApplicationDlg::OnCommand(WORD id, WORD code, HWND control) {
  switch (id) {
    case IDC_SELECT_LIST:
      if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
        Pick(static_cast<int>(::SendMessageW(control, LB_GETCURSEL, 0, 0)));
        if (code == LBN_DBLCLK && result_) EndDialog(IDOK);
      }
      return true;
    case IDC_SELECT_BROWSE:
      if (code == BN_CLICKED) {
        if (std::optional<std::wstring> path = Browse()) TakeBrowsed(*path);
      }
      return true;
    case IDC_SELECT_OK:
      if (code == BN_CLICKED) EndDialog(result_ ? IDOK : IDCANCEL);
      return true;
    case IDC_SELECT_CANCEL:
      if (code == BN_CLICKED) OnCancel();
      return true;
    default:
      return CFunctionDialog::OnCommand(id, code, control);
  }
}

// --- the program choice ---------------------------------------------------------------

CApplicationSettingDlg::CApplicationSettingDlg(const std::wstring& path)
    : CFunctionDialog(IDD_APPLICATION_SETTING, 440, 232, IDC_DIALOG_CAPTION), path_(path) {}

BOOL CApplicationSettingDlg::OnInitDialog() {
  CFunctionDialog::OnInitDialog();
  SetTitle(res::LoadText(L"MENU", L"run"));
  SetItemText(IDC_APP_TEXT, L"application_setting", L"application");
  SetItemText(IDC_APP_NAME_TEXT, L"application_setting", L"name:");
  SetItemText(IDC_APP_BROWSE, L"application_setting", L"browser...");
  SetItemText(IDC_APP_CANCEL, L"main_window", L"cancel");
  SetItemText(IDC_APP_OK, L"main_window", L"ok");
  ::SetDlgItemTextW(m_hWnd, IDC_APP_PATH, path_.c_str());
  ShowIcon();
  return TRUE;
}

void CApplicationSettingDlg::ShowIcon() {
  fw::UniqueIcon icon(FileIcon(path_));
  ::SendMessageW(GetDlgItem(IDC_APP_ICON), STM_SETICON, reinterpret_cast<WPARAM>(icon.get()), 0);
  // The old icon goes only once the control no longer shows it.
  icon_ = std::move(icon);
}

void CApplicationSettingDlg::TakeBrowsed(const std::wstring& path) {
  path_ = path;
  ::SetDlgItemTextW(m_hWnd, IDC_APP_PATH, path.c_str());
  ShowIcon();
}

bool CApplicationSettingDlg::OnCommand(WORD id, WORD code, HWND control) {
  switch (id) {
    case IDC_APP_BROWSE:
      if (code == BN_CLICKED) {
        if (std::optional<std::wstring> path = Browse()) TakeBrowsed(*path);
      }
      return true;
    case IDC_APP_OK:
      if (code == BN_CLICKED) OnOK();
      return true;
    case IDC_APP_CANCEL:
      if (code == BN_CLICKED) OnCancel();
      return true;
    default:
      return CFunctionDialog::OnCommand(id, code, control);
  }
}

void CApplicationSettingDlg::OnOK() {
  const std::wstring typed = fw::WindowText(GetDlgItem(IDC_APP_PATH));
  // A cut path would start another program, or none.
  if (typed.size() >= corvex::kAppPathUnits) {
    Refuse(res::LoadText(L"application_setting", L"pathtoolong"));
    return;
  }
  path_ = typed;
  EndDialog(IDOK);
}

void CApplicationSettingDlg::Refuse(const std::wstring& text) {
  fw::StyledMessageBox(m_hWnd, text.c_str(), res::LoadText(L"main_window", L"title").c_str(),
                       MB_OK | MB_ICONWARNING);
}

}  // namespace pages
