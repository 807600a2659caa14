// Packets: every context's queue is the service's ring seen through the
// context's read position; a packet is built on demand from one sample, the
// sample before it and the context's packet settings.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "wintab/library.h"

namespace movrel {
namespace {

constexpr WTPKT kLastField = PK_ROTATION;
constexpr uint32_t kTimeStep = 5;
constexpr uint32_t kStatusPressing = 4;  // the packet status of a sample with pressure
constexpr DWORD kButtonZeroDown = MAKELONG(0, TBN_DOWN);
constexpr DWORD kButtonZeroUp = MAKELONG(0, TBN_UP);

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

}  // namespace

size_t PacketSize(WTPKT data) {
  size_t size = 0;
  for (WTPKT bit = 1; bit <= kLastField; bit <<= 1) {
    if (data & bit) size += bit == PK_ORIENTATION || bit == PK_ROTATION ? 12 : 4;
  }
  return size;
}

void Library::Build(uint32_t handle, uint32_t serial, const ContextFields& fields, bool exact,
                    uint8_t* out) {
  const corvex::DrawPacket r = section_->ring[corvex::RingSlot(serial)];
  const corvex::DrawPacket p = section_->ring[corvex::RingSlot(serial + corvex::kDrawRingSlots - 1)];
  const WTPKT data = fields.lcPktData;
  const auto relative = [&](WTPKT bit) { return (fields.lcPktMode & bit) != 0; };
  const uint8_t cursorFlag = section_->cursorFlag;
  PacketWriter packet(out);

  if (data & PK_CONTEXT) packet.Put(handle);
  if (data & PK_STATUS) {
    packet.Put((r.pressure != 0 ? kStatusPressing : 0) | (cursorFlag == 1 ? uint32_t{TPS_INVERT} : 0));
  }
  if (data & PK_TIME) packet.Put(relative(PK_TIME) ? kTimeStep : host_.TickCount() + kTimeStep);
  if (data & PK_CHANGED) {
    // After a proximity entry the first sample changes whatever it holds.
    const bool entered = serial == section_->proximitySerial[handle];
    uint32_t changed = 0;
    const auto note = [&](WTPKT bit, bool holds, bool differs) {
      if ((data & bit) && (entered ? holds : differs)) changed |= bit;
    };
    note(PK_BUTTONS, (r.status & 0x0F) != 0, ((r.status ^ p.status) & 0x0F) != 0);
    note(PK_X, r.x != 0, r.x != p.x);
    note(PK_Y, r.y != 0, r.y != p.y);
    note(PK_NORMAL_PRESSURE, r.pressure != 0, r.pressure != p.pressure);
    packet.Put(changed);
  }
  if (data & PK_SERIAL_NUMBER) packet.Put(serial);
  if (data & PK_CURSOR) packet.Put(cursorFlag != 0 ? 2 : 1);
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
    packet.Put(Coordinate(r.x, p.x, section_->extentX, fields.lcOutExtX, fields.lcOutOrgX,
                          relative(PK_X), exact));
  }
  if (data & PK_Y) {
    packet.Put(Coordinate(r.y, p.y, section_->extentY, fields.lcOutExtY, fields.lcOutOrgY,
                          relative(PK_Y), exact));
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

int Library::Get(uint32_t handle, int count, uint8_t* packets) {
  const ContextFields fields = InForce(handle);
  if (fields.lcPktData == 0 && fields.lcPktMode == 0) return 0;
  if (count <= 0) return 0;
  const uint32_t counter = corvex::LoadCounter(*section_);
  uint32_t position = section_->readPosition[handle];
  uint32_t queued = counter - position;
  // The ring keeps the last kDrawRingSlots samples. A context further behind
  // has lost the older ones, written over since, and resumes at the oldest
  // sample kept instead of reading newer samples under old serials.
  if (queued > corvex::kDrawRingSlots) {
    position = counter - corvex::kDrawRingSlots;
    queued = corvex::kDrawRingSlots;
  }
  if (packets == nullptr) {
    const uint32_t flushed = std::min(static_cast<uint32_t>(count), queued);
    section_->readPosition[handle] = position + flushed;
    return static_cast<int>(flushed);
  }
  const size_t size = PacketSize(fields.lcPktData);
  const LONG limit = queueSize_;
  int copied = 0;
  while (queued > 0 && copied < count) {
    Build(handle, position, fields, false, packets + static_cast<size_t>(copied) * size);
    ++position;
    --queued;
    ++copied;
    if (limit > 0 && copied == limit) break;
  }
  section_->readPosition[handle] = position;
  return copied;
}

int Library::PacketsGet(uintptr_t handle, int count, void* packets) {
  if (!Valid(handle)) return 0;
  Hold hold(host_);
  return Get(static_cast<uint32_t>(handle), count, static_cast<uint8_t*>(packets));
}

int Library::PacketsPeek(uintptr_t handle, int count, void* packets) {
  if (!Valid(handle)) return 0;
  const auto h = static_cast<uint32_t>(handle);
  Hold hold(host_);
  const uint32_t saved = section_->readPosition[h];
  const int result = Get(h, count, static_cast<uint8_t*>(packets));
  section_->readPosition[h] = saved;
  return result;
}

bool Library::TakePacket(uint32_t handle, uint32_t serial, const ContextFields& fields, uint8_t* out) {
  if (out == nullptr) return false;
  if (fields.lcPktData == 0 && fields.lcPktMode == 0) return false;
  const uint32_t counter = corvex::LoadCounter(*section_);
  const uint32_t position = section_->readPosition[handle];
  // In the queue: at or after the read position and before the counter,
  // counted the way the serials run, across their wrap.
  if (serial - position >= counter - position) return false;
  if (counter - serial > corvex::kDrawRingSlots) return false;  // written over since
  Build(handle, serial, fields, true, out);
  section_->readPosition[handle] = serial + 1;
  return true;
}

BOOL Library::Packet(uintptr_t handle, UINT serial, void* packet) {
  if (!Valid(handle)) return FALSE;
  const auto h = static_cast<uint32_t>(handle);
  Hold hold(host_);
  return TakePacket(h, serial, InForce(h), static_cast<uint8_t*>(packet)) ? TRUE : FALSE;
}

int Library::Data(uint32_t handle, UINT first, UINT last, int maximum, uint8_t* packets, int* count) {
  // One layout for the whole call: a context changed meanwhile by another
  // process must not make later packets larger than the caller planned for.
  const ContextFields fields = InForce(handle);
  const size_t size = PacketSize(fields.lcPktData);
  int copied = 0;
  for (uint32_t serial = first; serial <= last && copied < maximum; ++serial) {
    if (!TakePacket(handle, serial, fields, packets == nullptr ? nullptr : packets + static_cast<size_t>(copied) * size)) {
      break;
    }
    ++copied;
    if (serial == UINT32_MAX) break;
  }
  if (count != nullptr) *count = copied;
  const uint32_t counter = corvex::LoadCounter(*section_);
  return static_cast<int>(static_cast<int64_t>(std::min<uint32_t>(last, counter)) - first + 1);
}

int Library::DataGet(uintptr_t handle, UINT first, UINT last, int maximum, void* packets, int* count) {
  if (count != nullptr) *count = 0;
  if (!Valid(handle)) return 0;
  Hold hold(host_);
  return Data(static_cast<uint32_t>(handle), first, last, maximum, static_cast<uint8_t*>(packets), count);
}

int Library::DataPeek(uintptr_t handle, UINT first, UINT last, int maximum, void* packets, int* count) {
  if (!Valid(handle)) return 0;
  if (count != nullptr) *count = 0;
  const auto h = static_cast<uint32_t>(handle);
  Hold hold(host_);
  const uint32_t saved = section_->readPosition[h];
  const int result = Data(h, first, last, maximum, static_cast<uint8_t*>(packets), count);
  section_->readPosition[h] = saved;
  return result;
}

DWORD Library::QueuePackets(uintptr_t handle) {
  if (!Valid(handle)) return 0;
  return corvex::LoadCounter(*section_) * 65536u + section_->proximitySerial[handle];
}

BOOL Library::QueuePacketsEx(uintptr_t handle, UINT* oldest, UINT* newest) {
  if (!Valid(handle) || oldest == nullptr || newest == nullptr) return FALSE;
  *oldest = section_->proximitySerial[handle];
  *newest = corvex::LoadCounter(*section_);
  return TRUE;
}

int Library::QueueSizeGet(uintptr_t handle) { return Valid(handle) ? queueSize_ : 0; }

BOOL Library::QueueSizeSet(uintptr_t handle, int size) {
  if (!Valid(handle)) return FALSE;
  queueSize_ = size;
  return TRUE;
}

}  // namespace movrel
