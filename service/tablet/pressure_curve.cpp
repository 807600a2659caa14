// The user's pressure curve: a quadratic Bezier curve through (left, 0),
// (middle X, middle Y) and (right, 1), solved for the raw pressure.
#include <cmath>

#include "service/tablet/mapping.h"

namespace {

// Curve parameter t at which the curve's x equals p.
double CurveParameter(double p, double a, double b, double c) {
  const double d = a - 2 * b + c;
  if (d == 0) return (a - p) / (2 * (a - b));  // the quadratic degenerates to a line
  double q = p * a - 2 * p * b + p * c - c * a + b * b;
  if (q < 0) q = 0;
  return (std::sqrt(q) + a - b) / d;
}

}  // namespace

void ApplyPressureCurve(const DeviceInfo& info, const TabletSettings& settings, const PenSample& sample,
                        MappedSample& out) {
  // A tablet without a pressure range presses with nothing.
  int32_t pressure = 0;
  if (info.maxPressure != 0) {
    const double p = static_cast<double>(sample.pressure) / static_cast<double>(info.maxPressure);
    double y = 1;
    // The curve ends at (right, 1): pressing harder than that is full
    // pressure. Solved beyond its end point, the parabola would turn down
    // again, below 0 for steep curves, and the stroke would fade out just as
    // the user presses harder.
    if (p < settings.pressureRight || p <= 0) {
      double t = CurveParameter(p, settings.pressureLeft, settings.pressureMiddleX, settings.pressureRight);
      if (t < 0) t = 0;
      y = 2 * t * (1 - t) * settings.pressureMiddleY + t * t;
      if (y > 1) y = 1;
    }
    // A curve whose three x values coincide has no solution (NaN): it
    // presses with 0 below its end rather than wrapping into the 16-bit
    // pressure.
    if (y > 0) pressure = static_cast<int32_t>(y * 8191.0);
  }
  out.pressure = static_cast<uint32_t>(pressure);
  out.winTabPressure = static_cast<uint16_t>(pressure);

  out.tiltX = sample.tiltX;
  out.tiltY = sample.tiltY;
  out.winTabTiltX = sample.tiltX;
  out.winTabTiltY = sample.tiltY;
}
