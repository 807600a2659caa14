/*
 * Builds the pen page: captions, two function menus for the barrel buttons, a defaults button, the
 * pressure-curve editor and a live pressure bar. SetDevice copies a tablet's record into the
 * controls. The user's changes go to the store through ApplyChange, or through store_->Apply for
 * the defaults, and a refusal re-runs SetDevice so the page shows what the store holds. A dialog
 * for a button's text or a curve drag remembers the document id it began with and drops its result
 * if the tablet changed meanwhile. Pen packets arrive as WT_PACKET and drive the bar, and the
 * number is updated from a posted message.
 */
#include "settings_app/pages/pen/pen_page.h"

#include <algorithm>
#include <cstring>

#include "common/function_codes.h"
#include "common/key_names.h"
#include "common/pipe_records.h"
#include "common/vendor_ids.h"
#include "settings_app/controls/field.h"
#include "settings_app/controls/function_menu.h"
#include "settings_app/controls/scale.h"
#include "settings_app/framework/handles.h"
#include "settings_app/framework/modal.h"
#include "settings_app/document/device_entry.h"
#include "settings_app/pages/function/application_dialogs.h"
#include "settings_app/pages/function/assignment_plan.h"
#include "settings_app/pages/function/keystroke_dialog.h"
#include "settings_app/pages/pen/pen_buttons.h"
#include "settings_app/pages/user_notice.h"
#include "settings_app/resources/images.h"
#include "settings_app/resources/language.h"

