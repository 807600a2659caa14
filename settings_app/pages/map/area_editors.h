#pragma once
// The two modal editors of the mapping page and the capture window: each
// edits a copy of its area and writes it into the tablet's record only on
// OK, so Cancel (or the tablet's removal) leaves everything as it was.

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "common/pipe_records.h"
#include "settings_app/framework/dialog.h"
#include "settings_app/framework/handles.h"
#include "settings_app/framework/image.h"
#include "settings_app/display/monitors.h"
#include "settings_app/pages/map/area_editing.h"

struct DeviceEntry;

namespace svclink {
class CServiceLink;
}

namespace mapping {

// The physical desktop in small into a picture of width x height, each
// monitor read from the screen's device context (PreviewBlits): the
// previews of the mapping page and of the screen-area editor.
void CopyDesktopInSmall(HDC screen, HDC picture, const app::MonitorTables& tables, int width, int height);

// What both editors share: a picture in a frame with the red rectangle
// over it, four number fields and the dragging.
class CAreaEditor : public fw::CDialogEx {
 public:
  RECT area() const { return area_; }
  RECT trackerRect() const { return tracker_; }
  int handleSize() const { return handle_; }
  // Closes the editor as its Cancel button does (the tablet went away).
  virtual void CancelFromOutside() { OnCancel(); }

 protected:
  // fields: top, bottom, left, right.
  CAreaEditor(UINT templateId, int frameId, int pictureId, std::array<int, 4> fields, int infoId);

  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  bool OnPaint() override;
  bool OnEraseBkgnd(HDC) override { return true; }
  bool OnLButtonDown(UINT keys, POINT point) override;
  bool OnMouseMove(UINT keys, POINT point) override;
  bool OnLButtonUp(UINT keys, POINT point) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* message) override;

  virtual int32_t Bound(Edge edge, int32_t value) const = 0;
  virtual void PaintPicture(HDC dc, const RECT& picture) = 0;

  RECT ItemRect(int id) const;
  void WriteFields();
  void PlaceTracker();
  void SetInfo(const std::wstring& text);

  RECT area_{};
  RECT reference_{};
  RECT tracker_{};
  int handle_ = 6;

 private:
  void OnField(int id);

  int frameId_;
  int pictureId_;
  std::array<int, 4> fields_;
  int infoId_;
  bool suppress_ = false;
  TrackerHit drag_ = TrackerHit::kNone;
  POINT dragStart_{};
  RECT dragFrom_{};
};

// The tablet's part that is used, in tablet units; the two-tap capture
// through the service.
class CWorkAreaSettingDlg : public CAreaEditor {
 public:
  CWorkAreaSettingDlg();
  // Takes a copy of the tablet's work area; link ends and reads captures.
  void Prepare(const DeviceEntry& tablet, svclink::CServiceLink* link);
  // Writes the edited area into the record (after IDOK).
  void Store(corvex::WorkModeRecord& mode) const;
  // Event 7: a pen tap captured by the service.
  void OnPenTap();
  bool capturing() const { return taps_.capturing(); }
  std::wstring info() const;
  void CancelFromOutside() override;

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  void OnOK() override;
  void OnCancel() override;
  int32_t Bound(Edge edge, int32_t value) const override;
  void PaintPicture(HDC dc, const RECT& picture) override;

 private:
  // Reads the points once, which ends the capture in the service.
  bool EndCapture(corvex::CapturedPointsRecord* points);

  svclink::CServiceLink* link_ = nullptr;
  uint64_t device_ = 0;
  uint32_t maxX_ = 0;
  uint32_t maxY_ = 0;
  UINT picture_ = 0;
  fw::CImage image_;
  TapCapture taps_;
};

class CScreenSettingDlg;

// A darkened copy of one monitor: the first click starts the area, the
// second (right of and below it) ends it. The cursor stays on that
// monitor while it is open and is let go on every way it closes.
class CScreenAreaCaptureDlg : public fw::CDialogEx {
 public:
  CScreenAreaCaptureDlg();
  void Prepare(const RECT& monitor) { monitor_ = monitor; }
  // The rectangle of the two clicks (screen coordinates), after IDOK.
  RECT captured() const { return captured_; }
  bool clicked() const { return clicked_; }

 protected:
  BOOL OnInitDialog() override;
  bool OnPaint() override;
  bool OnEraseBkgnd(HDC) override { return true; }
  bool OnLButtonDown(UINT keys, POINT point) override;
  bool OnMouseMove(UINT keys, POINT point) override;
  void OnOK() override;
  void OnCancel() override;
  void OnDestroy() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* message) override;

 private:
  RECT monitor_{};
  RECT captured_{};
  bool clicked_ = false;
  POINT first_{};
  POINT cursor_{};
  fw::UniqueBitmap shot_;
};

// A part of the screens, in desktop coordinates as the record stores them.
class CScreenSettingDlg : public CAreaEditor {
 public:
  CScreenSettingDlg();
  void Prepare(const corvex::ScreenMapRecord& record, const app::MonitorTables& tables);
  // Writes the edited area into the record (after IDOK): a custom part.
  void Store(corvex::ScreenMapRecord& record) const;
  double scale() const { return scale_; }
  // The desktop in small, as the preview shows it.
  HBITMAP preview() const { return desktop_.get(); }
  SIZE previewSize() const { return desktopSize_; }
  // The capture window's rectangle (logical screen pixels), carried onto
  // the physical desktop by the monitor it was taken on.
  void TakeCapture(const RECT& captured);
  void CancelFromOutside() override;

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  bool OnTimer(UINT_PTR id) override;
  void OnOK() override;
  void OnCancel() override;
  int32_t Bound(Edge edge, int32_t value) const override;
  void PaintPicture(HDC dc, const RECT& picture) override;

 private:
  void CaptureDesktop();
  void RunCapture();

  app::MonitorTables tables_{};
  CScreenAreaCaptureDlg* capture_ = nullptr;  // while the capture window is up
  double scale_ = 1.0;
  fw::UniqueBitmap desktop_;
  SIZE desktopSize_{};
};

}  // namespace mapping
