// The user's pressure curve: a quadratic Bezier curve through (left, 0),
// (middle X, middle Y) and (right, 1), solved for the raw pressure.
#include "common/pressure_curve.h"
#include "service/tablet/mapping.h"

void ApplyPressureCurve(const DeviceInfo& info, const TabletSettings& settings, const PenSample& sample,
                        MappedSample& out) {
  // A tablet without a pressure range presses with nothing.
  int32_t pressure = 0;
  if (info.maxPressure != 0) {
    const double p = static_cast<double>(sample.pressure) / static_cast<double>(info.maxPressure);
    const double y = corvex::PressureCurveOutput(settings.pressureLeft, settings.pressureMiddleX,
                                                 settings.pressureMiddleY, settings.pressureRight, p);
    // Below the curve's end a curve without a solution presses with 0
    // rather than wrapping into the 16-bit pressure.
    if (y > 0) pressure = static_cast<int32_t>(y * 8191.0);
  }
  out.pressure = static_cast<uint32_t>(pressure);
  out.winTabPressure = static_cast<uint16_t>(pressure);

  out.tiltX = sample.tiltX;
  out.tiltY = sample.tiltY;
  out.winTabTiltX = sample.tiltX;
  out.winTabTiltY = sample.tiltY;
}
