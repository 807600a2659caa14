#pragma once
// The calibration window over the pen display's own monitor. Made afresh
// for every run; however it ends without a result (Escape, Alt+F4, the
// tablet's removal, a display change, the program's exit) it tells the
// service so, and the service leaves calibration mode.

#include <windows.h>

#include <cstdint>
#include <memory>

#include "settings_app/document/document_store.h"
#include "settings_app/framework/dialog.h"
#include "settings_app/pages/map/calibration.h"

namespace mapping {

class CTabletCalibrationDlg : public fw::CDialogEx {
 public:
  CTabletCalibrationDlg();
  void Prepare(uint64_t deviceHandle, const RECT& monitor, doc::ITabletActions* actions);
  // Ends the run without a result, as Escape does.
  void CancelFromOutside() { OnCancel(); }
  int step() const { return run_ ? run_->step() : 0; }

 protected:
  BOOL OnInitDialog() override;
  bool OnPaint() override;
  bool OnEraseBkgnd(HDC) override { return true; }
  bool OnLButtonDown(UINT keys, POINT point) override;
  void OnOK() override {}  // Enter does not end a calibration
  void OnCancel() override;
  void OnDestroy() override;
  bool PreTranslateMessage(MSG* message) override;

 private:
  void Send(bool calibrated, const CalibrationFactors& factors);

  uint64_t device_ = 0;
  RECT monitor_{};
  doc::ITabletActions* actions_ = nullptr;
  std::unique_ptr<CalibrationRun> run_;
  bool sent_ = false;
};

}  // namespace mapping
