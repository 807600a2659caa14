#pragma once
// A static text drawn transparently over the skin, in its own colour and in
// the controls' font.

#include <string>

#include "settings_app/controls/text_fit.h"
#include "settings_app/framework/controls.h"
#include "settings_app/framework/handles.h"

namespace ctl {

class CCaption : public fw::CStatic {
 public:
  // Re-creates the font at the current size.
  void SetColor(COLORREF color);
  void SetFontSize(double size);
  // Sets the text and repaints what lies under it (nothing erases a
  // transparent static's old text otherwise).
  void SetText(const std::wstring& text);
  COLORREF color() const { return color_; }
  // From now on a text too wide for the control at the font size shrinks,
  // down to `smallest`, then breaks at a space (SetText chooses).
  void SetFitting(double smallest);
  const TextFit& textFit() const { return fit_; }
  HFONT font() const { return font_.get(); }

 protected:
  HBRUSH OnReflectedCtlColor(HDC dc, UINT type) override;

 private:
  void MakeFont();
  double fontSize_ = 18.0;
  double smallestFontSize_ = 0;  // 0: the text keeps the font size
  TextFit fit_;
  COLORREF color_ = RGB(0, 0, 0);
  fw::UniqueFont font_;
};

}  // namespace ctl
