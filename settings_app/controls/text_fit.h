#pragma once
// How a text is shown in a fixed box: the largest font that keeps it on one
// line, else two lines broken at a space, else the smallest font (and the
// caller knows it does not fit).

#include <windows.h>

#include <string>

namespace ctl {

// The smallest font size a control may shrink a text to and still be read
// with ease; below it the text breaks into two lines or the control grows.
constexpr double kSmallestReadableSize = 11.0;

struct TextFit {
  double fontSize = 0;    // in the controls' units (scaled by min(sx, sy))
  bool twoLines = false;  // broken at a space into two lines
  bool fits = false;      // false: even the smallest size runs out of the box
};

// Tries the sizes from `largest` down to `smallest` in half steps, first on
// one line, then (texts with a space only) on two; the box is width x height
// pixels.
TextFit FitText(const std::wstring& text, int width, int height, double largest, double smallest);

// The text's extent in the controls' font of `size`, as DrawText lays it
// out on one line or broken into lines no wider than `width`. A word wider
// than `width` makes the extent wider too.
SIZE MeasureText(const std::wstring& text, double size, bool twoLines, int width);

}  // namespace ctl
