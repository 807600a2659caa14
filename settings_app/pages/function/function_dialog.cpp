/*
 * Gives the function page's modal dialogs a shared look. The constructor fixes the reference size;
 * OnInitDialog builds the brushes and fonts, applies the font to every child, turns the title
 * strip into a full-width owner-drawn static and centres the window. OnCtlColor and OnDrawItem
 * paint with those objects, and SetTitle keeps title_ in step with the caption.
 */
#include "settings_app/pages/function/function_dialog.h"

#include "settings_app/controls/scale.h"
#include "settings_app/resources/language.h"

namespace pages {

namespace {
constexpr COLORREF kFace = RGB(247, 249, 251);
constexpr COLORREF kText = RGB(39, 49, 61);
constexpr COLORREF kStrip = RGB(31, 138, 143);
}  // namespace

CFunctionDialog::CFunctionDialog(UINT templateId, int referenceWidth, int referenceHeight,
                                 int titleStripId)
    : ctl::CCustomDialogEx(templateId), titleStripId_(titleStripId) {
  referenceWidth_ = referenceWidth;
  referenceHeight_ = referenceHeight;
  backgroundId_ = 0;
}

BOOL CFunctionDialog::OnInitDialog() {
  ctl::CCustomDialogEx::OnInitDialog();
  face_.Reset(CreateSolidBrush(kFace));
  field_.Reset(CreateSolidBrush(RGB(255, 255, 255)));
  font_.Reset(ctl::CreateControlFont(15.0));
  titleFont_.Reset(ctl::CreateControlFont(15.0));
  // Sent without redraw; font_ keeps owning the font, so it must outlive the controls.
  for (HWND child = GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  }
  // The strip is drawn by the dialog, so it takes the whole width.
  if (HWND strip = GetDlgItem(titleStripId_)) {
    RECT client = ClientRect();
    ::SetWindowLongPtrW(strip, GWL_STYLE, (::GetWindowLongPtrW(strip, GWL_STYLE) & ~SS_TYPEMASK) | SS_OWNERDRAW);
    ::MoveWindow(strip, 0, 0, client.right, ctl::Scale::Screen().Y(30), FALSE);
  }
  // Centred over the window that opened it.
  HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  RECT area = {};
  // A hidden or missing owner falls back to the work area. Example: an area from 0 to 1000 and a
  // 400-wide window put the left edge at 300.
  if (owner != nullptr && ::IsWindowVisible(owner)) {
    ::GetWindowRect(owner, &area);
  } else {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  }
  RECT self = {};
  ::GetWindowRect(m_hWnd, &self);
  const int width = self.right - self.left;
  const int height = self.bottom - self.top;
  ::SetWindowPos(m_hWnd, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  return TRUE;
}

HBRUSH CFunctionDialog::OnCtlColor(HDC dc, HWND control, UINT type) {
  // The brushes stay owned by the members, so the system must not delete them.
  if (control == m_hWnd || type == CTLCOLOR_DLG) return face_.get();
  if (type == CTLCOLOR_EDIT || type == CTLCOLOR_LISTBOX) {
    SetTextColor(dc, kText);
    SetBkColor(dc, RGB(255, 255, 255));
    return field_.get();
  }
  SetTextColor(dc, kText);
  SetBkColor(dc, kFace);
  // Other controls, statics included, draw text transparently over the face colour.
  SetBkMode(dc, TRANSPARENT);
  return face_.get();
}

bool CFunctionDialog::OnDrawItem(DRAWITEMSTRUCT* item) {
  if (static_cast<int>(item->CtlID) != titleStripId_) return false;
  fw::UniqueBrush strip(CreateSolidBrush(kStrip));
  FillRect(item->hDC, &item->rcItem, strip.get());
  fw::SelectScope font(item->hDC, titleFont_.get());
  SetBkMode(item->hDC, TRANSPARENT);
  SetTextColor(item->hDC, RGB(255, 255, 255));
  RECT text = item->rcItem;
  text.left += ctl::Scale::Screen().X(12);
  // Text starts a scaled 12 pixels in, centred vertically, and ends in an ellipsis when too long.
  DrawTextW(item->hDC, title_.c_str(), static_cast<int>(title_.size()), &text,
            DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
  return true;
}

void CFunctionDialog::SetItemText(int id, const wchar_t* section, const wchar_t* key) const {
  ::SetDlgItemTextW(m_hWnd, id, res::LoadText(section, key).c_str());
}

void CFunctionDialog::SetTitle(const std::wstring& title) {
  title_ = title;
  ::SetWindowTextW(m_hWnd, title.c_str());
  // Repainting the strip makes OnDrawItem draw the new title_.
  if (HWND strip = GetDlgItem(titleStripId_)) ::InvalidateRect(strip, nullptr, TRUE);
}

}  // namespace pages
