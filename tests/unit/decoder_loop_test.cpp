// The tablet thread's loop over its report queue.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "service/tablet/decoder.h"
#include "tests/unit/fake_clock.h"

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

// The loop idles in an unbounded wait, which the test clock waits for real
// and counts: how often the loop went to sleep and how often it woke.
void PushId(ReportQueue& queue, uint8_t id) {
  const uint8_t report[1] = {id};
  queue.Push(report, 1);
}

// What a stopper does: the flag, then the wake-up.
void Stop(std::atomic<LONG>& stop, ReportQueue& queue) {
  stop.store(1);
  queue.Wake();
}

// A tablet that goes away has already read its last reports (typically the
// pen's lift and leave): whether the stop comes before the loop starts or
// while it works, what was queued is still handled, in order.
struct StopCase {
  const char* name;
  int stopBefore;  // dispatching this id sets the stop; 0: set before the loop starts
};

class ReportLoopStop : public testing::TestWithParam<StopCase> {};

TEST_P(ReportLoopStop, WhatWasQueuedIsStillDispatchedInOrder) {
  ReportQueue queue;
  testclock::FakeClock clock;
  std::atomic<LONG> stop{GetParam().stopBefore == 0 ? 1 : 0};
  for (uint8_t id = 1; id <= 10; ++id) PushId(queue, id);
  std::vector<uint8_t> seen;
  decode::RunReportLoop(queue, stop, clock, [&](const uint8_t (&record)[decode::kRecordSize]) {
    seen.push_back(record[0]);
    if (record[0] == GetParam().stopBefore) stop.store(1);
  });
  EXPECT_EQ(seen, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(queue.Size(), 0u);
  EXPECT_EQ(clock.WaitsBegun(), 0) << "a stopped loop with work left does not sleep";
}

INSTANTIATE_TEST_SUITE_P(Stops, ReportLoopStop,
                         testing::Values(StopCase{"BeforeTheLoop", 0}, StopCase{"WhileDispatching", 4}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST(ReportLoop, RecordsPushedFromAnotherThreadArriveInOrder) {
  ReportQueue queue;
  testclock::FakeClock clock;
  std::atomic<LONG> stop{0};
  std::vector<uint8_t> seen;
  std::atomic<size_t> count{0};
  std::thread loop([&] {
    decode::RunReportLoop(queue, stop, clock, [&](const uint8_t (&record)[decode::kRecordSize]) {
      seen.push_back(record[0]);
      count.store(seen.size());
    });
  });
  for (uint8_t id = 0; id < 200; ++id) {
    PushId(queue, id);
    if (id % 50 == 0) Sleep(2);  // let the loop run dry and sleep
  }
  const bool all = WaitFor([&] { return count.load() == 200; });
  Stop(stop, queue);
  loop.join();
  ASSERT_TRUE(all) << "dispatched " << count.load();
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<uint8_t>(i));
  EXPECT_GT(clock.WaitsBegun(), 0) << "the loop never ran dry; the wake-up was not exercised";
}

// An idle tablet must cost nothing: its thread sleeps until a report or the
// stop comes, and wakes once for each.
TEST(ReportLoop, AnIdleLoopSleepsUntilAReportOrTheStop) {
  ReportQueue queue;
  testclock::FakeClock clock;
  std::atomic<LONG> stop{0};
  std::atomic<int> dispatched{0};
  std::thread loop([&] {
    decode::RunReportLoop(queue, stop, clock,
                          [&](const uint8_t (&)[decode::kRecordSize]) { dispatched.fetch_add(1); });
  });
  ASSERT_TRUE(WaitFor([&] { return clock.WaitsBegun() == 1; }));
  Sleep(300);
  EXPECT_EQ(clock.WaitsEnded(), 0) << "woke without a report";

  PushId(queue, 1);
  ASSERT_TRUE(WaitFor([&] { return dispatched.load() == 1 && clock.WaitsBegun() == 2; }));
  Sleep(100);
  EXPECT_EQ(clock.WaitsEnded(), 1) << "one report, one wake-up";

  Stop(stop, queue);
  loop.join();
  EXPECT_EQ(clock.WaitsEnded(), 2);
}

TEST(ReportLoop, LeavesPromptlyOnStopWhileReportsKeepComing) {
  ReportQueue queue;
  testclock::FakeClock clock;
  std::atomic<LONG> stop{0};
  std::atomic<bool> producing{true};
  std::atomic<size_t> dispatched{0};
  std::atomic<bool> loopDone{false};
  std::thread producer([&] {
    while (producing.load()) PushId(queue, 9);
  });
  std::thread loop([&] {
    decode::RunReportLoop(queue, stop, clock,
                          [&](const uint8_t (&)[decode::kRecordSize]) { dispatched.fetch_add(1); });
    loopDone.store(true);
  });
  ASSERT_TRUE(WaitFor([&] { return dispatched.load() > 1000; }));
  Stop(stop, queue);
  const bool left = WaitFor([&] { return loopDone.load(); });
  producing.store(false);
  producer.join();
  loop.join();
  EXPECT_TRUE(left) << "the loop did not end after the stop flag was set";
}

}  // namespace
