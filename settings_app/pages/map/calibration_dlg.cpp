/*
 * Runs one calibration in a topmost window laid over the pen display's monitor. OnInitDialog
 * builds the CalibrationRun from the monitor's size, OnPaint draws a cross on the current target,
 * and each click goes to the run. The fifth accepted tap sends the factors through EndCalibration.
 * A Cancel or a destruction before then sends an empty result instead, and sent_ keeps it to one
 * call per window.
 */
#include "settings_app/pages/map/calibration_dlg.h"

#include "settings_app/framework/handles.h"
#include "settings_app/resources/resource_ids.h"

namespace mapping {

CTabletCalibrationDlg::CTabletCalibrationDlg() : fw::CDialogEx(IDD_CALIBRATION) {}

void CTabletCalibrationDlg::Prepare(uint64_t deviceHandle, const RECT& monitor, doc::ITabletActions* actions) {
  device_ = deviceHandle;
  monitor_ = monitor;
  actions_ = actions;
}

BOOL CTabletCalibrationDlg::OnInitDialog() {
  const int w = monitor_.right - monitor_.left;
  const int h = monitor_.bottom - monitor_.top;
  // The targets use the monitor's width and height, the same size the window is given just below.
  run_ = std::make_unique<CalibrationRun>(CalibrationTargets(w, h));
  SetWindowPos(m_hWnd, HWND_TOPMOST, monitor_.left, monitor_.top, w, h, SWP_SHOWWINDOW);
  SetForegroundWindow(m_hWnd);
  return TRUE;
}

bool CTabletCalibrationDlg::OnPaint() {
  fw::PaintScope paint(m_hWnd);
  const HDC dc = paint.dc();
  if (dc == nullptr) return true;
  const RECT client = ClientRect();
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // After the last tap only the black background is painted. The cross is 20 pixels across, drawn
  // with 3-pixel lines.
  if (run_ && run_->step() < 5) {
    const POINT c = run_->current().centre;
    fw::UniquePen white(CreatePen(PS_SOLID, 3, RGB(255, 255, 255)));
    fw::SelectScope pen(dc, white.get());
    MoveToEx(dc, c.x - 10, c.y, nullptr);
    LineTo(dc, c.x + 10, c.y);
    MoveToEx(dc, c.x, c.y - 10, nullptr);
    LineTo(dc, c.x, c.y + 10);
  }
  return true;
}

bool CTabletCalibrationDlg::OnLButtonDown(UINT, POINT point) {
  if (!run_) return true;
  switch (run_->OnTap(point)) {
    case CalibrationRun::Tap::kIgnored:
      return true;
    case CalibrationRun::Tap::kNext:
      Invalidate();
      return true;
    case CalibrationRun::Tap::kDone:
      // Send sets sent_ before EndDialog, so the OnDestroy that follows does not send a second,
      // empty result.
      Send(true, run_->factors());
      EndDialog(IDOK);
      return true;
  }
  return true;
}

void CTabletCalibrationDlg::Send(bool calibrated, const CalibrationFactors& factors) {
  sent_ = true;
  // sent_ is set even when there is no actions_, so no later path tries to send again.
  if (actions_ == nullptr) return;
  std::optional<doc::CalibrationResult> result;
  // An end without calibration leaves result empty, which reaches the service as no factors.
  if (calibrated) result = doc::CalibrationResult{factors.kX, factors.kY, factors.kcLX, factors.kcLY};
  actions_->EndCalibration(device_, result);
}

void CTabletCalibrationDlg::OnCancel() {
  if (!sent_) Send(false, {});
  EndDialog(IDCANCEL);
}

// Every other way out (the window destroyed with the program) still takes
// the service out of calibration mode.
void CTabletCalibrationDlg::OnDestroy() {
  if (!sent_) Send(false, {});
}

bool CTabletCalibrationDlg::PreTranslateMessage(MSG* message) {
  // Enter is swallowed before the dialog sees it. OnOK is empty too, so a run ends only by its
  // taps, by Escape, or by a cancel from outside.
  if (message->message == WM_KEYDOWN && message->wParam == VK_RETURN) return true;
  return fw::CDialogEx::PreTranslateMessage(message);
}

}  // namespace mapping
