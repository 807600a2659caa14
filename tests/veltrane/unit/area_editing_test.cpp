// The area editors' arithmetic: the red rectangle and the area it stands
// for, keeping it in its frame, typed numbers held to their bounds, the
// capture window's clicks and scale, and the two pen taps.

#include <gtest/gtest.h>

#include <string>

#include "settings_app/pages/map/area_editing.h"

namespace {

using mapping::Edge;

struct Edges {
  LONG left, top, right, bottom;
  bool operator==(const Edges& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};
Edges EdgesOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
std::ostream& operator<<(std::ostream& out, const Edges& e) {
  return out << "(" << e.left << ", " << e.top << ", " << e.right << ", " << e.bottom << ")";
}

TEST(AreaEditor, TrackerAndAreaByProportionInDesktopCoordinates) {
  const RECT frame{10, 20, 210, 120};          // 200 x 100
  const RECT desk{-1280, 0, 2560, 1024};       // 3840 x 1024
  const RECT tablet{0, 0, 15200, 9500};
  struct Case {
    RECT area;
    RECT reference;
    Edges tracker;
    Edges back;  // the area the tracker stands for again
  };
  const Case cases[] = {
      // The monitor left of the primary: its negative edge survives the
      // round trip (the union's origin is added back).
      {{-1280, 0, 0, 1024}, desk, {10, 20, 76, 120}, {-1280, 0, -13, 1024}},
      {{0, 0, 1920, 512}, desk, {76, 20, 176, 70}, {-13, 0, 1907, 512}},
      {{0, 0, 15200, 9500}, tablet, {10, 20, 210, 120}, {0, 0, 15200, 9500}},
      {{3800, 2375, 11400, 7125}, tablet, {60, 45, 160, 95}, {3800, 2375, 11400, 7125}},
      // An inverted area shows as the normalised rectangle.
      {{11400, 7125, 3800, 2375}, tablet, {60, 45, 160, 95}, {3800, 2375, 11400, 7125}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << EdgesOf(c.area));
    const RECT tracker = mapping::TrackerRect(c.area, c.reference, frame);
    EXPECT_EQ(EdgesOf(tracker), c.tracker);
    EXPECT_EQ(EdgesOf(mapping::AreaOfTracker(tracker, c.reference, frame)), c.back);
  }
}

TEST(AreaEditor, WhatADragDidNotChangeIsKeptExactly) {
  const RECT frame{10, 20, 210, 120};     // 200 x 100
  const RECT desk{-1280, 0, 2560, 1024};  // 3840 x 1024: 19.2 x 10.24 a pixel
  struct Case {
    const char* what;
    RECT area;
    int dx, dy;  // the drag, by the middle or by the right edge
    bool edge;
    Edges after;
  };
  const Case cases[] = {
      {"a press without a move", {0, 0, 1920, 512}, 0, 0, false, {0, 0, 1920, 512}},
      {"a press without a move, an inverted area kept", {1920, 512, 0, 0}, 0, 0, false, {1920, 512, 0, 0}},
      {"a press on an edge without a move", {17, 33, 1901, 1000}, 0, 0, true, {17, 33, 1901, 1000}},
      // Moved: the size and the other axis stay.
      {"moved right", {0, 0, 1920, 512}, 10, 0, false, {179, 0, 2099, 512}},
      {"moved up", {17, 133, 1901, 1000}, 0, -3, false, {17, 92, 1901, 959}},
      {"moved onto the far edge", {0, 0, 1920, 512}, 34, 0, false, {640, 0, 2560, 512}},
      {"moved beyond the far edge: cut there", {0, 0, 1920, 512}, 60, 0, false, {1139, 0, 2560, 512}},
      {"moved onto the near edge", {17, 33, 1901, 1000}, -67, 0, false, {-1280, 33, 604, 1000}},
      // The right edge dragged: the others stay.
      {"right edge dragged", {17, 33, 1901, 1000}, 10, 0, true, {17, 33, 2079, 1000}},
      {"right edge onto the frame's", {17, 33, 1901, 1000}, 100, 0, true, {17, 33, 2560, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RECT before = mapping::TrackerRect(c.area, desk, frame);
    const mapping::TrackerHit hit = c.edge ? mapping::TrackerHit::kRight : mapping::TrackerHit::kMove;
    const RECT after = mapping::ConfineToFrame(mapping::DragTracker(before, hit, c.dx, c.dy), frame);
    EXPECT_EQ(EdgesOf(mapping::AreaAfterDrag(c.area, before, after, desk, frame)), c.after);
  }
}

TEST(AreaEditor, ADraggedRectangleStaysInItsFrame) {
  const RECT frame{10, 20, 210, 120};
  struct Case {
    RECT dragged;
    Edges kept;
  };
  const Case cases[] = {
      {{50, 40, 100, 80}, {50, 40, 100, 80}},      // inside: unchanged
      {{180, 40, 240, 80}, {180, 40, 210, 80}},    // sticks out right: cut at the edge
      {{0, 10, 50, 60}, {10, 20, 50, 60}},         // sticks out left and top
      {{300, 40, 360, 80}, {150, 40, 210, 80}},    // wholly off to the right: width kept
      {{-100, 40, -40, 80}, {10, 40, 70, 80}},     // wholly off to the left
      {{50, 150, 100, 190}, {50, 80, 100, 120}},   // wholly below
      {{50, -60, 100, -10}, {50, 20, 100, 70}},    // wholly above
      {{100, 80, 50, 40}, {50, 40, 100, 80}},      // dragged inside out
      {{300, 300, 360, 340}, {150, 80, 210, 120}}, // off to the right and below
      // Touching the frame from outside counts as beyond it: the size is kept.
      {{210, 40, 270, 80}, {150, 40, 210, 80}},    // left edge on the right one
      {{-50, 40, 10, 80}, {10, 40, 70, 80}},       // right edge on the left one
      {{50, 120, 100, 160}, {50, 80, 100, 120}},   // top edge on the bottom one
      {{50, -20, 100, 20}, {50, 20, 100, 60}},     // bottom edge on the top one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << EdgesOf(c.dragged));
    EXPECT_EQ(EdgesOf(mapping::ConfineToFrame(c.dragged, frame)), c.kept);
  }
}

TEST(AreaEditor, TypedNumbersAreHeldToTheirBounds) {
  const RECT desk{-1280, 0, 3840, 1080};
  struct ScreenCase {
    Edge edge;
    int32_t typed, kept;
  };
  const ScreenCase screen[] = {
      {Edge::kRight, 5000, 3840}, {Edge::kRight, 3840, 3840}, {Edge::kRight, -5000, -5000},
      {Edge::kLeft, -2000, -1280}, {Edge::kLeft, -1280, -1280}, {Edge::kTop, -1, 0},
      {Edge::kBottom, 1081, 1080}, {Edge::kBottom, 500, 500},
  };
  for (const ScreenCase& c : screen) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.edge) << " " << c.typed);
    EXPECT_EQ(mapping::BoundScreenEdge(c.edge, c.typed, desk), c.kept);
  }
  struct WorkCase {
    Edge edge;
    int32_t typed, kept;
  };
  const WorkCase work[] = {
      {Edge::kBottom, -20, 9500},  // a negative bottom counts as above the maximum
      {Edge::kBottom, 9501, 9500}, {Edge::kBottom, 9500, 9500}, {Edge::kRight, -1, 15200},
      {Edge::kRight, 20000, 15200}, {Edge::kTop, -20, 0},       {Edge::kLeft, -1, 0},
      {Edge::kLeft, 700, 700},
  };
  for (const WorkCase& c : work) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.edge) << " " << c.typed);
    EXPECT_EQ(mapping::BoundWorkEdge(c.edge, c.typed, 15200, 9500), c.kept);
  }
}

