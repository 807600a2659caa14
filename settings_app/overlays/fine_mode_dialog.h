#pragma once
// The fine-mode frame: a translucent dark window over the monitor with a
// clear hole where the pen now works. It only shows where the pen goes and
// never stands in the user's way: clicks fall through it to the windows
// below, it never takes the focus, and it goes as soon as what it shows is
// over (fine mode ends, the tablet leaves, the displays change, or the
// service that switched it on is gone).

#include <windows.h>

#include <optional>

#include "common/pipe_records.h"
#include "settings_app/display/monitors.h"
#include "settings_app/framework/dialog.h"
#include "settings_app/framework/handles.h"

namespace tools {

constexpr COLORREF kFineModeShade = RGB(0x0B, 0x0B, 0x0B);
constexpr BYTE kFineModeAlpha = 90;
constexpr UINT_PTR kServiceWatchTimer = 1;
constexpr UINT kServiceWatchMs = 250;

struct FineModePlace {
  RECT frame;  // screen coordinates
  RECT hole;   // the frame's client coordinates, inside the frame
};

// The frame and its hole from the service's two rectangles; nothing when
// either is empty or the hole lies outside the frame. A hole reaching past
// the frame is cut to it. The service names the monitor by its physical
// rectangle and places the hole in logical pixels; this window's
// coordinates are logical, so the frame is the monitor's logical rectangle
// in `monitors` (the physical one where the tables do not hold it).
std::optional<FineModePlace> FineModePlacement(const corvex::FineModeRectsReply& reply,
                                               const app::MonitorTables& monitors);

class CFineModeDialog : public fw::CDialog {
 public:
  CFineModeDialog();

  // Creates the frame hidden (no owner: it must not go with the settings
  // window when that hides to the tray).
  bool Create();
  // Places the frame and its hole and shows it without activating it;
  // serviceWindow is the service's window, whose end hides the frame.
  void ShowAt(const FineModePlace& place, HWND serviceWindow);
  void Hide();
  bool shown() const { return m_hWnd != nullptr && IsWindowVisible(); }

 protected:
  BOOL OnInitDialog() override;
  // Escape and Enter never close the frame.
  void OnOK() override {}
  void OnCancel() override {}
  HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;
  bool OnTimer(UINT_PTR id) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  fw::UniqueBrush shade_;
  HWND serviceWindow_ = nullptr;
};

}  // namespace tools
