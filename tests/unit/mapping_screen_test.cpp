// The screen position of MapSample: whole desktop, a chosen screen and fine
// mode on several monitor layouts, the application classes that want
// physical positions, and the divisions that bad records could make by 0.
//
// Tablet 50800 x 31750 with the stretch off, so the sample reaches the
// screen stage unchanged. Expected values were worked out step by step
// from the formulas (float steps rounded to single precision); the comments
// give the deciding intermediate values.
#include <gtest/gtest.h>

#include "tests/unit/mapping_fixture.h"

namespace {

using maptest::DeskBuilder;
using maptest::MapFixture;

constexpr uint32_t kMx = 50800;
constexpr uint32_t kMy = 31750;

const wchar_t kDisplay1[] = L"\\\\.\\DISPLAY1";
const wchar_t kDisplay2[] = L"\\\\.\\DISPLAY2";

MonitorTables OneMonitor() { return DeskBuilder().Add({0, 0, 1920, 1080}, 500, kDisplay1).Build(); }

MonitorTables SideBySide() {
  return DeskBuilder().Add({0, 0, 1920, 1080}, 500, kDisplay1).Add({1920, 0, 3840, 1080}, 600, kDisplay2).Build();
}

// A second monitor left of and above the primary: D = (-1280, -1024, 1920, 1080).
MonitorTables LeftAbove() {
  return DeskBuilder().Add({0, 0, 1920, 1080}, 500, kDisplay1).Add({-1280, -1024, 0, 0}, 600, kDisplay2).Build();
}

// The primary scaled to 150 % (physical 1920 x 1080 seen as 1280 x 720), the
// second unscaled: L0 = (0, 0, 3200, 1080), D = (0, 0, 3840, 1080).
MonitorTables Scaled() {
  return DeskBuilder()
      .Add({0, 0, 1280, 720}, {0, 0, 1920, 1080}, 500, kDisplay1)
      .Add({1280, 0, 3200, 1080}, {1920, 0, 3840, 1080}, 600, kDisplay2)
      .Build();
}

// As Scaled, but the second monitor is shorter, leaving the lower right of
// the desktop without a monitor.
MonitorTables ScaledWithGap() {
  return DeskBuilder()
      .Add({0, 0, 1280, 720}, {0, 0, 1920, 1080}, 500, kDisplay1)
      .Add({1280, 0, 2560, 480}, {1920, 0, 3840, 720}, 600, kDisplay2)
      .Build();
}

MonitorTables ScaledAlone() {
  return DeskBuilder().Add({0, 0, 1280, 720}, {0, 0, 1920, 1080}, 500, kDisplay1).Build();
}

struct ScreenCase {
  const char* what;
  MonitorTables (*layout)();
  ScreenMetrics screen;
  uint32_t screenId;
  const wchar_t* screenName;
  RECT screenMap;
  int32_t appClass;
  uint32_t x, y;
  int32_t absoluteX, absoluteY, deviceX, deviceY;
  uint16_t winTabX, winTabY;
};

const RECT kNoMap = {0, 0, 0, 0};
const ScreenMetrics k1080p = {1920, 1080};
const ScreenMetrics k720p = {1280, 720};

const ScreenCase kScreens[] = {
    // One 1920 x 1080 monitor.
    {"whole desktop, far corner", OneMonitor, k1080p, 0, L"", kNoMap, 0, kMx, kMy,
     65535, 65535, 32767, 32767, 50000, 30000},
    {"whole desktop, origin", OneMonitor, k1080p, 0, L"", kNoMap, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    // sx = 480, sy = int(1080 * 7937 / 31750) = 269; WinTab Y 7499.52.
    {"whole desktop, quarter", OneMonitor, k1080p, 0, L"", kNoMap, 0, 12700, 7937,
     16383, 16323, 8191, 8191, 12500, 7499},
    // sx = 755: 755 * 65535 / 1920 = 25770; WinTab X 19686.6 from the sample.
    {"whole desktop, odd sample", OneMonitor, k1080p, 0, L"", kNoMap, 0, 20001, 9999,
     25770, 20631, 12901, 10319, 19686, 9447},
    {"chosen monitor, far corner", OneMonitor, k1080p, 500, kDisplay1, {0, 0, 1920, 1080}, 0, kMx, kMy,
     65535, 65535, 32767, 32767, 50000, 30000},
    // The chosen screen's WinTab position goes through whole pixels:
    // wx = 755.95 -> 755 -> 19661, where the whole desktop gave 19686.
    {"chosen monitor, odd sample", OneMonitor, k1080p, 500, kDisplay1, {0, 0, 1920, 1080}, 0, 20001, 9999,
     25770, 20631, 12901, 10319, 19661, 9444},

    // Two monitors side by side; absolute positions are relative to the
    // primary, so the second monitor lies beyond 65535.
    {"side by side, whole desktop", SideBySide, k1080p, 0, L"", kNoMap, 0, 38100, 15875,
     98302, 32767, 24575, 16383, 37500, 15000},
    // ex = 1920 * 50800 + 1920 * 777 = 99027840; ex / 3840 = 25788 in
    // integers (25788.5), times 32767 / 50800 = 16633.7 (16634 without the
    // integer step).
    {"side by side, second monitor", SideBySide, k1080p, 600, kDisplay2, {1920, 0, 3840, 1080}, 0, 777, 20000,
     66524, 41262, 16633, 20640, 25377, 18888},

    // Negative coordinates: signed division truncates toward zero.
    // sx = -1280, sy = -1024: -1024 * 65535 / 1080 = -62136.9 -> -62136.
    {"left and above, whole desktop, origin", LeftAbove, k1080p, 0, L"", kNoMap, 0, 0, 0,
     -43690, -62136, 0, 0, 0, 0},
    // sx = int(3200 * 3000 / 50800 - 1280) = -1091.
    {"left and above, whole desktop", LeftAbove, k1080p, 0, L"", kNoMap, 0, 3000, 4000,
     -37238, -45995, 1935, 4128, 2952, 3779},
    {"left and above, whole desktop, far corner", LeftAbove, k1080p, 0, L"", kNoMap, 0, kMx, kMy,
     65535, 65535, 32767, 32767, 50000, 30000},
    // (T.left + 0) * 65535 / 1920 with T.left = -1280: the outer division is
    // signed.
    {"left and above, chosen, origin", LeftAbove, k1080p, 600, kDisplay2, {-1280, -1024, 0, 0}, 0, 0, 0,
     -43690, -62136, 0, 0, 0, 0},
    // -1280 + 1280 * 50800 / 50800 = 0.
    {"left and above, chosen, far corner", LeftAbove, k1080p, 600, kDisplay2, {-1280, -1024, 0, 0}, 0, kMx, kMy,
     0, 0, 13106, 15946, 20000, 14600},
    {"left and above, chosen, centre", LeftAbove, k1080p, 600, kDisplay2, {-1280, -1024, 0, 0}, 0, 25400, 15875,
     -21845, -31068, 6553, 7973, 10000, 7300},

    // Scaled primary. Class 38 on the whole desktop multiplies WinTab by the
    // ratio of the monitor under (sx, sy) = (960, 540): 1.5 both ways.
    {"scaled, whole desktop", Scaled, k720p, 0, L"", kNoMap, 0, 12700, 15875,
     49151, 49151, 8191, 16383, 12500, 15000},
    {"scaled, whole desktop, class 38", Scaled, k720p, 0, L"", kNoMap, 38, 12700, 15875,
     49151, 49151, 8191, 16383, 18750, 22500},
    // sx = 1920 is the second monitor's left edge (the first one's right
    // edge is outside it): ratio 1.
    {"scaled, class 38 on the boundary", Scaled, k720p, 0, L"", kNoMap, 38, 25400, 15875,
     98302, 49151, 16383, 16383, 25000, 15000},
    // (3456, 1025) is on no monitor: ratio 1, as without the class.
    {"gap, class 38 off every monitor", ScaledWithGap, k720p, 0, L"", kNoMap, 38, 45720, 30162,
     176944, 93296, 29490, 31128, 45000, 28499},
    // 49901.6 * 1.5 = 74852 does not fit the 16-bit WinTab X: it stops at
    // the edge instead of wrapping to 9316, the far left.
    {"scaled, class 38 beyond 16 bits", ScaledAlone, k720p, 0, L"", kNoMap, 38, kMx - 100, kMy - 100,
     98097, 97938, 32702, 32663, 65535, 44858},

    // Chosen screen with the classes that want physical positions: the
    // target is carried from the monitor's logical to its physical
    // rectangle, PT = (0, 0, 2880, 1620); wx = 1440 of L0's 3200, divided
    // by the ratio 1.5: 22500 / 1.5.
    {"scaled, chosen primary, class 25", Scaled, k720p, 500, kDisplay1, {0, 0, 1920, 1080}, 25, 25400, 15875,
     49151, 49151, 8191, 16383, 15000, 15000},
    // PT = (2560, 0, 4480, 1080), wx = 3520: 3520 / 3200 * 50000 = 55000.
    {"scaled, chosen second, class 26", Scaled, k720p, 600, kDisplay2, {1920, 0, 3840, 1080}, 26, 25400, 15875,
     147453, 49151, 24575, 16383, 55000, 15000},
    {"scaled, chosen second, class 0", Scaled, k720p, 600, kDisplay2, {1920, 0, 3840, 1080}, 0, 25400, 15875,
     147453, 49151, 24575, 16383, 37500, 15000},
    // No monitor has this name: the first monitor's records carry the
    // target, PT = (2880, 0, 5760, 1620), wx = 4320, with ratio 1:
    // 67500 does not fit 16 bits and stops at the edge (not 1964).
    {"scaled, chosen monitor missing, class 38", Scaled, k720p, 600, L"\\\\.\\DISPLAY7", {1920, 0, 3840, 1080}, 38,
     25400, 15875, 147453, 49151, 24575, 16383, 65535, 22500},
};

class ScreenPositionTest : public MapFixture {};

TEST_F(ScreenPositionTest, MapsOntoTheDesktopOrTheChosenScreen) {
  const DeviceInfo info = maptest::Tablet(kMx, kMy);
  for (const ScreenCase& c : kScreens) {
    SCOPED_TRACE(c.what);
    monitors = c.layout();
    screen = c.screen;
    TabletSettings s;
    maptest::PlainSettings(s, info);
    s.screenId = c.screenId;
    maptest::SetName(s.screenName, std::size(s.screenName), c.screenName);
    maptest::SetScreenMap(s, c.screenMap);
    ASSERT_EQ(Map(info, s, c.x, c.y, AppClass{c.appClass}), MapRejection::kNone);
    EXPECT_EQ(out.absoluteX, c.absoluteX);
    EXPECT_EQ(out.absoluteY, c.absoluteY);
    EXPECT_EQ(out.deviceX, c.deviceX);
    EXPECT_EQ(out.deviceY, c.deviceY);
    EXPECT_EQ(out.winTabX, c.winTabX);
    EXPECT_EQ(out.winTabY, c.winTabY);
  }
  EXPECT_TRUE(diagnostics.lines().empty());
}

TEST_F(ScreenPositionTest, StoredIdOneBelowStillFindsTheMonitor) {
  // The second monitor reports 600 while 599 is stored: it is still the
  // reference (its ratio 1 and its rectangles, as in the class 26 case
  // above), and its ID in the physical table is lowered to match.
  const DeviceInfo info = maptest::Tablet(kMx, kMy);
  monitors = Scaled();
  screen = k720p;
  TabletSettings s;
  maptest::PlainSettings(s, info);
  s.screenId = 599;
  maptest::SetName(s.screenName, std::size(s.screenName), kDisplay2);
  maptest::SetScreenMap(s, {1920, 0, 3840, 1080});
  ASSERT_EQ(Map(info, s, 25400, 15875, AppClass::PaintMan), MapRejection::kNone);
  EXPECT_EQ(out.winTabX, 55000);
  EXPECT_EQ(out.winTabY, 15000);
  EXPECT_EQ(monitors.physical[2].id, 599);
  EXPECT_EQ(monitors.logical[2].id, 600);
  EXPECT_EQ(s.screenId, 599u);
}

TEST_F(ScreenPositionTest, CustomAreaOnALargeDesktopDividesUnsigned) {
  // 7680 * 300000 = 2304000000 is above 2^31; taken unsigned it divides to
  // 5760 pixels: 5760 * 65535 / 3840 = 98302.
  const DeviceInfo info = maptest::Tablet(400000, 225000);
  monitors = DeskBuilder().Add({0, 0, 3840, 2160}, 500, kDisplay1).Add({3840, 0, 7680, 2160}, 600, kDisplay2).Build();
  screen = {3840, 2160};
  TabletSettings s;
  maptest::PlainSettings(s, info);
  s.screenId = 1;
  maptest::SetScreenMap(s, {0, 0, 7680, 2160});
  ASSERT_EQ(Map(info, s, 300000, 0), MapRejection::kNone);
  EXPECT_EQ(out.absoluteX, 98302);
}

struct FineCase {
  const char* what;
  RECT physical;
  int32_t appClass;
  uint16_t winTabX, winTabY;
};

TEST_F(ScreenPositionTest, FineModeMapsOntoItsArea) {
  // T = (100, 100, 500, 400) on one 1920 x 1080 monitor, the stored screen
  // ignored. The centre of the tablet is (300, 250): 300 * 65535 / 1920 =
  // 10239; WinTab 7812 and 6944.
  const FineCase cases[] = {
      {"ordinary program", {150, 150, 750, 600}, 0, 7812, 6944},
      // PT = the physical area (150, 150, 750, 600), wx = 450 and wy = 375,
      // divided by the area's own ratio 1.5: the same position.
      {"physical positions", {150, 150, 750, 600}, 26, 7812, 6944},
      // An empty physical area: PT collapses to 0 and the ratio is 1.
      {"empty physical area", {0, 0, 0, 0}, 26, 0, 0},
  };
  const DeviceInfo info = maptest::Tablet(kMx, kMy);
  for (const FineCase& c : cases) {
    SCOPED_TRACE(c.what);
    monitors = OneMonitor();
    fineMode.on = 1;
    fineMode.logical = {100, 100, 500, 400};
    fineMode.physical = c.physical;
    TabletSettings s;
    maptest::PlainSettings(s, info);
    s.screenId = 500;
    maptest::SetName(s.screenName, std::size(s.screenName), kDisplay1);
    maptest::SetScreenMap(s, {0, 0, 1920, 1080});
    ASSERT_EQ(Map(info, s, 25400, 15875, AppClass{c.appClass}), MapRejection::kNone);
    EXPECT_EQ(out.absoluteX, 10239);
    EXPECT_EQ(out.absoluteY, 15170);
    EXPECT_EQ(out.deviceX, 5119);
    EXPECT_EQ(out.deviceY, 7584);
    EXPECT_EQ(out.winTabX, c.winTabX);
    EXPECT_EQ(out.winTabY, c.winTabY);
  }
}

TEST_F(ScreenPositionTest, FineModeWithoutItsAreaYetMapsAsWithoutFineMode) {
  const DeviceInfo info = maptest::Tablet(kMx, kMy);
  for (uint32_t screenId : {0u, 500u}) {
    SCOPED_TRACE(screenId);
    monitors = OneMonitor();
    TabletSettings s;
    maptest::PlainSettings(s, info);
    s.screenId = screenId;
    maptest::SetName(s.screenName, std::size(s.screenName), kDisplay1);
    maptest::SetScreenMap(s, {0, 0, 1920, 1080});
    fineMode = {};
    ASSERT_EQ(Map(info, s, 25400, 15875), MapRejection::kNone);
    const MappedSample without = out;
    fineMode.on = 1;  // switched on, no area placed yet
    ASSERT_EQ(Map(info, s, 25400, 15875), MapRejection::kNone);
    EXPECT_EQ(out.absoluteX, without.absoluteX);
    EXPECT_EQ(out.absoluteY, without.absoluteY);
    EXPECT_EQ(out.winTabX, without.winTabX);
    EXPECT_EQ(out.winTabY, without.winTabY);
    EXPECT_GT(out.absoluteX, 0) << "not pinned to the corner";
  }
}

TEST_F(ScreenPositionTest, TopLeftCornerTurnedByTwoLandsBottomRight) {
  const DeviceInfo info = maptest::Tablet(kMx, kMy);
  monitors = OneMonitor();
  TabletSettings s;
  maptest::PlainSettings(s, info);
  s.workOrientation = 2;
  ASSERT_EQ(Map(info, s, 0, 0), MapRejection::kNone);
  EXPECT_EQ(out.absoluteX, 65535);
  EXPECT_EQ(out.absoluteY, 65535);
  EXPECT_EQ(out.winTabX, 50000);
  EXPECT_EQ(out.winTabY, 30000);
}

struct EmptyRecordCase {
  const char* what;
  bool emptyDesktop;      // physical record 0
  bool emptyVirtual;      // logical record 0
  uint32_t screenId;
  int32_t appClass;
  MapRejection rejection;
};

TEST_F(ScreenPositionTest, EmptyDesktopRecordsRejectInsteadOfDividingByZero) {
  const EmptyRecordCase cases[] = {
      {"chosen screen, empty desktop", true, false, 500, 0, MapRejection::kNoDesktopExtent},
      {"chosen screen, empty virtual screen, class 25", false, true, 500, 25,
       MapRejection::kNoDesktopExtent},
      // The virtual screen is only divided by for those classes.
      {"chosen screen, empty virtual screen, class 0", false, true, 500, 0, MapRejection::kNone},
      // The whole desktop multiplies by D's extent but never divides by it.
      {"whole desktop, empty desktop", true, false, 0, 0, MapRejection::kNone},
  };
  const DeviceInfo info = maptest::Tablet(kMx, kMy);
  for (const EmptyRecordCase& c : cases) {
    SCOPED_TRACE(c.what);
    monitors = OneMonitor();
    if (c.emptyDesktop) monitors.physical[0].rect = {0, 0, 0, 0};
    if (c.emptyVirtual) monitors.logical[0].rect = {0, 0, 0, 0};
    TabletSettings s;
    maptest::PlainSettings(s, info);
    s.screenId = c.screenId;
    maptest::SetName(s.screenName, std::size(s.screenName), kDisplay1);
    maptest::SetScreenMap(s, {0, 0, 1920, 1080});
    EXPECT_EQ(Map(info, s, 25400, 15875, AppClass{c.appClass}), c.rejection);
  }
}

}  // namespace
