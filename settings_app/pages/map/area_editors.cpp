/*
 * Runs the two area editors and the full-screen capture window. CAreaEditor holds the shared
 * state: area_ in reference coordinates, tracker_ in client pixels, and the drag in progress.
 * Typed numbers pass through Bound into area_ and then PlaceTracker; drags pass through
 * AreaAfterDrag into area_ and then WriteFields, so fields, rectangle and area stay in step. The
 * work-area editor adds pen-tap capture through the service link. The screen-area editor adds a
 * desktop preview refreshed by a timer, plus the capture window, whose rectangle it converts to
 * physical pixels. Prepare must run before the dialog opens, because OnInitDialog writes area_ to
 * the fields.
 */
#include "settings_app/pages/map/area_editors.h"

#include <array>
#include <cmath>

#include "settings_app/link/device_entry.h"
#include "settings_app/link/service_link.h"
#include "settings_app/pages/map/map_geometry.h"
#include "settings_app/resources/images.h"
#include "settings_app/resources/language.h"
#include "settings_app/resources/resource_ids.h"

namespace mapping {

namespace {

constexpr UINT_PTR kDesktopTimer = 1571;
constexpr UINT kDesktopPeriodMs = 2000;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kHandleColour = RGB(0, 0, 255);

void SetText(HWND dialog, int id, const std::wstring& text) { ::SetDlgItemTextW(dialog, id, text.c_str()); }

// The two editors' texts: the same keys, each in its own section. The ids
// in order: tips, top, bottom, left and right labels, the editor's own
// action, Cancel, OK.
void SetEditorTexts(HWND dialog, const wchar_t* section, const std::array<int, 8>& ids, const wchar_t* actionKey) {
  // Labels and the action come from the editor's own section, Cancel and OK from main_window's, so
  // ids must follow the order given above.
  const wchar_t* keys[6] = {L"toptips", L"top:", L"bottom:", L"left:", L"right:", actionKey};
  for (size_t i = 0; i < 6; ++i) SetText(dialog, ids[i], res::LoadText(section, keys[i]));
  SetText(dialog, ids[6], res::LoadText(L"main_window", L"cancel"));
  SetText(dialog, ids[7], res::LoadText(L"main_window", L"ok"));
}

}  // namespace

void CopyDesktopInSmall(HDC screen, HDC picture, const app::MonitorTables& tables, int width, int height) {
  // HALFTONE gives smooth shrinking. With HALFTONE, the brush origin has to be reset afterwards,
  // which the next line does.
  SetStretchBltMode(picture, HALFTONE);
  SetBrushOrgEx(picture, 0, 0, nullptr);
  // Black between monitors that do not meet.
  const RECT whole{0, 0, width, height};
  FillRect(picture, &whole, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // Each monitor is copied from its logical place on the screen into its physical place in the
  // picture.
  for (const PreviewBlit& blit : PreviewBlits(tables, width, height)) {
    const RECT& s = blit.source;
    const RECT& t = blit.target;
    StretchBlt(picture, t.left, t.top, t.right - t.left, t.bottom - t.top, screen, s.left, s.top, s.right - s.left,
               s.bottom - s.top, SRCCOPY);
  }
}

// --- both editors ---------------------------------------------------------------

CAreaEditor::CAreaEditor(UINT templateId, int frameId, int pictureId, std::array<int, 4> fields, int infoId)
    : fw::CDialogEx(templateId), frameId_(frameId), pictureId_(pictureId), fields_(fields), infoId_(infoId) {}

BOOL CAreaEditor::OnInitDialog() {
  // The frame and picture statics only give places; the editor paints there.
  ::ShowWindow(GetDlgItem(frameId_), SW_HIDE);
  if (pictureId_ != frameId_) ::ShowWindow(GetDlgItem(pictureId_), SW_HIDE);
  // The fields come before the tracker; both are read from area_, which Prepare set.
  WriteFields();
  PlaceTracker();
  return TRUE;
}

// The item's window rectangle, mapped from screen coordinates into this dialog's client
// coordinates. A missing item gives an empty rectangle.
RECT CAreaEditor::ItemRect(int id) const {
  RECT r{};
  if (HWND item = GetDlgItem(id)) {
    GetWindowRect(item, &r);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
  }
  return r;
}

void CAreaEditor::WriteFields() {
  // suppress_ stops the EN_CHANGE that each SetDlgItemInt sends from feeding back into OnField
  // while the fields are being written.
  suppress_ = true;
  // Same order as fields_: top, bottom, left, right.
  const LONG values[4] = {area_.top, area_.bottom, area_.left, area_.right};
  for (size_t i = 0; i < fields_.size(); ++i) ::SetDlgItemInt(m_hWnd, fields_[i], static_cast<UINT>(values[i]), TRUE);
  suppress_ = false;
}

void CAreaEditor::PlaceTracker() {
  tracker_ = TrackerRect(area_, reference_, ItemRect(frameId_));
  Invalidate(false);
}

void CAreaEditor::SetInfo(const std::wstring& text) { SetText(m_hWnd, infoId_, text); }

// Finds the field's position in fields_, holds the number to that edge's bound and stores it in
// area_. A changed value is written back under suppress_ so the field shows what is kept. Example:
// typing 5000 into right with maxX 4000 stores and shows 4000.
void CAreaEditor::OnField(int id) {
  BOOL ok = FALSE;
  const int32_t typed = static_cast<int32_t>(::GetDlgItemInt(m_hWnd, id, &ok, TRUE));
  if (!ok) return;  // half typed ("-"): wait for the number
  constexpr Edge kEdges[4] = {Edge::kTop, Edge::kBottom, Edge::kLeft, Edge::kRight};
  size_t i = 0;
  while (i < fields_.size() && fields_[i] != id) ++i;
  // The control is not one of the four number fields, so nothing is stored.
  if (i == fields_.size()) return;
  const int32_t kept = Bound(kEdges[i], typed);
  LONG* edges[4] = {&area_.top, &area_.bottom, &area_.left, &area_.right};
  *edges[i] = kept;
  if (kept != typed) {
    suppress_ = true;
    ::SetDlgItemInt(m_hWnd, id, static_cast<UINT>(kept), TRUE);
    suppress_ = false;
  }
  PlaceTracker();
}

bool CAreaEditor::OnCommand(WORD id, WORD code, HWND control) {
  // Every EN_CHANGE is taken here, whether or not it came from a number field.
  if (code == EN_CHANGE) {
    if (!suppress_) OnField(id);
    return true;
  }
  return fw::CDialogEx::OnCommand(id, code, control);
}

bool CAreaEditor::PreTranslateMessage(MSG* message) {
  // Enter would press the default button: the area is taken with OK only.
  if (message->message == WM_KEYDOWN && message->wParam == VK_RETURN &&
      (message->hwnd == m_hWnd || IsChild(m_hWnd, message->hwnd))) {
    return true;
  }
  return fw::CDialogEx::PreTranslateMessage(message);
}

// Drawn into a back buffer and copied once, so the preview refresh and each drag step paint
// without flicker.
bool CAreaEditor::OnPaint() {
  fw::PaintScope paint(m_hWnd);
  const HDC dc = paint.dc();
  if (dc == nullptr) return true;
  const RECT client = ClientRect();
  fw::BackBuffer buffer(dc, client.right, client.bottom);
  if (buffer.ok()) {
    FillRect(buffer.dc(), &client, GetSysColorBrush(COLOR_BTNFACE));
    PaintPicture(buffer.dc(), ItemRect(pictureId_));
    RECT r = Normalized(tracker_);
    // The red frame is drawn one pixel outside the tracker, around the handles that fill its
    // inside.
    InflateRect(&r, 1, 1);
    fw::UniquePen red(CreatePen(PS_SOLID, 1, kRed));
    {
      fw::SelectScope pen(buffer.dc(), red.get());
      fw::SelectScope brush(buffer.dc(), GetStockObject(NULL_BRUSH));
      Rectangle(buffer.dc(), r.left, r.top, r.right, r.bottom);
    }
    RECT squares[8];
    TrackerHandles(Normalized(tracker_), handle_, squares);
    fw::UniqueBrush blue(CreateSolidBrush(kHandleColour));
    for (const RECT& square : squares) FillRect(buffer.dc(), &square, blue.get());
    buffer.CopyTo(dc, 0, 0);
  }
  return true;
}

// Only a press on the rectangle or one of its handles starts a drag. The start point and rectangle
// are kept so each move is recomputed from them rather than added up step by step. Capturing the
// mouse keeps its messages coming when the cursor leaves the dialog.
bool CAreaEditor::OnLButtonDown(UINT, POINT point) {
  drag_ = HitTracker(Normalized(tracker_), point, handle_);
  if (drag_ == TrackerHit::kNone) return false;
  dragStart_ = point;
  dragFrom_ = Normalized(tracker_);
  SetCapture(m_hWnd);
  return true;
}

bool CAreaEditor::OnMouseMove(UINT, POINT point) {
  if (drag_ == TrackerHit::kNone) return false;
  // Not confined while moving; the frame applies only on release.
  tracker_ = DragTracker(dragFrom_, drag_, point.x - dragStart_.x, point.y - dragStart_.y);
  Invalidate(false);
  return true;
}

bool CAreaEditor::OnLButtonUp(UINT, POINT point) {
  if (drag_ == TrackerHit::kNone) return false;
  const RECT moved = DragTracker(dragFrom_, drag_, point.x - dragStart_.x, point.y - dragStart_.y);
  // The drag ends before anything else, so a later move is ignored.
  drag_ = TrackerHit::kNone;
  ReleaseCapture();
  const RECT frame = ItemRect(frameId_);
  // Confined first. AreaAfterDrag then compares the confined rectangle with dragFrom_ to tell a
  // move from a resize.
  tracker_ = ConfineToFrame(moved, frame);
  area_ = AreaAfterDrag(area_, dragFrom_, tracker_, reference_, frame);
  WriteFields();
  Invalidate(false);
  return true;
}

LRESULT CAreaEditor::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCHITTEST) {
    // The background outside the frame moves the dialog, as a caption would.
    const LRESULT hit = ::DefWindowProcW(m_hWnd, message, wParam, lParam);
    // Signed shorts, because on monitors left of or above the primary the coordinates are
    // negative.
    POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ScreenToClient(m_hWnd, &p);
    const RECT frame = ItemRect(pictureId_);
    const LRESULT answer = hit == HTCLIENT && !PtInRect(&frame, p) ? HTCAPTION : hit;
    // A dialog procedure reports its result through DWLP_MSGRESULT and returns TRUE for handled.
    SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, answer);
    return TRUE;
  }
  if (message == WM_SETCURSOR && reinterpret_cast<HWND>(wParam) == m_hWnd) {
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(m_hWnd, &p);
    // While dragging, the drag's cursor stays even when the pointer leaves the handle. kNone falls
    // through to the default cursor.
    const TrackerHit hit = drag_ != TrackerHit::kNone ? drag_ : HitTracker(Normalized(tracker_), p, handle_);
    LPCWSTR shape = nullptr;
    switch (hit) {
      case TrackerHit::kMove: shape = IDC_SIZEALL; break;
      case TrackerHit::kLeft: case TrackerHit::kRight: shape = IDC_SIZEWE; break;
      case TrackerHit::kTop: case TrackerHit::kBottom: shape = IDC_SIZENS; break;
      case TrackerHit::kTopLeft: case TrackerHit::kBottomRight: shape = IDC_SIZENWSE; break;
      case TrackerHit::kTopRight: case TrackerHit::kBottomLeft: shape = IDC_SIZENESW; break;
      case TrackerHit::kNone: break;
    }
    if (shape != nullptr) {
      SetCursor(LoadCursorW(nullptr, shape));
      SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
  }
  return fw::CDialogEx::WindowProc(message, wParam, lParam);
}

