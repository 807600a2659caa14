/*
 * Places and runs the fine-mode frame. FineModePlacement turns the service's physical monitor
 * rectangle into the logical one from the monitor tables, cuts the wanted hole to that frame, and
 * makes the hole relative to it. The frame is created hidden; ShowAt places it, shows it and
 * starts a watch timer, and Hide or that timer's check on the service window stops the timer and
 * hides it again.
 */
#include "settings_app/overlays/fine_mode_dialog.h"

#include "settings_app/resources/resource_ids.h"

namespace tools {

std::optional<FineModePlace> FineModePlacement(const corvex::FineModeRectsReply& reply,
                                               const app::MonitorTables& monitors) {
  RECT frame = {reply.physical.left, reply.physical.top, reply.physical.right, reply.physical.bottom};
  // Entry 0 is skipped and the loop reads up to index count inclusive, so count is held below
  // kMonitorEntries.
  const int count = monitors.count < app::kMonitorEntries ? monitors.count : app::kMonitorEntries - 1;
  for (int i = 1; i <= count; ++i) {
    if (EqualRect(&monitors.physical[i].rect, &frame) && !IsRectEmpty(&monitors.logical[i].rect)) {
      frame = monitors.logical[i].rect;
      break;
    }
  }
  const RECT wanted = {reply.placed.left, reply.placed.top, reply.placed.right, reply.placed.bottom};
  RECT hole = {};
  // IntersectRect both cuts a hole reaching past the frame and fails when the two do not meet.
  if (IsRectEmpty(&frame) || IsRectEmpty(&wanted) || !IntersectRect(&hole, &frame, &wanted)) {
    return std::nullopt;
  }
  // For a frame {1920,0,3840,1080} and a hole {2000,100,2400,400}, the hole becomes
  // {80,100,480,400}.
  OffsetRect(&hole, -frame.left, -frame.top);
  return FineModePlace{frame, hole};
}

CFineModeDialog::CFineModeDialog() : fw::CDialog(IDD_FINE_MODE) {}

bool CFineModeDialog::Create() { return fw::CDialog::Create(nullptr); }

BOOL CFineModeDialog::OnInitDialog() {
  shade_.Reset(CreateSolidBrush(kFineModeShade));
  // Click-through and never active, whatever the template says.
  const LONG_PTR ex = GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE);
  SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE,
                    ex | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  // Dark and translucent; the white hole is keyed out entirely.
  SetLayeredWindowAttributes(m_hWnd, RGB(255, 255, 255), kFineModeAlpha, LWA_COLORKEY | LWA_ALPHA);
  // FALSE leaves the focus unset, so no control in the frame takes it.
  return FALSE;
}

void CFineModeDialog::ShowAt(const FineModePlace& place, HWND serviceWindow) {
  if (m_hWnd == nullptr) return;
  serviceWindow_ = serviceWindow;
  SetWindowPos(m_hWnd, HWND_TOPMOST, place.frame.left, place.frame.top, place.frame.right - place.frame.left,
               place.frame.bottom - place.frame.top, SWP_NOACTIVATE);
  if (HWND hole = GetDlgItem(IDC_FINE_HOLE)) {
    ::MoveWindow(hole, place.hole.left, place.hole.top, place.hole.right - place.hole.left,
                 place.hole.bottom - place.hole.top, FALSE);
  }
  ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
  RedrawWindow(m_hWnd, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // ShowAt starts the timer and Hide kills it, so the check only runs while the frame shows.
  SetTimer(m_hWnd, kServiceWatchTimer, kServiceWatchMs, nullptr);
}

void CFineModeDialog::Hide() {
  if (m_hWnd == nullptr) return;
  KillTimer(m_hWnd, kServiceWatchTimer);
  ShowWindow(SW_HIDE);
  serviceWindow_ = nullptr;
}

bool CFineModeDialog::OnTimer(UINT_PTR id) {
  if (id != kServiceWatchTimer) return false;
  // The service that would switch fine mode off is gone: nothing else
  // will take the frame away.
  if (serviceWindow_ == nullptr || !IsWindow(serviceWindow_)) Hide();
  return true;
}

HBRUSH CFineModeDialog::OnCtlColor(HDC, HWND control, UINT type) {
  // The dialog's own background is painted in the shade, which the alpha makes translucent.
  if (control == m_hWnd || type == CTLCOLOR_DLG) return shade_.get();
  return nullptr;
}

LRESULT CFineModeDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    default:
      return fw::CDialog::WindowProc(message, wParam, lParam);
  }
}

}  // namespace tools
