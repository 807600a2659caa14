#include "settings_app/controls/custom_combo.h"

#include <algorithm>

#include "settings_app/controls/custom_dialog.h"
#include "settings_app/controls/field.h"
#include "settings_app/controls/function_menu.h"
#include "settings_app/controls/scale.h"
#include "settings_app/document/device_entry.h"
#include "settings_app/framework/modal.h"
#include "settings_app/framework/tray.h"
#include "settings_app/resources/images.h"

namespace ctl {

bool CCustomComboBox::BuildMenu(UINT menuId, UINT initialCommand, UINT ownerPageId,
                                CCustomDialogEx* owner) {
  menu_.Reset(BuildFunctionMenu(menuId));
  ownerPageId_ = ownerPageId;
  owner_ = owner;
  if (!menu_) return false;
  checked_ = 0;
  SetCheckedCommand(initialCommand);
  return true;
}

void CCustomComboBox::SetCheckedCommand(UINT command) {
  HMENU popup = this->popup();
  if (popup == nullptr) return;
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
  UINT chosen = static_cast<UINT>(TrackPopupMenu(popup, TPM_LEFTBUTTON | TPM_RETURNCMD, rect.left,
                                                 rect.bottom, 0, m_hWnd, nullptr));
  if (chosen == 0) return;
  const DeviceEntry* now = owner_ != nullptr ? owner_->device() : nullptr;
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
  const bool shown = m_hWnd != nullptr && (::GetWindowLongW(m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0;
  if (label_ != nullptr) ::ShowWindow(label_, shown ? SW_SHOW : SW_HIDE);
}

RECT CCustomComboBox::TextBox() const {
  RECT box = ClientRect();
  box.left += 4;
  box.right -= arrow_.IsNull() ? 4 : arrow_.GetWidth();
  return box;
}

TextFit CCustomComboBox::FitFor(const std::wstring& text) const {
  const RECT box = TextBox();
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

bool CCustomComboBox::OnReflectedDrawItem(DRAWITEMSTRUCT* item) {
  const RECT& rect = item->rcItem;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  fw::BackBuffer buffer(item->hDC, width, height);
  if (!buffer.ok()) return true;
  RECT whole = {0, 0, width, height};
  FillRect(buffer.dc(), &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  if (!background_.IsNull()) background_.AlphaDraw(buffer.dc(), whole);
  if (!arrow_.IsNull()) {
    const int top = (height - arrow_.GetHeight()) / 2;
    RECT place = {width - arrow_.GetWidth(), top, width, top + arrow_.GetHeight()};
    arrow_.AlphaDraw(buffer.dc(), place);
  }
  const RECT box = TextBox();
  if (fittedText_ != text_ || fittedBox_.cx != box.right - box.left || fittedBox_.cy != box.bottom - box.top) {
    fitted_ = FitFor(text_);
    fittedText_ = text_;
    fittedBox_ = {box.right - box.left, box.bottom - box.top};
  }
  const TextFit fit = fitted_;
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
