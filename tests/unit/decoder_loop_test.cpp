// The tablet thread's loop over its report queue.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "service/tablet/decoder.h"

namespace {

constexpr DWORD kBoundMs = 10000;

// Waits for a condition, checking it every millisecond, at most kBoundMs.
template <class Condition>
bool WaitFor(Condition condition) {
  const ULONGLONG deadline = GetTickCount64() + kBoundMs;
  while (!condition()) {
    if (GetTickCount64() > deadline) return false;
    Sleep(1);
  }
  return true;
}

void PushId(ReportQueue& queue, uint8_t id) {
  const uint8_t report[1] = {id};
  queue.Push(report, 1);
}

TEST(ReportLoop, StopIsCheckedBeforeEveryRecordAndTheRestIsDropped) {
  ReportQueue queue;
  std::atomic<LONG> stop{0};
  for (uint8_t id = 1; id <= 10; ++id) PushId(queue, id);
  std::vector<uint8_t> seen;
  decode::RunReportLoop(queue, stop, [&](const uint8_t (&record)[decode::kRecordSize]) {
    seen.push_back(record[0]);
    if (record[0] == 4) stop.store(1);
  });
  EXPECT_EQ(seen, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(queue.Size(), 0u);
}

TEST(ReportLoop, AlreadyStoppedDispatchesNothing) {
  ReportQueue queue;
  std::atomic<LONG> stop{1};
  PushId(queue, 7);
  int dispatched = 0;
  decode::RunReportLoop(queue, stop, [&](const uint8_t (&)[decode::kRecordSize]) { ++dispatched; });
  EXPECT_EQ(dispatched, 0);
  EXPECT_EQ(queue.Size(), 0u);
}

TEST(ReportLoop, RecordsPushedFromAnotherThreadArriveInOrder) {
  ReportQueue queue;
  std::atomic<LONG> stop{0};
  std::vector<uint8_t> seen;
  std::atomic<size_t> count{0};
  std::thread loop([&] {
    decode::RunReportLoop(queue, stop, [&](const uint8_t (&record)[decode::kRecordSize]) {
      seen.push_back(record[0]);
      count.store(seen.size());
    });
  });
  for (uint8_t id = 0; id < 200; ++id) {
    PushId(queue, id);
    if (id % 50 == 0) Sleep(2);  // let the loop run dry and wait on the event
  }
  const bool all = WaitFor([&] { return count.load() == 200; });
  stop.store(1);
  loop.join();
  ASSERT_TRUE(all) << "dispatched " << count.load();
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<uint8_t>(i));
}

TEST(ReportLoop, LeavesPromptlyOnStopWhileReportsKeepComing) {
  ReportQueue queue;
  std::atomic<LONG> stop{0};
  std::atomic<bool> producing{true};
  std::atomic<size_t> dispatched{0};
  std::atomic<bool> loopDone{false};
  std::thread producer([&] {
    while (producing.load()) PushId(queue, 9);
  });
  std::thread loop([&] {
    decode::RunReportLoop(queue, stop,
                          [&](const uint8_t (&)[decode::kRecordSize]) { dispatched.fetch_add(1); });
    loopDone.store(true);
  });
  ASSERT_TRUE(WaitFor([&] { return dispatched.load() > 1000; }));
  stop.store(1);
  const bool left = WaitFor([&] { return loopDone.load(); });
  producing.store(false);
  producer.join();
  loop.join();
  EXPECT_TRUE(left) << "the loop did not end after the stop flag was set";
}

}  // namespace