namespace pages {

namespace {

constexpr COLORREF kCaptionColor = RGB(39, 49, 61);
constexpr COLORREF kDetailColor = RGB(31, 138, 143);
constexpr COLORREF kBarTrack = RGB(226, 231, 237);
constexpr COLORREF kBarFill = RGB(36, 112, 220);
const Gdiplus::Color kCurveColor(255, 36, 112, 220);
const Gdiplus::Color kHandleColor(255, 214, 64, 56);

// The template's controls this page shows itself (the handles stay hidden,
// the details show with the functions that have one).
constexpr int kShownControls[] = {IDC_CURVE_AREA,     IDC_INPUT_CAPTION, IDC_OUTPUT_CAPTION,
                                  IDC_TIP_CAPTION,    IDC_PRESSURE_CAPTION, IDC_PRESSURE_BAR,
                                  IDC_PRESSURE_VALUE, IDC_PEN_BUTTON1,   IDC_PEN_BUTTON2,
                                  IDC_PEN_DEFAULTS};

// Returns a child's window rectangle in its parent's client coordinates.
RECT RectIn(HWND window, HWND parent) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void SetUpCaption(ctl::CCaption& caption, int id, HWND page, double size, COLORREF color,
                  const std::wstring& text) {
  // The caption takes over the template's control. It then gets its font size, a fitting size of
  // 70 percent of that (17 gives 11.9), its colour and its text.
  caption.SubclassDlgItem(id, page);
  caption.SetFontSize(size);
  caption.SetFitting(size * 0.7);
  caption.SetColor(color);
  caption.SetText(text);
}

}  // namespace

UINT PenPageBackground(uint16_t vendorId, uint16_t productId) {
  // The WinUsb vendor is tested first. Any other vendor that is not the tablet vendor, and any
  // unlisted product of the tablet vendor, gets 192.
  if (vendorId == corvex::kWinUsbVendor) return 191;
  if (vendorId != corvex::kTabletVendor) return 192;
  switch (productId) {
    case 1: case 5: case 8: case 4098: case 4100: case 4101: return 287;
    case 2: return 305;
    case 3: case 6: return 193;
    case 9: return 343;
    case 10: return 295;
    case 15: return 313;
    case 4097: return 191;
    default: return 192;
  }
}

bool PenButtonsShown(uint16_t vendorId, uint16_t productId) {
  if (vendorId != corvex::kTabletVendor) return true;
  // Devices of other vendors always show both menus; only products 2, 10 and 15 of the tablet
  // vendor hide them.
  return productId != 2 && productId != 10 && productId != 15;
}

// ---- the curve area ---------------------------------------------------------

void CCurveArea::Attach(HWND page) {
  page_ = page;
  // The keyboard starts on the middle handle, the same one NextHandle picks from none.
  chosen_ = CurveHandle::kMiddle;
  SubclassDlgItem(IDC_CURVE_AREA, page);
  // The template's start-handle control sets the handle size, at least 7 by 7 pixels. Without that
  // control, handleSize_ keeps what it held.
  if (HWND start = ::GetDlgItem(page, IDC_CURVE_START)) {
    const RECT rect = RectIn(start, page);
    // Small enough to be exact, large enough to be grabbed.
    handleSize_ = {std::max<LONG>(rect.right - rect.left, 7), std::max<LONG>(rect.bottom - rect.top, 7)};
  }
  skin_ = res::LoadPixels(IDB_CURVE_FRAME);
  // Places the handles for the values already held, now that the area and the handle size are
  // known.
  SetValues(values_);
}

RECT CCurveArea::Area() const { return ClientRect(); }

void CCurveArea::SetValues(const CurveValues& values) {
  values_ = values;
  // Any drag or key move in progress ends without onChanged: the new values replace whatever it
  // would have sent.
  const bool dragged = dragging_ != CurveHandle::kNone;
  dragging_ = CurveHandle::kNone;
  keyMoving_ = false;
  drag_.reset();
  // A drag the new values end lets go of the mouse too.
  if (dragged && GetCapture() == m_hWnd) ReleaseCapture();
  handles_ = PlaceHandles(Area(), handleSize_, values);
  MirrorHandles();
  Invalidate(false);
}

// Moves the page's handle controls onto the painted handles, converting from the area's client
// coordinates to the page's. A missing control is skipped.
void CCurveArea::MirrorHandles() const {
  const std::pair<int, RECT> handles[] = {
      {IDC_CURVE_START, handles_.start}, {IDC_CURVE_MIDDLE, handles_.middle}, {IDC_CURVE_END, handles_.end}};
  for (auto [id, rect] : handles) {
    HWND control = ::GetDlgItem(page_, id);
    if (control == nullptr) continue;
    MapWindowPoints(m_hWnd, page_, reinterpret_cast<POINT*>(&rect), 2);
    ::MoveWindow(control, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
  }
}

bool CCurveArea::OnPaint() {
  fw::PaintScope paint(m_hWnd);
  Draw(paint.dc());
  return true;
}

void CCurveArea::Draw(HDC target) {
  const RECT area = Area();
  // Draw treats the client rectangle's right and bottom as the area's width and height.
  fw::BackBuffer buffer(target, area.right, area.bottom);
  if (!buffer.ok()) return;
  // The stretched skin is kept and is stretched again only when the area's size differs from the
  // cached copy.
  if (skin_ && (!skinAtSize_ || skinAtSize_->width() != area.right || skinAtSize_->height() != area.bottom)) {
    skinAtSize_ = fw::StretchOpaque(*skin_, area.right, area.bottom);
  }
  if (skinAtSize_) {
    BitBlt(buffer.dc(), 0, 0, area.right, area.bottom, skinAtSize_->dc(), 0, 0, SRCCOPY);
  } else {
    FillRect(buffer.dc(), &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  if (fw::StartGdiplus()) {
    Gdiplus::Graphics graphics(buffer.dc());
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    const std::vector<POINT> line = CurvePolyline(area, values_);
    std::vector<Gdiplus::Point> points;
    points.reserve(line.size());
    for (const POINT& p : line) points.emplace_back(p.x, p.y);
    Gdiplus::Pen pen(kCurveColor, 2.0f);
    pen.SetLineJoin(Gdiplus::LineJoinRound);
    // DrawLines needs at least two points, and an area under two pixels yields none.
    if (points.size() >= 2) graphics.DrawLines(&pen, points.data(), static_cast<INT>(points.size()));
    Gdiplus::SolidBrush handle(kHandleColor);
    for (const RECT& r : {handles_.start, handles_.middle, handles_.end}) {
      graphics.FillRectangle(&handle, static_cast<INT>(r.left), static_cast<INT>(r.top),
                             static_cast<INT>(r.right - r.left), static_cast<INT>(r.bottom - r.top));
    }
  }
  if (ShowsFocus()) {
    // The area's ring as the other controls show the focus, and a frame
    // around the handle the arrows move.
    ctl::field::DrawFocusRing(buffer.dc(), area);
    // Any chosen value other than start or end frames the middle handle.
    const RECT* chosen = chosen_ == CurveHandle::kStart ? &handles_.start
                         : chosen_ == CurveHandle::kEnd ? &handles_.end
                                                        : &handles_.middle;
    RECT frame = *chosen;
    // Two frames, 2 and 1 pixels outside the handle, make one frame two pixels wide.
    InflateRect(&frame, 2, 2);
    fw::UniqueBrush teal(CreateSolidBrush(ctl::field::kFocusBorder));
    FrameRect(buffer.dc(), &frame, teal.get());
    InflateRect(&frame, -1, -1);
    FrameRect(buffer.dc(), &frame, teal.get());
  }
  buffer.CopyTo(target, 0, 0);
}

bool CCurveArea::ShowsFocus() const {
  if (GetFocus() != m_hWnd) return false;
  // The focus cue shows only while the window's UI state does not hide focus indicators.
  return (::SendMessageW(m_hWnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) == 0;
}

bool CCurveArea::OnLButtonDown(UINT, POINT point) {
  // A mouse press during a key move is swallowed, so the two kinds of move cannot overlap.
  if (keyMoving_) return true;
  dragging_ = HandleAt(handles_, point);
  if (dragging_ == CurveHandle::kNone) return true;
  // The keys go on with the handle last dragged.
  chosen_ = dragging_;
  // Reloads wait for the drag's end.
  drag_.emplace();
  before_ = values_;
  // The page records which tablet the drag began on before any value changes.
  if (onDragStarted) onDragStarted();
  // Capture keeps the moves and the release coming even after the pointer leaves the area.
  SetCapture(m_hWnd);
  return true;
}

bool CCurveArea::OnMouseMove(UINT, POINT point) {
  if (dragging_ == CurveHandle::kNone) return false;
  // When DragHandle returns false the handle stayed put, so the values and the painting stay too.
  if (DragHandle(dragging_, point, Area(), handles_)) {
    // The curve follows the handles while they move.
    values_ = ValuesOfHandles(Area(), handles_);
    MirrorHandles();
    Invalidate(false);
  }
  return true;
}

bool CCurveArea::OnLButtonUp(UINT, POINT) {
  if (dragging_ == CurveHandle::kNone) return false;
  dragging_ = CurveHandle::kNone;
  // Released after the drag ended: its WM_CAPTURECHANGED finds none.
  if (GetCapture() == m_hWnd) ReleaseCapture();
  // The values are read from the handles once more at release, as the last move left them.
  values_ = ValuesOfHandles(Area(), handles_);
  Invalidate(false);
  // The scope closes only once the change went out.
  if (onChanged) onChanged(values_);
  drag_.reset();
  return true;
}

void CCurveArea::OnCaptureLost() {
  if (dragging_ == CurveHandle::kNone) return;
  // Another window took the mouse (a menu, a dialog, a switch of
  // programs): the drag ends where it started, and the curve shows what
  // the tablet holds.
  dragging_ = CurveHandle::kNone;
  // SetValues puts the handles back and repaints. onChanged is never called, so nothing is sent.
  SetValues(before_);
  drag_.reset();
}

bool CCurveArea::OnKeyDown(WPARAM key) {
  // Keys do nothing while the mouse drags; returning false passes them to the base window.
  if (dragging_ != CurveHandle::kNone) return false;
  if (key == VK_SPACE) {
    // Space cannot switch handles in the middle of a key move, so one move keeps one handle.
    if (keyMoving_) return true;
    chosen_ = NextHandle(chosen_);
    Invalidate(false);
    return true;
  }
  CurveKey step;
  switch (key) {
    case VK_LEFT: step = CurveKey::kLeft; break;
    case VK_RIGHT: step = CurveKey::kRight; break;
    case VK_UP: step = CurveKey::kUp; break;
    case VK_DOWN: step = CurveKey::kDown; break;
    default: return false;
  }
  if (!keyMoving_) {
    // Held from the first step to the release, as a drag is from button
    // down to up: reloads wait, and the tablet is checked at the end.
    keyMoving_ = true;
    keyMoved_ = false;
    drag_.emplace();
    before_ = values_;
    if (onDragStarted) onDragStarted();
  }
  // GetKeyState below zero means Ctrl is held, which asks for one-pixel steps. Auto-repeated
  // key-downs keep stepping within the same move.
  if (StepHandle(chosen_, step, GetKeyState(VK_CONTROL) < 0, Area(), handles_)) {
    keyMoved_ = true;
    values_ = ValuesOfHandles(Area(), handles_);
    MirrorHandles();
    Invalidate(false);
  }
  return true;
}

void CCurveArea::EndKeyMove() {
  if (!keyMoving_) return;
  keyMoving_ = false;
  // A key at a limit moved nothing: nothing to send.
  if (keyMoved_ && onChanged) onChanged(values_);
  drag_.reset();
}

LRESULT CCurveArea::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CAPTURECHANGED:
      // lParam is the window that gains the mouse. If that is the area itself, nothing was lost.
      if (reinterpret_cast<HWND>(lParam) != m_hWnd) OnCaptureLost();
      break;
    case WM_GETDLGCODE:
      // The arrows move handles rather than the focus; Space is ours, no
      // other control's mnemonic.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
      if (OnKeyDown(wParam)) return 0;
      break;
    case WM_KEYUP:
      // Only an arrow's release ends a key move; Space and other keys fall through.
      if (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN) {
        EndKeyMove();
        return 0;
      }
      break;
    case WM_KILLFOCUS:
      // The release goes to another window: the steps so far go out now.
      EndKeyMove();
      // Repaints so the focus ring and the handle frame disappear.
      Invalidate(false);
      break;
    case WM_PRINTCLIENT:
      // Pictures of the window (and the tests) draw what the screen shows.
      Draw(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_SETFOCUS:
    case WM_UPDATEUISTATE:
      // Focus and UI-state changes decide whether the focus ring shows, so the area repaints.
      Invalidate(false);
      break;
    default:
      break;
  }
  return fw::CStatic::WindowProc(message, wParam, lParam);
}

// ---- the pressure bar -------------------------------------------------------

void CPressureBar::Show(int pressure, int maximum) {
  // Stores the values so that OnPaint can recompute the fill for the bar's current width.
  // UpdateWindow paints at once rather than waiting for the message queue.
  pressure_ = pressure;
  maximum_ = maximum;
  const RECT client = ClientRect();
  filled_ = PressureBarWidth(client.right, pressure, maximum);
  Invalidate(false);
  UpdateWindow(m_hWnd);
}

bool CPressureBar::OnPaint() {
  fw::PaintScope paint(m_hWnd);
  const RECT client = ClientRect();
  fw::BackBuffer buffer(paint.dc(), client.right, client.bottom);
  if (!buffer.ok()) return true;
  fw::UniqueBrush track(CreateSolidBrush(kBarTrack));
  FillRect(buffer.dc(), &client, track.get());
  // Recomputed here so that a resized bar fills by its new width.
  filled_ = PressureBarWidth(client.right, pressure_, maximum_);
  if (filled_ > 0) {
    fw::UniqueBrush fill(CreateSolidBrush(kBarFill));
    const RECT part = {0, 0, filled_, client.bottom};
    FillRect(buffer.dc(), &part, fill.get());
  }
  buffer.CopyTo(paint.dc(), 0, 0);
  return true;
}

// ---- the page ---------------------------------------------------------------

std::vector<res::PictureRequest> CPenSettingDlg::FirstPictures() {
  // Each of the two button menus takes its own copy of the arrow and field.
  return {{IDB_MENU_ARROW}, {IDB_MENU_FIELD}, {IDB_MENU_ARROW}, {IDB_MENU_FIELD}, {IDB_CURVE_FRAME}};
}

// askKeystroke reads askingFor when it runs, so ChooseButtonFunction sets that label before each
// call. askProgram calls AskProgram directly.
CPenSettingDlg::CPenSettingDlg()
    : CTitledPage(IDD_PEN_PAGE, IDB_PAGE_PEN, L"pen_label"),
      askKeystroke([this](HWND owner, const std::wstring& current) { return AskKeystroke(owner, current, askingFor); }),
      askProgram(AskProgram) {}

BOOL CPenSettingDlg::OnInitDialog() {
  CTitledPage::OnInitDialog();
  for (int id : kShownControls) ::ShowWindow(GetDlgItem(id), SW_SHOW);

  SetUpCaption(tip_, IDC_TIP_CAPTION, m_hWnd, 17.0, kCaptionColor, res::LoadText(L"pen_window", L"tip_pressure"));
  SetUpCaption(input_, IDC_INPUT_CAPTION, m_hWnd, 14.0, kCaptionColor, res::LoadText(L"pen_window", L"input"));
  SetUpCaption(output_, IDC_OUTPUT_CAPTION, m_hWnd, 14.0, kCaptionColor, res::LoadText(L"pen_window", L"output"));
  SetUpCaption(pressureCaption_, IDC_PRESSURE_CAPTION, m_hWnd, 17.0, kCaptionColor,
               res::LoadText(L"pen_window", L"current_pressue"));
  SetUpCaption(pressureValue_, IDC_PRESSURE_VALUE, m_hWnd, 15.0, kCaptionColor, L"0");
  SetUpCaption(detail1_, IDC_PEN_BUTTON1_DETAIL, m_hWnd, 13.0, kDetailColor, L"");
  SetUpCaption(detail2_, IDC_PEN_BUTTON2_DETAIL, m_hWnd, 13.0, kDetailColor, L"");

  // Button 2 is the upper one as the pen is held, button 1 the lower.
  SetUpCaption(upperLabel_, IDC_PEN_UPPER_LABEL, m_hWnd, 14.0, kCaptionColor,
               res::LoadText(L"pen_window", L"upper_button"));
  SetUpCaption(lowerLabel_, IDC_PEN_LOWER_LABEL, m_hWnd, 14.0, kCaptionColor,
               res::LoadText(L"pen_window", L"lower_button"));
  for (int button : {1, 2}) {
    ctl::CCustomComboBox& combo = ComboOf(button);
    combo.SubclassDlgItem(button == 1 ? IDC_PEN_BUTTON1 : IDC_PEN_BUTTON2, m_hWnd);
    // Button 1's menu is labelled by the lower caption and button 2's by the upper one.
    combo.SetLabel(button == 1 ? lowerLabel_.hwnd() : upperLabel_.hwnd());
    combo.BuildMenu(IDR_FUNCTION_MENU, 0, IDD_PEN_PAGE, this);
    combo.SetImages(IDB_MENU_ARROW, IDB_MENU_FIELD);
  }
  defaults_.SubclassDlgItem(IDC_PEN_DEFAULTS, m_hWnd);
  const std::wstring defaultsText = res::LoadText(L"main_window", L"setdefault");
  defaults_.SetWindowText(defaultsText);
  // Long words ("Восстановить по умолчанию") take a smaller font, not a cut.
  const RECT defaultsBox = defaults_.ClientRect();
  // The font size is fitted to the text and the button's width less 12 screen-scaled pixels. It
  // starts from 14 and is bounded by ctl::kSmallestReadableSize.
  buttonFont_.Reset(ctl::CreateControlFont(ctl::FittingFontSize(
      {defaultsText}, defaultsBox.right - ctl::Scale::Screen().X(12), 14.0, ctl::kSmallestReadableSize)));
  defaults_.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(buttonFont_.get()), TRUE);

  bar_.SubclassDlgItem(IDC_PRESSURE_BAR, m_hWnd);
  curve_.Attach(m_hWnd);
  // Finished drags and key moves reach CurveChanged; their starts reach CurveDragStarted.
  curve_.onChanged = [this](const CurveValues& values) { CurveChanged(values); };
  curve_.onDragStarted = [this] { CurveDragStarted(); };

  // A zero-delay timer opens the tablet library from the message loop, after OnInitDialog has
  // returned.
  SetTimer(m_hWnd, kOpenLibraryTimer, 0, nullptr);
  // built_ must be set before SetDevice, which fills the controls only once they exist.
  built_ = true;
  // A device handed to the page before the dialog existed is shown now.
  if (device() != nullptr) SetDevice(device());
  return TRUE;
}

bool CPenSettingDlg::OnTimer(UINT_PTR id) {
  if (id != kOpenLibraryTimer) return false;
  KillTimer(m_hWnd, kOpenLibraryTimer);
  if (!library_.loaded()) OpenLibrary();
  return true;
}

void CPenSettingDlg::OnDestroy() {
  KillTimer(m_hWnd, kOpenLibraryTimer);
  // With built_ false, SetDevice no longer touches the destroyed controls.
  library_.Unload();
  built_ = false;
}

void CPenSettingDlg::OpenLibrary() {
  // The packet context is opened for this window, and WindowProc takes its WT_PACKET messages.
  if (library_.Load()) library_.OpenContext(m_hWnd);
}

void CPenSettingDlg::ReloadLibrary() {
  // Packets still queued for the old context find the gate closed.
  reloading_ = true;
  // Without a window the library is only unloaded; OnInitDialog's timer opens it later.
  if (m_hWnd != nullptr) KillTimer(m_hWnd, kOpenLibraryTimer);
  library_.Unload();
  if (m_hWnd != nullptr) OpenLibrary();
  reloading_ = false;
}

void CPenSettingDlg::SetDevice(DeviceEntry* entry) {
  // The base records the entry even before the dialog is built, so OnInitDialog can show it later.
  CTitledPage::SetDevice(entry);
  if (!built_ || entry == nullptr) return;
  const UINT background = PenPageBackground(entry->info.vendorId, entry->info.productId);
  // The background image is replaced only when the id changes.
  if (background != backgroundId()) SetBackgroundImage(background);
  const bool buttons = PenButtonsShown(entry->info.vendorId, entry->info.productId);
  for (int button : {1, 2}) {
    if (buttons) {
      ShowButton(button);
    } else {
      ComboOf(button).ShowWindow(SW_HIDE);
      DetailOf(button).ShowWindow(SW_HIDE);
    }
  }
  const corvex::PenInfoRecord& pen = entry->pen;
  // This also ends any curve drag or key move in progress, without sending it.
  curve_.SetValues({pen.pressureLeft, pen.pressureMiddleX, pen.pressureMiddleY, pen.pressureRight});
}

void CPenSettingDlg::ShowButton(int button) {
  ctl::CCustomComboBox& combo = ComboOf(button);
  ctl::CCaption& detail = DetailOf(button);
  DeviceEntry* entry = device();
  std::optional<PenButtonShown> shown;
  // Only the first profile's pen-button list is shown.
  if (entry != nullptr && !entry->profiles.empty()) shown = ReadPenButton(entry->profiles[0].list(doc::ListKind::kPenButtons), button);
  if (!shown) {
    // A pen whose record has no entry for this button has no such button.
    combo.ShowWindow(SW_HIDE);
    detail.ShowWindow(SW_HIDE);
    return;
  }
  combo.ShowWindow(SW_SHOW);
  combo.SetCheckedCommand(ctl::CommandOfFunctionCode(shown->function));
  // Only keystroke and run functions carry a detail text; any other function hides the detail.
  const std::wstring* text = shown->function == corvex::kFunctionKeystroke ? &shown->keyStroke
                             : shown->function == corvex::kFunctionRun      ? &shown->appPath
                                                                            : nullptr;
  if (text == nullptr) {
    detail.ShowWindow(SW_HIDE);
    return;
  }
  detail.ShowWindow(SW_SHOW);
  // A keystroke is shown through KeystrokeText, a program as its path.
  detail.SetText(shown->function == corvex::kFunctionKeystroke ? corvex::KeystrokeText(*text) : *text);
}

void CPenSettingDlg::OnMenuChoice(UINT controlId, UINT command) {
  // A menu choice from any other control is ignored.
  const int button = controlId == IDC_PEN_BUTTON1 ? 1 : controlId == IDC_PEN_BUTTON2 ? 2 : 0;
  if (button == 0) return;
  ChooseButtonFunction(button, ctl::FunctionCodeOf(command));
}

void CPenSettingDlg::ChooseButtonFunction(int button, int32_t function) {
  DeviceEntry* entry = device();
  if (entry == nullptr || entry->profiles.empty()) return;
  // The dialogs below run loops of their own: they work on a copy of the
  // list, and what the user chose goes to the tablet only if the page still
  // shows the settings the copy came from.
  const DocumentId id = entry->Id();
  // This is a copy: the store's list changes only through ApplyChange.
  doc::Assignments list = entry->profiles[0].list(doc::ListKind::kPenButtons);
  const std::optional<PenButtonShown> current = ReadPenButton(list, button);
  if (!current) {
    ShowButton(button);
    return;
  }
  // The pen's buttons choose as the express keys do.
  const assign::ChoiceAction action = assign::ActionOf(assign::PageKind::kHotkey, function);
  if (action == assign::ChoiceAction::kIgnore) {
    ShowButton(button);
    return;
  }
  if (action == assign::ChoiceAction::kRestoreDefault) {
    // Resets profile 0's entry at the button's index; the store supplies the default.
    ApplyChange(doc::ListDefault{doc::ListKind::kPenButtons, 0, PenButtonEntryIndex(button)});
    ShowButton(button);
    Invalidate();
    return;
  }
  std::optional<std::wstring> text;
  if (action == assign::ChoiceAction::kAskKeystroke || action == assign::ChoiceAction::kAskProgram) {
    const bool keystroke = action == assign::ChoiceAction::kAskKeystroke;
    const auto& ask = keystroke ? askKeystroke : askProgram;
    // Button 2 is the upper one as the pen is held.
    askingFor = res::LoadText(L"pen_window", button == 2 ? L"upper_button" : L"lower_button");
    // An empty ask leaves text without a value, which sends nothing, just as a cancel does.
    if (ask) text = ask(m_hWnd, keystroke ? current->keyStroke : current->appPath);
  } else {
    // Functions that need no text write the entry with an empty one.
    text = std::wstring();
  }
  // A cancelled dialog or a text the record cannot hold sends nothing; the
  // button shows what it holds again.
  if (text && WritePenButton(list, button, function, *text) == PenButtonWrite::kStored) {
    entry = device();
    // If the device was dropped or replaced while the dialog ran, the user is told and the choice
    // is dropped.
    if (entry == nullptr || entry->Id() != id) {
      Tell(m_hWnd, Notice::kTabletChanged);
    } else {
      ApplyChange(doc::ListChange{doc::ListKind::kPenButtons, 0, std::move(list)});
    }
  }
  // With no device left there is nothing to show.
  if (device() == nullptr) return;
  ShowButton(button);
  Invalidate();
}

void CPenSettingDlg::ApplyChange(const doc::Change& change) {
  DeviceEntry* entry = device();
  if (entry == nullptr || store_ == nullptr) return;
  // A refusal shows the stored settings again before the notice.
  if (store_->Apply(*entry, change)) return;
  SetDevice(entry);
  Tell(m_hWnd, Notice::kChangeRefused);
}

void CPenSettingDlg::CurveDragStarted() {
  const DeviceEntry* entry = device();
  // With no device, an empty id is recorded.
  dragFrom_ = entry != nullptr ? entry->Id() : DocumentId{};
}

void CPenSettingDlg::CurveChanged(const CurveValues& values) {
  DeviceEntry* entry = device();
  if (entry == nullptr) return;
  if (entry->Id() != dragFrom_) {
    // The tablet changed under the drag: the curve shows its settings again.
    SetDevice(entry);
    Tell(m_hWnd, Notice::kTabletChanged);
    return;
  }
  // Copies the record and replaces only the four curve values.
  corvex::PenInfoRecord pen = entry->pen;
  pen.pressureLeft = values.x0;
  pen.pressureMiddleX = values.x1;
  pen.pressureMiddleY = values.y1;
  pen.pressureRight = values.x2;
  ApplyChange(doc::PenChange{pen});
}

void CPenSettingDlg::RestoreDefaults() {
  DeviceEntry* entry = device();
  if (entry == nullptr || store_ == nullptr) return;
  const bool ok = store_->Apply(*entry, doc::PenDefaults{});
  // SetDevice runs either way, so the page shows the defaults or whatever the store kept.
  SetDevice(entry);
  if (!ok) Tell(m_hWnd, Notice::kChangeRefused);
}

void CPenSettingDlg::OnPacket(UINT serial, HCTX context) {
  // TakesPacket gets the library's loaded and reloading state and its current context, and
  // compares them with the packet's context.
  if (!TakesPacket({library_.loaded(), reloading_, library_.context()}, context)) return;
  PenPacket packet{};
  // A packet that cannot be read, or a hidden page, shows nothing.
  if (!library_.ReadPacket(serial, &packet) || !IsWindowVisible()) return;
  const int pressure = static_cast<int>(packet.pressure);
  // An unchanged pressure repaints nothing.
  if (pressure == lastShown_) return;
  POINT cursor = {};
  RECT page = {};
  GetCursorPos(&cursor);
  GetWindowRect(m_hWnd, &page);
  // The bar follows the pen only while the cursor is over the page.
  if (!PtInRect(&page, cursor)) return;
  if (!ShowsPressure(pressure, lastShown_, library_.maxPressure())) return;
  bar_.Show(pressure, library_.maxPressure());
  lastShown_ = pressure;
  // The number is set later from the posted WM_PRESSURE_SHOWN, using lastShown_ as it is then.
  // Packets that arrive in the meantime only change which value it shows.
  PostMessage(WM_PRESSURE_SHOWN);
}

LRESULT CPenSettingDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WT_PACKET:
      // wParam carries the packet's serial number and lParam the context it came from.
      OnPacket(static_cast<UINT>(wParam), reinterpret_cast<HCTX>(lParam));
      return 0;
    case WM_PRESSURE_SHOWN:
      pressureValue_.SetText(std::to_wstring(lastShown_));
      UpdateWindow(m_hWnd);
      return 0;
    default:
      return CTitledPage::WindowProc(message, wParam, lParam);
  }
}

bool CPenSettingDlg::OnCommand(WORD id, WORD code, HWND control) {
  // Only the click of the defaults button is handled here; everything else goes to the base page.
  if (id == IDC_PEN_DEFAULTS && code == BN_CLICKED) {
    RestoreDefaults();
    return true;
  }
  return CTitledPage::OnCommand(id, code, control);
}

}  // namespace pages
