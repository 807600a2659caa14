#include "common/pressure_curve.h"

#include <cmath>

namespace corvex {

namespace {

// The curve parameter t at which the curve's x, (1-t)^2 a + 2t(1-t) b + t^2 c,
// equals p: the root of (a - 2b + c) t^2 + 2 (b - a) t + (a - p) = 0.
double CurveParameter(double p, double a, double b, double c) {
  const double d = a - 2 * b + c;
  if (d == 0) return (a - p) / (2 * (a - b));  // the quadratic degenerates to a line
  double q = p * a - 2 * p * b + p * c - c * a + b * b;
  if (q < 0) q = 0;
  return (std::sqrt(q) + a - b) / d;
}

}  // namespace

double PressureCurveOutput(double left, double middleX, double middleY, double right, double p) {
  // Solved beyond its end point, the parabola would turn down again, below
  // 0 for steep curves, and the stroke would fade out just as the user
  // presses harder.
  if (p >= right && p > 0) return 1.0;
  double t = CurveParameter(p, left, middleX, right);
  if (t < 0) t = 0;
  double y = 2 * t * (1 - t) * middleY + t * t;
  if (y > 1) y = 1;
  // NaN (no solution) is not above 0.
  if (!(y > 0)) return 0.0;
  return y;
}

}  // namespace corvex