// --- work-area editor --------------------------------------------------------------

CWorkAreaSettingDlg::CWorkAreaSettingDlg()
    : CAreaEditor(IDD_WORK_AREA, IDC_WORK_FRAME, IDC_WORK_PICTURE,
                  {IDC_WORK_TOP, IDC_WORK_BOTTOM, IDC_WORK_LEFT, IDC_WORK_RIGHT}, IDC_WORK_INFO) {}

void CWorkAreaSettingDlg::Prepare(const DeviceEntry& tablet, svclink::CServiceLink* link) {
  link_ = link;
  device_ = tablet.deviceHandle;
  maxX_ = tablet.caps.maxX;
  maxY_ = tablet.caps.maxY;
  const corvex::WorkModeRecord& mode = tablet.workMode;
  // RECT fields are left, top, right, bottom, so the record's edges are reordered to match.
  area_ = {mode.workAreaLeft, mode.workAreaTop, mode.workAreaRight, mode.workAreaBottom};
  // The reference is the tablet's range, from 0 to its maximum on each axis.
  reference_ = {0, 0, static_cast<LONG>(maxX_), static_cast<LONG>(maxY_)};
  // The model name is read up to its first zero, but never past the field, in case it fills the
  // field without one.
  const std::string model(tablet.info.modelName, strnlen(tablet.info.modelName, sizeof tablet.info.modelName));
  picture_ = WorkAreaPicture(tablet.info.productId, model);
}

