#include "service/tablet/report_queue.h"

#include <cstring>

ReportQueue::ReportQueue()
    : mutex_(CreateMutexW(nullptr, FALSE, nullptr)),
      wakeEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  std::memset(records_, 0, sizeof(records_));
}

ReportQueue::~ReportQueue() {
  if (mutex_) CloseHandle(mutex_);
  if (wakeEvent_) CloseHandle(wakeEvent_);
}

void ReportQueue::Push(const uint8_t* bytes, size_t length) {
  uint8_t record[kRecordSize] = {};
  std::memcpy(record, bytes, length < kRecordSize ? length : kRecordSize);
  WaitForSingleObject(mutex_, INFINITE);
  if (size_ == kCapacity) {
    head_ = (head_ + 1) % kCapacity;
    --size_;
  }
  std::memcpy(records_[(head_ + size_) % kCapacity], record, kRecordSize);
  ++size_;
  ReleaseMutex(mutex_);
  SetEvent(wakeEvent_);
}

bool ReportQueue::Pop(uint8_t out[kRecordSize]) {
  WaitForSingleObject(mutex_, INFINITE);
  bool taken = size_ != 0;
  if (taken) {
    std::memcpy(out, records_[head_], kRecordSize);
    head_ = (head_ + 1) % kCapacity;
    --size_;
  }
  ReleaseMutex(mutex_);
  return taken;
}

void ReportQueue::Clear() {
  WaitForSingleObject(mutex_, INFINITE);
  head_ = 0;
  size_ = 0;
  ReleaseMutex(mutex_);
}

size_t ReportQueue::Size() {
  WaitForSingleObject(mutex_, INFINITE);
  size_t n = size_;
  ReleaseMutex(mutex_);
  return n;
}
