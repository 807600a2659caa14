/*
 * Turns the samples the service publishes in its shared ring into pixels, text and counts. PixelOf
 * scales a published position onto a desktop rectangle, and Describe formats one sample with it.
 * Monitor follows the ring's running counter from one Poll to the next: it counts the samples it
 * could read and those overwritten before a poll came, keeps only the newest sample, and keeps the
 * count of each poll for rate. The first Poll only fixes the starting serial, so rate, Line and
 * last report nothing until a later poll finds new samples.
 */
#include "service/cli/live_view.h"

#include <algorithm>
#include <cstdio>

namespace ctl {
namespace {
// The span over which rate sums per-poll counts; Poll also drops entries older than this.
constexpr uint32_t kRateWindowMs = 1000;
constexpr long long kPublishedWidth = corvex::kDrawExtentX;
constexpr long long kPublishedHeight = corvex::kDrawExtentY;
}  // namespace

ScreenPixel PixelOf(const corvex::DrawPacket& p, const DesktopRect& desktop) {
  const long long width = desktop.right - desktop.left;
  const long long height = desktop.bottom - desktop.top;
  // The far edge itself belongs to no pixel: it is kept on the last one.
  const long long x = std::min<long long>(p.x * width / kPublishedWidth, width - 1);
  // Published y counts up from the bottom while screen rows count down from the top, so the
  // distance from the top edge is the extent minus y. Clamping y to the extent first keeps that
  // distance from going negative.
  const long long up = std::min<long long>(p.y, kPublishedHeight);
  const long long y = std::min<long long>((kPublishedHeight - up) * height / kPublishedHeight, height - 1);
  // The max with 0 covers an empty or inverted rectangle, where width - 1 or height - 1 is
  // negative.
  return ScreenPixel{static_cast<long>(desktop.left + std::max<long long>(x, 0)),
                     static_cast<long>(desktop.top + std::max<long long>(y, 0))};
}

std::string Describe(const corvex::DrawPacket& p, const DesktopRect& desktop) {
  std::string buttons;
  // The low bits of status are the tip and the two barrel buttons.
  if (p.status & 0x01) buttons += "tip ";
  if (p.status & 0x02) buttons += "lower ";
  if (p.status & 0x04) buttons += "upper ";
  if (buttons.empty()) buttons = "none ";
  // Drops the trailing space. The string is never empty here, because "none " stands in when no
  // bit was set.
  buttons.pop_back();
  // The high nibble holds the proximity state. Any value other than the two known ones shows as
  // "?".
  const char* range = (p.status & 0xF0) == corvex::kDrawStatusInRange     ? "in range"
                      : (p.status & 0xF0) == corvex::kDrawStatusOutOfRange ? "leaving"
                                                                           : "?";
  char text[200];
  // The default DesktopRect is empty, so Describe(packet) prints the coordinates as published.
  if (desktop.empty()) {
    std::snprintf(text, sizeof text,
                  "x %5u  y %5u  pressure %4u  azimuth %5.1f  altitude %4.1f  buttons %-16s %s",
                  p.x, p.y, p.pressure, p.azimuth / 10.0, p.altitude / 10.0, buttons.c_str(), range);
  } else {
    const ScreenPixel pixel = PixelOf(p, desktop);
    std::snprintf(text, sizeof text,
                  "screen %5ld, %5ld px  pressure %4u  azimuth %5.1f  altitude %4.1f  buttons %-16s %s",
                  pixel.x, pixel.y, p.pressure, p.azimuth / 10.0, p.altitude / 10.0, buttons.c_str(), range);
  }
  return text;
}

void Monitor::Poll(const corvex::DrawProtocolSection& section, uint32_t nowMs) {
  const uint32_t counter = corvex::LoadCounter(section);
  if (!started_) {
    started_ = true;
    next_ = counter;
    return;
  }
  // Unsigned subtraction stays right across a counter wrap. For example, next_ 0xFFFFFFFE and
  // counter 2 give 4 fresh samples.
  const uint32_t fresh = counter - next_;
  if (fresh == 0) return;
  // Only the last 1000 are still in the ring.
  const uint32_t readable = fresh < corvex::kDrawRingSlots ? fresh : corvex::kDrawRingSlots;
  // For example, 1500 fresh samples with 1000 slots give 1000 read and 500 counted as lost.
  lost_ += fresh - readable;
  samples_ += readable;
  // Only the newest sample is kept. Its serial is counter - 1, and RingSlot maps that serial to
  // its slot.
  last_ = section.ring[corvex::RingSlot(counter - 1)];
  next_ = counter;
  // Each poll adds one (tick, count) pair. The unsigned tick difference keeps the pruning right
  // across a GetTickCount wrap.
  recent_.emplace_back(nowMs, readable);
  while (!recent_.empty() && nowMs - recent_.front().first > kRateWindowMs) recent_.pop_front();
}

uint32_t Monitor::rate(uint32_t nowMs) const {
  uint32_t count = 0;
  for (const auto& [tick, read] : recent_) {
    // The window is checked again because entries are pruned only when Poll runs, and nowMs here
    // may be later than that poll.
    if (nowMs - tick <= kRateWindowMs) count += read;
  }
  return count;
}

std::string Monitor::Line(uint32_t nowMs, const DesktopRect& desktop) const {
  // seen() stays false until a poll has read at least one sample.
  if (!seen()) return "waiting for the pen";
  char tail[64];
  std::snprintf(tail, sizeof tail, "  %4u/s  lost %llu", rate(nowMs),
                static_cast<unsigned long long>(lost_));
  return Describe(last_, desktop) + tail;
}

}  // namespace ctl
