/*
 * Lays out five calibration targets over a window, takes one tap per target in order, and turns
 * the taps into the four correction factors. CalibrationRun holds the targets and the taps, and
 * its factors() passes both to ComputeCalibration.
 */
#include "settings_app/pages/map/calibration.h"

#include <cmath>

namespace mapping {

std::array<CalibrationTarget, 5> CalibrationTargets(int w, int h) {
  // A tenth in from each edge. For 1920 x 1080, dx is 192 and dy is 108, so the first target sits
  // at (192, 108) and accepts taps in 0,0..384,216.
  const LONG dx = w / 10;
  const LONG dy = h / 10;
  const LONG W = w, H = h;
  return {{
      {{dx, dy}, {0, 0, 2 * dx, 2 * dy}},
      {{dx, H - dy}, {0, H - 2 * dy, 2 * dx, H}},
      {{W - dx, H - dy}, {W - 2 * dx, H - 2 * dy, W, H}},
      {{W - dx, dy}, {W - 2 * dx, 0, W, 2 * dy}},
      {{W / 2, H / 2}, {W / 2 - dx, H / 2 - dy, W / 2 + dx, H / 2 + dy}},
  }};
}

namespace {

float Usable(float value) { return std::isfinite(value) && value > 0.0f && value <= 2.0f ? value : 1.0f; }

}  // namespace

CalibrationFactors ComputeCalibration(const std::array<CalibrationTarget, 5>& t, const std::array<POINT, 5>& p) {
  // Twice the target spacing, because each numerator adds two tapped distances. For 1920 wide the
  // spacing is 1536, so taps exactly on the targets give kX 1.
  const float spanX = 2.0f * static_cast<float>(t[3].centre.x - t[0].centre.x);
  const float spanY = 2.0f * static_cast<float>(t[1].centre.y - t[0].centre.y);
  CalibrationFactors f;
  f.kX = Usable(static_cast<float>((p[2].x - p[1].x) + (p[3].x - p[0].x)) / spanX);
  f.kY = Usable(static_cast<float>((p[2].y - p[3].y) + (p[1].y - p[0].y)) / spanY);
  f.kcLX = Usable(static_cast<float>(t[4].centre.x) / static_cast<float>(p[4].x));
  f.kcLY = Usable(static_cast<float>(t[4].centre.y) / static_cast<float>(p[4].y));
  return f;
}

CalibrationRun::Tap CalibrationRun::OnTap(POINT p) {
  // Once the fifth tap is taken, step_ is 5 and every later tap is ignored. A tap outside the
  // current target's hit rectangle is neither stored nor counted.
  if (step_ > 4 || !PtInRect(&targets_[static_cast<size_t>(step_)].hit, p)) return Tap::kIgnored;
  taps_[static_cast<size_t>(step_)] = p;
  ++step_;
  return step_ == 5 ? Tap::kDone : Tap::kNext;
}

}  // namespace mapping
