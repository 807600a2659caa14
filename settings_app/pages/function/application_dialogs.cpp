/*
 * Finds running programs a user might want a profile for and lets the user pick one, from a list
 * or by browsing for an executable. ProgramsWithWindows counts qualifying top-level windows per
 * process and resolves each process's image path. UserApplications then drops shell, system and
 * own processes, removes duplicate names and sorts the rest. CSelectApplicationDlg shows a list
 * with icons and keeps the chosen name and path. CApplicationSettingDlg edits one program path and
 * refuses one too long to store. AskApplication and AskProgram run these dialogs modally and yield
 * nothing unless OK ends them.
 */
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

namespace {

// Ordinal comparison with case ignored, so "SVCHOST.EXE" matches "svchost.exe" the same way under
// every user locale.
bool SameName(const std::wstring& a, const wchar_t* b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b, -1, TRUE) == CSTR_EQUAL;
}

// Windows' own processes that may hold a visible window of theirs (the
// shell, the log-on and lock screens, the input and search hosts), those
// that host others' work, and ours: no profile of one is what a user means.
constexpr const wchar_t* kNotOffered[] = {
    L"Doskary.exe", L"DoskaryCtl.exe", L"Veltrane.exe", L"CorvexRepair.exe",
    L"csrss.exe", L"dwm.exe", L"winlogon.exe", L"wininit.exe", L"services.exe", L"lsass.exe", L"smss.exe",
    L"svchost.exe", L"sihost.exe", L"taskhostw.exe", L"ctfmon.exe", L"conhost.exe", L"fontdrvhost.exe",
    L"rundll32.exe", L"dllhost.exe", L"ApplicationFrameHost.exe", L"ShellExperienceHost.exe",
    L"StartMenuExperienceHost.exe", L"SearchHost.exe", L"SearchUI.exe", L"SearchApp.exe", L"TextInputHost.exe",
    L"LockApp.exe", L"LogonUI.exe", L"RuntimeBroker.exe", L"SystemSettingsBroker.exe", L"consent.exe",
    L"winedevice.exe", L"plugplay.exe", L"rpcss.exe", L"wineboot.exe", L"tabtip.exe",
};

// Windows of the shell itself: the desktop, the taskbars, and the
// notification area that Wine shows as a window of its own.
constexpr const wchar_t* kShellClasses[] = {L"Progman", L"WorkerW", L"Shell_TrayWnd", L"Shell_SecondaryTrayWnd",
                                            L"__winex11_standalone_tray"};

}  // namespace

// Only the bare file name is matched, so a program with a listed name is hidden whatever folder it
// runs from.
bool IsSystemOrOwnProgram(const std::wstring& name) {
  for (const wchar_t* listed : kNotOffered) {
    if (SameName(name, listed)) return true;
  }
  return false;
}

std::vector<profiles::Application> UserApplications(const std::vector<RunningProgram>& running) {
  std::vector<profiles::Application> list;
  for (const RunningProgram& program : running) {
    // A program with no counted window, or whose name or path could not be found, is never
    // offered.
    if (program.windows <= 0 || program.name.empty() || program.path.empty()) continue;
    if (IsSystemOrOwnProgram(program.name)) continue;
    bool listed = false;
    // Duplicates go by name alone. Of two copies from different folders, only the first one met is
    // kept, with its path.
    for (const profiles::Application& a : list) listed = listed || SameName(a.name, program.name.c_str());
    if (!listed) list.push_back({program.name, program.path});
  }
  // Names are sorted as a user reads them, case ignored and digit runs compared as numbers, so
  // "App2" comes before "App10". stable_sort keeps names that compare equal in their found order.
  std::stable_sort(list.begin(), list.end(), [](const profiles::Application& a, const profiles::Application& b) {
    return CompareStringEx(LOCALE_NAME_USER_DEFAULT, LINGUISTIC_IGNORECASE | SORT_DIGITSASNUMBERS, a.name.c_str(),
                           static_cast<int>(a.name.size()), b.name.c_str(), static_cast<int>(b.name.size()),
                           nullptr, nullptr, 0) == CSTR_LESS_THAN;
  });
  return list;
}