TEST(AreaEditor, OnlyAnAreaWithWidthAndHeightIsUsable) {
  EXPECT_TRUE(mapping::IsUsableArea({0, 0, 1, 1}));
  EXPECT_TRUE(mapping::IsUsableArea({-1280, 0, 0, 1024}));
  for (const RECT& r : {RECT{0, 0, 0, 100}, RECT{0, 0, 100, 0}, RECT{100, 0, 50, 10}, RECT{0, 100, 10, 50}}) {
    EXPECT_FALSE(mapping::IsUsableArea(r)) << EdgesOf(r);
  }
}

TEST(AreaEditor, TheCaptureTakesASecondClickRightOfAndBelowTheFirst) {
  RECT r{};
  ASSERT_TRUE(mapping::CaptureRectangle({100, 100}, {500, 400}, &r));
  EXPECT_EQ(EdgesOf(r), (Edges{100, 100, 501, 401}));  // both clicked pixels inside
  const RECT before = r;
  for (POINT second : {POINT{100, 400}, POINT{500, 100}, POINT{50, 50}, POINT{500, 99}}) {
    EXPECT_FALSE(mapping::CaptureRectangle({100, 100}, second, &r)) << second.x << "," << second.y;
  }
  EXPECT_EQ(EdgesOf(r), EdgesOf(before));
}

