#include "settings_app/controls/scale.h"

namespace ctl {

Scale Scale::Screen() { return For(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)); }

SIZE ScaledSize(unsigned referenceWidth, unsigned referenceHeight, unsigned screenWidth,
                unsigned screenHeight) {
  return {static_cast<LONG>(screenWidth * referenceWidth / kReferenceWidth),
          static_cast<LONG>(screenHeight * referenceHeight / kReferenceHeight)};
}

RECT ScaleRect(const RECT& rect, double fx, double fy) {
  return {static_cast<LONG>(rect.left * fx), static_cast<LONG>(rect.top * fy),
          static_cast<LONG>(rect.right * fx), static_cast<LONG>(rect.bottom * fy)};
}

HFONT CreateControlFont(double size, const wchar_t* family) {
  int height = static_cast<int>(Scale::Screen().Font(size));
  return CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, family);
}

}  // namespace ctl
