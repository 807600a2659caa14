/*
 * A button that opens a popup menu and shows the text of the checked command. BuildMenu loads the
 * menu and checks a first command. Click tracks the popup under the button and hands the choice to
 * the page through Choose; if the page's device changed while the menu was open, the page's
 * stale-choice handler runs instead. While the popup is open its text items are owner-drawn, and
 * their texts are kept in shownTexts_ for OnMeasureItem and OnDrawItem. The button face is drawn
 * into a back buffer, with a fit cached per text and box size.
 */
#include "settings_app/controls/custom_combo.h"

#include <algorithm>
#include <vector>

#include "settings_app/controls/custom_dialog.h"
#include "settings_app/controls/field.h"
#include "settings_app/controls/function_menu.h"
#include "settings_app/controls/scale.h"
#include "settings_app/document/device_entry.h"
#include "settings_app/framework/modal.h"
#include "settings_app/framework/tray.h"
#include "settings_app/resources/images.h"

namespace ctl {

namespace {

// The items of a menu and its submenus turned owner-drawn for as long as
// it is open, their texts kept by item id; put back as text items after,
// so that everything else reads the menu as it was built.
class OwnerDrawnWhileOpen {
 public:
  OwnerDrawnWhileOpen(HMENU menu, std::map<UINT_PTR, std::wstring>& texts) : texts_(texts) { Turn(menu); }
  // Restores each recorded item's type and text by position, then empties the shared map, so the
  // measure and draw handlers match nothing once the menu has closed.
  ~OwnerDrawnWhileOpen() {
    for (const Item& item : items_) {
      MENUITEMINFOW info = {sizeof info};
      info.fMask = MIIM_FTYPE | MIIM_STRING;
      info.fType = item.type;
      info.dwTypeData = const_cast<wchar_t*>(item.text.c_str());
      SetMenuItemInfoW(item.menu, item.position, TRUE, &info);
    }
    texts_.clear();
  }
  OwnerDrawnWhileOpen(const OwnerDrawnWhileOpen&) = delete;
  OwnerDrawnWhileOpen& operator=(const OwnerDrawnWhileOpen&) = delete;

 private:
  struct Item {
    HMENU menu;
    UINT position;
    UINT type;
    std::wstring text;
  };
  void Turn(HMENU menu) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
      // Longer texts are cut to fit the buffer; cch counts the terminating null.
      wchar_t text[256] = {};
      MENUITEMINFOW info = {sizeof info};
      info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_ID | MIIM_SUBMENU;
      info.dwTypeData = text;
      info.cch = 256;
      if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
      // Submenus are turned first, recursively, so the items of every submenu level are turned
      // too.
      if (info.hSubMenu != nullptr) Turn(info.hSubMenu);
      // Separators, bitmaps and items already owner-drawn are neither recorded nor changed, so the
      // destructor leaves them as they were.
      if ((info.fType & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW)) != 0) continue;
      items_.push_back({menu, static_cast<UINT>(i), info.fType, text});
      // A submenu's item may be named by its id or its submenu's handle.
      texts_[info.wID] = text;
      if (info.hSubMenu != nullptr) texts_[reinterpret_cast<UINT_PTR>(info.hSubMenu)] = text;
      MENUITEMINFOW drawn = {sizeof drawn};
      drawn.fMask = MIIM_FTYPE;
      drawn.fType = info.fType | MFT_OWNERDRAW;
      // Only the type is written; with MFT_OWNERDRAW the system asks the menu's owner window, this
      // button, to measure and draw the item.
      SetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &drawn);
    }
  }
  std::map<UINT_PTR, std::wstring>& texts_;
  std::vector<Item> items_;
};

constexpr double kMenuFontSize = 15.0;

}  // namespace

bool CCustomComboBox::BuildMenu(UINT menuId, UINT initialCommand, UINT ownerPageId,
                                CCustomDialogEx* owner) {
  // The owner and page id are kept even when building fails; false then returns before any command
  // is checked.
  menu_.Reset(BuildFunctionMenu(menuId));
  ownerPageId_ = ownerPageId;
  owner_ = owner;
  if (!menu_) return false;
  // Cleared so SetCheckedCommand does not uncheck the previous menu's command in the new one.
  checked_ = 0;
  SetCheckedCommand(initialCommand);
  return true;
}

void CCustomComboBox::SetCheckedCommand(UINT command) {
  HMENU popup = this->popup();
  if (popup == nullptr) return;
  // The previous command is unchecked before the new one is checked, so a single tick moves from
  // item to item.
  if (checked_ != 0) CheckMenuItem(popup, checked_, MF_BYCOMMAND | MF_UNCHECKED);
  checked_ = command;
  CheckMenuItem(popup, command, MF_BYCOMMAND | MF_CHECKED);
  text_ = MenuItemText(popup, command);
  SetWindowText(text_);
  Invalidate(false);
}

