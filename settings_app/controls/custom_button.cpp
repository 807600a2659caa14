/*
 * Owner-draws an image button over the piece of a shared skin that lies beneath it. Setters store
 * their state, reset the fit key when the text or fitting changes, and invalidate the button.
 * OnReflectedDrawItem then composes skin, image, text and focus ring in a back buffer and copies
 * it to the item's DC in one step. SkinAt renders each skin once per image and size, so every
 * button blits its own offset from the same bitmap.
 */
#include "settings_app/controls/custom_button.h"

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

#include "settings_app/controls/field.h"
#include "settings_app/controls/scale.h"
#include "settings_app/resources/images.h"

namespace ctl {

HDC SkinAt(UINT imageId, int width, int height) {
  // Cached for the life of the process; a failed load is stored as a null buffer, so later calls
  // return null without loading again.
  static std::map<std::tuple<UINT, int, int>, std::unique_ptr<fw::BackBuffer>> skins;
  auto key = std::make_tuple(imageId, width, height);
  auto found = skins.find(key);
  if (found == skins.end()) {
    std::unique_ptr<fw::BackBuffer> buffer;
    if (std::optional<fw::Pixels> image = res::LoadResampled(imageId, width, height)) {
      buffer = fw::BufferOf(*image);
    }
    found = skins.emplace(key, std::move(buffer)).first;
  }
  return found->second ? found->second->dc() : nullptr;
}

void CCustomButton::SetImages(UINT normalId, UINT selectedId, UINT backgroundId, Mode mode) {
  if (normalId != 0) res::LoadImageFromResource(normal_, normalId);
  // Dropping the old selected image makes the next selected draw decode selectedId_ afresh.
  selectedImage_ = fw::CImage();
  selectedId_ = selectedId;
  backgroundId_ = backgroundId;
  mode_ = mode;
  Invalidate(false);
}

void CCustomButton::SetText(const std::wstring& text, int leftInset, COLORREF normal,
                            COLORREF selected) {
  text_ = text;
  inset_ = leftInset;
  normalColor_ = normal;
  selectedColor_ = selected;
  SetWindowText(text);  // what accessibility and tests read
  // A -1 by -1 key matches no real box, so the next textFit call recomputes.
  fitKey_ = {-1, -1};
  Invalidate(false);
}

void CCustomButton::SetTextFitting(double smallest, int rightInset) {
  smallestFontSize_ = smallest;
  rightInset_ = rightInset;
  fitKey_ = {-1, -1};
  Invalidate(false);
}

RECT CCustomButton::TextBox() const {
  RECT box = ClientRect();
  box.left += inset_;
  box.right -= rightInset_;
  return box;
}

TextFit CCustomButton::textFit() {
  const RECT box = TextBox();
  const SIZE key = {box.right - box.left, box.bottom - box.top};
  if (key.cx != fitKey_.cx || key.cy != fitKey_.cy) {
    fitKey_ = key;
    // The floor never exceeds the start size: fontSize 20 with smallest 24 gives a floor of 20.
    fit_ = FitText(text_, key.cx, key.cy, fontSize_, std::min(smallestFontSize_, fontSize_));
  }
  return fit_;
}

void CCustomButton::SetSelected(bool selected) {
  selected_ = selected;
  Invalidate(false);
  // Paints now rather than at the next paint message, so the change shows at once.
  UpdateWindow(m_hWnd);
}

void CCustomButton::SetFontSize(double size) {
  fontSize_ = size;
  font_.Reset();
  fitKey_ = {-1, -1};
  Invalidate(false);
}

bool CCustomButton::OnReflectedDrawItem(DRAWITEMSTRUCT* item) {
  const RECT& rect = item->rcItem;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  fw::BackBuffer buffer(item->hDC, width, height);
  // Without a back buffer nothing is drawn, but the item still counts as handled.
  if (!buffer.ok()) return true;
  const RECT whole = {0, 0, width, height};
  const SIZE window = MainWindowSize(static_cast<unsigned>(ScreenSize().cx),
                                     static_cast<unsigned>(ScreenSize().cy));
  RECT place = RectInParent();
  if (HDC skin = SkinAt(backgroundId_, window.cx, window.cy)) {
    // The source offset is the button's place in its parent, so the button shows exactly the skin
    // pixels it covers.
    BitBlt(buffer.dc(), 0, 0, width, height, skin, place.left, place.top, SRCCOPY);
  } else {
    FillRect(buffer.dc(), &whole, GetSysColorBrush(COLOR_BTNFACE));
  }
  // The selected image has soft, rounded edges: it too goes over the skin.
  if (mode_ == kImageAndText && selected_ && selectedImage_.IsNull() && selectedId_ != 0) {
    res::LoadImageFromResource(selectedImage_, selectedId_);
    selectedId_ = 0;  // once, even when it fails
  }
  if (mode_ == kImageAndText && selected_ && !selectedImage_.IsNull()) {
    selectedImage_.AlphaDraw(buffer.dc(), whole);
  } else if (!normal_.IsNull()) {
    normal_.AlphaDraw(buffer.dc(), whole);
  }
  if (!text_.empty()) {
    const TextFit fit = textFit();
    // The font is remade only when the fitted size differs from the one it was made at.
    if (!font_ || fontMadeAt_ != fit.fontSize) {
      font_.Reset(CreateControlFont(fit.fontSize));
      fontMadeAt_ = fit.fontSize;
    }
    fw::SelectScope font(buffer.dc(), font_.get());
    SetBkMode(buffer.dc(), TRANSPARENT);
    SetTextColor(buffer.dc(), selected_ ? selectedColor_ : normalColor_);
    RECT textRect = TextBox();
    const int length = static_cast<int>(text_.size());
    if (fit.twoLines) {
      // DrawText centres only single lines: the block is placed by hand.
      RECT measured = textRect;
      DrawTextW(buffer.dc(), text_.c_str(), length, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
      // Example: a 40-pixel box holding a 30-pixel block moves the top down by 5.
      textRect.top += ((textRect.bottom - textRect.top) - (measured.bottom - measured.top)) / 2;
      DrawTextW(buffer.dc(), text_.c_str(), length, &textRect, DT_WORDBREAK | DT_LEFT | DT_NOPREFIX);
    } else {
      DrawTextW(buffer.dc(), text_.c_str(), length, &textRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    }
  }
  // Only while the keyboard is in use, as the system's buttons show it.
  if (field::ShowsFocus(m_hWnd, item->itemState)) {
    field::DrawFocusRing(buffer.dc(), whole);
  }
  buffer.CopyTo(item->hDC, rect.left, rect.top);
  return true;
}

}  // namespace ctl
