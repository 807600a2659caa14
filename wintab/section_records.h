#pragma once
// What the library makes of the bytes it reads from the service: the extent
// of a context's queue from the sample counter and the context's read
// position, one packet from two ring samples, and what a notice means for
// proximity. Plain functions over plain values, with no state and no system
// call, so each can be run alone on any bytes at all: every input may have
// been written by another process, a faulty or a hostile one, and every
// output stays within the bounds given here whatever the input.

#include <cstddef>
#include <cstdint>

#include "common/draw_protocol.h"
#include "common/wintab_api.h"

namespace movrel {

// The largest packet: twelve single fields and the two three-field ones.
constexpr size_t kMaxPacketBytes = 12 * 4 + 2 * 12;

// Bytes of one packet with these fields selected (never above kMaxPacketBytes).
size_t PacketSize(WTPKT data);

// How many samples a queue holds at most. A packet is built from its sample
// and the one before it, and the service writes the slot after the newest
// sample next: of the ring's slots, these hold samples that can be read
// whole.
constexpr uint32_t kQueueDepth = corvex::kDrawRingSlots - 2;

// The serials a context's queue holds: `count` of them from `first` on, in
// the order serials run (across their wrap).
struct QueueSpan {
  uint32_t first = 0;
  uint32_t count = 0;
  // Samples came after the read position that the ring no longer holds:
  // the queue resumes at the oldest one it still holds.
  bool gap = false;
  bool Holds(uint32_t serial) const { return serial - first < count; }
};
QueueSpan QueueOf(uint32_t counter, uint32_t position);

// True while the two samples read for packet `serial` (it and the one
// before it) are whole: `counter` is the sample counter loaded after they
// were copied.
bool StillWhole(uint32_t counter, uint32_t serial);

// How many serials of the queue lie between `first` and `last` inclusive,
// counted the way serials run.
uint32_t HeldBetween(const QueueSpan& span, uint32_t first, uint32_t last);
inline bool Between(uint32_t serial, uint32_t first, uint32_t last) {
  return serial - first <= last - first;
}

// Everything one packet is built from.
struct PacketSource {
  uint32_t handle = 0;
  uint32_t serial = 0;
  corvex::DrawPacket sample{};
  corvex::DrawPacket previous{};  // the sample before it
  uint32_t extentX = 0, extentY = 0;
  uint8_t cursorFlag = 0;
  // The system tick when the sample reached this process, and that of the
  // sample before it.
  uint32_t time = 0;
  uint32_t previousTime = 0;
  bool entered = false;     // the first sample after the pen came into range
  bool queueError = false;  // the first packet after samples were lost
};

// Writes the packet of `source` in the layout `fields` selects: exactly
// PacketSize(fields.lcPktData) bytes at `out`. `exact` truncates the final
// coordinate (WTPacket), otherwise the scaled term is truncated first.
void BuildPacket(const ContextFields& fields, const PacketSource& source, bool exact, uint8_t* out);

// What one notice means to a process that has, or has not, seen the pen come
// into range: the service also sends an "entering" notice when the tip lifts
// inside the range, which is no entry.
enum class ProximityChange { kNone, kEnter, kLeave };
ProximityChange ProximityOf(uint8_t kind, bool penInRange);

}  // namespace movrel
