#pragma once
// Input reports as the tablets send them. Each builder returns the bytes
// that carry meaning; Pad then brings a report to the model's length, as the
// device would send it. Values are little-endian.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/simulator/model.h"

namespace sim {

struct PenLayout {
  bool wide = false;  // 24-bit X and Y
  bool tilt = false;  // two tilt bytes after the pressure
};

struct Tilt {
  int8_t x = 0;
  int8_t y = 0;
};

// Report 9, sub-report 0x41. Tilt bytes are written when given, whether or
// not the layout has tilt, so tests can check they are ignored. False (with
// the reason) when X or Y do not fit the coordinate width.
bool PenReport9(const PenLayout& layout, uint8_t status, uint32_t x, uint32_t y,
                uint16_t pressure, std::optional<Tilt> tilt, Bytes& report, std::string& error);

// Report 7 pen sample: 16-bit X, Y and pressure.
Bytes PenReport7(uint8_t status, uint16_t x, uint16_t y, uint16_t pressure);

// Report 9, sub-report 0x42.
constexpr uint8_t kGroupExpressKeys = 1;
constexpr uint8_t kGroupOnScreenKeys = 2;
constexpr uint8_t kGroupDial = 3;
Bytes KeyReport9(uint8_t group, uint8_t state, uint32_t code24);
Bytes DialReport9(uint8_t state, uint8_t code);

// Report 7 key and dial reports (r[1] = 0xE0). A key release carries no
// code: the tablet sends 0 in its place.
Bytes KeyReport7(uint8_t code);
Bytes DialReport7(uint8_t value);

// Report 9, sub-report 0x43: area is the index of the one bit set.
Bytes TouchReport9(uint8_t state, uint8_t area);

// Report 9, sub-report 0x81: the tablet announces its reporting mode.
Bytes ModeReport9(uint8_t mode);

// A whole pen stroke: the pen comes into range over (x0, y0), touches down,
// moves in `count` samples to (x1, y1), lifts, and leaves the range; held
// at one tilt throughout when one is given.
struct StrokeShape {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t count = 1;  // tip-down samples, the first at (x0, y0), the last at (x1, y1)
  uint16_t pressure = 0;
  std::optional<Tilt> tilt;
};
bool StrokeReports(const PenLayout& layout, uint8_t inRange, uint8_t leaving,
                   const StrokeShape& stroke, std::vector<Bytes>& reports, std::string& error);

// Zero-pads a report to `length`; longer reports are left as they are.
void Pad(Bytes& report, size_t length);

}  // namespace sim