std::vector<RunningProgram> ProgramsWithWindows() {
  struct Found {
    std::vector<std::pair<DWORD, int>> windows;  // process, count
  } found;
  // The capture-less lambda converts to the plain callback EnumWindows needs. It reaches found
  // through the LPARAM.
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* f = reinterpret_cast<Found*>(data);
        // Only visible, unowned windows with a title are counted. Tool windows and the shell's own
        // classes are skipped below.
        if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr) return TRUE;
        if ((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0) return TRUE;
        if (GetWindowTextLengthW(window) == 0) return TRUE;
        wchar_t kind[64] = {};
        // A longer class name is cut to fit 64 units, which none of the listed shell class names
        // need.
        GetClassNameW(window, kind, 64);
        for (const wchar_t* shell : kShellClasses) {
          if (wcscmp(kind, shell) == 0) return TRUE;
        }
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        // A linear search per window. Processes stay in first-seen order, which is also the order
        // they are resolved in below.
        for (auto& [id, count] : f->windows) {
          if (id == process) {
            ++count;
            return TRUE;
          }
        }
        f->windows.emplace_back(process, 1);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  std::vector<RunningProgram> programs;
  // One buffer is reused for every process. length is reset before each query because the call
  // overwrites it with the count it wrote.
  std::wstring path(kLongPath, L'\0');
  for (const auto& [id, count] : found.windows) {
    // The limited right is enough for the image path, and is granted for
    // more processes than a right to read their memory.
    corvex::UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    // A process that refuses even the limited right is left out, not listed without a path.
    if (!process) continue;
    DWORD length = kLongPath;
    if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &length) || length == 0) continue;
    RunningProgram program;
    program.path = path.substr(0, length);
    const size_t slash = program.path.find_last_of(L"\\/");
    // The name follows the last backslash or slash: "C:\Apps\tool.exe" gives "tool.exe".
    program.name = slash == std::wstring::npos ? program.path : program.path.substr(slash + 1);
    program.windows = count;
    programs.push_back(std::move(program));
  }
  return programs;
}

std::vector<profiles::Application> RunningApplications() { return UserApplications(ProgramsWithWindows()); }

// Folder and last extension are stripped: "C:\a\tool.v2.exe" gives "tool.v2". A name like
// ".profile" keeps its dot, because the dot must come after the first character.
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
  // The filter holds a display text and a pattern, each zero-terminated, and an extra zero ends
  // the list. Only .exe files are shown.
  dialog.lpstrFilter = L"*.exe\0*.exe\0\0";
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = kLongPath;
  // OFN_NOCHANGEDIR leaves the process's current directory as it was before browsing.
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  // Both scopes last until the function returns, so they cover the whole time the dialog is open.
  fw::VisualStylesScope styles;
  fw::ModalScope modal;
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;
  // The dialog writes a zero-terminated path into the oversized string, which is trimmed at that
  // zero.
  file.resize(wcsnlen(file.c_str(), kLongPath));
  return file;
}

HICON FileIcon(const std::wstring& path, bool large) {
  if (path.empty()) return nullptr;
  SHFILEINFOW info = {};
  const UINT flags = SHGFI_ICON | (large ? SHGFI_LARGEICON : SHGFI_SMALLICON);
  // A zero return means no icon. On success the caller owns hIcon; ShowIcon hands it to a
  // fw::UniqueIcon.
  if (SHGetFileInfoW(path.c_str(), 0, &info, sizeof info, flags) == 0) return nullptr;
  return info.hIcon;
}

std::optional<profiles::Application> AskApplication(HWND parent) {
  CSelectApplicationDlg dialog;
  // Anything but IDOK, including closing the window, yields no application.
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
  listed_ = Programs();
  HWND list = GetDlgItem(IDC_SELECT_LIST);
  // Each row is the small-icon height plus 6 pixels, which gives OnDrawItem room to centre an
  // icon.
  const int iconSize = GetSystemMetrics(SM_CYSMICON);
  ::SendMessageW(list, LB_SETITEMHEIGHT, 0, MAKELPARAM(iconSize + 6, 0));
  // icons_ is filled in the same order as the rows, so a row's index also finds its icon.
  icons_.clear();
  for (const profiles::Application& application : listed_) {
    icons_.emplace_back(FileIcon(application.path, false));
    ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(application.name.c_str()));
  }
  // Nothing is chosen until the user chooses: an Enter pressed before
  // that makes no profile.
  UpdateOk();
  return TRUE;
}

