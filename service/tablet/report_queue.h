#pragma once
// The queue between a tablet's read thread and its tablet thread: 16-byte
// records, oldest first, at most 300; when full the oldest is dropped.
// Fixed storage, so the pen path never allocates.

#include <windows.h>

#include <cstddef>
#include <cstdint>

class ReportQueue {
 public:
  static constexpr size_t kCapacity = 300;
  static constexpr size_t kRecordSize = 16;

  ReportQueue();
  ~ReportQueue();
  ReportQueue(const ReportQueue&) = delete;
  ReportQueue& operator=(const ReportQueue&) = delete;

  // Copies min(length, 16) bytes into a zeroed record and appends it,
  // dropping the oldest record when 300 are queued; then signals the event.
  void Push(const uint8_t* bytes, size_t length);
  // Removes the oldest record into out; false when the queue is empty.
  bool Pop(uint8_t out[kRecordSize]);
  void Clear();
  size_t Size();
  // False when the mutex or the event could not be created; such a queue
  // must not be used (the consumer's 1 ms wait would return at once).
  bool valid() const { return mutex_ != nullptr && wakeEvent_ != nullptr; }
  // Auto-reset event signalled after each append.
  HANDLE wakeEvent() const { return wakeEvent_; }

 private:
  HANDLE mutex_;
  HANDLE wakeEvent_;
  uint8_t records_[kCapacity][kRecordSize];
  size_t head_ = 0;
  size_t size_ = 0;
};
