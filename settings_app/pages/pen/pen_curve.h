#pragma once
// The pressure curve as the pen page shows and edits it, without windows:
// where the three handles sit for the four curve values and which values
// they stand for, how far a dragged handle may go, and the pressure the
// service gives for a raw pressure under those values. All rectangles are in
// one coordinate space (the page's client area).

#include <windows.h>

#include <vector>

namespace pages {

// The curve's points as the pen information record holds them, 0 to 1:
// start x, middle x, middle y, end x.
struct CurveValues {
  float x0;
  float x1;
  float y1;
  float x2;
};

enum class CurveHandle { kNone, kStart, kMiddle, kEnd };

struct CurveHandles {
  RECT start;
  RECT middle;
  RECT end;
};

// The handles for the values: the start handle on the area's bottom edge,
// the end handle on its top edge, the middle one where the values put it;
// `size` is a handle's width and height. Products are truncated.
CurveHandles PlaceHandles(const RECT& area, SIZE size, const CurveValues& values);

// The values the handles stand for (the inverse of PlaceHandles up to the
// truncation to whole pixels).
CurveValues ValuesOfHandles(const RECT& area, const CurveHandles& handles);

// The handle under the point, tested start, middle, end.
CurveHandle HandleAt(const CurveHandles& handles, POINT point);

// Moves the dragged handle so that it is centred on the pointer as far as
// its limits let it: the start handle slides along the bottom between the
// area's left edge and the middle handle, the end handle along the top
// between the middle handle and the area's right edge, and the middle one
// between the two in x and strictly inside the area in y. A pointer beyond
// a limit leaves the handle at that limit, so a fast drag ends where a slow
// one would. False when the handle did not move.
bool DragHandle(CurveHandle handle, POINT pointer, const RECT& area, CurveHandles& handles);

// The handle the keyboard works on after the one chosen: start, middle,
// end, then the start again (none chooses the middle, the one most moved).
CurveHandle NextHandle(CurveHandle handle);

enum class CurveKey { kLeft, kRight, kUp, kDown };

// Moves the chosen handle one step for an arrow key, as a drag to a point
// one step beside its centre would, so that the keyboard keeps the drag's
// limits. A step is a twentieth of the area's width (left, right) or
// height (up, down), at least a pixel; a fine step is one pixel. Up and
// down move only the middle handle. False when the handle did not move.
bool StepHandle(CurveHandle handle, CurveKey key, bool fine, const RECT& area, CurveHandles& handles);

// The output pressure (0 to 1) the service gives for the raw pressure p
// (0 to 1): the quadratic curve through (x0, 0), (x1, y1) and (x2, 1), and
// full pressure from x2 on (common/pressure_curve, the service's own).
// What the page draws is this, so the user sees what the pen will give.
double CurveOutput(const CurveValues& values, double p);

// Points of the curve to draw in the area, one per horizontal pixel, from
// the area's bottom-left (no pressure) to its top edge (full pressure).
std::vector<POINT> CurvePolyline(const RECT& area, const CurveValues& values);

}  // namespace pages
