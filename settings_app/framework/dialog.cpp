#include "settings_app/framework/dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>

#include "settings_app/framework/app.h"
#include "settings_app/framework/dialog_template.h"
#include "settings_app/framework/modal.h"
#include "settings_app/framework/visual_styles.h"

namespace fw {

void LoadCommonControls() {
  static const bool loaded = [] {
    // Inside the scope, so that the library is version 6.
    VisualStylesScope styles;
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    return InitCommonControlsEx(&controls) != FALSE;
  }();
  (void)loaded;
}

INT_PTR CALLBACK FrameworkDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* object = CWnd::FromHandle(dialog);
  if (object == nullptr) {
    object = CWnd::TakeBeingCreated();
    if (object == nullptr) return FALSE;
    object->Bind(dialog, CWnd::Kind::Dialog);
  }
  bool unhandled = false;
  LRESULT result = object->Route(message, wParam, lParam, &unhandled);
  if (message == WM_NCDESTROY) {
    object->Unbind();
    object->PostNcDestroy();
    return FALSE;
  }
  if (IsCtlColorMessage(message)) return unhandled ? FALSE : static_cast<INT_PTR>(result);
  switch (message) {
    case WM_INITDIALOG:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
      return unhandled ? FALSE : static_cast<INT_PTR>(result);
    default:
      if (unhandled) return FALSE;
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
      return TRUE;
  }
}

HWND CDialog::CreateFromTemplate(HWND parent) {
  const HMODULE module = GetModuleHandleW(nullptr);
  TemplateNeeds needs;
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(templateId_), RT_DIALOG)) {
    if (HGLOBAL loaded = LoadResource(module, found)) {
      needs = ReadTemplateNeeds(LockResource(loaded), SizeofResource(module, found));
    }
  }
  std::optional<VisualStylesScope> styles;
  if (needs.systemDrawn || needs.commonControls) styles.emplace();
  if (needs.commonControls) LoadCommonControls();
  SetBeingCreated(this);
  HWND window = CreateDialogParamW(module, MAKEINTRESOURCEW(templateId_), parent, FrameworkDialogProc, 0);
  TakeBeingCreated();
  return window;
}

void CentreOnOwner(HWND dialog) {
  HWND owner = GetWindow(dialog, GW_OWNER);
  RECT area = {};
  if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
    GetWindowRect(owner, &area);
  } else {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  }
  RECT self = {};
  GetWindowRect(dialog, &self);
  const int width = self.right - self.left;
  const int height = self.bottom - self.top;
  int x = area.left + (area.right - area.left - width) / 2;
  int y = area.top + (area.bottom - area.top - height) / 2;
  // Whole on the owner's monitor, title bar first, when the owner sits at
  // its edge.
  MONITORINFO monitor = {sizeof monitor};
  if (GetMonitorInfoW(MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    x = std::max(static_cast<int>(work.left), std::min(x, static_cast<int>(work.right) - width));
    y = std::max(static_cast<int>(work.top), std::min(y, static_cast<int>(work.bottom) - height));
  }
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CDialog::Create(HWND parent) {
  modal_ = false;
  return CreateFromTemplate(parent) != nullptr && m_hWnd != nullptr;
}

INT_PTR CDialog::DoModal(HWND parent) {
  // The owner is the top-level window, as for the system's dialog boxes:
  // a page given as the parent would leave the rest of its window usable
  // while the dialog is up.
  if (parent != nullptr) parent = GetAncestor(parent, GA_ROOT);
  // Reloads wait until the dialog and the handler that opened it are done.
  ModalScope scope;
  modal_ = true;
  ended_ = false;
  result_ = -1;
  if (CreateFromTemplate(parent) == nullptr || m_hWnd == nullptr) {
    modal_ = false;
    return -1;
  }
  // A dialog box with a frame of its own opens over the middle of the
  // window it belongs to; the overlays that cover a monitor place
  // themselves.
  if (!ended_ && m_hWnd != nullptr && (GetWindowLongW(m_hWnd, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME) != 0) {
    CentreOnOwner(m_hWnd);
  }
  bool ownerEnabled = parent != nullptr && IsWindowEnabled(parent);
  if (ownerEnabled) ::EnableWindow(parent, FALSE);
  // A dialog box is always shown once it is initialised.
  if (!ended_ && m_hWnd != nullptr) ::ShowWindow(m_hWnd, SW_SHOW);
  MSG message;
  while (!ended_ && m_hWnd != nullptr) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    PumpMessage(message);
  }
  if (ownerEnabled) ::EnableWindow(parent, TRUE);
  modal_ = false;
  if (m_hWnd != nullptr) ::DestroyWindow(m_hWnd);
  return result_;
}

void CDialog::EndDialog(INT_PTR result) {
  result_ = result;
  if (modal_) {
    ended_ = true;
    // Wakes the loop when the end comes from outside a message.
    ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
  } else {
    DestroyWindow();
  }
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return OnInitDialog();
  return CWnd::WindowProc(message, wParam, lParam);
}

bool CDialog::OnCommand(WORD id, WORD code, HWND) {
  if (code != BN_CLICKED && code != 0) return false;
  if (id == IDOK) {
    OnOK();
    return true;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return true;
  }
  return false;
}

}  // namespace fw
