#include "settings_app/controls/custom_button.h"

#include <map>
#include <memory>
#include <tuple>

#include "settings_app/controls/scale.h"
#include "settings_app/resources/images.h"

namespace ctl {

HDC SkinAt(UINT imageId, int width, int height) {
  static std::map<std::tuple<UINT, int, int>, std::unique_ptr<fw::BackBuffer>> skins;
  auto key = std::make_tuple(imageId, width, height);
  auto found = skins.find(key);
  if (found == skins.end()) {
    std::unique_ptr<fw::BackBuffer> buffer;
    std::unique_ptr<Gdiplus::Bitmap> image;
    if (res::LoadImageFromResource(imageId, image) == 0) {
      fw::WindowDC screen(nullptr);
      buffer = std::make_unique<fw::BackBuffer>(screen.dc(), width, height);
      Gdiplus::Graphics graphics(buffer->dc());
      graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
      graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
      graphics.DrawImage(image.get(), Gdiplus::Rect(0, 0, width, height));
    }
    found = skins.emplace(key, std::move(buffer)).first;
  }
  return found->second ? found->second->dc() : nullptr;
}

void CCustomButton::SetImages(UINT normalId, UINT selectedId, UINT backgroundId, Mode mode) {
  if (normalId != 0) res::LoadImageFromResource(normal_, normalId);
  if (selectedId != 0) res::LoadImageFromResource(selectedImage_, selectedId);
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
  Invalidate(false);
}

void CCustomButton::SetSelected(bool selected) {
  selected_ = selected;
  Invalidate(false);
  UpdateWindow(m_hWnd);
}

void CCustomButton::SetFontSize(double size) {
  fontSize_ = size;
  font_.Reset();
  Invalidate(false);
}

bool CCustomButton::OnReflectedDrawItem(DRAWITEMSTRUCT* item) {
  const RECT& rect = item->rcItem;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  fw::BackBuffer buffer(item->hDC, width, height);
  if (!buffer.ok()) return true;
  const RECT whole = {0, 0, width, height};
  const SIZE window = MainWindowSize(static_cast<unsigned>(GetSystemMetrics(SM_CXSCREEN)),
                                     static_cast<unsigned>(GetSystemMetrics(SM_CYSCREEN)));
  RECT place = RectInParent();
  if (HDC skin = SkinAt(backgroundId_, window.cx, window.cy)) {
    BitBlt(buffer.dc(), 0, 0, width, height, skin, place.left, place.top, SRCCOPY);
  } else {
    FillRect(buffer.dc(), &whole, GetSysColorBrush(COLOR_BTNFACE));
  }
  // The selected image has soft, rounded edges: it too goes over the skin.
  if (mode_ == kImageAndText && selected_ && !selectedImage_.IsNull()) {
    selectedImage_.AlphaDraw(buffer.dc(), whole);
  } else if (!normal_.IsNull()) {
    normal_.AlphaDraw(buffer.dc(), whole);
  }
  if (!text_.empty()) {
    if (!font_) font_.Reset(CreateControlFont(fontSize_));
    fw::SelectScope font(buffer.dc(), font_.get());
    SetBkMode(buffer.dc(), TRANSPARENT);
    SetTextColor(buffer.dc(), selected_ ? selectedColor_ : normalColor_);
    RECT textRect = whole;
    textRect.left += inset_;
    DrawTextW(buffer.dc(), text_.c_str(), static_cast<int>(text_.size()), &textRect,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
  }
  buffer.CopyTo(item->hDC, rect.left, rect.top);
  return true;
}

}  // namespace ctl