TEST(AreaEditor, ACaptureIsCarriedOntoThePhysicalDesktopByItsMonitor) {
  struct Case {
    const char* what;
    RECT logical, physical;
    RECT captured;
    Edges area;
  };
  const Case cases[] = {
      {"unscaled", {-1280, 0, 0, 1024}, {-1280, 0, 0, 1024}, {-1000, 10, -100, 700}, {-1000, 10, -100, 700}},
      {"150 % at the origin: the origin scales too", {0, 0, 1280, 720}, {0, 0, 1920, 1080},
       {100, 100, 500, 400}, {150, 150, 750, 600}},
      {"200 % right of a scaled primary", {1280, 0, 2240, 540}, {1920, 0, 3840, 1080},
       {1380, 100, 1780, 400}, {2120, 200, 2920, 800}},
      {"125 % left of the primary, edges rounded", {-1024, 0, 0, 768}, {-1280, 0, 0, 960},
       {-1023, 1, -1, 767}, {-1279, 1, -1, 959}},
      {"the whole monitor", {0, 0, 1280, 720}, {0, 0, 1920, 1080}, {0, 0, 1280, 720}, {0, 0, 1920, 1080}},
      {"a monitor without a size: kept", {0, 0, 0, 720}, {0, 0, 1920, 1080}, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"no physical size: kept", {0, 0, 1280, 720}, {0, 0, 1920, 0}, {10, 20, 30, 40}, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EdgesOf(mapping::CapturedArea(c.captured, c.logical, c.physical)), c.area) << c.what;
  }
}

app::MonitorTables ScaledDesk() {
  // Primary 0,0 1280 x 720 logical, 1920 x 1080 physical (1.5); a second one
  // left of it, unscaled; a third above, physical twice its logical.
  app::MonitorTables t;
  t.count = 3;
  t.logical[1].rect = {0, 0, 1280, 720};
  t.physical[1].rect = {0, 0, 1920, 1080};
  t.logical[2].rect = t.physical[2].rect = {-1280, 0, 0, 1024};
  t.logical[3].rect = {0, -500, 400, 0};
  t.physical[3].rect = {0, -500, 800, 0};
  return t;
}

TEST(AreaEditor, TheScaleIsThatOfTheMonitorHoldingTheArea) {
  const app::MonitorTables desk = ScaledDesk();
  struct Case {
    RECT area;
    double scale;
  };
  const Case cases[] = {
      {{100, 100, 500, 400}, 1.5},        // inside the primary
      {{-1000, 10, -10, 500}, 1.0},       // inside the left one
      {{10, -400, 700, -10}, 2.0},        // inside the one above
      {{-300, 100, 500, 500}, 1.5},       // across two: the centre (100, 300) is on the primary
      {{-900, 100, 100, 500}, 1.0},       // across two: the centre on the left one
      {{5000, 5000, 6000, 6000}, 1.5},    // on none: the primary's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << EdgesOf(c.area));
    EXPECT_DOUBLE_EQ(mapping::ScaleForArea(desk, c.area), c.scale);
  }
  // Without a primary, 1; a monitor without logical width counts as 1.
  app::MonitorTables odd = desk;
  odd.logical[1].rect = {0, 0, 0, 720};
  EXPECT_DOUBLE_EQ(mapping::ScaleForArea(odd, {100, 100, 500, 400}), 1.0);
  app::MonitorTables none;
  EXPECT_DOUBLE_EQ(mapping::ScaleForArea(none, {100, 100, 500, 400}), 1.0);
  EXPECT_EQ(mapping::MonitorForArea(none, {100, 100, 500, 400}), 0);
  EXPECT_EQ(mapping::MonitorForArea(desk, {-1000, 10, -10, 500}), 2);
  EXPECT_EQ(mapping::MonitorForArea(desk, {5000, 5000, 6000, 6000}), 1);
}

