#pragma once
// The ranges of a tablet's settings, in one place for the service (which
// brings loaded and piped values into them) and for DoskaryCtl (which
// refuses a value outside them before anything is sent). Plain predicates
// over plain numbers, no Windows calls.

#include <cmath>
#include <cstdint>

namespace corvex::limits {

// Pressure-curve points are fractions of the pen's range.
constexpr float kMinCurvePoint = 0.0f;
constexpr float kMaxCurvePoint = 1.0f;

// Report rate: 0 and 1 pass every sample, 2, 3 and 4 keep one in that many.
// Other values would be stored without effect, so none is taken.
constexpr int kMinReportRate = 0;
constexpr int kMaxReportRate = 4;

// Work orientation: 0, 90, 180 and 270 degrees.
constexpr int kMinOrientation = 0;
constexpr int kMaxOrientation = 3;

// Mouse mode divides the pen's movement by this.
constexpr int kMinMouseRate = 1;
constexpr int kMaxMouseRate = 50;

// Switches (work mode, Windows Ink, click disable, game mode, pen-button
// reassignment, smoothing, ratio): off or on, nothing else.
constexpr int kSwitchOff = 0;
constexpr int kSwitchOn = 1;

// Screen ids below this name a choice, not a monitor.
constexpr uint32_t kScreenWholeDesktop = 0;
constexpr uint32_t kScreenCustomArea = 1;

inline bool IsCurvePoint(float value) {
  return std::isfinite(value) && value >= kMinCurvePoint && value <= kMaxCurvePoint;
}

// A curve the pressure mapping can solve: every point in range, left not
// right of the middle nor the middle right of the right end, and the three
// x values not all on one vertical line.
inline bool IsUsableCurve(float left, float middleX, float middleY, float right) {
  if (!IsCurvePoint(left) || !IsCurvePoint(middleX) || !IsCurvePoint(middleY) || !IsCurvePoint(right)) {
    return false;
  }
  return left <= middleX && middleX <= right && left < right;
}

inline bool IsReportRate(float value) {
  return std::isfinite(value) && value >= kMinReportRate && value <= kMaxReportRate && std::floor(value) == value;
}

inline bool IsOrientation(long long value) { return value >= kMinOrientation && value <= kMaxOrientation; }
inline bool IsMouseRate(long long value) { return value >= kMinMouseRate && value <= kMaxMouseRate; }
inline bool IsSwitch(long long value) { return value == kSwitchOff || value == kSwitchOn; }

// An area with an extent: left before right and top above bottom. One with
// right on left (a single column, as the mapping counts its edges) has none.
inline bool HasExtent(long long left, long long top, long long right, long long bottom) {
  return left < right && top < bottom;
}

// A work area inside a tablet of maxX x maxY units with an extent.
inline bool IsWorkArea(long long left, long long top, long long right, long long bottom, long long maxX,
                       long long maxY) {
  return left >= 0 && top >= 0 && right <= maxX && bottom <= maxY && HasExtent(left, top, right, bottom);
}

// Calibration scale factors stretch the pen's range and must be above 0;
// the offsets need only be numbers.
inline bool IsCalibrationScale(float value) { return std::isfinite(value) && value > 0.0f; }
inline bool IsCalibrationOffset(float value) { return std::isfinite(value); }

}  // namespace corvex::limits
