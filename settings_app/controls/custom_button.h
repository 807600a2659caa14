#pragma once
// An owner-drawn image button: image only (mode 0) or image and text
// (mode 1, the page tabs), drawn over the part of the window skin under it.

#include <string>

#include "settings_app/framework/controls.h"
#include "settings_app/framework/image.h"

namespace ctl {

class CCustomButton : public fw::CButton {
 public:
  enum Mode { kImageOnly = 0, kImageAndText = 1 };

  // Loads the images (0: none); the background is a skin image drawn at the
  // main window's size.
  void SetImages(UINT normalId, UINT selectedId, UINT backgroundId = 189, Mode mode = kImageOnly);
  void SetText(const std::wstring& text, int leftInset, COLORREF normal, COLORREF selected);
  void SetSelected(bool selected);
  bool selected() const { return selected_; }
  const std::wstring& text() const { return text_; }
  void SetFontSize(double size);

 protected:
  bool OnReflectedDrawItem(DRAWITEMSTRUCT* item) override;
  bool OnEraseBkgnd(HDC) override { return true; }

 private:
  fw::CImage normal_;
  fw::CImage selectedImage_;
  UINT backgroundId_ = 189;
  Mode mode_ = kImageOnly;
  bool selected_ = false;
  std::wstring text_;
  int inset_ = 0;
  COLORREF normalColor_ = RGB(0, 0, 0);
  COLORREF selectedColor_ = RGB(255, 255, 255);
  double fontSize_ = 20.0;
  fw::UniqueFont font_;
};

// The skin image rendered once at width x height, shared by every button
// drawn over it; null when the image is missing.
HDC SkinAt(UINT imageId, int width, int height);

}  // namespace ctl
