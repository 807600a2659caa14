/*
 * Picks a font size for a text in a fixed box by measuring it with DrawText at falling sizes,
 * first on one line and then word-wrapped, and reports the size it settled on and whether the text
 * fits.
 */
#include "settings_app/controls/text_fit.h"

#include "settings_app/controls/scale.h"
#include "settings_app/framework/handles.h"

namespace ctl {

SIZE MeasureText(const std::wstring& text, double size, bool twoLines, int width) {
  HDC dc = MeasuringDC();
  fw::UniqueFont font(CreateControlFont(size));
  // A missing measuring DC or font gives a 0 x 0 extent, which FitText takes as fitting at the
  // largest size.
  if (dc == nullptr || !font) return {0, 0};
  fw::SelectScope select(dc, font.get());
  RECT rect = {0, 0, width, 0};
  const UINT flags = DT_CALCRECT | DT_NOPREFIX | (twoLines ? DT_WORDBREAK : DT_SINGLELINE);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, flags);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

TextFit FitText(const std::wstring& text, int width, int height, double largest, double smallest) {
  // Half steps: with largest 14 and smallest 11 it tries 14, 13.5 and so on down to 11, seven
  // sizes, and the first that fits wins.
  for (double size = largest; size >= smallest; size -= 0.5) {
    const SIZE extent = MeasureText(text, size, false, width);
    if (extent.cx <= width && extent.cy <= height) return {size, false, true};
  }
  // Without a space DT_WORDBREAK has nowhere to break, so the two-line pass is skipped.
  if (text.find(L' ') != std::wstring::npos) {
    for (double size = largest; size >= smallest; size -= 0.5) {
      const SIZE extent = MeasureText(text, size, true, width);
      if (extent.cx <= width && extent.cy <= height) return {size, true, true};
    }
  }
  return {smallest, false, false};
}

}  // namespace ctl
