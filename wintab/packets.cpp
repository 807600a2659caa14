// Packets: every context's queue is the service's ring seen through the
// context's read position; a packet is built on demand from one sample, the
// sample before it and the layout the context's own process gave it.
//
// The service writes the ring without the shared mutex, so a sample is
// copied first and trusted only if the counter, loaded after the copy,
// shows that its slot was not being written over meanwhile.
#include <algorithm>

#include "wintab/library.h"

namespace movrel {
namespace {

constexpr uint32_t kTickBits = 32;

bool NoLayout(const ContextFields& fields) { return fields.lcPktData == 0 && fields.lcPktMode == 0; }

uint32_t SerialIn(LONG64 stamp) { return static_cast<uint32_t>(static_cast<uint64_t>(stamp) >> kTickBits); }
uint32_t TickIn(LONG64 stamp) { return static_cast<uint32_t>(static_cast<uint64_t>(stamp)); }

}  // namespace

uint32_t Library::TimeOf(uint32_t serial) {
  volatile LONG64* slot = &times_[corvex::RingSlot(serial)];
  LONG64 seen = InterlockedCompareExchange64(slot, 0, 0);
  for (;;) {
    if (SerialIn(seen) == serial) return TickIn(seen);
    const uint32_t now = host_.TickCount();
    // A slot already holding a later serial keeps it: this sample is gone
    // from the ring, and the later one's time must not change. (A slot
    // never stamped holds a serial of another slot.)
    const uint32_t held = SerialIn(seen);
    if (corvex::RingSlot(held) == corvex::RingSlot(serial) && static_cast<int32_t>(serial - held) < 0) {
      return now;
    }
    const LONG64 stamp = static_cast<LONG64>(static_cast<uint64_t>(serial) << kTickBits | now);
    const LONG64 before = InterlockedCompareExchange64(slot, stamp, seen);
    if (before == seen) return now;
    seen = before;
  }
}

bool Library::Build(uint32_t handle, const Own& own, uint32_t serial, bool queueError, bool exact,
                    uint8_t* out) {
  PacketSource source;
  source.sample = section_->ring[corvex::RingSlot(serial)];
  source.previous = section_->ring[corvex::RingSlot(serial - 1)];
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  if (!StillWhole(corvex::LoadCounter(*section_), serial)) return false;
  source.handle = handle;
  source.serial = serial;
  source.extentX = section_->extentX;
  source.extentY = section_->extentY;
  source.cursorFlag = section_->cursorFlag;
  source.time = TimeOf(serial);
  source.previousTime = TimeOf(serial - 1);
  source.entered = serial == section_->proximitySerial[handle];
  source.queueError = queueError;
  BuildPacket(own.fields(), source, exact, out);
  return true;
}

QueueSpan Library::Queue(uint32_t handle) {
  return QueueOf(corvex::LoadCounter(*section_), section_->readPosition[handle]);
}

void Library::Taken(uint32_t handle, uint32_t serial) { section_->readPosition[handle] = serial + 1; }

int Library::Get(uint32_t handle, const Own& own, int count, uint8_t* packets, bool take) {
  if (NoLayout(own.fields()) || count <= 0) return 0;
  QueueSpan queue = Queue(handle);
  if (packets == nullptr) {
    const uint32_t flushed = std::min(static_cast<uint32_t>(count), queue.count);
    if (take && flushed > 0) Taken(handle, queue.first + flushed - 1);
    return static_cast<int>(flushed);
  }
  const size_t size = PacketSize(own.fields().lcPktData);
  const LONG limit = queueSize_;
  // After lost samples the first packet carries the queue's error.
  bool queueError = queue.gap;
  uint32_t next = queue.first;
  uint32_t left = queue.count;
  int copied = 0;
  while (left > 0 && copied < count) {
    if (!Build(handle, own, next, queueError, false, packets + static_cast<size_t>(copied) * size)) {
      // Written over while it was read: on from the oldest sample kept now.
      queue = QueueOf(corvex::LoadCounter(*section_), next);
      next = queue.first;
      left = queue.count;
      queueError = true;
      continue;
    }
    queueError = false;
    ++next;
    --left;
    ++copied;
    if (limit > 0 && copied == limit) break;
  }
  if (take && copied > 0) Taken(handle, next - 1);
  return copied;
}

int Library::PacketsGet(uintptr_t handle, int count, void* packets) {
  Hold hold(host_);
  Own own;
  if (!Mine(handle, &own)) return 0;
  return Get(static_cast<uint32_t>(handle), own, count, static_cast<uint8_t*>(packets), true);
}

int Library::PacketsPeek(uintptr_t handle, int count, void* packets) {
  Hold hold(host_);
  Own own;
  if (!Mine(handle, &own)) return 0;
  return Get(static_cast<uint32_t>(handle), own, count, static_cast<uint8_t*>(packets), false);
}

BOOL Library::Packet(uintptr_t handle, UINT serial, void* packet) {
  const auto h = static_cast<uint32_t>(handle);
  Hold hold(host_);
  Own own;
  if (!Mine(handle, &own) || packet == nullptr || NoLayout(own.fields())) return FALSE;
  const QueueSpan queue = Queue(h);
  if (!queue.Holds(serial)) return FALSE;
  // Whichever packet is taken after lost samples is the first one since.
  if (!Build(h, own, serial, queue.gap, true, static_cast<uint8_t*>(packet))) return FALSE;
  Taken(h, serial);
  return TRUE;
}

int Library::Data(uint32_t handle, const Own& own, UINT first, UINT last, int maximum, uint8_t* packets,
                  int* count, bool take) {
  if (NoLayout(own.fields())) return 0;
  const QueueSpan queue = Queue(handle);
  uint32_t found = HeldBetween(queue, first, last);
  const size_t size = PacketSize(own.fields().lcPktData);
  bool queueError = queue.gap;
  int copied = 0;
  for (uint32_t i = 0; i < queue.count && packets != nullptr && copied < maximum; ++i) {
    const uint32_t serial = queue.first + i;
    if (!Between(serial, first, last)) continue;
    if (!Build(handle, own, serial, queueError, true, packets + static_cast<size_t>(copied) * size)) {
      // Written over while it was read: it is no longer there to be found.
      --found;
      queueError = true;
      continue;
    }
    queueError = false;
    ++copied;
    if (take) Taken(handle, serial);
  }
  if (count != nullptr) *count = copied;
  return static_cast<int>(found);
}

int Library::DataGet(uintptr_t handle, UINT first, UINT last, int maximum, void* packets, int* count) {
  if (count != nullptr) *count = 0;
  Hold hold(host_);
  Own own;
  if (!Mine(handle, &own)) return 0;
  return Data(static_cast<uint32_t>(handle), own, first, last, maximum, static_cast<uint8_t*>(packets), count,
              true);
}

int Library::DataPeek(uintptr_t handle, UINT first, UINT last, int maximum, void* packets, int* count) {
  Hold hold(host_);
  Own own;
  if (!Mine(handle, &own)) return 0;
  if (count != nullptr) *count = 0;
  return Data(static_cast<uint32_t>(handle), own, first, last, maximum, static_cast<uint8_t*>(packets), count,
              false);
}

DWORD Library::QueuePackets(uintptr_t handle) {
  Hold hold(host_);
  if (!Mine(handle, nullptr)) return 0;
  const QueueSpan queue = Queue(static_cast<uint32_t>(handle));
  if (queue.count == 0) return 0;
  return MAKELONG(LOWORD(queue.first), LOWORD(queue.first + queue.count - 1));
}

BOOL Library::QueuePacketsEx(uintptr_t handle, UINT* oldest, UINT* newest) {
  if (oldest == nullptr || newest == nullptr) return FALSE;
  Hold hold(host_);
  if (!Mine(handle, nullptr)) return FALSE;
  const QueueSpan queue = Queue(static_cast<uint32_t>(handle));
  if (queue.count == 0) return FALSE;
  *oldest = queue.first;
  *newest = queue.first + queue.count - 1;
  return TRUE;
}

int Library::QueueSizeGet(uintptr_t handle) { return Mine(handle, nullptr) ? queueSize_ : 0; }

BOOL Library::QueueSizeSet(uintptr_t handle, int size) {
  if (!Mine(handle, nullptr)) return FALSE;
  queueSize_ = size;
  return TRUE;
}

}  // namespace movrel
