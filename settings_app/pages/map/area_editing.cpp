/*
 * Works out, without any window, the geometry the area editors need. It maps an area between its
 * reference rectangle and the frame where the red rectangle shows it: FractionsOf and PlaceInFrame
 * go forward, AreaOfTracker goes back. AreaAfterDrag combines the two so that whatever a drag did
 * not touch keeps its exact values. The file also fits the desktop preview, holds typed edges to
 * their bounds, picks the monitor and scale for an area, and places and hit-tests the tracker's
 * handles. TapCapture holds the only state: a two-tap count that Begin resets and OnTap advances.
 */
#include "settings_app/pages/map/area_editing.h"

#include <algorithm>
#include <cmath>

#include "settings_app/pages/map/map_geometry.h"

namespace mapping {

// Each pair is swapped on its own, so an inside-out rectangle from DragTracker (left 50, right 20)
// becomes left 20, right 50 with the same extent.
RECT Normalized(RECT r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

RECT TrackerRect(const RECT& area, const RECT& reference, const RECT& frame) {
  return Normalized(PlaceInFrame(frame, FractionsOf(area, reference)));
}

// Left and top are placed by their offset from the frame's origin. Right and bottom are left or
// top plus the scaled size, so each truncation applies to one product. Example: frame 0..200,
// reference 0..2000, tracker 50..150: left is 2000*50/200 = 500, right is 500 + 2000*100/200 =
// 1500.
RECT AreaOfTracker(const RECT& tracker, const RECT& reference, const RECT& frame) {
  const RECT r = Normalized(tracker);
  const double fw = static_cast<double>(frame.right) - frame.left;
  const double fh = static_cast<double>(frame.bottom) - frame.top;
  // A frame with no size would divide by zero, so the whole reference stands in.
  if (fw <= 0 || fh <= 0) return reference;
  const double sw = static_cast<double>(reference.right) - reference.left;
  const double sh = static_cast<double>(reference.bottom) - reference.top;
  RECT area;
  area.left = reference.left + static_cast<LONG>(sw * (r.left - frame.left) / fw);
  area.top = reference.top + static_cast<LONG>(sh * (r.top - frame.top) / fh);
  area.right = area.left + static_cast<LONG>(sw * (r.right - r.left) / fw);
  area.bottom = area.top + static_cast<LONG>(sh * (r.bottom - r.top) / fh);
  return area;
}

namespace {

// One axis of AreaAfterDrag: the area's edges lo..hi, shown as b0..b1 and
// now as a0..a1; p0..p1 the same edges by proportion; f1 the frame's far
// edge and r1 the reference's.
void KeepUndragged(LONG& lo, LONG& hi, LONG b0, LONG b1, LONG a0, LONG a1, LONG p0, LONG p1, LONG f1, LONG r1) {
  // Neither shown edge moved on this axis, so the area's edges stay exact.
  if (a0 == b0 && a1 == b1) return;
  const LONG size = hi - lo;
  // The shown size is unchanged, so this is a move: the exact size is kept and the near edge comes
  // from the proportion. When the far edge reaches the frame's far edge, it is pinned to the
  // reference's far edge so that truncation cannot leave it short. Example: size 1000, reference
  // right 1920, a1 == f1 gives hi 1920 and lo 920.
  if (a1 - a0 == b1 - b0) {
    hi = a1 == f1 ? r1 : p0 + size;
    lo = hi - size;
    return;
  }
  // This is a resize: only an edge whose shown position changed takes its proportional value, and
  // a far edge dragged onto the frame's edge reaches the reference's far edge.
  if (a0 != b0) lo = p0;
  if (a1 != b1) hi = a1 == f1 ? r1 : p1;
}

}  // namespace

RECT AreaAfterDrag(const RECT& area, const RECT& before, const RECT& after, const RECT& reference,
                   const RECT& frame) {
  // Both are normalised so an inside-out `after` compares edge by edge with `before`.
  const RECT b = Normalized(before);
  const RECT a = Normalized(after);
  // A press without a move returns the area untouched, even though converting the same rectangle
  // back through AreaOfTracker could differ from it by truncation.
  if (EqualRect(&a, &b)) return area;
  // The proportional edges of the new rectangle; KeepUndragged takes from them edge by edge.
  const RECT p = AreaOfTracker(a, reference, frame);
  RECT r = Normalized(area);
  KeepUndragged(r.left, r.right, b.left, b.right, a.left, a.right, p.left, p.right, frame.right, reference.right);
  KeepUndragged(r.top, r.bottom, b.top, b.bottom, a.top, a.bottom, p.top, p.bottom, frame.bottom, reference.bottom);
  return r;
}

std::vector<PreviewBlit> PreviewBlits(const app::MonitorTables& tables, int width, int height) {
  std::vector<PreviewBlit> blits;
  // Entry 0's physical rectangle is the desktop the picture stands for; the monitors are read from
  // entry 1 on.
  const RECT& all = tables.physical[0].rect;
  // 64-bit, so an offset times the picture's width cannot overflow before the division.
  const int64_t allWidth = int64_t{all.right} - all.left;
  const int64_t allHeight = int64_t{all.bottom} - all.top;
  if (width <= 0 || height <= 0) return blits;
  // With no monitors or an empty union, entry 0's logical rectangle is stretched over the whole
  // picture, or nothing is drawn if that rectangle is empty too.
  if (tables.count <= 0 || allWidth <= 0 || allHeight <= 0) {
    if (!IsRectEmpty(&tables.logical[0].rect)) blits.push_back({tables.logical[0].rect, {0, 0, width, height}});
    return blits;
  }
  // Example: union 0..3840 wide and picture 384 wide; a physical left of 1920 lands at x 192.
  auto x = [&](LONG v) { return static_cast<LONG>((int64_t{v} - all.left) * width / allWidth); };
  auto y = [&](LONG v) { return static_cast<LONG>((int64_t{v} - all.top) * height / allHeight); };
  // Clamped so that index i stays below kMonitorEntries however large count is.
  const int count = std::min(tables.count, app::kMonitorEntries - 1);
  for (int i = 1; i <= count; ++i) {
    const RECT& logical = tables.logical[i].rect;
    const RECT& physical = tables.physical[i].rect;
    if (IsRectEmpty(&logical) || IsRectEmpty(&physical)) continue;
    blits.push_back({logical, {x(physical.left), y(physical.top), x(physical.right), y(physical.bottom)}});
  }
  return blits;
}

// Example: frame 0..200. A rectangle at 250..300 lies wholly to the right and moves to 150..200.
// One at 180..260 overlaps, so it is cut to 180..200.
RECT ConfineToFrame(const RECT& dragged, const RECT& frame) {
  RECT r = Normalized(dragged);
  const LONG w = r.right - r.left;
  const LONG h = r.bottom - r.top;
  if (r.left >= frame.right) {
    r.right = frame.right;
    r.left = r.right - w;
  } else if (r.right <= frame.left) {
    r.left = frame.left;
    r.right = r.left + w;
  }
  if (r.top >= frame.bottom) {
    r.bottom = frame.bottom;
    r.top = r.bottom - h;
  } else if (r.bottom <= frame.top) {
    r.top = frame.top;
    r.bottom = r.top + h;
  }
  // The clamps come last, so they also shrink a rectangle larger than the frame down to the frame.
  r.left = std::max(r.left, frame.left);
  r.top = std::max(r.top, frame.top);
  r.right = std::min(r.right, frame.right);
  r.bottom = std::min(r.bottom, frame.bottom);
  return r;
}

// Each edge is held only on its outward side, so a top typed below the bottom passes here;
// IsUsableArea refuses such an area at OK.
int32_t BoundScreenEdge(Edge edge, int32_t value, const RECT& all) {
  switch (edge) {
    case Edge::kTop: return value < all.top ? all.top : value;
    case Edge::kBottom: return value > all.bottom ? all.bottom : value;
    case Edge::kLeft: return value < all.left ? all.left : value;
    case Edge::kRight: return value > all.right ? all.right : value;
  }
  return value;
}

int32_t BoundWorkEdge(Edge edge, int32_t value, uint32_t maxX, uint32_t maxY) {
  switch (edge) {
    case Edge::kTop:
    case Edge::kLeft: return value < 0 ? 0 : value;
    // The unsigned comparison makes a negative bottom or right count as above the maximum.
    // Example: -5 with maxY 1000 gives 1000.
    case Edge::kBottom: return static_cast<uint32_t>(value) > maxY ? static_cast<int32_t>(maxY) : value;
    case Edge::kRight: return static_cast<uint32_t>(value) > maxX ? static_cast<int32_t>(maxX) : value;
  }
  return value;
}

bool IsUsableArea(const RECT& area) { return area.right > area.left && area.bottom > area.top; }

bool CaptureRectangle(POINT first, POINT second, RECT* rectangle) {
  // Right and bottom get +1 so the pixels under both clicks are included. Example: clicks at
  // (10,10) and (20,30) give 10,10,21,31.
  if (second.x <= first.x || second.y <= first.y) return false;
  *rectangle = {first.x, first.y, second.x + 1, second.y + 1};
  return true;
}

namespace {

double ScaleOf(const app::MonitorTables& tables, int i) {
  const double physical = static_cast<double>(tables.physical[i].rect.right) - tables.physical[i].rect.left;
  const double logical = static_cast<double>(tables.logical[i].rect.right) - tables.logical[i].rect.left;
  // Physical width over logical width. A zero logical width, or a result that is zero, negative,
  // infinite or NaN, falls back to 1.
  const double scale = logical != 0 ? physical / logical : 1.0;
  return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

// Also requires the outer rectangle to have a positive size, so an empty monitor entry holds
// nothing.
bool Holds(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom && outer.right > outer.left && outer.bottom > outer.top;
}

}  // namespace

// Three passes in order of preference; within each pass, the lowest index wins. The last pass
// takes the monitor whose logical rectangle starts at 0,0.
int MonitorForArea(const app::MonitorTables& tables, const RECT& area) {
  const int count = std::min(tables.count, app::kMonitorEntries - 1);
  for (int i = 1; i <= count; ++i) {
    if (Holds(tables.physical[i].rect, area)) return i;
  }
  // Half the width is added to left, rather than left and right summed, so the addition stays
  // within the rectangle's own range.
  const POINT centre{area.left + (area.right - area.left) / 2, area.top + (area.bottom - area.top) / 2};
  for (int i = 1; i <= count; ++i) {
    if (PtInRect(&tables.physical[i].rect, centre)) return i;
  }
  for (int i = 1; i <= count; ++i) {
    if (tables.logical[i].rect.left == 0 && tables.logical[i].rect.top == 0) return i;
  }
  return 0;
}

double ScaleForArea(const app::MonitorTables& tables, const RECT& area) {
  const int i = MonitorForArea(tables, area);
  // Index 0 means no monitor was found, so the area counts as unscaled.
  return i == 0 ? 1.0 : ScaleOf(tables, i);
}

// The handles sit inside the rectangle: the left column starts at left, the right column ends at
// right, and the middle one is centred. Example: r 0..100, handle 10 gives x at 0, 45 and 90.
void TrackerHandles(const RECT& r, int handle, RECT (&squares)[8]) {
  const LONG cx = r.left + (r.right - r.left) / 2 - handle / 2;
  const LONG cy = r.top + (r.bottom - r.top) / 2 - handle / 2;
  const LONG xs[3] = {r.left, cx, r.right - handle};
  const LONG ys[3] = {r.top, cy, r.bottom - handle};
  // Order: top-left, top, top-right, right, bottom-right, bottom, bottom-left, left.
  const int at[8][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
  for (int i = 0; i < 8; ++i) {
    const LONG x = xs[at[i][0]], y = ys[at[i][1]];
    squares[i] = {x, y, x + handle, y + handle};
  }
}

TrackerHit HitTracker(const RECT& r, POINT p, int handle) {
  RECT squares[8];
  TrackerHandles(r, handle, squares);
  constexpr TrackerHit kOrder[8] = {TrackerHit::kTopLeft,     TrackerHit::kTop,    TrackerHit::kTopRight,
                                    TrackerHit::kRight,       TrackerHit::kBottomRight, TrackerHit::kBottom,
                                    TrackerHit::kBottomLeft,  TrackerHit::kLeft};
  // Handles are tested before the body, in the order of squares. Where handles overlap on a small
  // rectangle, the first one wins; a press inside but off every handle is a move.
  for (int i = 0; i < 8; ++i) {
    if (PtInRect(&squares[i], p)) return kOrder[i];
  }
  return PtInRect(&r, p) ? TrackerHit::kMove : TrackerHit::kNone;
}

RECT DragTracker(const RECT& start, TrackerHit hit, int dx, int dy) {
  RECT r = start;
  // A corner sets two of these flags, so a corner drag moves both of its edges.
  const bool left = hit == TrackerHit::kLeft || hit == TrackerHit::kTopLeft || hit == TrackerHit::kBottomLeft;
  const bool right = hit == TrackerHit::kRight || hit == TrackerHit::kTopRight || hit == TrackerHit::kBottomRight;
  const bool top = hit == TrackerHit::kTop || hit == TrackerHit::kTopLeft || hit == TrackerHit::kTopRight;
  const bool bottom = hit == TrackerHit::kBottom || hit == TrackerHit::kBottomLeft || hit == TrackerHit::kBottomRight;
  if (hit == TrackerHit::kMove) {
    OffsetRect(&r, dx, dy);
    return r;
  }
  if (left) r.left += dx;
  if (right) r.right += dx;
  if (top) r.top += dy;
  if (bottom) r.bottom += dy;
  return r;
}

// Each edge maps linearly from the logical rectangle to the physical one and is then rounded.
// Example: logical 0..1920, physical 0..2880, captured left 100 gives 150.
RECT CapturedArea(const RECT& captured, const RECT& logical, const RECT& physical) {
  const double lw = static_cast<double>(logical.right) - logical.left;
  const double lh = static_cast<double>(logical.bottom) - logical.top;
  const double pw = static_cast<double>(physical.right) - physical.left;
  const double ph = static_cast<double>(physical.bottom) - physical.top;
  if (lw <= 0 || lh <= 0 || pw <= 0 || ph <= 0) return captured;
  const auto x = [&](LONG v) {
    return static_cast<LONG>(std::llround(physical.left + (static_cast<double>(v) - logical.left) * pw / lw));
  };
  const auto y = [&](LONG v) {
    return static_cast<LONG>(std::llround(physical.top + (static_cast<double>(v) - logical.top) * ph / lh));
  };
  return {x(captured.left), y(captured.top), x(captured.right), y(captured.bottom)};
}

int TrackerHandleSize(int dpiX, int dpiY) {
  // The factor grows by 25% for every 24 dpi above 96 and never drops below 1, so the handle is at
  // least 10 pixels. Example: 144 dpi gives factor 1.5 and a handle of 15.
  double factor = ((dpiX + dpiY) / 2.0 - 96.0) / 24.0 * 0.25 + 1.0;
  if (factor < 1.0) factor = 1.0;
  return static_cast<int>(10 * factor);
}

// Outside a capture, taps do nothing. The first tap asks for the second; the second ends
// capturing, so further taps are ignored until Begin.
TapCapture::Step TapCapture::OnTap() {
  if (!capturing_) return Step::kIgnored;
  if (taps_ == 0) {
    taps_ = 1;
    return Step::kAskSecond;
  }
  taps_ = 2;
  capturing_ = false;
  return Step::kReadPoints;
}

// The corners are stored as given, and only when strictly ordered; otherwise area keeps its old
// value.
bool AreaOfTaps(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RECT* area) {
  if (x1 >= x2 || y1 >= y2) return false;
  *area = {x1, y1, x2, y2};
  return true;
}

}  // namespace mapping
