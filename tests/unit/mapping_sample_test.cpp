// MapSample up to the screen position: orientation, available and active
// rectangles, pen-display calibration, the stretch and the 180 flip. The
// transformed sample is read back from the sample itself, a rejection by
// its reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/mapping_fixture.h"

namespace {

using maptest::DeskBuilder;
using maptest::MapFixture;

// Power-of-two ranges keep every fraction exact, so rotated positions can be
// worked out by hand.
constexpr uint32_t kMx = 32768;
constexpr uint32_t kMy = 16384;

class MapSampleTest : public MapFixture {
 protected:
  MapSampleTest() {
    monitors = DeskBuilder().Add({0, 0, 1920, 1080}, 500, L"\\\\.\\DISPLAY1").Build();
  }
};

struct RotationCase {
  uint16_t orientation;
  uint32_t x, y;
  uint32_t expectedX, expectedY;
};

TEST_F(MapSampleTest, WorkOrientationTurnsTheTablet) {
  // fx = 0.25, fy = 0.25. A tablet on its side (1, 3) spreads u over My and
  // v over Mx.
  const RotationCase cases[] = {
      {0, 8192, 4096, 8192, 4096},
      {1, 8192, 4096, 12288, 8192},    // (1 - fy) * My, fx * Mx
      {2, 8192, 4096, 24576, 12288},   // (1 - fx) * Mx, (1 - fy) * My
      {3, 8192, 4096, 4096, 24576},    // fy * My, (1 - fx) * Mx
      {180, 8192, 4096, 24576, 12288}, // unrotated, then flipped: Mx - X, My - Y
      {7, 8192, 4096, 8192, 4096},
  };
  const DeviceInfo info = maptest::Tablet(kMx, kMy);
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(c.orientation);
    TabletSettings s;
    maptest::PlainSettings(s, info);
    s.workOrientation = c.orientation;
    ASSERT_EQ(Map(info, s, c.x, c.y), MapRejection::kNone);
    EXPECT_EQ(sample.x, c.expectedX);
    EXPECT_EQ(sample.y, c.expectedY);
  }
  EXPECT_TRUE(diagnostics.lines().empty());
}

TEST_F(MapSampleTest, PositionsAreTruncatedFromFloat) {
  // 57 / 50800 rounds to a float just below the true ratio, and 50800 times
  // it to 56.99999: the conversion truncates to 56. Likewise 1 - 1051/31750
  // spread over 31750 gives 30698.99 on a tablet on its side.
  const DeviceInfo info = maptest::Tablet(50800, 31750);
  TabletSettings s;
  maptest::PlainSettings(s, info);
  ASSERT_EQ(Map(info, s, 57, 0), MapRejection::kNone);
  EXPECT_EQ(sample.x, 56u);
  s.workOrientation = 1;
  ASSERT_EQ(Map(info, s, 0, 1051), MapRejection::kNone);
  EXPECT_EQ(sample.x, 30698u);
}

struct AvailableCase {
  uint16_t orientation;
  uint32_t x, y;
  bool accepted;
};

TEST_F(MapSampleTest, AvailableRectangleFollowsTheTurnedAxes) {
  // On its side the tablet accepts X up to My and Y up to Mx: (Mx, 0) turns
  // into (My, Mx).
  const AvailableCase cases[] = {
      {0, kMx, kMy, true},
      {0, kMx + 1, 0, false},
      {0, 0, kMy + 1, false},
      {1, kMx, 0, true},
      {1, kMx + 1, 0, false},
      {3, 0, kMy, true},
      {3, 0, kMy + 1, false},
  };
  const DeviceInfo info = maptest::Tablet(kMx, kMy);
  for (const AvailableCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " at " << c.x << "," << c.y);
    TabletSettings s;
    maptest::PlainSettings(s, info);
    s.workOrientation = c.orientation;
    EXPECT_EQ(Map(info, s, c.x, c.y), c.accepted ? MapRejection::kNone : MapRejection::kOutsideTablet);
  }
  TabletSettings s;
  maptest::PlainSettings(s, info);
  s.workOrientation = 1;
  ASSERT_EQ(Map(info, s, kMx, 0), MapRejection::kNone);
  EXPECT_EQ(sample.x, kMy);
  EXPECT_EQ(sample.y, kMx);
}

struct ActiveCase {
  uint16_t orientation;
  RECT active;  // the work area (1000, 2000, 9000, 7000) turned, worked out by hand
};

