#pragma once
// An owner-drawn image button: image only (mode 0) or image and text
// (mode 1, the page tabs), drawn over the part of the window skin under it.

#include <string>

#include "settings_app/controls/text_fit.h"
#include "settings_app/framework/controls.h"
#include "settings_app/framework/image.h"

namespace ctl {

class CCustomButton : public fw::CButton {
 public:
  enum Mode { kImageOnly = 0, kImageAndText = 1 };

  // Loads the images (0: none); the selected one waits until the button is
  // first drawn selected, since most tabs never are before the window shows.
  // The background is a skin image drawn at the main window's size.
  void SetImages(UINT normalId, UINT selectedId, UINT backgroundId = 189, Mode mode = kImageOnly);
  void SetText(const std::wstring& text, int leftInset, COLORREF normal, COLORREF selected);
  void SetSelected(bool selected);
  bool selected() const { return selected_; }
  const std::wstring& text() const { return text_; }
  void SetFontSize(double size);
  // Texts too long for the font size shrink down to `smallest`, then break
  // at a space; the text keeps `rightInset` pixels from the right edge.
  void SetTextFitting(double smallest, int rightInset);
  // Where the text goes and how it is shown there, for the current size.
  RECT TextBox() const;
  TextFit textFit();

 protected:
  bool OnReflectedDrawItem(DRAWITEMSTRUCT* item) override;
  bool OnEraseBkgnd(HDC) override { return true; }

 private:
  fw::CImage normal_;
  fw::CImage selectedImage_;
  UINT selectedId_ = 0;  // not decoded yet while selectedImage_ is null
  UINT backgroundId_ = 189;
  Mode mode_ = kImageOnly;
  bool selected_ = false;
  std::wstring text_;
  int inset_ = 0;
  COLORREF normalColor_ = RGB(0, 0, 0);
  COLORREF selectedColor_ = RGB(255, 255, 255);
  double fontSize_ = 20.0;
  double smallestFontSize_ = 20.0;
  int rightInset_ = 0;
  // The fit for fitKey_ (text box width and height); recomputed when the
  // text or the size changes.
  TextFit fit_;
  SIZE fitKey_ = {-1, -1};
  fw::UniqueFont font_;
  double fontMadeAt_ = 0;
};

// The skin image rendered once at width x height, shared by every button
// drawn over it; null when the image is missing.
HDC SkinAt(UINT imageId, int width, int height);

}  // namespace ctl
