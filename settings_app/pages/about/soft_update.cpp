#include "settings_app/pages/about/soft_update.h"

#include <commctrl.h>
#include <shellapi.h>

#include "settings_app/resources/language.h"
#include "settings_app/resources/resource_ids.h"

namespace tools {
namespace {

constexpr wchar_t kSection[] = L"soft_update";

std::wstring Text(const wchar_t* key) { return res::LoadText(kSection, key); }

}  // namespace

void UpdateState::Take(const upd::VersionFile& file) {
  if (!file.found) return;
  latest = file.version;
  url = file.installerUrl;
  notes = file.releaseNotes;
  sha256 = file.installerSha256;
}

CSoftUpdate::CSoftUpdate(UpdateState& state, upd::Settings settings)
    : CToolDialog(IDD_SOFT_UPDATE), state_(state), settings_(std::move(settings)) {}

CSoftUpdate::~CSoftUpdate() { StopWorkers(); }

std::wstring CSoftUpdate::PartialPath() const {
  return upd::DownloadFolder() + L"\\" + upd::PartialFileName(downloading_ != 0 ? downloading_ : state_.latest);
}

std::wstring CSoftUpdate::InstallerPath() const {
  return upd::DownloadFolder() + L"\\" + upd::InstallerFileName(downloading_ != 0 ? downloading_ : state_.latest);
}

BOOL CSoftUpdate::OnInitDialog() {
  SetUpTitle(res::LoadText(L"about_window", L"checkupdate"));
  ::SetDlgItemTextW(m_hWnd, IDC_UPDATE_CAPTION, Text(L"versioninfo").c_str());
  ::SetDlgItemTextW(m_hWnd, IDC_UPDATE_START, Text(L"update").c_str());
  ::SetDlgItemTextW(m_hWnd, IDC_UPDATE_CANCEL, res::LoadText(L"main_window", L"cancel").c_str());
  notes_.SubclassDlgItem(IDC_UPDATE_NOTES, m_hWnd);

  // The version-detail text holds its lines separated by a written "\r\n";
  // what follows the last separator is not a line.
  std::wstring detail = Text(L"versiondetail");
  for (size_t at = detail.find(L"\\r\\n"); at != std::wstring::npos; at = detail.find(L"\\r\\n")) {
    notes_.InsertString(-1, detail.substr(0, at));
    detail.erase(0, at + 4);
    ++detailLines_;
  }
  ::ShowWindow(GetDlgItem(IDC_UPDATE_PROGRESS), SW_HIDE);
  ::EnableWindow(GetDlgItem(IDC_UPDATE_START), FALSE);
  ::SetDlgItemTextW(m_hWnd, IDC_UPDATE_RESULT, Text(L"checking").c_str());

  // The check waits on the network; the dialog answers meanwhile.
  check_.Start(settings_, m_hWnd, WM_UPDATE_CHECKED);
  return TRUE;
}

void CSoftUpdate::OnChecked() {
  upd::CheckResult result = check_.Take();
  if (result.status != upd::CheckStatus::kOk) {
    // Not knowing is not "up to date": say the check failed.
    ::SetDlgItemTextW(m_hWnd, IDC_UPDATE_RESULT, Text(L"checkfailed").c_str());
    ::EnableWindow(GetDlgItem(IDC_UPDATE_START), FALSE);
    return;
  }
  state_.Take(result.file);
  ShowState();
}

void CSoftUpdate::ShowState() {
  // The version-detail lines ("What is new:") head the list; the notes
  // come under them.
  while (notes_.GetCount() > detailLines_) notes_.SendMessage(LB_DELETESTRING, static_cast<WPARAM>(detailLines_));
  if (!upd::IsNewer(state_.latest, state_.current)) {
    ::SetDlgItemTextW(m_hWnd, IDC_UPDATE_RESULT, Text(L"lastestversion").c_str());
    ::EnableWindow(GetDlgItem(IDC_UPDATE_START), FALSE);
    return;
  }
  ::SetDlgItemTextW(m_hWnd, IDC_UPDATE_RESULT,
                    (Text(L"foundnewversion") + upd::VersionText(state_.latest)).c_str());
  int position = detailLines_;
  for (const std::wstring& line : upd::ReleaseNoteLines(state_.notes)) notes_.InsertString(position++, line);
  ::EnableWindow(GetDlgItem(IDC_UPDATE_START), TRUE);
}

void CSoftUpdate::ShowError(const wchar_t* key) {
  ::ShowWindow(GetDlgItem(IDC_UPDATE_PROGRESS), SW_HIDE);
  ::SetDlgItemTextW(m_hWnd, IDC_UPDATE_RESULT, Text(key).c_str());
  ::EnableWindow(GetDlgItem(IDC_UPDATE_START), upd::IsNewer(state_.latest, state_.current));
}

void CSoftUpdate::StartDownload() {
  // One download at a time, and only of a newer version.
  if (download_.Running() || downloading_ != 0 || !upd::IsNewer(state_.latest, state_.current)) return;
  if (state_.sha256.empty()) return ShowError(L"downloadunverified");
  if (!upd::IsAllowedAddress(upd::ParseAddress(state_.url)) || upd::DownloadFolder().empty()) {
    return ShowError(L"downloadfailed");
  }
  downloading_ = state_.latest;
  upd::Download::Request request;
  request.url = state_.url;
  request.expectedSha256 = state_.sha256;
  request.folder = upd::DownloadFolder();
  request.partialPath = PartialPath();
  request.installerPath = InstallerPath();
  request.timeoutMs = settings_.timeoutMs;

  ::EnableWindow(GetDlgItem(IDC_UPDATE_START), FALSE);
  HWND progress = GetDlgItem(IDC_UPDATE_PROGRESS);
  ::SendMessageW(progress, PBM_SETRANGE32, 0, 100);
  ::SendMessageW(progress, PBM_SETPOS, 0, 0);
  ::ShowWindow(progress, SW_SHOW);
  ::SetDlgItemTextW(m_hWnd, IDC_UPDATE_RESULT, Text(L"downloading").c_str());

  HWND self = m_hWnd;
  bool started = download_.Start(
      std::move(request),
      [self](int64_t received, int64_t announced) {
        ::PostMessageW(self, WM_UPDATE_PROGRESS, static_cast<WPARAM>(received), static_cast<LPARAM>(announced));
      },
      [self](upd::DownloadVerdict verdict) {
        ::PostMessageW(self, WM_UPDATE_DONE, static_cast<WPARAM>(verdict), 0);
      });
  if (!started) downloading_ = 0;
}

void CSoftUpdate::OnDone(upd::DownloadVerdict verdict) {
  download_.Join();
  const std::wstring installer = InstallerPath();
  downloading_ = 0;
  // The worker deleted what it refused.
  if (verdict != upd::DownloadVerdict::kGood) return ShowError(upd::VerdictTextKey(verdict));
  // Verified, renamed and held by the worker: while this handle is open no
  // other process can change, rename or replace the file started by name.
  corvex::UniqueKernelHandle held = download_.TakeInstaller();
  if (!held) return ShowError(L"downloadfailed");
  HINSTANCE started = ShellExecuteW(m_hWnd, L"open", installer.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  held.Reset();
  if (reinterpret_cast<INT_PTR>(started) <= 32) {
    DeleteFileW(installer.c_str());
    return ShowError(L"downloadfailed");
  }
  EndDialog(IDOK);
}

void CSoftUpdate::StopWorkers() {
  // The worker deletes its file when cancelled; a verified installer whose
  // result was never taken is let go unstarted.
  download_.Cancel();
  download_.TakeInstaller().Reset();
  downloading_ = 0;
}

void CSoftUpdate::OnCancel() {
  StopWorkers();
  EndDialog(IDCANCEL);
}

LRESULT CSoftUpdate::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_UPDATE_CHECKED:
      OnChecked();
      return 0;
    case WM_UPDATE_PROGRESS: {
      const int64_t received = static_cast<int64_t>(wParam);
      const int64_t announced = static_cast<int64_t>(lParam);
      if (announced > 0) {
        int percent = static_cast<int>(received * 100 / announced);
        ::SendMessageW(GetDlgItem(IDC_UPDATE_PROGRESS), PBM_SETPOS, percent > 100 ? 100 : percent, 0);
      }
      return 0;
    }
    case WM_UPDATE_DONE:
      // A result that arrives after Cancel belongs to a download already
      // stopped and cleaned up.
      if (downloading_ != 0) OnDone(static_cast<upd::DownloadVerdict>(wParam));
      return 0;
    default:
      return CToolDialog::WindowProc(message, wParam, lParam);
  }
}

bool CSoftUpdate::OnCommand(WORD id, WORD code, HWND control) {
  switch (id) {
    case IDC_UPDATE_START:
      StartDownload();
      return true;
    case IDC_UPDATE_CANCEL:
      OnCancel();
      return true;
    default:
      return CToolDialog::OnCommand(id, code, control);
  }
}

}  // namespace tools