BOOL CWorkAreaSettingDlg::OnInitDialog() {
  SetEditorTexts(m_hWnd, L"workarea", {IDC_WORK_TIPS, IDC_WORK_TOP_LABEL, IDC_WORK_BOTTOM_LABEL, IDC_WORK_LEFT_LABEL,
                                        IDC_WORK_RIGHT_LABEL, IDC_WORK_TAP, IDC_WORK_CANCEL, IDC_WORK_OK},
                 L"set_workarea");
  SetInfo(L"");
  SetWindowText(res::LoadText(L"map_window", L"workarea_set"));
  {
    fw::WindowDC screen(nullptr);
    // The handle size is measured from the screen's dots per inch before the first paint or hit
    // test uses it.
    handle_ = TrackerHandleSize(GetDeviceCaps(screen.dc(), LOGPIXELSX), GetDeviceCaps(screen.dc(), LOGPIXELSY));
  }
  // Picture 0 means none for this model; PaintPicture then draws nothing.
  if (picture_ != 0) res::LoadImageFromResource(image_, picture_);
  return CAreaEditor::OnInitDialog();
}

int32_t CWorkAreaSettingDlg::Bound(Edge edge, int32_t value) const { return BoundWorkEdge(edge, value, maxX_, maxY_); }

void CWorkAreaSettingDlg::PaintPicture(HDC dc, const RECT& picture) {
  if (!image_.IsNull()) image_.AlphaDraw(dc, picture);
}

