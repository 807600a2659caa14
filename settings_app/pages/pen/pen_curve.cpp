/*
 * Turns the four curve values into handle rectangles and back, keeps a dragged or stepped handle
 * within its limits, and traces the curve for drawing. PlaceHandles and ValuesOfHandles read the
 * same edges: the start handle's left, the middle handle's top-left and the end handle's right. A
 * round trip therefore loses at most the fraction of a pixel that truncation drops. StepHandle
 * builds a pointer from the handle's centre and passes it to DragHandle, so keyboard and mouse
 * share one set of limits.
 */
#include "settings_app/pages/pen/pen_curve.h"

#include <algorithm>
#include <cmath>

#include "common/pressure_curve.h"

namespace pages {

namespace {

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// v brought into [low, high]; false when the range is empty (the handle is
// wedged between its neighbours and cannot move on this axis).
bool Clamp(LONG& v, LONG low, LONG high) {
  if (low > high) return false;
  if (v < low) v = low;
  if (v > high) v = high;
  return true;
}

void MoveTo(RECT& r, LONG left, LONG top) {
  const LONG w = Width(r);
  const LONG h = Height(r);
  // Keeps the width and height, so a move never resizes a handle.
  r = {left, top, left + w, top + h};
}

}  // namespace

CurveHandles PlaceHandles(const RECT& area, SIZE size, const CurveValues& v) {
  const double w = Width(area);
  const double h = Height(area);
  CurveHandles out{};
  // Products truncate toward zero: in an area 200 wide, x0 of 0.1 puts the start handle's left
  // edge 20 pixels from the area's left.
  const LONG startLeft = area.left + static_cast<LONG>(w * v.x0);
  out.start = {startLeft, area.bottom - size.cy, startLeft + size.cx, area.bottom};
  const LONG middleLeft = area.left + static_cast<LONG>(w * v.x1);
  const LONG middleTop = area.top + static_cast<LONG>(h * (1.0 - v.y1));
  out.middle = {middleLeft, middleTop, middleLeft + size.cx, middleTop + size.cy};
  // Measured back from the right edge, so an x2 of 1 puts the end handle flush with the area's
  // right side.
  const LONG endRight = area.right - static_cast<LONG>(w * (1.0 - v.x2));
  out.end = {endRight - size.cx, area.top, endRight, area.top + size.cy};
  return out;
}

CurveValues ValuesOfHandles(const RECT& area, const CurveHandles& handles) {
  const double w = Width(area);
  const double h = Height(area);
  // An empty area gives start 0, middle (0.5, 0.5) and end 1 instead of dividing by zero.
  if (w <= 0 || h <= 0) return {0.0f, 0.5f, 0.5f, 1.0f};
  CurveValues v{};
  v.x0 = static_cast<float>((handles.start.left - area.left) / w);
  v.x1 = static_cast<float>((handles.middle.left - area.left) / w);
  v.y1 = static_cast<float>(1.0 - (handles.middle.top - area.top) / h);
  // For example, end.right at 180 in an area from 0 to 200 gives 1 - 20/200 = 0.9.
  v.x2 = static_cast<float>(1.0 - (area.right - handles.end.right) / w);
  return v;
}

CurveHandle HandleAt(const CurveHandles& handles, POINT point) {
  if (Contains(handles.start, point)) return CurveHandle::kStart;
  if (Contains(handles.middle, point)) return CurveHandle::kMiddle;
  if (Contains(handles.end, point)) return CurveHandle::kEnd;
  return CurveHandle::kNone;
}

bool DragHandle(CurveHandle handle, POINT pointer, const RECT& area, CurveHandles& handles) {
  RECT* moved = nullptr;
  switch (handle) {
    case CurveHandle::kStart: moved = &handles.start; break;
    case CurveHandle::kMiddle: moved = &handles.middle; break;
    case CurveHandle::kEnd: moved = &handles.end; break;
    case CurveHandle::kNone: return false;
  }
  const RECT before = *moved;
  const LONG w = Width(before);
  const LONG h = Height(before);
  // Centring: with a handle 7 wide, w/2 is 3, so a pointer at x 50 puts the left edge at 47.
  LONG left = pointer.x - w / 2;
  LONG top = before.top;
  bool movesX = true;
  switch (handle) {
    case CurveHandle::kStart:
      // The start handle's right edge may touch the middle handle's left edge but not pass it.
      movesX = Clamp(left, area.left, handles.middle.left - w);
      break;
    case CurveHandle::kMiddle: {
      movesX = Clamp(left, handles.start.right, handles.end.left - w);
      // Strictly inside: the middle point never lies on the curve's ends'
      // edges, where it would bend the curve into a corner.
      LONG wanted = pointer.y - h / 2;
      if (Clamp(wanted, area.top + 1, area.bottom - 1 - h)) top = wanted;
      break;
    }
    case CurveHandle::kEnd:
      movesX = Clamp(left, handles.middle.right, area.right - w);
      break;
    case CurveHandle::kNone:
      break;
  }
  // An empty range keeps x as it was; the middle handle may still move in y.
  if (!movesX) left = before.left;
  MoveTo(*moved, left, top);
  // Only a change of the top-left corner counts, since the size never changes.
  return moved->left != before.left || moved->top != before.top;
}

CurveHandle NextHandle(CurveHandle handle) {
  switch (handle) {
    case CurveHandle::kStart: return CurveHandle::kMiddle;
    case CurveHandle::kMiddle: return CurveHandle::kEnd;
    case CurveHandle::kEnd: return CurveHandle::kStart;
    case CurveHandle::kNone: break;
  }
  return CurveHandle::kMiddle;
}

bool StepHandle(CurveHandle handle, CurveKey key, bool fine, const RECT& area, CurveHandles& handles) {
  const RECT* moved = nullptr;
  switch (handle) {
    case CurveHandle::kStart: moved = &handles.start; break;
    case CurveHandle::kMiddle: moved = &handles.middle; break;
    case CurveHandle::kEnd: moved = &handles.end; break;
    case CurveHandle::kNone: return false;
  }
  const bool vertical = key == CurveKey::kUp || key == CurveKey::kDown;
  if (vertical && handle != CurveHandle::kMiddle) return false;
  const LONG side = vertical ? Height(area) : Width(area);
  // A coarse step is a twentieth of the side, rounded down: 240 pixels give 12, and any side under
  // 40 gives 1.
  const LONG step = fine ? 1 : std::max<LONG>(side / 20, 1);
  // The pointer a drag would hold the handle by: DragHandle centres the
  // handle on it with the same halving, so the handle moves by the step.
  POINT pointer = {moved->left + Width(*moved) / 2, moved->top + Height(*moved) / 2};
  switch (key) {
    case CurveKey::kLeft: pointer.x -= step; break;
    case CurveKey::kRight: pointer.x += step; break;
    case CurveKey::kUp: pointer.y -= step; break;
    case CurveKey::kDown: pointer.y += step; break;
  }
  return DragHandle(handle, pointer, area, handles);
}

double CurveOutput(const CurveValues& v, double p) {
  return corvex::PressureCurveOutput(v.x0, v.x1, v.y1, v.x2, p);
}

std::vector<POINT> CurvePolyline(const RECT& area, const CurveValues& values) {
  std::vector<POINT> points;
  const LONG w = Width(area);
  const LONG h = Height(area);
  // Below two pixels there is no line to draw, and w - 1 below would be 0.
  if (w < 2 || h < 2) return points;
  points.reserve(static_cast<size_t>(w));
  for (LONG x = 0; x < w; ++x) {
    // p runs from 0 at the first column to exactly 1 at the last: with w of 101, column 50 gives
    // 0.5.
    const double y = CurveOutput(values, static_cast<double>(x) / (w - 1));
    // An output of 0 lands on the bottom row and 1 on the top row, rounded to the nearest row.
    points.push_back({area.left + x, area.bottom - 1 - static_cast<LONG>(std::lround(y * (h - 1)))});
  }
  return points;
}

}  // namespace pages