// Raw sample that the turn of `orientation` carries to (X, Y).
void RawFor(uint16_t orientation, uint32_t X, uint32_t Y, uint32_t& x, uint32_t& y) {
  switch (orientation) {
    case 1: x = Y; y = kMy - X; break;
    case 2: x = kMx - X; y = kMy - Y; break;
    case 3: x = kMx - Y; y = X; break;
    default: x = X; y = Y; break;
  }
}

TEST_F(MapSampleTest, ActiveRectangleEdges) {
  const ActiveCase cases[] = {
      {0, {1000, 2000, 9001, 7001}},                 // (l, t, r + 1, b + 1)
      {1, {9384, 1000, 14385, 9001}},                // (My - b, l, My - t + 1, r + 1)
      {2, {23768, 9384, 31769, 14385}},              // (Mx - r, My - b, Mx - l + 1, My - t + 1)
      {3, {2000, 23768, 7001, 31769}},               // (t, Mx - r, b + 1, Mx - l + 1)
  };
  const DeviceInfo info = maptest::Tablet(kMx, kMy);
  for (const ActiveCase& c : cases) {
    const RECT& w = c.active;
    struct Point { LONG X, Y; bool inside; };
    const Point points[] = {
        {w.left, w.top, true},           {w.right - 1, w.bottom - 1, true},
        {w.left - 1, w.top, false},      {w.right, w.top, false},
        {w.left, w.top - 1, false},      {w.left, w.bottom, false},
    };
    for (const Point& p : points) {
      SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " at " << p.X << "," << p.Y);
      TabletSettings s;
      maptest::PlainSettings(s, info);
      s.workOrientation = c.orientation;
      s.workArea = {1000, 2000, 9000, 7000};
      uint32_t x, y;
      RawFor(c.orientation, p.X, p.Y, x, y);
      if (p.inside) {
        ASSERT_EQ(Map(info, s, x, y), MapRejection::kNone);
        EXPECT_EQ(sample.x, static_cast<uint32_t>(p.X));
        EXPECT_EQ(sample.y, static_cast<uint32_t>(p.Y));
      } else {
        EXPECT_EQ(Map(info, s, x, y), MapRejection::kOutsideWorkArea);
      }
    }
  }
}

struct StretchCase {
  const char* what;
  uint32_t mx, my;
  RECT workArea;
  uint16_t orientation;
  uint32_t x, y;
  uint32_t expectedX, expectedY;
};

TEST_F(MapSampleTest, WorkModeStretchesTheActiveRectangle) {
  const StretchCase cases[] = {
      // 4000 * 32768 / 8001 = 16381.95, 2500 * 16384 / 5001 = 8190.36.
      {"part of the tablet", kMx, kMy, {1000, 2000, 9000, 7000}, 0, 5000, 4500, 16381, 8190},
      // 60000 * 100000 = 6e9 needs 64 bits: 59999.4 and 35999.4.
      {"large tablet", 100000, 60000, {0, 0, 100000, 60000}, 0, 60000, 36000, 59999, 35999},
      // 8192 * 32768 / 32769 = 8191.75, then Mx - 8191; 4096 likewise.
      {"stretched, then flipped", kMx, kMy, {0, 0, (LONG)kMx, (LONG)kMy}, 180, 8192, 4096, 24577, 12289},
  };
  for (const StretchCase& c : cases) {
    SCOPED_TRACE(c.what);
    const DeviceInfo info = maptest::Tablet(c.mx, c.my);
    TabletSettings s;
    maptest::PlainSettings(s, info);
    s.tabletWorkMode = 1;
    s.workOrientation = c.orientation;
    s.workArea = {c.workArea.left, c.workArea.top, c.workArea.right, c.workArea.bottom};
    ASSERT_EQ(Map(info, s, c.x, c.y), MapRejection::kNone);
    EXPECT_EQ(sample.x, c.expectedX);
    EXPECT_EQ(sample.y, c.expectedY);
  }
}

TEST_F(MapSampleTest, EmptyOrInvertedWorkAreaRejectsInsteadOfDividingByZero) {
  const DeviceInfo info = maptest::Tablet(kMx, kMy);
  const RECT areas[] = {{5000, 5000, 4999, 4999}, {9000, 7000, 1000, 2000}};
  for (const RECT& area : areas) {
    TabletSettings s;
    maptest::PlainSettings(s, info);
    s.tabletWorkMode = 1;
    s.workArea = {area.left, area.top, area.right, area.bottom};
    EXPECT_EQ(Map(info, s, 5000, 5000), MapRejection::kOutsideWorkArea);
  }
}