void CCustomComboBox::Choose(UINT command) {
  SetCheckedCommand(command);
  if (owner_ != nullptr) owner_->OnMenuChoice(static_cast<UINT>(GetDlgCtrlID()), command);
}

void CCustomComboBox::Click() {
  HMENU popup = this->popup();
  if (popup == nullptr) return;
  // The choice's handler runs inside the scope too: a reload that came
  // while the menu was open would otherwise rebuild the page, this button
  // with it, under the running handler.
  fw::ModalScope modal;
  // The reload waits for the menu, but marks the settings stale at once:
  // a pick over them is not applied.
  const DeviceEntry* shown = owner_ != nullptr ? owner_->device() : nullptr;
  const DocumentId id = shown != nullptr ? shown->Id() : DocumentId{};
  RECT rect = {};
  GetWindowRect(m_hWnd, &rect);
  UINT chosen = 0;
  {
    OwnerDrawnWhileOpen drawn(popup, shownTexts_);
    // TPM_RETURNCMD returns the chosen command instead of sending WM_COMMAND, with 0 meaning the
    // menu was dismissed; the inner block ends first, so the menu is restored before the choice is
    // handled.
    chosen = static_cast<UINT>(TrackPopupMenu(popup, TPM_LEFTBUTTON | TPM_RETURNCMD, rect.left, rect.bottom, 0,
                                              m_hWnd, nullptr));
  }
  if (chosen == 0) return;
  const DeviceEntry* now = owner_ != nullptr ? owner_->device() : nullptr;
  // A change shows as another entry, or as the same entry now holding another id; a choice made
  // over either goes to the page's stale handler and is not applied.
  if (now != shown || (now != nullptr && now->Id() != id)) {
    owner_->OnStaleMenuChoice();
    return;
  }
  Choose(chosen);
}

void CCustomComboBox::SetImages(UINT arrowId, UINT backgroundId) {
  res::LoadImageFromResource(arrow_, arrowId);
  res::LoadImageFromResource(background_, backgroundId);
  Invalidate(false);
}

bool CCustomComboBox::OnReflectedCommand(WORD code) {
  if (code != BN_CLICKED) return false;
  Click();
  return true;
}

void CCustomComboBox::SetLabel(HWND label) {
  label_ = label;
  // The label takes the button's visibility at this moment; WindowProc keeps the two in step from
  // then on.
  const bool shown = m_hWnd != nullptr && (::GetWindowLongW(m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0;
  if (label_ != nullptr) ::ShowWindow(label_, shown ? SW_SHOW : SW_HIDE);
}

RECT CCustomComboBox::TextBox() const {
  RECT box = ClientRect();
  box.left += 4;
  // Example: a 100-pixel client with a 16-pixel arrow leaves text from x 4 to 84.
  box.right -= arrow_.IsNull() ? 4 : arrow_.GetWidth();
  return box;
}

TextFit CCustomComboBox::FitFor(const std::wstring& text) const {
  const RECT box = TextBox();
  // The shrink floor never exceeds fontSize_: when fontSize_ is below kSmallestReadableSize, both
  // sizes are fontSize_.
  return FitText(text, box.right - box.left, box.bottom - box.top, fontSize_,
                 std::min(fontSize_, kSmallestReadableSize));
}

LRESULT CCustomComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Only the button's own showing and hiding, not its page's (lParam set).
  if (message == WM_SHOWWINDOW && lParam == 0 && label_ != nullptr && ::IsWindow(label_)) {
    ::ShowWindow(label_, wParam != 0 ? SW_SHOW : SW_HIDE);
  }
  return fw::CButton::WindowProc(message, wParam, lParam);
}

bool CCustomComboBox::OnMeasureItem(MEASUREITEMSTRUCT* item) {
  if (item->CtlType != ODT_MENU) return false;
  auto found = shownTexts_.find(item->itemID);
  // Items this button did not turn are not its own, so false leaves them unhandled here.
  if (found == shownTexts_.end()) return false;
  if (!menuFont_) menuFont_.Reset(CreateControlFont(kMenuFontSize));
  // A memory DC on the screen is enough to measure the text in the menu font.
  fw::UniqueMemoryDC dc(CreateCompatibleDC(nullptr));
  fw::SelectScope font(dc.get(), menuFont_.get());
  SIZE extent = {};
  GetTextExtentPoint32W(dc.get(), found->second.c_str(), static_cast<int>(found->second.size()), &extent);
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc.get(), &metrics);
  const Scale s = Scale::Screen();
  // Room for the check mark before the text and the submenu arrow after.
  item->itemWidth = static_cast<UINT>(extent.cx + s.X(28) + s.X(20));
  item->itemHeight = static_cast<UINT>(metrics.tmHeight + s.Y(8));
  return true;
}

