#pragma once
// The pen display's calibration: five targets over its own monitor, where
// the pen really taps them, and the factors the service corrects with.

#include <windows.h>

#include <array>

#include "common/pipe_records.h"

namespace mapping {

struct CalibrationTarget {
  POINT centre;
  RECT hit;  // taps inside it count for this target
};

// Targets on a window of w x h: the four corners a tenth in, then the centre.
std::array<CalibrationTarget, 5> CalibrationTargets(int w, int h);

struct CalibrationFactors {
  float kX = 1.0f;
  float kY = 1.0f;
  float kcLX = 1.0f;
  float kcLY = 1.0f;
};

// The factors from the five taps. A factor that is not finite, not
// positive or above 2 becomes 1: the service divides by them.
CalibrationFactors ComputeCalibration(const std::array<CalibrationTarget, 5>& targets,
                                      const std::array<POINT, 5>& taps);

// One run through the targets.
class CalibrationRun {
 public:
  enum class Tap { kIgnored, kNext, kDone };
  explicit CalibrationRun(const std::array<CalibrationTarget, 5>& targets) : targets_(targets) {}
  Tap OnTap(POINT p);
  int step() const { return step_; }
  const CalibrationTarget& current() const { return targets_[static_cast<size_t>(step_ < 5 ? step_ : 4)]; }
  CalibrationFactors factors() const { return ComputeCalibration(targets_, taps_); }

 private:
  std::array<CalibrationTarget, 5> targets_;
  std::array<POINT, 5> taps_{};
  int step_ = 0;
};

}  // namespace mapping