// Each stage's rejection from the smallest change to a sample that maps,
// and a rejected sample is left as it came, its mapped record untouched.
struct RejectionCase {
  const char* what;
  MapRejection expected;
  void (*spoil)(DeviceInfo& info, TabletSettings& s, MonitorTables& monitors, ScreenMetrics& screen,
                uint32_t& x, uint32_t& y);
};

TEST_F(MapSampleTest, EachStageRejectsForItsOwnReason) {
  const RejectionCase cases[] = {
      {"maps", MapRejection::kNone, [](DeviceInfo&, TabletSettings&, MonitorTables&, ScreenMetrics&, uint32_t&, uint32_t&) {}},
      {"max X 0", MapRejection::kNoTabletRange,
       [](DeviceInfo& info, TabletSettings&, MonitorTables&, ScreenMetrics&, uint32_t&, uint32_t&) { info.maxX = 0; }},
      {"max Y 0", MapRejection::kNoTabletRange,
       [](DeviceInfo& info, TabletSettings&, MonitorTables&, ScreenMetrics&, uint32_t&, uint32_t&) { info.maxY = 0; }},
      {"beyond the tablet", MapRejection::kOutsideTablet,
       [](DeviceInfo&, TabletSettings&, MonitorTables&, ScreenMetrics&, uint32_t& x, uint32_t&) { x = kMx + 1; }},
      {"beyond the work area", MapRejection::kOutsideWorkArea,
       [](DeviceInfo&, TabletSettings& s, MonitorTables&, ScreenMetrics&, uint32_t&, uint32_t&) {
         s.workArea = {0, 0, 1000, 1000};
       }},
      {"no monitor", MapRejection::kNoMonitors,
       [](DeviceInfo&, TabletSettings&, MonitorTables& monitors, ScreenMetrics&, uint32_t&, uint32_t&) {
         monitors = MonitorTables{};
       }},
      // (X - hx) / kX + hx with kX = 0.5 carries 28672 to 40960, past Mx.
      {"calibrated off the panel", MapRejection::kOutsideCalibration,
       [](DeviceInfo& info, TabletSettings& s, MonitorTables&, ScreenMetrics&, uint32_t& x, uint32_t&) {
         x = 28672;
         info.newGeneration = 1;
         s.screenId = s.tabletMonitorNumber = 500;
         s.calibrated = 1;
         s.kX = 0.5f;
         s.kY = s.kcLX = s.kcLY = 1.0f;
       }},
      {"primary width 0", MapRejection::kNoPrimaryScreen,
       [](DeviceInfo&, TabletSettings&, MonitorTables&, ScreenMetrics& screen, uint32_t&, uint32_t&) {
         screen.cxScreen = 0;
       }},
      {"primary height 0", MapRejection::kNoPrimaryScreen,
       [](DeviceInfo&, TabletSettings&, MonitorTables&, ScreenMetrics& screen, uint32_t&, uint32_t&) {
         screen.cyScreen = 0;
       }},
      {"chosen screen on an empty desktop", MapRejection::kNoDesktopExtent,
       [](DeviceInfo&, TabletSettings& s, MonitorTables& monitors, ScreenMetrics&, uint32_t&, uint32_t&) {
         s.screenId = 500;
         monitors.physical[0].rect = {0, 0, 0, 0};
       }},
  };
  for (const RejectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    monitors = DeskBuilder().Add({0, 0, 1920, 1080}, 500, L"\\\\.\\DISPLAY1").Build();
    screen = {1920, 1080};
    DeviceInfo info = maptest::Tablet(kMx, kMy);
    TabletSettings s;
    maptest::PlainSettings(s, info);
    maptest::SetName(s.screenName, std::size(s.screenName), L"\\\\.\\DISPLAY1");
    maptest::SetScreenMap(s, {0, 0, 1920, 1080});
    uint32_t x = 24576, y = 4096;
    c.spoil(info, s, monitors, screen, x, y);

    sample = PenSample{};
    sample.x = x;
    sample.y = y;
    out = MappedSample{};
    out.absoluteX = out.deviceX = -7;
    out.winTabX = 7;
    MappingContext context{monitors, fineMode, screen};
    EXPECT_EQ(MapSample(info, s, AppClass::None, sample, context, out), c.expected);
    if (c.expected == MapRejection::kNone) continue;
    EXPECT_EQ(sample.x, x);
    EXPECT_EQ(sample.y, y);
    EXPECT_EQ(out.absoluteX, -7);
    EXPECT_EQ(out.deviceX, -7);
    EXPECT_EQ(out.winTabX, 7);
  }
  EXPECT_TRUE(diagnostics.lines().empty()) << "the caller reports rejections, at its own pace";
}

