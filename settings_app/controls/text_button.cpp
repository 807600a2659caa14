#include "settings_app/controls/text_button.h"

#include <string>

#include "settings_app/controls/field.h"
#include "settings_app/controls/scale.h"
#include "settings_app/framework/handles.h"

namespace ctl {

LRESULT CTextButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
      if (!hot_) {
        hot_ = true;
        TRACKMOUSEEVENT leave = {sizeof leave, TME_LEAVE, m_hWnd, 0};
        TrackMouseEvent(&leave);
        Invalidate(false);
      }
      break;
    case WM_MOUSELEAVE:
      hot_ = false;
      Invalidate(false);
      break;
    case WM_LBUTTONDBLCLK:
      // An owner-drawn button would report a quick second click as a
      // double click, which its parent ignores; a push button counts it
      // as a second click, and so does this one.
      return ::SendMessageW(m_hWnd, WM_LBUTTONDOWN, wParam, lParam);
    default:
      break;
  }
  return fw::CButton::WindowProc(message, wParam, lParam);
}

bool CTextButton::OnReflectedDrawItem(DRAWITEMSTRUCT* item) {
  Paint(item->hDC, item->itemState);
  return true;
}

void CTextButton::Paint(HDC target, UINT state) {
  const RECT client = ClientRect();
  const int width = client.right;
  const int height = client.bottom;
  fw::BackBuffer buffer(target, width, height);
  if (!buffer.ok()) return;
  HDC dc = buffer.dc();

  // The page under the rounded corners: its brush is laid from the page's
  // corner, so it is moved by where the button sits.
  const HWND parent = GetParent(m_hWnd);
  const RECT place = RectInParent();
  HBRUSH page = reinterpret_cast<HBRUSH>(
      ::SendMessageW(parent, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(parent)));
  SetBrushOrgEx(dc, -place.left, -place.top, nullptr);
  FillRect(dc, &client, page != nullptr ? page : GetSysColorBrush(COLOR_BTNFACE));
  SetBrushOrgEx(dc, 0, 0, nullptr);

  const bool disabled = (state & ODS_DISABLED) != 0;
  const bool pressed = (state & ODS_SELECTED) != 0;
  const bool focused = (state & ODS_FOCUS) != 0 && (state & ODS_NOFOCUSRECT) == 0;
  field::Draw(dc, width, height, pressed ? field::kFacePressed : hot_ && !disabled ? field::kFaceHot : field::kFace,
              focused);

  const std::wstring text = GetWindowText();
  if (!text.empty()) {
    HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    fw::SelectScope select(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, disabled ? field::kMutedText : field::kText);
    const int inset = Scale::Screen().X(4);
    RECT box = {inset, 0, width - inset, height};
    if (pressed) OffsetRect(&box, 0, 1);
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS;
    if ((state & ODS_NOACCEL) != 0) format |= DT_HIDEPREFIX;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, format);
  }
  buffer.CopyTo(target, 0, 0);
}

}  // namespace ctl
