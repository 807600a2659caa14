#pragma once
// The user's pressure curve, as the service applies it to the pen and the
// settings window draws it: a quadratic Bezier curve through (left, 0),
// (middleX, middleY) and (right, 1), solved for the raw pressure.

namespace corvex {

// The output (0 to 1) for the raw pressure p (0 to 1). Pressing harder than
// the curve's end is full pressure; a curve without a solution (its three
// x values coincide) gives 0.
double PressureCurveOutput(double left, double middleX, double middleY, double right, double p);

}  // namespace corvex
