// Placeholder until report decoding lands: reports are queued and drained
// without being interpreted.
#include "service/tablet/tablet.h"

int CTablet::PushReport(const uint8_t* bytes, uint8_t length) {
  if (bytes == nullptr || stop.load() != 0) return -1;
  queue.Push(bytes, length);
  return 0;
}

void CTablet::Run() {
  uint8_t record[ReportQueue::kRecordSize];
  while (stop.load() == 0) {
    if (!queue.Pop(record)) WaitForSingleObject(queue.wakeEvent(), 1);
  }
  queue.Clear();
}
