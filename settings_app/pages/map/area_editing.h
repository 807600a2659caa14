#pragma once
// What the screen-area and work-area editors work out without a window: the
// red rectangle and the area it stands for, keeping it inside its frame,
// typed numbers held to their bounds, the capture window's clicks and scale,
// and the pen taps. Screen areas are in desktop coordinates throughout, as
// the screen-mapping record stores them.

#include <windows.h>

#include <cstdint>
#include <vector>

#include "settings_app/display/monitors.h"

namespace mapping {

// Normalised: left <= right, top <= bottom.
RECT Normalized(RECT r);

// The rectangle that shows `area` in `frame`, by proportion of reference
// (the monitors' union, or 0,0 to the tablet's maximum); normalised.
RECT TrackerRect(const RECT& area, const RECT& reference, const RECT& frame);

// The area a rectangle dragged in `frame` stands for, in reference's
// coordinates (the inverse of TrackerRect, products truncated).
RECT AreaOfTracker(const RECT& tracker, const RECT& reference, const RECT& frame);

// The area after the rectangle that showed it was pressed and dragged from
// `before` to `after` (confined to the frame). The preview is coarser than
// the area, so what the drag did not change is kept exactly: a press
// without a move leaves the area as it was, a move keeps its size (onto the
// reference's far edge when it reaches the frame's), and a resize keeps the
// edges not dragged. What moved goes by proportion (AreaOfTracker).
RECT AreaAfterDrag(const RECT& area, const RECT& before, const RECT& after, const RECT& reference,
                   const RECT& frame);

// Keeps a dragged rectangle inside its frame: lying wholly beyond one side
// it is moved back, keeping its size, so that its far edge lies on that
// side; otherwise an edge beyond the frame is moved onto it.
RECT ConfineToFrame(const RECT& r, const RECT& frame);

// One monitor's part of a desktop preview (the mapping page's and the
// screen-area editor's): where the screen shows it (logical pixels, as a
// screen device context reads) and where it goes in a picture of width x
// height that stands for the physical desktop.
struct PreviewBlit {
  RECT source;
  RECT target;
};
// Each monitor placed by its physical rectangle within the physical union
// (so the picture matches the red rectangle, which is physical too), copied
// from its logical one: under mixed scale factors the two layouts differ.
// Without monitors, the whole logical desktop onto the whole picture.
std::vector<PreviewBlit> PreviewBlits(const app::MonitorTables& tables, int width, int height);

// One of the four number fields.
enum class Edge { kTop, kBottom, kLeft, kRight };

// A typed screen edge held to the union of the monitors.
int32_t BoundScreenEdge(Edge edge, int32_t value, const RECT& all);
// A typed work-area edge held to the tablet: top and left at least 0,
// bottom and right at most the maximum (a negative one counts as above it).
int32_t BoundWorkEdge(Edge edge, int32_t value, uint32_t maxX, uint32_t maxY);

// An area the service can divide by: wider and taller than nothing.
bool IsUsableArea(const RECT& area);

// The capture window's second click: taken only strictly right of and below
// the first. The rectangle is the band the user saw, the pixels under both
// clicks included.
bool CaptureRectangle(POINT first, POINT second, RECT* rectangle);

// The physical-to-logical scale of the monitor that holds `area`: the one
// containing it, else the one holding its centre, else the primary (the
// monitor at 0,0), else 1. Never zero, negative or not finite.
double ScaleForArea(const app::MonitorTables& tables, const RECT& area);

// The area a captured rectangle (logical pixels) stands for on the
// physical desktop, through the map between the monitor's logical and
// physical rectangles: origin and size alike, each edge rounded. A monitor
// without a size in either counts as unscaled.
RECT CapturedArea(const RECT& captured, const RECT& logical, const RECT& physical);

// The monitor (1..count) that holds `area`: the one containing it, else the
// one holding its centre, else the primary (at 0,0); 0 for none.
int MonitorForArea(const app::MonitorTables& tables, const RECT& area);

// Where a press falls on the red rectangle: one of its eight handles
// (squares of `handle` pixels inside its corners and edge middles), inside
// it (moves it), or outside.
enum class TrackerHit { kNone, kMove, kLeft, kTop, kRight, kBottom, kTopLeft, kTopRight, kBottomLeft, kBottomRight };
TrackerHit HitTracker(const RECT& r, POINT p, int handle);
// The rectangle after dragging by (dx, dy) from where the press hit it
// (not yet normalised: dragging an edge over the opposite one turns it
// inside out).
RECT DragTracker(const RECT& start, TrackerHit hit, int dx, int dy);
// The handle squares, for drawing them.
void TrackerHandles(const RECT& r, int handle, RECT (&squares)[8]);

// The work-area editor's handle size, from the screen's dots per inch.
int TrackerHandleSize(int dpiX, int dpiY);

// The two pen taps that set the work area. Each event 7 of the service
// advances it; what the editor does then comes back.
class TapCapture {
 public:
  enum class Step {
    kIgnored,     // not capturing (before the button, after the second tap)
    kAskSecond,   // show "right_bottom_area"
    kReadPoints,  // read the points (0x1017): the capture is over
  };
  void Begin() {
    capturing_ = true;
    taps_ = 0;
  }
  Step OnTap();
  // The editor read the points on closing or Escape: no capture any more.
  void End() { capturing_ = false; }
  bool capturing() const { return capturing_; }
  int taps() const { return taps_; }

 private:
  bool capturing_ = false;
  int taps_ = 0;
};

// The area two captured corners give; false (area unchanged) unless the
// second lies strictly right of and below the first.
bool AreaOfTaps(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RECT* area);

}  // namespace mapping