TEST_F(MapSampleTest, TheFirstStageThatRejectsGivesTheReason) {
  const DeviceInfo info = maptest::Tablet(kMx, kMy);
  TabletSettings s;
  maptest::PlainSettings(s, info);
  s.workArea = {1000, 1000, 2000, 2000};
  monitors = MonitorTables{};  // no monitor

  EXPECT_EQ(Map(info, s, kMx + 5, 0), MapRejection::kOutsideTablet);  // outside everything
  EXPECT_EQ(Map(info, s, 500, 1500), MapRejection::kOutsideWorkArea);
  EXPECT_EQ(Map(info, s, 1500, 1500), MapRejection::kNoMonitors);
}

// A pen display: its own monitor is the second one, turned upside down.
class PenDisplayTest : public MapFixture {
 protected:
  PenDisplayTest() {
    monitors = DeskBuilder()
                   .Add({0, 0, 1920, 1080}, 500, L"\\\\.\\DISPLAY1", DMDO_DEFAULT)
                   .Add({1920, 0, 3840, 1080}, 600, L"\\\\.\\DISPLAY2", DMDO_180)
                   .Build();
    maptest::PlainSettings(s, info);
    s.workArea = {100, 100, 200, 200};  // replaced by the whole tablet
    s.screenId = 600;
    s.tabletMonitorNumber = 600;
    maptest::SetName(s.screenName, std::size(s.screenName), L"\\\\.\\DISPLAY2");
    maptest::SetScreenMap(s, {1920, 0, 3840, 1080});
  }

  const DeviceInfo info = maptest::PenDisplay(kMx, kMy);
  TabletSettings s;
};

struct DisplayTurnCase {
  const char* what;
  uint32_t screenId;
  const wchar_t* screenName;
  DWORD secondOrientation;
  uint32_t expectedX, expectedY;
  uint32_t screenIdAfter;
  int32_t monitorIdAfter;  // physical table, second monitor
};

TEST_F(PenDisplayTest, FollowsTheOrientationOfItsMonitor) {
  const DisplayTurnCase cases[] = {
      {"own monitor upside down", 600, L"\\\\.\\DISPLAY2", DMDO_180, 24576, 12288, 600, 600},
      // Not turned sideways like a tablet: u spreads over Mx, v over My.
      {"own monitor at 90", 600, L"\\\\.\\DISPLAY2", DMDO_90, 24576, 4096, 600, 600},
      {"own monitor at 270", 600, L"\\\\.\\DISPLAY2", DMDO_270, 8192, 12288, 600, 600},
      // The monitor's ID is one below the stored one: it matches, and the
      // stored ID is lowered.
      {"stored ID one above", 601, L"\\\\.\\DISPLAY2", DMDO_180, 24576, 12288, 600, 600},
      // The name decides; no match falls back to the first monitor.
      {"other name", 600, L"\\\\.\\DISPLAY9", DMDO_180, 8192, 4096, 600, 600},
      // A monitor one above the stored ID is not taken by this lookup (the
      // first monitor's orientation applies); the screen lookup after it
      // lowers that monitor's ID in the physical table instead.
      {"stored ID one below", 599, L"\\\\.\\DISPLAY2", DMDO_180, 8192, 4096, 599, 599},
  };
  for (const DisplayTurnCase& c : cases) {
    SCOPED_TRACE(c.what);
    monitors.physical[2].id = 600;
    monitors.logical[2].id = 600;
    DEVMODEW settings{};
    settings.dmDisplayOrientation = c.secondOrientation;
    std::memcpy(monitors.physical[2].displaySettings, &settings, kDevModeCopyBytes);
    s.screenId = c.screenId;
    s.tabletMonitorNumber = 700;  // keeps the calibration out of the way
    maptest::SetName(s.screenName, std::size(s.screenName), c.screenName);
    ASSERT_EQ(Map(info, s, 8192, 4096), MapRejection::kNone);
    EXPECT_EQ(sample.x, c.expectedX);
    EXPECT_EQ(sample.y, c.expectedY);
    EXPECT_EQ(s.screenId, c.screenIdAfter);
    EXPECT_EQ(monitors.physical[2].id, c.monitorIdAfter);
    EXPECT_EQ(monitors.logical[2].id, 600);
  }
  EXPECT_EQ(s.workArea.left, 0);
  EXPECT_EQ(s.workArea.top, 0);
  EXPECT_EQ(s.workArea.right, static_cast<int32_t>(kMx));
  EXPECT_EQ(s.workArea.bottom, static_cast<int32_t>(kMy));
}