std::wstring CWorkAreaSettingDlg::info() const {
  wchar_t text[256] = {};
  ::GetDlgItemTextW(m_hWnd, IDC_WORK_INFO, text, 256);
  return text;
}

bool CWorkAreaSettingDlg::OnCommand(WORD id, WORD code, HWND control) {
  if (code == BN_CLICKED) {
    switch (id) {
      case IDC_WORK_TAP:
        // Resets the tap count and shows the first prompt, then asks the service to start
        // collecting points for this device.
        taps_.Begin();
        SetInfo(res::LoadText(L"workarea", L"left_top_area"));
        if (link_ != nullptr) link_->Send(corvex::PipeCommand::BeginPointCapture, &device_, sizeof device_);
        return true;
      case IDC_WORK_OK:
        OnOK();
        return true;
      case IDC_WORK_CANCEL:
        // A capture still running is ended at the service before the dialog closes.
        if (taps_.capturing()) EndCapture(nullptr);
        EndDialog(IDCANCEL);
        return true;
      default:
        break;
    }
  }
  return CAreaEditor::OnCommand(id, code, control);
}

// Ends the local capture whatever happens, then asks the service for the captured points. Returns
// false with no link or a failed exchange. points may be null when only ending the capture
// matters.
bool CWorkAreaSettingDlg::EndCapture(corvex::CapturedPointsRecord* points) {
  taps_.End();
  if (link_ == nullptr) return false;
  corvex::CapturedPointsRecord reply{};
  reply.deviceHandle = device_;
  if (!link_->Exchange(corvex::PipeCommand::GetCapturedPoints, &device_, sizeof device_, &reply, sizeof reply)) {
    return false;
  }
  if (points != nullptr) *points = reply;
  return true;
}

