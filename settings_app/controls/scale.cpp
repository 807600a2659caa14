/*
 * Caches the primary screen's size and turns sizes and rectangles given for the reference screen
 * into sizes for the real one. It also chooses font sizes. CreateControlFont scales a size by
 * Scale::Font. FittingFontSize steps down from the largest size, measuring every text on one
 * memory DC per thread, until all texts fit.
 */
#include "settings_app/controls/scale.h"

#include <atomic>

#include "settings_app/framework/handles.h"

namespace ctl {

namespace {
// Zero until asked. Atomic, so a worker thread that asks never reads a
// half-written size.
std::atomic<LONG> screenWidth{0};
std::atomic<LONG> screenHeight{0};
}  // namespace

SIZE ScreenSize() {
  // A zero means the size has not been asked since start or since ScreenChanged.
  if (screenWidth.load() == 0 || screenHeight.load() == 0) {
    screenWidth = GetSystemMetrics(SM_CXSCREEN);
    screenHeight = GetSystemMetrics(SM_CYSCREEN);
  }
  return {screenWidth.load(), screenHeight.load()};
}

void ScreenChanged() {
  screenWidth = 0;
  screenHeight = 0;
}

Scale Scale::Screen() {
  const SIZE screen = ScreenSize();
  return For(screen.cx, screen.cy);
}

SIZE ScaledSize(unsigned referenceWidth, unsigned referenceHeight, unsigned screenWidth,
                unsigned screenHeight) {
  // Multiplying before dividing keeps precision: 756 x 570 on 1920 x 1080 gives 1920*756/1440 =
  // 1008 and 1080*570/900 = 684.
  return {static_cast<LONG>(screenWidth * referenceWidth / kReferenceWidth),
          static_cast<LONG>(screenHeight * referenceHeight / kReferenceHeight)};
}

RECT ScaleRect(const RECT& rect, double fx, double fy) {
  return {static_cast<LONG>(rect.left * fx), static_cast<LONG>(rect.top * fy),
          static_cast<LONG>(rect.right * fx), static_cast<LONG>(rect.bottom * fy)};
}

HFONT CreateControlFont(double size, const wchar_t* family) {
  int height = static_cast<int>(Scale::Screen().Font(size));
  // A negative height asks GDI for that character height in pixels, not cell height.
  return CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, family);
}

HDC MeasuringDC() {
  // Made on the thread's first call and kept for the thread's life.
  thread_local fw::UniqueMemoryDC dc(CreateCompatibleDC(nullptr));
  return dc.get();
}

double FittingFontSize(const std::vector<std::wstring>& texts, int width, double largest,
                       double smallest, const wchar_t* family) {
  HDC dc = MeasuringDC();
  if (dc == nullptr) return smallest;
  // Steps of half a point, and smallest is never measured: from 12 to 10 it tries 12, 11.5, 11 and
  // 10.5, then returns 10.
  for (double size = largest; size > smallest; size -= 0.5) {
    fw::UniqueFont font(CreateControlFont(size, family));
    if (!font) break;
    fw::SelectScope select(dc, font.get());
    bool fits = true;
    for (const std::wstring& text : texts) {
      SIZE extent = {};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
      if (extent.cx > width) {
        fits = false;
        break;
      }
    }
    if (fits) return size;
  }
  return smallest;
}

}  // namespace ctl
