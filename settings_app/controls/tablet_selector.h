#pragma once
// The tablet selector: a drop-down list combo box that paints its closed
// field itself, in the look of the window around it (a white rounded field
// on the skin, the controls' font, our arrow), instead of the system's grey
// 3-D box. Its list and every combo box message stay the system's.

#include <string>

#include "settings_app/framework/controls.h"
#include "settings_app/framework/image.h"

namespace ctl {

class CTabletSelector : public fw::CComboBox {
 public:
  // Loads the arrow; call once the control is attached.
  void SetArrowImage(UINT imageId);
  // Where the chosen name is written: clear of the rounded edge on the left
  // and of the arrow, with a gap, on the right.
  RECT TextBox() const;
  // The arrow's square at the right end, a little inside the field.
  RECT ArrowPlace() const;
  std::wstring CurrentText() const;
  // What the field says while it lists no tablet, in a muted colour.
  void SetPlaceholder(const std::wstring& text);
  const std::wstring& placeholder() const { return placeholder_; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint(HDC dc);
  int ArrowSize() const;
  fw::CImage arrow_;
  std::wstring placeholder_;
};

}  // namespace ctl
