#pragma once
// DoskaryCtl live: the reading of the service's WinTab section: every sample the
// service publishes, as it publishes it (before any context scales it), the
// rate at which they come and how many were overwritten before they could
// be read. The channel carries the samples of every connected tablet as one
// stream; it does not say which tablet a sample came from.

#include <cstdint>
#include <deque>
#include <string>

#include "common/draw_protocol.h"

namespace ctl {

// The desktop the published positions span (x 0..50000 from its left edge,
// y 0..30000 from its bottom edge), in screen pixels.
struct DesktopRect {
  long left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
};

struct ScreenPixel {
  long x = 0, y = 0;
};
// The pixel of the desktop a published position lies on.
ScreenPixel PixelOf(const corvex::DrawPacket& packet, const DesktopRect& desktop);

// One sample as a line of text: position (in screen pixels when the desktop
// is known, else as published), pressure, tilt, buttons, range.
std::string Describe(const corvex::DrawPacket& packet, const DesktopRect& desktop = {});

class Monitor {
 public:
  // Takes what was published since the last call. The first call only
  // notes where the counter stands: the view starts with the next sample.
  void Poll(const corvex::DrawProtocolSection& section, uint32_t nowMs);

  uint64_t samples() const { return samples_; }
  uint64_t lost() const { return lost_; }
  // Samples per second over the last second.
  uint32_t rate(uint32_t nowMs) const;
  bool seen() const { return samples_ != 0; }
  const corvex::DrawPacket& last() const { return last_; }
  // The latest sample with the rate and the losses.
  std::string Line(uint32_t nowMs, const DesktopRect& desktop = {}) const;

 private:
  bool started_ = false;
  uint32_t next_ = 0;  // serial of the next sample to read
  uint64_t samples_ = 0;
  uint64_t lost_ = 0;
  corvex::DrawPacket last_{};
  std::deque<std::pair<uint32_t, uint32_t>> recent_;  // (tick, samples read then)
};

}  // namespace ctl
