/*
 * Binds an owner-drawn list box to its dialog item and paints each row itself. Attach subclasses
 * the item and fixes the row height. AddItem stores a text colour in the item's data. The
 * reflected draw handler fills the row and writes its text in that colour, unless the row is
 * selected or disabled.
 */
#include "settings_app/controls/custom_listbox.h"

#include <vector>

namespace ctl {

bool CCustomListBox::Attach(int id, HWND parent) {
  if (!SubclassDlgItem(id, parent)) return false;
  // Every row is as tall as the system's menu check mark; index 0 sets the height for a
  // fixed-height box.
  SendMessage(LB_SETITEMHEIGHT, 0, GetSystemMetrics(SM_CYMENUCHECK));
  return true;
}

int CCustomListBox::AddItem(int index, const std::wstring& text, COLORREF color) {
  int at = InsertString(index, text);
  // Appending with index -1 stores no colour, so drawing reads whatever item data that item
  // already has.
  if (index >= 0 && at >= 0) SetItemData(at, static_cast<LPARAM>(color));
  return at;
}

bool CCustomListBox::OnReflectedDrawItem(DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  RECT rect = item->rcItem;
  // itemID -1 means the box has no items: only the focus rectangle is drawn.
  if (item->itemID == static_cast<UINT>(-1)) {
    DrawFocusRect(dc, &rect);
    return true;
  }
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const bool whole = (item->itemAction & ODA_DRAWENTIRE) != 0;
  // The row is refilled only when it is drawn whole or its selection changed; a focus-only redraw
  // just toggles the XOR focus rectangle.
  if (selected && (whole || (item->itemAction & ODA_SELECT))) {
    FillRect(dc, &rect, GetSysColorBrush(COLOR_HIGHLIGHT));
  } else if (whole || (item->itemAction & ODA_SELECT)) {
    FillRect(dc, &rect, GetSysColorBrush(COLOR_WINDOW));
  }
  if (item->itemAction & ODA_FOCUS) DrawFocusRect(dc, &rect);
  std::wstring text = GetText(static_cast<int>(item->itemID));
  COLORREF color = selected                                  ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                   : (item->itemState & ODS_DISABLED) != 0  ? GetSysColor(COLOR_GRAYTEXT)
                                                             : static_cast<COLORREF>(item->itemData);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, color);
  UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  if (GetWindowLongW(m_hWnd, GWL_STYLE) & LBS_USETABSTOPS) format |= DT_EXPANDTABS;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
  return true;
}

}  // namespace ctl