void CWorkAreaSettingDlg::OnPenTap() {
  // Runs for each pen tap the service reports to the editor.
  switch (taps_.OnTap()) {
    case TapCapture::Step::kIgnored:
      return;
    case TapCapture::Step::kAskSecond:
      SetInfo(res::LoadText(L"workarea", L"right_bottom_area"));
      return;
    case TapCapture::Step::kReadPoints: {
      SetInfo(L"");
      corvex::CapturedPointsRecord points{};
      // Either failure, no reply or corners not strictly ordered, leaves area_ as it was and shows
      // the error.
      if (!EndCapture(&points) || !AreaOfTaps(points.firstX, points.firstY, points.secondX, points.secondY, &area_)) {
        SetInfo(res::LoadText(L"workarea", L"error_info"));
        return;
      }
      WriteFields();
      PlaceTracker();
      return;
    }
  }
}

void CWorkAreaSettingDlg::OnOK() {
  if (taps_.capturing()) EndCapture(nullptr);
  // An area without width or height is refused, and the dialog stays open with the message.
  if (!IsUsableArea(area_)) {
    SetInfo(res::LoadText(L"workarea", L"area_error"));
    return;
  }
  EndDialog(IDOK);
}

// The tablet is gone: the service dropped its capture with it and answers
// nothing more about it, so asking would only wait for the time-out (and
// count as a broken link).
void CWorkAreaSettingDlg::CancelFromOutside() {
  taps_.End();
  EndDialog(IDCANCEL);
}

// Escape or the title bar's close: ends a capture and keeps the dialog,
// else closes it as Cancel does.
void CWorkAreaSettingDlg::OnCancel() {
  // Clears the prompt first, so it does not stay after the capture ends or the dialog closes.
  SetInfo(L"");
  if (!taps_.capturing()) {
    EndDialog(IDCANCEL);
    return;
  }
  EndCapture(nullptr);
}

// Writes only the four edges; the rest of the mode record stays as the caller passed it.
void CWorkAreaSettingDlg::Store(corvex::WorkModeRecord& mode) const {
  mode.workAreaLeft = area_.left;
  mode.workAreaTop = area_.top;
  mode.workAreaRight = area_.right;
  mode.workAreaBottom = area_.bottom;
}

// --- capture window ----------------------------------------------------------------

CScreenAreaCaptureDlg::CScreenAreaCaptureDlg() : fw::CDialogEx(IDD_SCREEN_CAPTURE) {}

