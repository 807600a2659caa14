// The pen page's curve without windows: the handles placed from the four
// curve values and read back, how far a dragged handle may go, and the
// curve drawn as the service gives pressure.

#include <gtest/gtest.h>

#include <cmath>

#include "settings_app/pages/pen/pen_curve.h"

namespace {

using pages::CurveHandle;
using pages::CurveHandles;
using pages::CurveValues;

// A 200 x 100 area at (30, 60) and 6-pixel handles.
constexpr RECT kArea = {30, 60, 230, 160};
constexpr SIZE kHandle = {6, 6};

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(CurveHandles, PlacedFromTheValuesAndReadBack) {
  struct Case {
    const char* name;
    CurveValues values;
    RECT start, middle, end;
  };
  const Case cases[] = {
      {"straight", {0.0f, 0.5f, 0.5f, 1.0f}, {30, 154, 36, 160}, {130, 110, 136, 116}, {224, 60, 230, 66}},
      // 1 - 0.8f is 0.19999999 in float: 19.999999 pixels, truncated to 19.
      {"soft start, early end", {0.25f, 0.4f, 0.8f, 0.75f}, {80, 154, 86, 160}, {110, 79, 116, 85},
       {174, 60, 180, 66}},
      // 0.333 x 200 = 66.6 and (1 - 0.4f) x 100 = 59.9999 are truncated.
      {"products truncated", {0.333f, 0.5f, 0.4f, 0.9f}, {96, 154, 102, 160}, {130, 119, 136, 125},
       {204, 60, 210, 66}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CurveHandles h = pages::PlaceHandles(kArea, kHandle, c.values);
    EXPECT_TRUE(Same(h.start, c.start)) << h.start.left << "," << h.start.top;
    EXPECT_TRUE(Same(h.middle, c.middle)) << h.middle.left << "," << h.middle.top;
    EXPECT_TRUE(Same(h.end, c.end)) << h.end.left << "," << h.end.top;
    // Back to values: within one pixel of what was placed.
    const CurveValues back = pages::ValuesOfHandles(kArea, h);
    EXPECT_NEAR(back.x0, c.values.x0, 1.0 / 200);
    EXPECT_NEAR(back.x1, c.values.x1, 1.0 / 200);
    EXPECT_NEAR(back.y1, c.values.y1, 1.0 / 100);
    EXPECT_NEAR(back.x2, c.values.x2, 1.0 / 200);
  }
}

TEST(CurveHandles, ValuesOfMovedHandlesAreExact) {
  CurveHandles h = pages::PlaceHandles(kArea, kHandle, {0.0f, 0.5f, 0.5f, 1.0f});
  h.start = {70, 154, 76, 160};    // 40 px in
  h.middle = {100, 70, 106, 76};   // 70 px in, 10 px down
  h.end = {190, 60, 196, 66};      // right edge 34 px short
  const CurveValues v = pages::ValuesOfHandles(kArea, h);
  EXPECT_FLOAT_EQ(v.x0, 0.2f);
  EXPECT_FLOAT_EQ(v.x1, 0.35f);
  EXPECT_FLOAT_EQ(v.y1, 0.9f);
  EXPECT_FLOAT_EQ(v.x2, 0.83f);
}

TEST(CurveHandles, AButtonDownFindsTheHandleUnderThePoint) {
  const CurveHandles h = pages::PlaceHandles(kArea, kHandle, {0.0f, 0.5f, 0.5f, 1.0f});
  struct Case {
    POINT point;
    CurveHandle handle;
  };
  for (const Case& c : {Case{{30, 154}, CurveHandle::kStart}, Case{{35, 159}, CurveHandle::kStart},
                        Case{{36, 159}, CurveHandle::kNone}, Case{{133, 113}, CurveHandle::kMiddle},
                        Case{{229, 60}, CurveHandle::kEnd}, Case{{120, 100}, CurveHandle::kNone}}) {
    EXPECT_EQ(pages::HandleAt(h, c.point), c.handle) << c.point.x << "," << c.point.y;
  }
}

TEST(CurveHandles, DraggedHandlesStopAtTheirLimits) {
  const CurveHandles start = pages::PlaceHandles(kArea, kHandle, {0.1f, 0.5f, 0.5f, 0.9f});
  // start: [50,56) on the bottom; middle [130,136) x [110,116); end [204,210) on the top.
  struct Case {
    const char* name;
    CurveHandle handle;
    POINT pointer;
    RECT expected;
    bool moved;
  };
  const Case cases[] = {
      {"middle follows the pointer", CurveHandle::kMiddle, {100, 90}, {97, 87, 103, 93}, true},
      {"middle onto the start handle stops at its right edge", CurveHandle::kMiddle, {20, 100},
       {56, 97, 62, 103}, true},
      {"middle past the end handle stops at its left edge", CurveHandle::kMiddle, {300, 100},
       {198, 97, 204, 103}, true},
      {"middle stays below the area's top", CurveHandle::kMiddle, {130, 0}, {127, 61, 133, 67}, true},
      {"middle stays above the area's bottom", CurveHandle::kMiddle, {130, 400}, {127, 153, 133, 159}, true},
      {"start slides along the bottom only", CurveHandle::kStart, {90, 20}, {87, 154, 93, 160}, true},
      {"start stops at the area's left edge", CurveHandle::kStart, {0, 150}, {30, 154, 36, 160}, true},
      {"start stops at the middle handle", CurveHandle::kStart, {200, 150}, {124, 154, 130, 160}, true},
      {"end slides along the top only", CurveHandle::kEnd, {180, 150}, {177, 60, 183, 66}, true},
      {"end stops at the area's right edge", CurveHandle::kEnd, {400, 60}, {224, 60, 230, 66}, true},
      {"end stops at the middle handle", CurveHandle::kEnd, {40, 60}, {136, 60, 142, 66}, true},
      {"no handle moves nothing", CurveHandle::kNone, {100, 100}, {130, 110, 136, 116}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurveHandles h = start;
    EXPECT_EQ(pages::DragHandle(c.handle, c.pointer, kArea, h), c.moved);
    const RECT& got = c.handle == CurveHandle::kStart ? h.start
                      : c.handle == CurveHandle::kEnd ? h.end
                                                      : h.middle;
    EXPECT_TRUE(Same(got, c.expected)) << got.left << "," << got.top << " " << got.right << "," << got.bottom;
    // The other handles never move.
    if (c.handle != CurveHandle::kStart) {
      EXPECT_TRUE(Same(h.start, start.start));
    }
    if (c.handle != CurveHandle::kMiddle) {
      EXPECT_TRUE(Same(h.middle, start.middle));
    }
    if (c.handle != CurveHandle::kEnd) {
      EXPECT_TRUE(Same(h.end, start.end));
    }
  }
}

TEST(CurveHandles, AWedgedHandleKeepsItsPlaceAcross) {
  // Start and end so close that the middle handle has no room between them:
  // it may still move up and down, never across.
  CurveHandles h = pages::PlaceHandles(kArea, kHandle, {0.5f, 0.5f, 0.5f, 0.5f});
  h.start = {100, 154, 106, 160};
  h.middle = {106, 110, 112, 116};
  h.end = {108, 60, 114, 66};
  EXPECT_TRUE(pages::DragHandle(CurveHandle::kMiddle, {40, 80}, kArea, h));
  EXPECT_EQ(h.middle.left, 106);
  EXPECT_EQ(h.middle.top, 77);
}

TEST(CurveHandles, ArrowKeysStepTheChosenHandleWithinTheDragsLimits) {
  // Steps in this area: 10 pixels across, 5 up and down.
  const CurveValues apart = {0.1f, 0.5f, 0.5f, 0.9f};  // as in the drag's cases
  struct Case {
    const char* name;
    CurveValues values;
    CurveHandle handle;
    pages::CurveKey key;
    bool fine;
    POINT expected;  // the handle's left and top after the key
    bool moved;
  };
  using K = pages::CurveKey;
  const Case cases[] = {
      {"middle right", apart, CurveHandle::kMiddle, K::kRight, false, {140, 110}, true},
      {"middle left", apart, CurveHandle::kMiddle, K::kLeft, false, {120, 110}, true},
      {"middle up", apart, CurveHandle::kMiddle, K::kUp, false, {130, 105}, true},
      {"middle down by a fine step", apart, CurveHandle::kMiddle, K::kDown, true, {130, 111}, true},
      {"start right", apart, CurveHandle::kStart, K::kRight, false, {60, 154}, true},
      {"end left", apart, CurveHandle::kEnd, K::kLeft, false, {194, 60}, true},
      {"start does not leave the bottom", apart, CurveHandle::kStart, K::kUp, false, {50, 154}, false},
      {"end does not leave the top", apart, CurveHandle::kEnd, K::kDown, false, {204, 60}, false},
      // 0.02 x 200: four pixels in, less than a step.
      {"start stops at the area's left edge", {0.02f, 0.5f, 0.5f, 0.9f}, CurveHandle::kStart, K::kLeft, false,
       {30, 154}, true},
      {"start on the left edge stays", {0.0f, 0.5f, 0.5f, 1.0f}, CurveHandle::kStart, K::kLeft, false, {30, 154},
       false},
      {"end on the right edge stays", {0.0f, 0.5f, 0.5f, 1.0f}, CurveHandle::kEnd, K::kRight, false, {224, 60},
       false},
      // (1 - 0.97f) x 100 truncates to 2: two pixels below the top.
      {"middle stays below the area's top", {0.1f, 0.5f, 0.97f, 0.9f}, CurveHandle::kMiddle, K::kUp, false,
       {130, 61}, true},
      // 0.45f x 200 truncates to 89: the start handle ends at 125.
      {"middle stops at the start handle", {0.45f, 0.5f, 0.5f, 0.9f}, CurveHandle::kMiddle, K::kLeft, false,
       {125, 110}, true},
      {"no handle chosen moves nothing", apart, CurveHandle::kNone, K::kRight, false, {130, 110}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CurveHandles before = pages::PlaceHandles(kArea, kHandle, c.values);
    CurveHandles h = before;
    EXPECT_EQ(pages::StepHandle(c.handle, c.key, c.fine, kArea, h), c.moved);
    const RECT& got = c.handle == CurveHandle::kStart ? h.start : c.handle == CurveHandle::kEnd ? h.end : h.middle;
    EXPECT_EQ(got.left, c.expected.x);
    EXPECT_EQ(got.top, c.expected.y);
    EXPECT_EQ(got.right - got.left, kHandle.cx);
    EXPECT_EQ(got.bottom - got.top, kHandle.cy);
    // The other handles never move.
    if (c.handle != CurveHandle::kStart) {
      EXPECT_TRUE(Same(h.start, before.start));
    }
    if (c.handle != CurveHandle::kMiddle && c.handle != CurveHandle::kNone) {
      EXPECT_TRUE(Same(h.middle, before.middle));
    }
    if (c.handle != CurveHandle::kEnd) {
      EXPECT_TRUE(Same(h.end, before.end));
    }
  }
}

TEST(PressureCurve, GivesWhatTheServiceGives) {
  struct Case {
    const char* name;
    CurveValues values;
    double p;
    double output;
  };
  const Case cases[] = {
      {"straight line: nothing", {0.0f, 0.5f, 0.5f, 1.0f}, 0.0, 0.0},
      {"straight line: a quarter", {0.0f, 0.5f, 0.5f, 1.0f}, 0.25, 0.25},
      {"straight line: full", {0.0f, 0.5f, 0.5f, 1.0f}, 1.0, 1.0},
      // Halfway along the curve (t = 1/2) x = (x0 + 2 x1 + x2) / 4 and y = y1 / 2 + 1/4.
      {"soft curve at its middle", {0.0f, 0.5f, 0.2f, 1.0f}, 0.5, 0.35},
      {"hard curve at its middle", {0.1f, 0.3f, 0.9f, 0.7f}, 0.35, 0.7},
      {"below the start: nothing", {0.2f, 0.5f, 0.5f, 1.0f}, 0.1, 0.0},
      // From the end point on the curve stays at full pressure: the
      // parabola beyond it would bend down again.
      {"at the end point: full", {0.0f, 0.3f, 0.9f, 0.6f}, 0.6, 1.0},
      {"past the end point: full", {0.0f, 0.3f, 0.9f, 0.6f}, 0.9, 1.0},
      {"all x the same: nothing below the end", {0.5f, 0.5f, 0.5f, 0.5f}, 0.3, 0.0},
      {"all x the same: full from the end", {0.5f, 0.5f, 0.5f, 0.5f}, 0.5, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(pages::CurveOutput(c.values, c.p), c.output, 1e-6) << c.name;
  }
}

TEST(PressureCurve, TheDrawnLineRisesToFullPressureAndStaysThere) {
  const CurveValues steep = {0.0f, 0.2f, 0.9f, 0.5f};
  const std::vector<POINT> line = pages::CurvePolyline(kArea, steep);
  ASSERT_EQ(line.size(), 200u);
  EXPECT_EQ(line.front().x, 30);
  EXPECT_EQ(line.front().y, 159);  // the area's bottom row: no pressure
  for (size_t i = 1; i < line.size(); ++i) {
    EXPECT_EQ(line[i].x, line[i - 1].x + 1);
    EXPECT_LE(line[i].y, line[i - 1].y) << "the curve never falls, at " << i;
  }
  // From x2 = 0.5 on, the top row.
  for (size_t i = 100; i < line.size(); ++i) EXPECT_EQ(line[i].y, 60) << i;
  EXPECT_GT(line[90].y, 60);
}

}  // namespace
