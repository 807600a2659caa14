// The pressure curve: a quadratic Bezier curve through (left, 0),
// (middle X, middle Y), (right, 1), solved for the raw pressure.
#include <gtest/gtest.h>

#include "tests/unit/mapping_fixture.h"

namespace {

struct CurveCase {
  const char* what;
  float left, middleX, middleY, right;
  uint32_t maxPressure;
  uint16_t raw;
  uint32_t expected;
};

// Expected values worked out by hand. With middle Y = 0.5 the curve's height
// equals its parameter (2t(1-t)/2 + t^2 = t), so y = t below.
const CurveCase kCurves[] = {
    // Straight line: d = 0 - 1 + 1 = 0, t = (0 - p) / (2 (0 - 0.5)) = p.
    {"line, half", 0.0f, 0.5f, 0.5f, 1.0f, 8192, 4096, 4095},   // 0.5 * 8191 = 4095.5
    {"line, half of 10000", 0.0f, 0.5f, 0.5f, 1.0f, 10000, 5000, 4095},
    {"line, zero", 0.0f, 0.5f, 0.5f, 1.0f, 8191, 0, 0},
    {"line, full", 0.0f, 0.5f, 0.5f, 1.0f, 8191, 8191, 8191},
    // (0.2, 0.5, 0.5, 1): d = 0.2, q = 0.2p + 0.05, t = (sqrt(q) - 0.3) / 0.2.
    {"late start, a tenth: t < 0 is held at 0", 0.2f, 0.5f, 0.5f, 1.0f, 10000, 1000, 0},  // t = -0.177
    // Middle Y 0 makes y = t^2, which would press with 256 had t stayed -0.177.
    {"late start, flat middle, a tenth", 0.2f, 0.5f, 0.0f, 1.0f, 10000, 1000, 0},
    {"late start, six tenths", 0.2f, 0.5f, 0.5f, 1.0f, 10000, 6000, 4599},  // t = 0.56155, 4599.7
    {"late start, full", 0.2f, 0.5f, 0.5f, 1.0f, 10000, 10000, 8191},       // t = 1
    // (0.5, 0.2, 0.5, 1) at p = 0.1: q = 0.11 - 0.5 + 0.04 < 0 is taken as
    // 0, t = (0.5 - 0.2) / 1.1 = 0.27273, 2233.9.
    {"negative q is taken as 0", 0.5f, 0.2f, 0.5f, 1.0f, 10000, 1000, 2233},
    // (0, 0.5, 0.5, 0.8) at p = 1: d = -0.2, q = 0.05, t = (0.2236 - 0.5) / -0.2
    // = 1.382, beyond the end point; y = t > 1 is held at 1.
    {"y above 1 is held at 1", 0.0f, 0.5f, 0.5f, 0.8f, 10000, 10000, 8191},
    // (0.25, 0.5, 0.75, 0.75): d = 0, t = (0.25 - p) / -0.5 = 2p - 0.5,
    // y = 1.5 t (1 - t) + t^2.
    {"d = 0, middle", 0.25f, 0.5f, 0.75f, 0.75f, 10000, 5000, 5119},  // t = 0.5, y = 0.625
    {"d = 0, low", 0.25f, 0.5f, 0.75f, 0.75f, 10000, 1000, 0},        // t = -0.3 -> 0
    {"d = 0, past the end", 0.25f, 0.5f, 0.75f, 0.75f, 10000, 10000, 8191},  // y = 1.125
    // A steep curve the pen page allows, (0, 0.1, 0.95, 0.3): d = 0.1,
    // q = 0.1p + 0.01, t = (sqrt(q) - 0.1) / 0.1, y = 1.9t - 0.9t^2.
    {"steep curve, half way up", 0.0f, 0.1f, 0.95f, 0.3f, 10000, 1500, 6554},  // t = 0.5811, 6554.55
    {"steep curve, just below its end", 0.0f, 0.1f, 0.95f, 0.3f, 10000, 2999, 8190},
    // From PressureRight on the curve is at its end point. Solved beyond it
    // the parabola turns down: at p = 0.6 it gives 5645, at full pressure
    // t = 2.317 and y = -0.43, which pressed with 0.
    {"steep curve, just past its end", 0.0f, 0.1f, 0.95f, 0.3f, 10000, 3001, 8191},
    {"steep curve, harder", 0.0f, 0.1f, 0.95f, 0.3f, 10000, 6000, 8191},
    {"steep curve, full pressure", 0.0f, 0.1f, 0.95f, 0.3f, 10000, 10000, 8191},
    // (0, 0, 0.8, 0.1) at p = 1 would be t = 3.162, y = -0.94.
    {"past a very early end", 0.0f, 0.0f, 0.8f, 0.1f, 10000, 10000, 8191},
    {"no pressure is none, whatever the curve", 0.0f, 0.0f, 0.0f, 0.0f, 10000, 0, 0},
    // All three x values equal: no solution below the end (division by 0,
    // NaN), full pressure from it on.
    {"degenerate curve, below", 0.5f, 0.5f, 0.5f, 0.5f, 10000, 2000, 0},
    {"degenerate curve, on it", 0.5f, 0.5f, 0.5f, 0.5f, 10000, 5000, 8191},
    {"degenerate curve, above", 0.5f, 0.5f, 0.5f, 0.5f, 10000, 9000, 8191},
    // No pressure range reported at all.
    {"maximum pressure 0", 0.0f, 0.5f, 0.5f, 1.0f, 0, 4000, 0},
};

TEST(PressureCurve, MapsRawPressureThroughTheCurve) {
  for (const CurveCase& c : kCurves) {
    SCOPED_TRACE(c.what);
    DeviceInfo info = maptest::Tablet(50800, 31750);
    info.maxPressure = c.maxPressure;
    TabletSettings settings;
    settings.pressureLeft = c.left;
    settings.pressureMiddleX = c.middleX;
    settings.pressureMiddleY = c.middleY;
    settings.pressureRight = c.right;
    PenSample sample;
    sample.pressure = c.raw;
    MappedSample out;
    out.pressure = 0xDEAD;
    out.winTabPressure = 0xBEEF;
    ApplyPressureCurve(info, settings, sample, out);
    EXPECT_EQ(out.pressure, c.expected);
    EXPECT_EQ(out.winTabPressure, c.expected);
  }
}

TEST(PressureCurve, CopiesTiltAsBytesAndSignExtended) {
  DeviceInfo info = maptest::Tablet(50800, 31750);
  TabletSettings settings;
  PenSample sample;
  sample.tiltX = -60;
  sample.tiltY = 45;
  MappedSample out;
  ApplyPressureCurve(info, settings, sample, out);
  EXPECT_EQ(out.tiltX, -60);
  EXPECT_EQ(out.tiltY, 45);
  EXPECT_EQ(out.winTabTiltX, -60);
  EXPECT_EQ(out.winTabTiltY, 45);
}

}  // namespace