// Prepare must have set monitor_ first, because the shot, the window's place and the cursor clip
// all come from it.
BOOL CScreenAreaCaptureDlg::OnInitDialog() {
  const int w = monitor_.right - monitor_.left;
  const int h = monitor_.bottom - monitor_.top;
  // What the monitor shows now, darkened, so the user sees what he marks.
  fw::WindowDC desktop(nullptr);
  if (const HDC screen = desktop.dc()) {
    shot_.Reset(CreateCompatibleBitmap(screen, w, h));
    fw::UniqueMemoryDC memory(CreateCompatibleDC(screen));
    if (shot_ && memory) {
      fw::SelectScope select(memory.get(), shot_.get());
      // Copies from the monitor's place on the desktop to the bitmap's origin.
      BitBlt(memory.get(), 0, 0, w, h, screen, monitor_.left, monitor_.top, SRCCOPY);
      fw::UniqueMemoryDC black(CreateCompatibleDC(screen));
      fw::UniqueBitmap dot(CreateCompatibleBitmap(screen, 1, 1));
      if (black && dot) {
        fw::SelectScope selectDot(black.get(), dot.get());
        SetPixel(black.get(), 0, 0, RGB(0, 0, 0));
        // One black pixel stretched over the whole shot at a constant alpha of 160 out of 255
        // darkens it evenly.
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 160, 0};
        AlphaBlend(memory.get(), 0, 0, w, h, black.get(), 0, 0, 1, 1, blend);
      }
    }
  }
  // The window sits topmost, exactly over the monitor, and the cursor is clipped to it so both
  // clicks land there.
  SetWindowPos(m_hWnd, HWND_TOPMOST, monitor_.left, monitor_.top, w, h, SWP_SHOWWINDOW);
  ClipCursor(&monitor_);
  return TRUE;
}

bool CScreenAreaCaptureDlg::OnPaint() {
  fw::PaintScope paint(m_hWnd);
  const HDC dc = paint.dc();
  if (dc == nullptr) return true;
  const RECT client = ClientRect();
  fw::BackBuffer buffer(dc, client.right, client.bottom);
  if (buffer.ok()) {
    FillRect(buffer.dc(), &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (shot_) {
      fw::UniqueMemoryDC memory(CreateCompatibleDC(dc));
      fw::SelectScope select(memory.get(), shot_.get());
      BitBlt(buffer.dc(), 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
    }
    if (clicked_) {
      // Kept in screen coordinates, so they are turned into client ones to draw the band from the
      // first click to the cursor.
      POINT a = first_, b = cursor_;
      ScreenToClient(m_hWnd, &a);
      ScreenToClient(m_hWnd, &b);
      // Inside the band that will be stored, the pixel under the cursor too.
      fw::UniquePen red(CreatePen(PS_INSIDEFRAME, 2, kRed));
      fw::SelectScope pen(buffer.dc(), red.get());
      fw::SelectScope brush(buffer.dc(), GetStockObject(NULL_BRUSH));
      Rectangle(buffer.dc(), a.x, a.y, b.x + 1, b.y + 1);
    }
    buffer.CopyTo(dc, 0, 0);
  }
  return true;
}

bool CScreenAreaCaptureDlg::OnLButtonDown(UINT, POINT point) {
  // Points are kept in screen coordinates, the coordinates in which the captured rectangle is
  // stored.
  ClientToScreen(m_hWnd, &point);
  if (!clicked_) {
    clicked_ = true;
    first_ = cursor_ = point;
    Invalidate(false);
    return true;
  }
  RECT rectangle{};
  // A second click left of or above the first is ignored, and the capture goes on.
  if (!CaptureRectangle(first_, point, &rectangle)) return true;  // waits for a click right and below
  captured_ = rectangle;
  EndDialog(IDOK);
  return true;
}

bool CScreenAreaCaptureDlg::OnMouseMove(UINT, POINT point) {
  if (!clicked_) return false;
  ClientToScreen(m_hWnd, &point);
  cursor_ = point;
  Invalidate(false);
  return true;
}

LRESULT CScreenAreaCaptureDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ACTIVATE) {
    // The cursor is held only while the user works here: another window
    // brought forward (Alt+Tab, another program) gets it back.
    if (LOWORD(wParam) == WA_INACTIVE) {
      ClipCursor(nullptr);
    } else {
      ClipCursor(&monitor_);
    }
  }
  if (message == WM_SETCURSOR) {
    // A cross before the first click, a diagonal resize arrow while the band follows the cursor.
    SetCursor(LoadCursorW(nullptr, clicked_ ? IDC_SIZENWSE : IDC_CROSS));
    SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, TRUE);
    return TRUE;
  }
  return fw::CDialogEx::WindowProc(message, wParam, lParam);
}

