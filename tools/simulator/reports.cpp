/*
 * Builds the input reports the simulated tablets send, each as a byte vector holding only its
 * meaningful bytes. StrokeReports chains PenReport9 calls into a whole pen stroke. Multi-byte
 * fields are written low byte first through PutLittle, and Pad then extends a report to the
 * model's report length.
 */
#include "tools/simulator/reports.h"

namespace sim {
namespace {

// Writes the low `width` bytes of value from position at, low byte first; the report must already
// hold at + width bytes.
void PutLittle(Bytes& report, size_t at, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) report[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr uint32_t kMaxStrokeSamples = 100000;

}  // namespace

bool PenReport9(const PenLayout& layout, uint8_t status, uint32_t x, uint32_t y,
                uint16_t pressure, std::optional<Tilt> tilt, Bytes& report, std::string& error) {
  // Narrow layout: X at 3, Y at 5, pressure at 7, 9 bytes in all. Wide layout: X at 3, Y at 6,
  // pressure at 9, 11 bytes. Tilt adds 2 more bytes.
  const size_t width = layout.wide ? 3 : 2;
  const uint32_t limit = layout.wide ? 0xFFFFFFu : 0xFFFFu;
  if (x > limit || y > limit) {
    error = std::string("X and Y must fit in ") + (layout.wide ? "24" : "16") + " bits on this tablet";
    return false;
  }
  const size_t pressureAt = 3 + 2 * width;
  Bytes bytes(pressureAt + 2 + (tilt ? 2 : 0), 0);
  bytes[0] = 0x09;
  bytes[1] = 0x41;
  bytes[2] = status;
  PutLittle(bytes, 3, x, width);
  PutLittle(bytes, 3 + width, y, width);
  PutLittle(bytes, pressureAt, pressure, 2);
  if (tilt) {
    // The cast keeps the two's-complement byte, so a tilt of -5 is sent as 0xFB.
    bytes[pressureAt + 2] = static_cast<uint8_t>(tilt->x);
    bytes[pressureAt + 3] = static_cast<uint8_t>(tilt->y);
  }
  report = std::move(bytes);
  return true;
}

Bytes PenReport7(uint8_t status, uint16_t x, uint16_t y, uint16_t pressure) {
  Bytes report(8, 0);
  report[0] = 0x07;
  report[1] = status;
  PutLittle(report, 2, x, 2);
  PutLittle(report, 4, y, 2);
  PutLittle(report, 6, pressure, 2);
  return report;
}

Bytes KeyReport9(uint8_t group, uint8_t state, uint32_t code24) {
  Bytes report(7, 0);
  report[0] = 0x09;
  report[1] = 0x42;
  report[2] = group;
  report[3] = state;
  // Only the low 24 bits of the code are sent, in bytes 4 to 6.
  PutLittle(report, 4, code24 & 0xFFFFFFu, 3);
  return report;
}

Bytes DialReport9(uint8_t state, uint8_t code) {
  Bytes report(5, 0);
  report[0] = 0x09;
  report[1] = 0x42;
  report[2] = kGroupDial;
  report[3] = state;
  report[4] = code;
  return report;
}

Bytes KeyReport7(uint8_t code) {
  Bytes report(5, 0);
  report[0] = 0x07;
  report[1] = 0xE0;
  report[3] = 0x01;
  report[4] = code;
  return report;
}

Bytes DialReport7(uint8_t value) {
  Bytes report(5, 0);
  report[0] = 0x07;
  report[1] = 0xE0;
  report[3] = 0x10;
  report[4] = value;
  return report;
}

Bytes TouchReport9(uint8_t state, uint8_t area) {
  Bytes report(4, 0);
  report[0] = 0x09;
  report[1] = 0x43;
  report[2] = state;
  // Only the low three bits of area count: area 9 sets bit 1, giving 0x02.
  report[3] = static_cast<uint8_t>(1u << (area & 7));
  return report;
}

Bytes ModeReport9(uint8_t mode) { return Bytes{0x09, 0x81, mode}; }

bool StrokeReports(const PenLayout& layout, uint8_t inRange, uint8_t leaving,
                   const StrokeShape& stroke, std::vector<Bytes>& reports, std::string& error) {
  // The sample count is bounded before count + 3 reports are reserved.
  if (stroke.count == 0 || stroke.count > kMaxStrokeSamples) {
    error = "a stroke has 1 to " + std::to_string(kMaxStrokeSamples) + " samples";
    return false;
  }
  std::vector<Bytes> out;
  out.reserve(stroke.count + 3);
  auto add = [&](uint8_t status, uint32_t x, uint32_t y, uint16_t pressure) {
    Bytes report;
    if (!PenReport9(layout, status, x, y, pressure, stroke.tilt, report, error)) return false;
    out.push_back(std::move(report));
    return true;
  };
  // Sends one hover report at the start with pressure 0, then count tip-down reports with status
  // bit 0 set, a hover at the end point and finally the leaving status: count + 3 reports in all.
  if (!add(inRange, stroke.x0, stroke.y0, 0)) return false;
  const int64_t dx = static_cast<int64_t>(stroke.x1) - stroke.x0;
  const int64_t dy = static_cast<int64_t>(stroke.y1) - stroke.y0;
  // Positions step by integer division, truncating toward zero: x0 0, x1 10 and count 3 give X
  // values 0, 5 and 10. With count 1 the only tip-down sample is at (x0, y0).
  const int64_t steps = stroke.count > 1 ? stroke.count - 1 : 1;
  for (uint32_t i = 0; i < stroke.count; ++i) {
    const uint32_t x = static_cast<uint32_t>(stroke.x0 + dx * i / steps);
    const uint32_t y = static_cast<uint32_t>(stroke.y0 + dy * i / steps);
    if (!add(static_cast<uint8_t>(inRange | 0x01), x, y, stroke.pressure)) return false;
  }
  if (!add(inRange, stroke.x1, stroke.y1, 0)) return false;
  if (!add(leaving, stroke.x1, stroke.y1, 0)) return false;
  // reports is replaced only when every report was built; otherwise it is untouched and error
  // holds the reason from PenReport9.
  reports = std::move(out);
  return true;
}

void Pad(Bytes& report, size_t length) {
  if (report.size() < length) report.resize(length, 0);
}

}  // namespace sim
