#pragma once
// An owner-drawn list box whose items carry their own text colour.

#include <string>

#include "settings_app/framework/controls.h"

namespace ctl {

class CCustomListBox : public fw::CListBox {
 public:
  // Binds to the dialog item and sets the fixed item height.
  bool Attach(int id, HWND parent);
  // Inserts text at index; a non-negative index also stores colour as the
  // item's data. Returns the index inserted at.
  int AddItem(int index, const std::wstring& text, COLORREF color);

 protected:
  bool OnReflectedDrawItem(DRAWITEMSTRUCT* item) override;
};

}  // namespace ctl