bool CScreenAreaCaptureDlg::PreTranslateMessage(MSG* message) {
  // Enter is swallowed, so only a second click or Escape ends the capture.
  if (message->message == WM_KEYDOWN && message->wParam == VK_RETURN) return true;
  return fw::CDialogEx::PreTranslateMessage(message);
}

void CScreenAreaCaptureDlg::OnOK() {
  // The cursor is freed before ending; OnDestroy frees it again on any other way out.
  ClipCursor(nullptr);
  EndDialog(IDOK);
}

void CScreenAreaCaptureDlg::OnCancel() {
  ClipCursor(nullptr);
  EndDialog(IDCANCEL);
}

// Whichever way it closes, the cursor is free again.
void CScreenAreaCaptureDlg::OnDestroy() { ClipCursor(nullptr); }

// --- screen-area editor ------------------------------------------------------------

CScreenSettingDlg::CScreenSettingDlg()
    : CAreaEditor(IDD_SCREEN_AREA, IDC_SCREEN_PREVIEW, IDC_SCREEN_PREVIEW,
                  {IDC_SCREEN_TOP, IDC_SCREEN_BOTTOM, IDC_SCREEN_LEFT, IDC_SCREEN_RIGHT}, IDC_SCREEN_INFO) {}

void CScreenSettingDlg::Prepare(const corvex::ScreenMapRecord& record, const app::MonitorTables& tables) {
  // Keeps its own copy of the monitor tables for the preview and the capture. The reference is
  // entry 0's physical rectangle, the union of the monitors.
  tables_ = tables;
  area_ = {record.screenMapLeft, record.screenMapTop, record.screenMapRight, record.screenMapBottom};
  reference_ = tables.physical[0].rect;
  // scale_ is the scale of the monitor that holds the area, refreshed after each capture.
  scale_ = ScaleForArea(tables_, area_);
}

BOOL CScreenSettingDlg::OnInitDialog() {
  SetEditorTexts(m_hWnd, L"screenmap", {IDC_SCREEN_TIPS, IDC_SCREEN_TOP_LABEL, IDC_SCREEN_BOTTOM_LABEL,
                                         IDC_SCREEN_LEFT_LABEL, IDC_SCREEN_RIGHT_LABEL, IDC_SCREEN_DRAG,
                                         IDC_SCREEN_CANCEL, IDC_SCREEN_OK},
                 L"set_screenarea");
  SetInfo(L"");
  SetWindowText(res::LoadText(L"map_window", L"screen_map"));
  // The base runs first, hiding the frame and placing the tracker. The first preview is then taken
  // at once rather than after the first timer period.
  const BOOL result = CAreaEditor::OnInitDialog();
  CaptureDesktop();
  SetTimer(m_hWnd, kDesktopTimer, kDesktopPeriodMs, nullptr);
  return result;
}

void CScreenSettingDlg::CaptureDesktop() {
  const RECT frame = ItemRect(IDC_SCREEN_PREVIEW);
  const int w = frame.right - frame.left;
  const int h = frame.bottom - frame.top;
  if (w <= 0 || h <= 0) return;
  fw::WindowDC desktop(nullptr);
  const HDC screen = desktop.dc();
  if (screen == nullptr) return;
  // The bitmap is kept between refreshes and made again only when the frame's size changes.
  if (!desktop_ || desktopSize_.cx != w || desktopSize_.cy != h) {
    desktop_.Reset(CreateCompatibleBitmap(screen, w, h));
    desktopSize_ = {w, h};
  }
  fw::UniqueMemoryDC memory(CreateCompatibleDC(screen));
  if (desktop_ && memory) {
    fw::SelectScope select(memory.get(), desktop_.get());
    CopyDesktopInSmall(screen, memory.get(), tables_, w, h);
  }
  Invalidate(false);
}