TEST(AreaEditor, TheTrackerIsMovedInsideAndSizedByItsHandles) {
  using Hit = mapping::TrackerHit;
  const RECT r{100, 100, 300, 200};  // handles of 10
  struct Case {
    POINT press;
    Hit hit;
    Edges dragged;  // after a drag by (+20, -30)
  };
  const Case cases[] = {
      {{150, 150}, Hit::kMove, {120, 70, 320, 170}},
      {{101, 101}, Hit::kTopLeft, {120, 70, 300, 200}},
      {{200, 105}, Hit::kTop, {100, 70, 300, 200}},
      {{295, 101}, Hit::kTopRight, {100, 70, 320, 200}},
      {{295, 150}, Hit::kRight, {100, 100, 320, 200}},
      {{299, 199}, Hit::kBottomRight, {100, 100, 320, 170}},
      {{200, 195}, Hit::kBottom, {100, 100, 300, 170}},
      {{100, 199}, Hit::kBottomLeft, {120, 100, 300, 170}},
      {{105, 150}, Hit::kLeft, {120, 100, 300, 200}},
      {{99, 150}, Hit::kNone, {100, 100, 300, 200}},
      {{300, 150}, Hit::kNone, {100, 100, 300, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.press.x << "," << c.press.y);
    EXPECT_EQ(mapping::HitTracker(r, c.press, 10), c.hit);
    EXPECT_EQ(EdgesOf(mapping::DragTracker(r, c.hit, 20, -30)), c.dragged);
  }
  // An edge dragged over the opposite one turns the rectangle inside out,
  // which normalising undoes.
  EXPECT_EQ(EdgesOf(mapping::Normalized(mapping::DragTracker(r, Hit::kLeft, 250, 0))), (Edges{300, 100, 350, 200}));
}

TEST(AreaEditor, HandlesGrowWithTheScreensDotsPerInch) {
  struct Case {
    int dpi, size;
  };
  for (const Case& c : {Case{96, 10}, Case{120, 12}, Case{144, 15}, Case{192, 20}, Case{72, 10}}) {
    EXPECT_EQ(mapping::TrackerHandleSize(c.dpi, c.dpi), c.size) << c.dpi;
  }
}

TEST(AreaEditor, TwoPenTapsThenNothing) {
  mapping::TapCapture taps;
  using Step = mapping::TapCapture::Step;
  EXPECT_EQ(taps.OnTap(), Step::kIgnored);  // before the button
  taps.Begin();
  EXPECT_EQ(taps.OnTap(), Step::kAskSecond);
  EXPECT_TRUE(taps.capturing());
  EXPECT_EQ(taps.OnTap(), Step::kReadPoints);
  EXPECT_FALSE(taps.capturing());
  EXPECT_EQ(taps.OnTap(), Step::kIgnored);  // the capture is over
  // Ended (Escape, OK, Cancel) between the taps: the second one is ignored.
  taps.Begin();
  EXPECT_EQ(taps.OnTap(), Step::kAskSecond);
  taps.End();
  EXPECT_EQ(taps.OnTap(), Step::kIgnored);

  RECT area{1, 2, 3, 4};
  EXPECT_TRUE(mapping::AreaOfTaps(100, 200, 3000, 4000, &area));
  EXPECT_EQ(EdgesOf(area), (Edges{100, 200, 3000, 4000}));
  for (const RECT& wrong : {RECT{3000, 200, 100, 4000}, RECT{100, 4000, 3000, 200}, RECT{100, 200, 100, 4000}}) {
    RECT kept{1, 2, 3, 4};
    EXPECT_FALSE(mapping::AreaOfTaps(wrong.left, wrong.top, wrong.right, wrong.bottom, &kept));
    EXPECT_EQ(EdgesOf(kept), (Edges{1, 2, 3, 4}));
  }
}

}  // namespace

namespace {

// A desk of mixed scale factors: an unscaled primary at the origin and a
// monitor at 1.5 left of it, whose physical rectangle is half as large
// again as the logical one and starts further left.
TEST(AreaEditor, ThePreviewCopiesEachMonitorsLogicalPixelsToItsPhysicalPlace) {
  app::MonitorTables desk;
  desk.count = 2;
  desk.physical[0].rect = {-2880, 0, 1920, 1620};
  desk.logical[0].rect = {-1920, 0, 1920, 1080};
  desk.physical[1].rect = desk.logical[1].rect = {0, 0, 1920, 1080};
  desk.physical[2].rect = {-2880, 0, 0, 1620};
  desk.logical[2].rect = {-1920, 0, 0, 1080};
  // 4800 x 1620 physical pixels into 480 x 162.
  const std::vector<mapping::PreviewBlit> blits = mapping::PreviewBlits(desk, 480, 162);
  ASSERT_EQ(blits.size(), 2u);
  const RECT expected[2][2] = {{{0, 0, 1920, 1080}, {288, 0, 480, 108}}, {{-1920, 0, 0, 1080}, {0, 0, 288, 162}}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(EqualRect(&blits[i].source, &expected[i][0]));
    EXPECT_TRUE(EqualRect(&blits[i].target, &expected[i][1]))
        << blits[i].target.left << "," << blits[i].target.top << "," << blits[i].target.right << ","
        << blits[i].target.bottom;
  }
  // No monitor tables yet: the logical desktop over the whole picture.
  app::MonitorTables none;
  none.logical[0].rect = {0, 0, 1920, 1080};
  const std::vector<mapping::PreviewBlit> whole = mapping::PreviewBlits(none, 480, 162);
  ASSERT_EQ(whole.size(), 1u);
  const RECT all{0, 0, 480, 162};
  EXPECT_TRUE(EqualRect(&whole[0].target, &all));
}

}  // namespace