bool CCustomComboBox::OnDrawItem(DRAWITEMSTRUCT* item) {
  if (item->CtlType != ODT_MENU) return false;
  auto found = shownTexts_.find(item->itemID);
  if (found == shownTexts_.end()) return false;
  if (!menuFont_) menuFont_.Reset(CreateControlFont(kMenuFontSize));
  const HDC dc = item->hDC;
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const bool grayed = (item->itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
  FillRect(dc, &item->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_MENU));
  // Greyed wins over selected for the ink; the fill follows selection alone.
  const COLORREF ink = GetSysColor(grayed ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
  const Scale s = Scale::Screen();
  if ((item->itemState & ODS_CHECKED) != 0) {
    // A tick in the margin, in the text's colour.
    fw::UniquePen pen(CreatePen(PS_SOLID, std::max(2, s.X(2)), ink));
    fw::SelectScope select(dc, pen.get());
    const int x = item->rcItem.left + s.X(8);
    const int y = (item->rcItem.top + item->rcItem.bottom) / 2;
    MoveToEx(dc, x, y, nullptr);
    LineTo(dc, x + s.X(4), y + s.Y(4));
    LineTo(dc, x + s.X(12), y - s.Y(5));
  }
  fw::SelectScope font(dc, menuFont_.get());
  SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ink);
  RECT text = item->rcItem;
  // The text starts past the same 28-unit margin that OnMeasureItem reserved for the tick.
  text.left += s.X(28);
  DrawTextW(dc, found->second.c_str(), static_cast<int>(found->second.size()), &text,
            DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
  return true;
}

bool CCustomComboBox::OnReflectedDrawItem(DRAWITEMSTRUCT* item) {
  const RECT& rect = item->rcItem;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  fw::BackBuffer buffer(item->hDC, width, height);
  if (!buffer.ok()) return true;
  RECT whole = {0, 0, width, height};
  // White goes down first, so transparent parts of the background image show white.
  FillRect(buffer.dc(), &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  if (!background_.IsNull()) background_.AlphaDraw(buffer.dc(), whole);
  if (!arrow_.IsNull()) {
    const int top = (height - arrow_.GetHeight()) / 2;
    RECT place = {width - arrow_.GetWidth(), top, width, top + arrow_.GetHeight()};
    arrow_.AlphaDraw(buffer.dc(), place);
  }
  const RECT box = TextBox();
  // Refitted only when the text or the box size changed since the last draw; fittedBox_ starts at
  // -1 by -1, so the first draw always fits.
  if (fittedText_ != text_ || fittedBox_.cx != box.right - box.left || fittedBox_.cy != box.bottom - box.top) {
    fitted_ = FitFor(text_);
    fittedText_ = text_;
    fittedBox_ = {box.right - box.left, box.bottom - box.top};
  }
  const TextFit fit = fitted_;
  // A font is made only when the fitted size differs from the last one built.
  if (!font_ || fontMadeAt_ != fit.fontSize) {
    font_.Reset(CreateControlFont(fit.fontSize));
    fontMadeAt_ = fit.fontSize;
  }
  fw::SelectScope font(buffer.dc(), font_.get());
  SetBkMode(buffer.dc(), TRANSPARENT);
  ::SetTextColor(buffer.dc(), textColor_);
  RECT textRect = box;
  const int length = static_cast<int>(text_.size());
  if (fit.twoLines) {
    // DrawText centres only single lines: the block is placed by hand.
    RECT measured = textRect;
    DrawTextW(buffer.dc(), text_.c_str(), length, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    textRect.top += ((textRect.bottom - textRect.top) - (measured.bottom - measured.top)) / 2;
    DrawTextW(buffer.dc(), text_.c_str(), length, &textRect, DT_WORDBREAK | DT_LEFT | DT_NOPREFIX);
  } else {
    // A single line that still overflows is cut with an ellipsis.
    DrawTextW(buffer.dc(), text_.c_str(), length, &textRect,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  if (field::ShowsFocus(m_hWnd, item->itemState)) {
    field::DrawFocusRing(buffer.dc(), whole);
  }
  buffer.CopyTo(item->hDC, rect.left, rect.top);
  return true;
}

}  // namespace ctl
