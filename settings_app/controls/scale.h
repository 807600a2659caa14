#pragma once
// Geometry scaled from the 1440 x 900 reference screen.

#include <windows.h>

#include <string>
#include <vector>

namespace ctl {

constexpr int kReferenceWidth = 1440;
constexpr int kReferenceHeight = 900;

// The primary screen's size (SM_CXSCREEN, SM_CYSCREEN), asked once and kept
// until ScreenChanged: under Wine each of these questions costs three
// requests to its server, and the window asks over a hundred while it is
// made.
SIZE ScreenSize();
// Forgets the kept size: the main window calls it on WM_DISPLAYCHANGE and
// on the service's display notice.
void ScreenChanged();

struct Scale {
  double sx;
  double sy;
  // For the primary screen (ScreenSize).
  static Scale Screen();
  static Scale For(int screenWidth, int screenHeight) {
    return {screenWidth / double(kReferenceWidth), screenHeight / double(kReferenceHeight)};
  }
  int X(double v) const { return static_cast<int>(v * sx); }
  int Y(double v) const { return static_cast<int>(v * sy); }
  // Fonts grow with the smaller of the two factors.
  double Font(double size) const { return (sx < sy ? sx : sy) * size; }
};

// A size given on the reference screen, for a screen of screenWidth x
// screenHeight (integer arithmetic, unsigned like the window's own sums).
SIZE ScaledSize(unsigned referenceWidth, unsigned referenceHeight, unsigned screenWidth,
                unsigned screenHeight);

// rect with every side multiplied (left, right by fx; top, bottom by fy), truncated.
RECT ScaleRect(const RECT& rect, double fx, double fy);

// The main window: 756 x 570 on the reference screen.
inline SIZE MainWindowSize(unsigned screenWidth, unsigned screenHeight) {
  return ScaledSize(756, 570, screenWidth, screenHeight);
}

// A font of the controls' family ("微软雅黑") of height min(sx, sy) x size.
HFONT CreateControlFont(double size, const wchar_t* family = L"微软雅黑");

// A memory DC of this thread for measuring texts, made once: under Wine
// each new DC costs a round of requests to the server, and the start fits
// dozens of texts.
HDC MeasuringDC();

// The largest size from `largest` down to `smallest`, in half points, at
// which the control font shows every text within `width` pixels; `smallest`
// when even that is too wide.
double FittingFontSize(const std::vector<std::wstring>& texts, int width, double largest,
                       double smallest, const wchar_t* family = L"微软雅黑");

}  // namespace ctl
