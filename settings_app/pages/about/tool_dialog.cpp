/*
 * Paints the shared parts of the tool dialogs. SetUpTitle sizes a bold font to the title strip,
 * and OnCtlColor colours the strip dark with white text and the body light. The two owner-drawn
 * buttons each paint themselves in full on the reflected draw-item message: a teal pill, or a
 * system-framed push button with a shield icon before its text.
 */
#include "settings_app/pages/about/tool_dialog.h"

#include <algorithm>

#include "settings_app/resources/resource_ids.h"

namespace tools {
namespace {

// Both owner-drawn buttons show the focus the same way, inside their edge.
void DrawInsetFocus(HDC dc, RECT rect) {
  InflateRect(&rect, -3, -3);
  DrawFocusRect(dc, &rect);
}

}  // namespace

void CToolDialog::SetUpTitle(const std::wstring& title) {
  HWND strip = GetDlgItem(IDC_TITLE_STRIP);
  if (strip == nullptr) return;
  ::SetWindowTextW(strip, (L" " + title).c_str());
  // The strip stands in for a caption: bold, and as tall as the template says.
  RECT rect = {};
  ::GetClientRect(strip, &rect);
  // A negative height asks for character height: a strip 24 pixels tall gives -16, so 16-pixel
  // letters.
  titleFont_ = fw::UniqueFont(CreateFontW(-(rect.bottom * 2 / 3), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                                          DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, L"MS Shell Dlg"));
  ::SendMessageW(strip, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_.get()), FALSE);
  ::SetWindowLongW(strip, GWL_STYLE, ::GetWindowLongW(strip, GWL_STYLE) | SS_CENTERIMAGE);
}

HBRUSH CToolDialog::OnCtlColor(HDC dc, HWND control, UINT type) {
  // The brushes are created on the first colour request and kept with the dialog, because the
  // returned brush must outlive the call.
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
  // Null leaves other control types to their default colours.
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
  // Asking the parent for the button colour gives the page brush to fill the corners that the
  // rounded shape leaves uncovered.
  HBRUSH under = reinterpret_cast<HBRUSH>(::SendMessageW(parent, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc),
                                                         reinterpret_cast<LPARAM>(m_hWnd)));
  FillRect(dc, &rect, under != nullptr ? under : GetSysColorBrush(COLOR_BTNFACE));
  COLORREF fill = disabled ? RGB(176, 186, 196) : pressed ? RGB(22, 104, 108) : kTeal;
  fw::UniqueBrush brush(CreateSolidBrush(fill));
  fw::UniquePen pen(CreatePen(PS_SOLID, 1, fill));
  HGDIOBJ oldBrush = SelectObject(dc, brush.get());
  HGDIOBJ oldPen = SelectObject(dc, pen.get());
  // A radius of half the height makes the ends semicircular: a button 24 pixels tall gets a
  // 12-pixel ellipse.
  const int round = (rect.bottom - rect.top) / 2;
  RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, round, round);
  // The old objects go back into the device context before the brush and pen are destroyed at the
  // end of the scope.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  std::wstring text = GetWindowText();
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  // The font is selected only when the button has one; otherwise the device context's default font
  // draws the text.
  HGDIOBJ oldFont = font != nullptr ? SelectObject(dc, font) : nullptr;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (oldFont != nullptr) SelectObject(dc, oldFont);
  if ((item->itemState & ODS_FOCUS) != 0) DrawInsetFocus(dc, rect);
  return true;
}

namespace {

// Ours when the system has no shield icon to lend: a shield in the blue and
// gold of the system's, halved down the middle.
void DrawOwnShield(HDC dc, const RECT& box) {
  const int w = box.right - box.left;
  const int h = box.bottom - box.top;
  // Six points make a shield: the top centre, two points down each side at a fifth and a half of
  // the height, and the bottom centre. In a 16-pixel box these are (8,0), (15,3), (15,8), (8,15),
  // (0,8) and (0,3).
  const POINT outline[] = {{box.left + w / 2, box.top},      {box.right - 1, box.top + h / 5},
                           {box.right - 1, box.top + h / 2}, {box.left + w / 2, box.bottom - 1},
                           {box.left, box.top + h / 2},      {box.left, box.top + h / 5}};
  fw::UniqueBrush gold(CreateSolidBrush(RGB(240, 190, 40)));
  fw::UniquePen edge(CreatePen(PS_SOLID, 1, RGB(30, 70, 150)));
  fw::UniqueBrush blue(CreateSolidBrush(RGB(40, 100, 200)));
  fw::SelectScope pen(dc, edge.get());
  {
    fw::SelectScope brush(dc, gold.get());
    Polygon(dc, outline, 6);
  }
  fw::SelectScope brush(dc, blue.get());
  // The left half repeats the top, bottom and both left points, painted blue over the gold.
  const POINT left[] = {outline[0], {box.left + w / 2, box.bottom - 1}, outline[4], outline[5]};
  Polygon(dc, left, 4);
}

}  // namespace

void CShieldButton::Attach(int id, HWND parent) {
  SubclassDlgItem(id, parent);
  ::SetWindowLongW(m_hWnd, GWL_STYLE, (::GetWindowLongW(m_hWnd, GWL_STYLE) & ~BS_TYPEMASK) | BS_OWNERDRAW);
  Invalidate();
}

bool CShieldButton::OnReflectedDrawItem(DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  RECT rect = item->rcItem;
  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  const bool pressed = (item->itemState & ODS_SELECTED) != 0;
  DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));

  fw::SelectScope font(dc, reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
  const std::wstring text = GetWindowText();
  SIZE extent = {};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  // The icon is the small-icon size but at least 4 pixels shorter than the button. With 16-pixel
  // icons a button 23 pixels tall keeps 16, and the gap is 5.
  const int icon = std::min<int>(GetSystemMetrics(SM_CYSMICON), rect.bottom - rect.top - 4);
  const int gap = icon / 3;
  const int width = icon + gap + extent.cx;
  // Icon and text are centred together: 16 + 5 + 60 = 81 pixels in a button 100 wide start 9
  // pixels in, never less than 2. A press moves everything 1 pixel.
  const int left = rect.left + std::max<int>(2, (rect.right - rect.left - width) / 2) + (pressed ? 1 : 0);
  const int top = rect.top + (rect.bottom - rect.top - icon) / 2 + (pressed ? 1 : 0);
  // LR_SHARED returns the system's shared icon, which is not destroyed here.
  HICON shield = static_cast<HICON>(LoadImageW(nullptr, IDI_SHIELD, IMAGE_ICON, icon, icon, LR_SHARED));
  if (shield != nullptr) {
    DrawIconEx(dc, left, top, shield, icon, icon, 0, nullptr, DI_NORMAL);
  } else {
    DrawOwnShield(dc, {left, top, left + icon, top + icon});
  }
  RECT label = {left + icon + gap, rect.top + (pressed ? 1 : 0), rect.right - 2, rect.bottom + (pressed ? 1 : 0)};
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if ((item->itemState & ODS_FOCUS) != 0) DrawInsetFocus(dc, rect);
  return true;
}

}  // namespace tools
