/*
 * A dialog page that scales itself and its children to the screen and paints a skin pattern behind
 * them. OnInitDialog resizes the window from its reference size, moves each child by the same
 * ratios and marks the background stale. Background builds the pattern brush on first demand, and
 * OnCtlColor hands it to the page and to the controls that draw their own background.
 */
#include "settings_app/controls/custom_dialog.h"

#include <vector>

#include "settings_app/controls/scale.h"
#include "settings_app/resources/images.h"
#include "settings_app/resources/language.h"

namespace ctl {

namespace {

// Controls that draw a background of their own (radios, the check box, the
// slider): they get the page's pattern under them, so they look transparent.
bool CarriesOwnBackground(int id) {
  for (int own : {1042, 1043, 1045, 1069, 1070, 1278}) {
    if (id == own) return true;
  }
  return false;
}

constexpr int kKeepsDefaultBrush = 1141;

}  // namespace

CCustomDialogEx::CCustomDialogEx(UINT templateId)
    : fw::CDialogEx(templateId), programFolder_(res::ProgramFolder()) {}

BOOL CCustomDialogEx::OnInitDialog() {
  RECT client = ClientRect();
  initialClient_ = {client.right - client.left, client.bottom - client.top};
  const SIZE size = ScaledSize(static_cast<unsigned>(referenceWidth_),
                               static_cast<unsigned>(referenceHeight_),
                               static_cast<unsigned>(ScreenSize().cx),
                               static_cast<unsigned>(ScreenSize().cy));
  SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT now = ClientRect();
  // Ratios of new to old client size, 1 when the old size is zero: a client 400 wide grown to 600
  // gives fx 1.5.
  const double fx = initialClient_.cx > 0 ? double(now.right) / initialClient_.cx : 1.0;
  const double fy = initialClient_.cy > 0 ? double(now.bottom) / initialClient_.cy : 1.0;
  std::vector<HWND> children;
  for (HWND child = GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  for (HWND child : children) {
    RECT rect = {};
    GetWindowRect(child, &rect);
    // GetWindowRect gives screen coordinates; mapped into the dialog, they are what MoveWindow
    // takes for a child.
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    RECT scaled = ScaleRect(rect, fx, fy);
    ::MoveWindow(child, scaled.left, scaled.top, scaled.right - scaled.left,
                 scaled.bottom - scaled.top, FALSE);
  }
  // Rendered when first painted: of the pages made at start only the one
  // shown pays for its picture before the window opens.
  backgroundStale_ = true;
  return TRUE;
}

HBRUSH CCustomDialogEx::Background() {
  // The flag clears before loading, so a missing image is tried once until it is marked stale
  // again, and null is returned meanwhile.
  if (backgroundStale_) {
    backgroundStale_ = false;
    background_.Reset();
    if (std::optional<fw::Pixels> image = backgroundId_ != 0 ? res::LoadPixels(backgroundId_) : std::nullopt) {
      RECT client = ClientRect();
      background_ = fw::MakePatternBrush(*image, client.right, client.bottom);
    }
  }
  return background_.get();
}

void CCustomDialogEx::SetBackgroundImage(UINT imageId) {
  // A failed load leaves no brush, so setting the same id again retries it.
  if (imageId == backgroundId_ && background_) return;
  backgroundId_ = imageId;
  backgroundStale_ = true;
  if (m_hWnd == nullptr) return;
  RedrawWindow(m_hWnd, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

HBRUSH CCustomDialogEx::OnCtlColor(HDC dc, HWND control, UINT type) {
  if (control == m_hWnd || type == CTLCOLOR_DLG) return Background();
  const int id = ::GetDlgCtrlID(control);
  if (id == kKeepsDefaultBrush) return nullptr;
  SetBkMode(dc, TRANSPARENT);
  if (CarriesOwnBackground(id) && Background() != nullptr) {
    // The pattern starts at the page's corner, not the control's.
    RECT rect = {};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    // Example: a control at (120, 40) in the page gets origin (-120, -40), so its corner shows the
    // pattern at (120, 40) and the pattern joins the page's without a seam.
    SetBrushOrgEx(dc, -rect.left, -rect.top, nullptr);
    return background_.get();
  }
  // Any other control gets a null brush in transparent mode, so the page shows through it.
  return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

}  // namespace ctl
