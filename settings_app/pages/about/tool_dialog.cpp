#include "settings_app/pages/about/tool_dialog.h"

#include "settings_app/resources/resource_ids.h"

namespace tools {

void CToolDialog::SetUpTitle(const std::wstring& title) {
  HWND strip = GetDlgItem(IDC_TITLE_STRIP);
  if (strip == nullptr) return;
  ::SetWindowTextW(strip, (L" " + title).c_str());
  // The strip stands in for a caption: bold, and as tall as the template says.
  RECT rect = {};
  ::GetClientRect(strip, &rect);
  titleFont_ = fw::UniqueFont(CreateFontW(-(rect.bottom * 2 / 3), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                                          DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, L"MS Shell Dlg"));
  ::SendMessageW(strip, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_.get()), FALSE);
  ::SetWindowLongW(strip, GWL_STYLE, ::GetWindowLongW(strip, GWL_STYLE) | SS_CENTERIMAGE);
}

HBRUSH CToolDialog::OnCtlColor(HDC dc, HWND control, UINT type) {
  if (!ink_) ink_ = fw::UniqueBrush(CreateSolidBrush(kInk));
  if (!page_) page_ = fw::UniqueBrush(CreateSolidBrush(kPage));
  if (control != nullptr && ::GetDlgCtrlID(control) == IDC_TITLE_STRIP) {
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, kInk);
    return ink_.get();
  }
  if (type == CTLCOLOR_STATIC || type == CTLCOLOR_DLG) {
    SetTextColor(dc, kInk);
    SetBkColor(dc, kPage);
    return page_.get();
  }
  return nullptr;
}

void CFlatButton::SetText(const std::wstring& text) {
  SetWindowText(text);
  Invalidate();
}

bool CFlatButton::OnReflectedDrawItem(DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  RECT rect = item->rcItem;
  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  const bool pressed = (item->itemState & ODS_SELECTED) != 0;
  // The corners show the page under the button.
  HWND parent = ::GetParent(m_hWnd);
  HBRUSH under = reinterpret_cast<HBRUSH>(::SendMessageW(parent, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc),
                                                         reinterpret_cast<LPARAM>(m_hWnd)));
  FillRect(dc, &rect, under != nullptr ? under : GetSysColorBrush(COLOR_BTNFACE));
  COLORREF fill = disabled ? RGB(176, 186, 196) : pressed ? RGB(22, 104, 108) : kTeal;
  fw::UniqueBrush brush(CreateSolidBrush(fill));
  fw::UniquePen pen(CreatePen(PS_SOLID, 1, fill));
  HGDIOBJ oldBrush = SelectObject(dc, brush.get());
  HGDIOBJ oldPen = SelectObject(dc, pen.get());
  const int round = (rect.bottom - rect.top) / 2;
  RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, round, round);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  std::wstring text = GetWindowText();
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  HGDIOBJ oldFont = font != nullptr ? SelectObject(dc, font) : nullptr;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (oldFont != nullptr) SelectObject(dc, oldFont);
  if ((item->itemState & ODS_FOCUS) != 0) {
    RECT focus = rect;
    InflateRect(&focus, -3, -3);
    DrawFocusRect(dc, &focus);
  }
  return true;
}

}  // namespace tools
