#pragma once
// A push button of the pages, drawn in the look of the fields around it
// (a white rounded field on the page, the page's font, a teal edge when it
// has the focus) instead of the system's: the opening page then has no
// control of the system's drawing, and starts without the common
// controls' library. It stays a button underneath: clicks, the keyboard,
// BM_CLICK and its window text work as for any other.

#include "settings_app/framework/controls.h"

namespace ctl {

class CTextButton : public fw::CButton {
 public:
  bool hot() const { return hot_; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnReflectedDrawItem(DRAWITEMSTRUCT* item) override;
  bool OnEraseBkgnd(HDC) override { return true; }

 private:
  void Paint(HDC target, UINT state);

  bool hot_ = false;  // the pointer is over it
};

}  // namespace ctl
