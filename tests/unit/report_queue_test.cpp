/*
 * Reports pass through ReportQueue as fixed-size records. Push pads a short report with zeros and
 * cuts a long one to kRecordSize. When the queue is full, Push drops the oldest record and counts
 * it. Pop and Peek give out the oldest record, and Clear empties the queue. A consumer calls
 * PrepareToSleep before it waits on wakeEvent; a push then signals that event once, and Wake
 * signals it in any case.
 */
#include "service/tablet/report_queue.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Record = std::array<uint8_t, ReportQueue::kRecordSize>;

// Pops the oldest record and fails the test if none is queued, in which case the returned record
// is all zeros.
Record PopOne(ReportQueue& queue) {
  Record out{};
  EXPECT_TRUE(queue.Pop(out.data()));
  return out;
}

TEST(ReportQueue, ShortReportsArePaddedAndLongOnesCut) {
  ReportQueue queue;
  const uint8_t shortReport[] = {0x07, 0xA1, 0x10};
  std::vector<uint8_t> longReport(40, 0xEE);
  queue.Push(shortReport, sizeof shortReport);
  queue.Push(longReport.data(), longReport.size());

  Record first = PopOne(queue);
  Record expectedFirst{0x07, 0xA1, 0x10};
  EXPECT_EQ(first, expectedFirst);

  Record second = PopOne(queue);
  // The 40-byte report comes back cut to kRecordSize, so every byte of the record is 0xEE.
  Record expectedSecond;
  expectedSecond.fill(0xEE);
  EXPECT_EQ(second, expectedSecond);

  Record none{};
  EXPECT_FALSE(queue.Pop(none.data()));
}

TEST(ReportQueue, FullQueueDropsTheOldest) {
  ReportQueue queue;
  // Each report carries its own index in two bytes, low byte first. Of 305 pushes, 5 are dropped
  // and the size equals kCapacity, so the capacity is 300.
  for (int i = 0; i < 305; ++i) {
    uint8_t report[2] = {static_cast<uint8_t>(i & 0xFF), static_cast<uint8_t>(i >> 8)};
    queue.Push(report, sizeof report);
  }
  EXPECT_EQ(queue.Size(), ReportQueue::kCapacity);
  EXPECT_EQ(queue.dropped(), 5u);
  Record oldest = PopOne(queue);
  EXPECT_EQ(oldest[0] | (oldest[1] << 8), 5);  // reports 0..4 were dropped
  Record next = PopOne(queue);
  EXPECT_EQ(next[0] | (next[1] << 8), 6);
  // A look at the oldest leaves it queued.
  Record peeked{};
  ASSERT_TRUE(queue.Peek(peeked.data()));
  EXPECT_EQ(peeked[0] | (peeked[1] << 8), 7);
  EXPECT_EQ(queue.Size(), ReportQueue::kCapacity - 2);
  EXPECT_EQ(PopOne(queue), peeked);
  queue.Clear();
  EXPECT_FALSE(queue.Peek(peeked.data()));
}

// The wake event costs a system call, so it is signalled only for a consumer
// that said it would sleep, and only once per such sleep.
TEST(ReportQueue, APushWakesOnlyAConsumerAboutToSleep) {
  ReportQueue queue;
  const uint8_t report[] = {0x09};
  queue.Push(report, 1);
  EXPECT_EQ(WaitForSingleObject(queue.wakeEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "nobody sleeps: no wake-up";
  EXPECT_FALSE(queue.PrepareToSleep()) << "a record is waiting: nothing to sleep for";

  Record out{};
  ASSERT_TRUE(queue.Pop(out.data()));
  // PrepareToSleep agrees only once the queue is empty. The two pushes after it raise a single
  // signal: the first zero-timeout wait takes it and the second finds none.
  ASSERT_TRUE(queue.PrepareToSleep());
  queue.Push(report, 1);
  queue.Push(report, 1);
  EXPECT_EQ(WaitForSingleObject(queue.wakeEvent(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(queue.wakeEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "one sleep, one wake-up, however many pushes";

  queue.Wake();
  EXPECT_EQ(WaitForSingleObject(queue.wakeEvent(), 0), static_cast<DWORD>(WAIT_OBJECT_0))
      << "a stop wakes the consumer whatever the queue holds";
}

}  // namespace