bool CScreenSettingDlg::OnTimer(UINT_PTR id) {
  if (id != kDesktopTimer) return false;
  // While the dialog is hidden, the preview is not refreshed.
  if (IsWindowVisible()) CaptureDesktop();
  return true;
}

void CScreenSettingDlg::PaintPicture(HDC dc, const RECT& picture) {
  if (!desktop_) return;
  fw::UniqueMemoryDC memory(CreateCompatibleDC(dc));
  fw::SelectScope select(memory.get(), desktop_.get());
  // Drawn at its captured size, which was measured from this same frame.
  BitBlt(dc, picture.left, picture.top, desktopSize_.cx, desktopSize_.cy, memory.get(), 0, 0, SRCCOPY);
}

int32_t CScreenSettingDlg::Bound(Edge edge, int32_t value) const { return BoundScreenEdge(edge, value, reference_); }

bool CScreenSettingDlg::OnCommand(WORD id, WORD code, HWND control) {
  if (code == BN_CLICKED) {
    switch (id) {
      case IDC_SCREEN_DRAG:
        RunCapture();
        return true;
      case IDC_SCREEN_OK:
        OnOK();
        return true;
      case IDC_SCREEN_CANCEL:
        OnCancel();
        return true;
      default:
        break;
    }
  }
  return CAreaEditor::OnCommand(id, code, control);
}

void CScreenSettingDlg::RunCapture() {
  // The monitor that holds the area, as the user sees it (logical pixels).
  const int monitor = MonitorForArea(tables_, area_);
  // With no monitor found, entry 0's logical rectangle, the whole desktop, is covered instead.
  const RECT place = monitor != 0 ? tables_.logical[monitor].rect : tables_.logical[0].rect;
  CScreenAreaCaptureDlg capture;
  capture.Prepare(place);
  // capture_ points at the local dialog only while its modal loop runs, so CancelFromOutside can
  // end it.
  capture_ = &capture;
  const INT_PTR result = capture.DoModal(m_hWnd);
  capture_ = nullptr;
  if (result != IDOK) return;
  TakeCapture(capture.captured());
}

// The capture's loop runs above the editor's: it is ended first, or its
// window would stay up, holding the cursor, over an editor already gone.
void CScreenSettingDlg::CancelFromOutside() {
  if (capture_ != nullptr) capture_->EndDialog(IDCANCEL);
  OnCancel();
}

void CScreenSettingDlg::TakeCapture(const RECT& captured) {
  // The monitor the capture window covered: the one holding the area still.
  const int monitor = MonitorForArea(tables_, area_);
  // Example: logical 0..1920 and physical 0..2880; a captured left of 100 becomes 150.
  area_ = CapturedArea(captured, tables_.logical[monitor].rect, tables_.physical[monitor].rect);
  scale_ = ScaleForArea(tables_, area_);
  WriteFields();
  PlaceTracker();
}

void CScreenSettingDlg::OnOK() {
  if (!IsUsableArea(area_)) {
    SetInfo(res::LoadText(L"screenmap", L"area_error"));
    return;
  }
  // The timer is killed only once the area is accepted and the dialog really ends.
  KillTimer(m_hWnd, kDesktopTimer);
  EndDialog(IDOK);
}

void CScreenSettingDlg::OnCancel() {
  KillTimer(m_hWnd, kDesktopTimer);
  EndDialog(IDCANCEL);
}

void CScreenSettingDlg::Store(corvex::ScreenMapRecord& record) const {
  // screenId is set to 1 together with the four edges; the rest of the record stays as passed.
  record.screenId = 1;
  record.screenMapLeft = area_.left;
  record.screenMapTop = area_.top;
  record.screenMapRight = area_.right;
  record.screenMapBottom = area_.bottom;
}

}  // namespace mapping