// OK stays disabled until Pick or TakeBrowsed has set result_.
void CSelectApplicationDlg::UpdateOk() { ::EnableWindow(GetDlgItem(IDC_SELECT_OK), result_ ? TRUE : FALSE); }

bool CSelectApplicationDlg::OnDrawItem(DRAWITEMSTRUCT* item) {
  // Only the application list is drawn here. Other owner-drawn controls go to the base class.
  if (static_cast<int>(item->CtlID) != IDC_SELECT_LIST) return CFunctionDialog::OnDrawItem(item);
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  HDC dc = item->hDC;
  FillRect(dc, &item->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // A row index outside listed_, such as the focus row of an empty list, gets only its background
  // and focus rectangle.
  if (item->itemID < listed_.size()) {
    const int iconSize = GetSystemMetrics(SM_CYSMICON);
    const RECT& r = item->rcItem;
    // The icon is centred vertically. With 16-pixel icons a row is 22 pixels high, so the icon
    // sits 3 pixels below the row's top.
    const int top = r.top + (r.bottom - r.top - iconSize) / 2;
    if (HICON icon = icons_[item->itemID].get()) {
      DrawIconEx(dc, r.left + 4, top, icon, iconSize, iconSize, 0, nullptr, DI_NORMAL);
    }
    RECT text = r;
    // Text starts 10 pixels past the icon's width. Since the icon is drawn at left + 4, that
    // leaves 6 pixels after it.
    text.left += iconSize + 10;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const std::wstring& name = listed_[item->itemID].name;
    // DT_NOPREFIX keeps an '&' in a program name from turning into an underline, and a long name
    // ends in an ellipsis.
    DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  if ((item->itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &item->rcItem);
  return true;
}

void CSelectApplicationDlg::Pick(int index) {
  // LB_GETCURSEL gives -1 when nothing is selected, which returns here with result_ unchanged.
  if (index < 0 || static_cast<size_t>(index) >= listed_.size()) return;
  ::SendMessageW(GetDlgItem(IDC_SELECT_LIST), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  result_ = listed_[static_cast<size_t>(index)];
  ::SetDlgItemTextW(m_hWnd, IDC_SELECT_PATH, result_->path.c_str());
  UpdateOk();
}

void CSelectApplicationDlg::TakeBrowsed(const std::wstring& path) {
  // A browsed program is not in the list, so the selection is cleared and the name comes from the
  // file name.
  result_ = profiles::Application{NameOfBrowsedFile(path), path};
  ::SendMessageW(GetDlgItem(IDC_SELECT_LIST), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  ::SetDlgItemTextW(m_hWnd, IDC_SELECT_PATH, path.c_str());
  UpdateOk();
}

bool CSelectApplicationDlg::OnCommand(WORD id, WORD code, HWND control) {
  switch (id) {
    case IDC_SELECT_LIST:
      if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
        Pick(static_cast<int>(::SendMessageW(control, LB_GETCURSEL, 0, 0)));
        // A double click confirms the row at once, but only when Pick above has set result_.
        if (code == LBN_DBLCLK && result_) EndDialog(IDOK);
      }
      return true;
    case IDC_SELECT_BROWSE:
      if (code == BN_CLICKED) {
        if (std::optional<std::wstring> path = Browse()) TakeBrowsed(*path);
      }
      return true;
    case IDC_SELECT_OK:
    case IDOK:
      // Enter before a choice leaves the dialog open (Wine also clicks a
      // disabled default button).
      if (code == BN_CLICKED && result_) EndDialog(IDOK);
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

// The edit box starts with the path passed in, and that path's icon is shown beside it.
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
  // The edit box and the icon both follow a browsed path.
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
  // The typed text replaces path_, so an edit made after browsing is the path kept.
  path_ = typed;
  EndDialog(IDOK);
}

void CApplicationSettingDlg::Refuse(const std::wstring& text) {
  fw::StyledMessageBox(m_hWnd, text.c_str(), res::LoadText(L"main_window", L"title").c_str(),
                       MB_OK | MB_ICONWARNING);
}

}  // namespace pages
