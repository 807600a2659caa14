/*
 * Sets up the about page's controls and runs a silent update check on a repeating timer: each tick
 * starts check_ with a window and WM_ABOUT_CHECKED, the handler takes the result, and only a kOk
 * result changes update_. The update button opens the update dialog with update_ and settings_;
 * the diagnose button opens the diagnose tool, and its IDOK makes the root window reload the pen
 * page's section. The timer runs from OnInitDialog until OnDestroy.
 */
#include "settings_app/pages/about/about_page.h"

#include "common/messages.h"
#include "settings_app/resources/images.h"
#include "settings_app/resources/language.h"
#include "settings_app/pages/about/diagnose_dlg.h"

namespace pages {

void CPicture::Load(UINT imageId) {
  // The image is premultiplied only when the load returns 0; switching the static to SS_OWNERDRAW
  // makes Windows ask its owner to draw it, which reaches OnReflectedDrawItem.
  if (res::LoadImageFromResource(image_, imageId) == 0) image_.Premultiply();
  ::SetWindowLongW(m_hWnd, GWL_STYLE, (::GetWindowLongW(m_hWnd, GWL_STYLE) & ~SS_TYPEMASK) | SS_OWNERDRAW);
  Invalidate();
}

bool CPicture::OnReflectedDrawItem(DRAWITEMSTRUCT* item) {
  // With no image the item is still reported drawn, so the area stays unpainted.
  if (image_.IsNull()) return true;
  // Kept in proportion, centred in the control.
  RECT box = item->rcItem;
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  int drawWidth = width;
  // Fits the width first, then the height if that overflows, with integer division: a 200x100
  // image in a 300x100 box gives 150 rows, too many, so 100 rows by 200 columns, placed 50 pixels
  // from the left.
  int drawHeight = image_.GetHeight() * width / image_.GetWidth();
  if (drawHeight > height) {
    drawHeight = height;
    drawWidth = image_.GetWidth() * height / image_.GetHeight();
  }
  RECT dest = {box.left + (width - drawWidth) / 2, box.top + (height - drawHeight) / 2, 0, 0};
  dest.right = dest.left + drawWidth;
  dest.bottom = dest.top + drawHeight;
  image_.AlphaDraw(item->hDC, dest);
  return true;
}

BOOL CAboutSettingDlg::OnInitDialog() {
  CTitledPage::OnInitDialog();
  // Loaded here, before the first check or update dialog can use them.
  settings_ = upd::LoadSettings(programFolder_);
  for (int id : {IDC_ABOUT_PICTURE, IDC_VERSION_CAPTION, IDC_VERSION_TEXT, IDC_CHECK_UPDATE, IDC_DIAGNOSE_TOOL,
                 IDC_NOTICE}) {
    ::ShowWindow(GetDlgItem(id), SW_SHOW);
  }
  ::SetDlgItemTextW(m_hWnd, IDC_VERSION_CAPTION, res::LoadText(L"about_window", L"versioninfo").c_str());
  ::SetDlgItemTextW(m_hWnd, IDC_VERSION_TEXT, upd::VersionText(update_.current).c_str());
  ::SetDlgItemTextW(m_hWnd, IDC_NOTICE, res::LoadText(L"about_window", L"copyright").c_str());
  checkUpdate_.SubclassDlgItem(IDC_CHECK_UPDATE, m_hWnd);
  diagnose_.SubclassDlgItem(IDC_DIAGNOSE_TOOL, m_hWnd);
  checkUpdate_.SetText(res::LoadText(L"about_window", L"checkupdate"));
  diagnose_.SetText(res::LoadText(L"about_window", L"diagnosetool"));
  forum_.SubclassDlgItem(IDC_FORUM, m_hWnd);
  ::EnableWindow(forum_, FALSE);
  picture_.SubclassDlgItem(IDC_ABOUT_PICTURE, m_hWnd);
  picture_.Load(IDB_ABOUT_PICTURE);
  // The first tick comes one full period after the page opens, not at once.
  SetTimer(m_hWnd, kUpdateTimer, kUpdatePeriodMs, nullptr);
  return TRUE;
}

void CAboutSettingDlg::CheckInBackground() { check_.Start(settings_, m_hWnd, WM_ABOUT_CHECKED); }

void CAboutSettingDlg::OpenDiagnoseTool() {
  tools::CDiagnoseToolDlg dialog;
  HWND root = ::GetAncestor(m_hWnd, GA_ROOT);
  // IDOK is the diagnose tool's answer when a repair wrote the pen page's library.
  if (dialog.DoModal(root) == IDOK) {
    // The library the pen page holds was replaced: the page loads it again,
    // as it does when the service asks for a reload.
    ::PostMessageW(root, corvex::WM_SETTINGS_EVENT, corvex::kEventSectionReload, 0);
  }
}

void CAboutSettingDlg::OpenUpdateDialog() {
  tools::CSoftUpdate dialog(update_, settings_);
  dialog.DoModal(::GetAncestor(m_hWnd, GA_ROOT));
}

bool CAboutSettingDlg::OnCommand(WORD id, WORD code, HWND control) {
  switch (id) {
    case IDC_CHECK_UPDATE:
      OpenUpdateDialog();
      return true;
    case IDC_DIAGNOSE_TOOL:
      OpenDiagnoseTool();
      return true;
    default:
      return CTitledPage::OnCommand(id, code, control);
  }
}

bool CAboutSettingDlg::OnTimer(UINT_PTR id) {
  // Other timer ids are reported unhandled.
  if (id != kUpdateTimer) return false;
  CheckInBackground();
  return true;
}

LRESULT CAboutSettingDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ABOUT_CHECKED) {
    // A failed silent check keeps what the last good one found.
    upd::CheckResult result = check_.Take();
    if (result.status == upd::CheckStatus::kOk) update_.Take(result.file);
    return 0;
  }
  return CTitledPage::WindowProc(message, wParam, lParam);
}

void CAboutSettingDlg::OnDestroy() {
  // Killed before the base class's cleanup so no tick starts a check on a page being destroyed.
  KillTimer(m_hWnd, kUpdateTimer);
  CTitledPage::OnDestroy();
}

}  // namespace pages