struct CalibrationCase {
  const char* what;
  float kX, kY, kcLX, kcLY;
  int32_t calibrated, suspended, ownScreen;
  uint32_t screenId;
  const wchar_t* screenName;
  uint32_t x, y;
  MapRejection rejection;
  uint32_t expectedX, expectedY;
  uint32_t screenIdAfter;
};

TEST_F(PenDisplayTest, CalibrationMovesTheSampleAboutTheCentre) {
  // hx = 16384, hy = 8192; X' = (X - hx) / kX + hx * kcLX.
  const wchar_t* own = L"\\\\.\\DISPLAY1";
  constexpr MapRejection kMapped = MapRejection::kNone, kOffPanel = MapRejection::kOutsideCalibration;
  const CalibrationCase cases[] = {
      {"unit factors", 1, 1, 1, 1, 1, 0, 500, 500, own, 20000, 4096, kMapped, 20000, 4096, 500},
      // 3616 / 0.5 + 16384 = 23616; -4096 / 2 + 8192 * 1.25 = 8192.
      {"scaled", 0.5f, 2, 1, 1.25f, 1, 0, 500, 500, own, 20000, 4096, kMapped, 23616, 8192, 500},
      // Left of the centre the difference is negative: -8384 / 2 + 16384.
      {"left of the centre", 2, 1, 1, 1, 1, 0, 500, 500, own, 8000, 4096, kMapped, 12192, 4096, 500},
      // 8192 / 1 + 16384 * 1.5 = 32768 = Mx is still on the tablet.
      {"on the right edge", 1, 1, 1.5f, 1, 1, 0, 500, 500, own, 24576, 4096, kMapped, 32768, 4096, 500},
      {"beyond the right edge", 0.5f, 1, 1, 1, 1, 0, 500, 500, own, 32768, 4096, kOffPanel, 0, 0, 500},
      {"beyond the left edge", 0.5f, 1, 1, 1, 1, 0, 500, 500, own, 0, 4096, kOffPanel, 0, 0, 500},
      {"beyond the bottom", 1, 0.5f, 1, 1, 1, 0, 500, 500, own, 4096, 16384, kOffPanel, 0, 0, 500},
      {"not calibrated", 0.5f, 2, 1, 1.25f, 0, 0, 500, 500, own, 20000, 4096, kMapped, 20000, 4096, 500},
      {"suspended", 0.5f, 2, 1, 1.25f, 1, 1, 500, 500, own, 20000, 4096, kMapped, 20000, 4096, 500},
      {"mapped to another screen", 0.5f, 2, 1, 1.25f, 1, 0, 700, 500, own, 20000, 4096, kMapped, 20000, 4096, 500},
      // Own screen one below the stored ID: calibrated, and the stored ID
      // lowered (no name, so the orientation lookup leaves it alone).
      {"stored ID one above", 0.5f, 2, 1, 1.25f, 1, 0, 500, 501, L"", 20000, 4096, kMapped, 23616, 8192, 500},
      // A zero scale factor is no calibration: the sample stays as measured.
      {"zero factor", 0, 2, 1, 1.25f, 1, 0, 500, 500, own, 20000, 4096, kMapped, 20000, 4096, 500},
      {"zero factor in Y", 0.5f, 0, 1, 1.25f, 1, 0, 500, 500, own, 20000, 4096, kMapped, 20000, 4096, 500},
  };
  for (const CalibrationCase& c : cases) {
    SCOPED_TRACE(c.what);
    s.kX = c.kX;
    s.kY = c.kY;
    s.kcLX = c.kcLX;
    s.kcLY = c.kcLY;
    s.calibrated = c.calibrated;
    s.calibrationSuspended = c.suspended;
    s.tabletMonitorNumber = c.ownScreen;
    s.screenId = c.screenId;
    maptest::SetName(s.screenName, std::size(s.screenName), c.screenName);
    monitors.physical[1].id = monitors.logical[1].id = 500;
    ASSERT_EQ(Map(info, s, c.x, c.y), c.rejection);
    if (c.rejection == MapRejection::kNone) {
      EXPECT_EQ(sample.x, c.expectedX);
      EXPECT_EQ(sample.y, c.expectedY);
    }
    EXPECT_EQ(s.screenId, c.screenIdAfter);
  }
}

}  // namespace
