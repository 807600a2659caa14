/*
 * Reads an item's text in two messages: its length first, then the text into a buffer one longer
 * for the terminating zero, cut back to that length.
 */
#include "settings_app/framework/controls.h"

namespace fw {

std::wstring CComboBox::GetLBText(int index) const {
  LRESULT length = SendMessage(CB_GETLBTEXTLEN, index);
  // A bad index gives an empty string, the same as an empty item.
  if (length == CB_ERR) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  SendMessage(CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

std::wstring CListBox::GetText(int index) const {
  LRESULT length = SendMessage(LB_GETTEXTLEN, index);
  if (length == LB_ERR) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  SendMessage(LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace fw
