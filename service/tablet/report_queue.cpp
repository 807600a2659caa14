/*
 * Implements a ring buffer: head_ is the oldest record, size_ counts what is queued, and the next
 * push fills slot (head_ + size_) % kCapacity. Every method that touches the ring holds lock_
 * exclusively.
 */
#include "service/tablet/report_queue.h"

#include <cstring>

#include "common/srw_lock.h"

using corvex::ExclusiveHold;

ReportQueue::ReportQueue() : wakeEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  std::memset(records_, 0, sizeof(records_));
}

ReportQueue::~ReportQueue() = default;

void ReportQueue::Push(const uint8_t* bytes, size_t length) {
  // The record is zero-padded outside the lock. For example, a 9-byte report leaves bytes 9 to 15
  // as zero.
  uint8_t record[kRecordSize] = {};
  std::memcpy(record, bytes, length < kRecordSize ? length : kRecordSize);
  bool wake;
  {
    ExclusiveHold hold(lock_);
    // When full, moving head_ forward drops the oldest record; head_ 299 wraps to 0.
    if (size_ == kCapacity) {
      head_ = (head_ + 1) % kCapacity;
      --size_;
      ++dropped_;
    }
    std::memcpy(records_[(head_ + size_) % kCapacity], record, kRecordSize);
    ++size_;
    // The flag is cleared under the lock, so only one push signals each sleep. SetEvent runs after
    // the lock is released.
    wake = consumerSleeping_;
    consumerSleeping_ = false;
  }
  if (wake) SetEvent(wakeEvent_.get());
}

bool ReportQueue::Pop(uint8_t out[kRecordSize]) {
  ExclusiveHold hold(lock_);
  if (size_ == 0) return false;
  std::memcpy(out, records_[head_], kRecordSize);
  head_ = (head_ + 1) % kCapacity;
  --size_;
  return true;
}

bool ReportQueue::Peek(uint8_t out[kRecordSize]) {
  ExclusiveHold hold(lock_);
  if (size_ == 0) return false;
  std::memcpy(out, records_[head_], kRecordSize);
  return true;
}

void ReportQueue::Clear() {
  ExclusiveHold hold(lock_);
  // dropped_ keeps counting across a clear.
  head_ = 0;
  size_ = 0;
}

size_t ReportQueue::Size() {
  ExclusiveHold hold(lock_);
  return size_;
}

bool ReportQueue::PrepareToSleep() {
  ExclusiveHold hold(lock_);
  consumerSleeping_ = size_ == 0;
  return consumerSleeping_;
}

void ReportQueue::Wake() {
  if (wakeEvent_) SetEvent(wakeEvent_.get());
}

uint64_t ReportQueue::dropped() {
  ExclusiveHold hold(lock_);
  return dropped_;
}
