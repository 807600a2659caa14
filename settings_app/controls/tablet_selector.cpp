#include "settings_app/controls/tablet_selector.h"

#include "settings_app/controls/custom_button.h"
#include "settings_app/controls/scale.h"
#include "settings_app/framework/handles.h"
#include "settings_app/resources/images.h"

namespace ctl {

namespace {

constexpr COLORREF kField = RGB(255, 255, 255);
constexpr COLORREF kBorder = RGB(200, 210, 220);
constexpr COLORREF kFocusBorder = RGB(31, 138, 143);
constexpr COLORREF kText = RGB(39, 49, 61);
constexpr COLORREF kMutedText = RGB(112, 124, 138);
constexpr UINT kSkin = 189;

// Messages after which the combo box redraws its field on its own, outside
// WM_PAINT and in the system's look: the field is painted over again.
bool RepaintsField(UINT message) {
  switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SETFONT:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_MOUSEWHEEL:
    case WM_COMMAND:  // from its own list
    case CB_SETCURSEL:
    case CB_RESETCONTENT:
    case CB_INSERTSTRING:
    case CB_ADDSTRING:
    case CB_DELETESTRING:
    case CB_SHOWDROPDOWN:
      return true;
    default:
      return false;
  }
}

}  // namespace

void CTabletSelector::SetArrowImage(UINT imageId) {
  res::LoadImageFromResource(arrow_, imageId);
  Invalidate(false);
}

int CTabletSelector::ArrowSize() const {
  const RECT client = ClientRect();
  return (client.bottom - client.top) * 3 / 4;
}

RECT CTabletSelector::ArrowPlace() const {
  const RECT client = ClientRect();
  const int side = ArrowSize();
  const int right = client.right - Scale::Screen().X(3);
  const int top = (client.bottom - side) / 2;
  return {right - side, top, right, top + side};
}

RECT CTabletSelector::TextBox() const {
  RECT box = ClientRect();
  const Scale s = Scale::Screen();
  box.left += s.X(5);
  box.right = ArrowPlace().left - s.X(2);
  return box;
}

std::wstring CTabletSelector::CurrentText() const {
  const int chosen = GetCurSel();
  return chosen >= 0 ? GetLBText(chosen) : std::wstring();
}

void CTabletSelector::SetPlaceholder(const std::wstring& text) {
  placeholder_ = text;
  if (m_hWnd != nullptr) InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CTabletSelector::Paint(HDC target) {
  const RECT client = ClientRect();
  const int width = client.right;
  const int height = client.bottom;
  fw::BackBuffer buffer(target, width, height);
  if (!buffer.ok()) return;
  HDC dc = buffer.dc();
  const SIZE window = MainWindowSize(static_cast<unsigned>(ScreenSize().cx),
                                     static_cast<unsigned>(ScreenSize().cy));
  const RECT place = RectInParent();
  if (HDC skin = SkinAt(kSkin, window.cx, window.cy)) {
    BitBlt(dc, 0, 0, width, height, skin, place.left, place.top, SRCCOPY);
  } else {
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  }
  {
    const bool focused = GetFocus() == m_hWnd;
    fw::UniqueBrush fill(CreateSolidBrush(kField));
    fw::UniquePen border(CreatePen(PS_SOLID, 1, focused ? kFocusBorder : kBorder));
    fw::SelectScope brush(dc, fill.get());
    fw::SelectScope pen(dc, border.get());
    const int round = Scale::Screen().X(10);
    RoundRect(dc, 0, 0, width, height, round, round);
  }
  if (!arrow_.IsNull()) arrow_.AlphaDraw(dc, ArrowPlace());
  // An empty field would look broken: without tablets it says so.
  const bool listsNone = GetCount() <= 0;
  const std::wstring text = listsNone ? placeholder_ : CurrentText();
  if (!text.empty()) {
    HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    fw::SelectScope select(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, listsNone || !IsWindowEnabled(m_hWnd) ? kMutedText : kText);
    RECT box = TextBox();
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  buffer.CopyTo(target, 0, 0);
}

LRESULT CTabletSelector::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    if (wParam != 0) {
      Paint(reinterpret_cast<HDC>(wParam));
    } else {
      fw::PaintScope paint(m_hWnd);
      Paint(paint.dc());
    }
    return 0;
  }
  if (message == WM_ERASEBKGND) return 1;
  const LRESULT result = fw::CComboBox::WindowProc(message, wParam, lParam);
  if (RepaintsField(message)) InvalidateRect(m_hWnd, nullptr, FALSE);
  return result;
}

}  // namespace ctl
