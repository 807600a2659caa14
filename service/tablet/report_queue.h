#pragma once
// The queue between a tablet's read thread and its tablet thread: 16-byte
// records, oldest first, at most 300; when full the oldest is dropped.
// Fixed storage, so the pen path never allocates.
//
// A tablet sends up to 1000 reports a second, so the queue costs no system
// call on its busy path: the list is guarded by an SRW lock (a kernel mutex
// is one system call per acquire, and under Wine a wineserver round trip),
// and the wake event is signalled only when the consumer has said it is
// about to sleep on it.

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "common/unique_handle.h"

class ReportQueue {
 public:
  static constexpr size_t kCapacity = 300;
  static constexpr size_t kRecordSize = 16;

  ReportQueue();
  ~ReportQueue();
  ReportQueue(const ReportQueue&) = delete;
  ReportQueue& operator=(const ReportQueue&) = delete;

  // Copies min(length, 16) bytes into a zeroed record and appends it,
  // dropping the oldest record when 300 are queued; then wakes the consumer
  // if it sleeps.
  void Push(const uint8_t* bytes, size_t length);
  // Removes the oldest record into out; false when the queue is empty.
  bool Pop(uint8_t out[kRecordSize]);
  // Copies the oldest record into out and leaves it queued; false when the
  // queue is empty.
  bool Peek(uint8_t out[kRecordSize]);
  void Clear();
  size_t Size();

  // The consumer's side of the wake-up. True when the queue is empty: the
  // consumer may now sleep on wakeEvent(), which the next Push signals.
  // False when a record is waiting (nothing to sleep for).
  bool PrepareToSleep();
  // Wakes a sleeping consumer whatever the queue holds (a stop).
  void Wake();
  // Auto-reset event a sleeping consumer waits on.
  HANDLE wakeEvent() const { return wakeEvent_.get(); }
  // False when the event could not be created; such a queue must not be used
  // (its consumer could never be woken).
  bool valid() const { return static_cast<bool>(wakeEvent_); }

  // Records lost to a full queue so far.
  uint64_t dropped();

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  corvex::UniqueKernelHandle wakeEvent_;
  bool consumerSleeping_ = false;
  uint64_t dropped_ = 0;
  uint8_t records_[kCapacity][kRecordSize];
  size_t head_ = 0;
  size_t size_ = 0;
};
