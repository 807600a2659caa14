#include "wintab/section_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace movrel {
namespace {

constexpr WTPKT kLastField = PK_ROTATION;
constexpr DWORD kButtonZeroDown = MAKELONG(0, TBN_DOWN);
constexpr DWORD kButtonZeroUp = MAKELONG(0, TBN_UP);
constexpr uint32_t kRangeBits = 0xF0;

// Truncation toward zero that stays defined for any double.
int64_t Truncate(double value) {
  if (!(value == value)) return 0;
  value = std::clamp(value, -9.0e18, 9.0e18);
  return static_cast<int64_t>(value);
}

// One coordinate of a packet. The context's output extent scales the
// section's 0..extent range; a negative extent counts from its far end.
uint32_t Coordinate(uint32_t value, uint32_t previous, uint32_t extent, LONG outExtent,
                    LONG outOrigin, bool relative, bool exact) {
  const double span = std::fabs(static_cast<double>(outExtent));
  // A section without an extent has nothing to scale by.
  const auto scaled = [&](double v) { return extent == 0 ? 0.0 : v / extent * span; };
  if (relative) {
    const double delta = static_cast<double>(static_cast<int64_t>(value) - static_cast<int64_t>(previous));
    return static_cast<uint32_t>(Truncate(scaled(delta)));
  }
  const double term = scaled(value);
  if (exact) {
    return static_cast<uint32_t>(Truncate(outExtent >= 0 ? term + outOrigin : span - term));
  }
  const int64_t whole = Truncate(term);
  return static_cast<uint32_t>(outExtent >= 0 ? whole + outOrigin : Truncate(span) - whole);
}

class PacketWriter {
 public:
  explicit PacketWriter(uint8_t* out) : out_(out) {}
  void Put(uint32_t value) {
    std::memcpy(out_, &value, sizeof value);
    out_ += sizeof value;
  }

 private:
  uint8_t* out_;
};

// The packet status: the cursor out of the context (the pen left the
// range), the queue's overflow, the eraser. The context has no margin (its
// input area is the whole tablet), so TPS_MARGIN is never set; touching is
// told by the buttons and the pressure.
uint32_t Status(const PacketSource& s) {
  uint32_t status = 0;
  if ((s.sample.status & kRangeBits) == corvex::kDrawStatusOutOfRange) status |= TPS_PROXIMITY;
  if (s.queueError) status |= TPS_QUEUE_ERR;
  if (s.cursorFlag == 1) status |= TPS_INVERT;
  return status;
}

}  // namespace

size_t PacketSize(WTPKT data) {
  size_t size = 0;
  for (WTPKT bit = 1; bit <= kLastField; bit <<= 1) {
    if (data & bit) size += bit == PK_ORIENTATION || bit == PK_ROTATION ? 12 : 4;
  }
  return size;
}

QueueSpan QueueOf(uint32_t counter, uint32_t position) {
  const uint32_t behind = counter - position;
  if (behind > kQueueDepth) return {counter - kQueueDepth, kQueueDepth, true};
  return {position, behind, false};
}

bool StillWhole(uint32_t counter, uint32_t serial) {
  // The sample is at most kQueueDepth behind the counter: neither it nor the
  // one before it has been, or is being, written over.
  return counter - serial - 1 < kQueueDepth;
}

uint32_t HeldBetween(const QueueSpan& span, uint32_t first, uint32_t last) {
  uint32_t found = 0;
  for (uint32_t i = 0; i < span.count; ++i) found += Between(span.first + i, first, last) ? 1 : 0;
  return found;
}

void BuildPacket(const ContextFields& fields, const PacketSource& s, bool exact, uint8_t* out) {
  const corvex::DrawPacket& r = s.sample;
  const corvex::DrawPacket& p = s.previous;
  const WTPKT data = fields.lcPktData;
  const auto relative = [&](WTPKT bit) { return (fields.lcPktMode & bit) != 0; };
  PacketWriter packet(out);

  if (data & PK_CONTEXT) packet.Put(s.handle);
  if (data & PK_STATUS) packet.Put(Status(s));
  if (data & PK_TIME) packet.Put(relative(PK_TIME) ? s.time - s.previousTime : s.time);
  if (data & PK_CHANGED) {
    // After a proximity entry the first sample changes whatever it holds.
    uint32_t changed = 0;
    const auto note = [&](WTPKT bit, bool holds, bool differs) {
      if ((data & bit) && (s.entered ? holds : differs)) changed |= bit;
    };
    note(PK_BUTTONS, (r.status & 0x0F) != 0, ((r.status ^ p.status) & 0x0F) != 0);
    note(PK_X, r.x != 0, r.x != p.x);
    note(PK_Y, r.y != 0, r.y != p.y);
    note(PK_NORMAL_PRESSURE, r.pressure != 0, r.pressure != p.pressure);
    packet.Put(changed);
  }
  if (data & PK_SERIAL_NUMBER) packet.Put(s.serial);
  if (data & PK_CURSOR) packet.Put(s.cursorFlag != 0 ? 2 : 1);
  if (data & PK_BUTTONS) {
    if (!relative(PK_BUTTONS)) {
      packet.Put(r.status & 0x0F);
    } else if (r.status == 0xA1 && p.status == 0xA0) {
      packet.Put(kButtonZeroDown);
    } else if (r.status == 0xA0 && p.status == 0xA1) {
      packet.Put(kButtonZeroUp);
    } else {
      packet.Put(0);
    }
  }
  if (data & PK_X) {
    packet.Put(Coordinate(r.x, p.x, s.extentX, fields.lcOutExtX, fields.lcOutOrgX, relative(PK_X), exact));
  }
  if (data & PK_Y) {
    packet.Put(Coordinate(r.y, p.y, s.extentY, fields.lcOutExtY, fields.lcOutOrgY, relative(PK_Y), exact));
  }
  if (data & PK_Z) packet.Put(0);
  if (data & PK_NORMAL_PRESSURE) {
    packet.Put(relative(PK_NORMAL_PRESSURE) ? r.pressure - p.pressure : r.pressure);
  }
  if (data & PK_TANGENT_PRESSURE) packet.Put(0);
  if (data & PK_ORIENTATION) {
    packet.Put(static_cast<uint32_t>(r.azimuth));
    packet.Put(static_cast<uint32_t>(r.altitude));
    packet.Put(0);
  }
  if (data & PK_ROTATION) {
    packet.Put(0);
    packet.Put(0);
    packet.Put(0);
  }
}

ProximityChange ProximityOf(uint8_t kind, bool penInRange) {
  if (kind == corvex::kNoticeEnter && !penInRange) return ProximityChange::kEnter;
  if (kind == corvex::kNoticeLeave && penInRange) return ProximityChange::kLeave;
  return ProximityChange::kNone;
}

}  // namespace movrel
