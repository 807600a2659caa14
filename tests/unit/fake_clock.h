#pragma once
// The tests' clock. Time moves only when the code under test sleeps or the
// test moves it, so timing rules are checked without real waits: every sleep
// returns at once and is recorded, and every wait is counted.

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "service/core/clock.h"

namespace testclock {

class FakeClock final : public svc::IClock {
 public:
  static constexpr DWORD kStart = 100000;
  explicit FakeClock(DWORD start = kStart) : tick_(start) {}
  FakeClock(DWORD start, std::function<void(DWORD)> onSleep) : tick_(start), onSleep_(std::move(onSleep)) {}

  DWORD TickCount() override { return tick_.load(); }

  // Recorded, then onSleep (on the sleeping thread, before the tick moves),
  // then the tick moves on by ms.
  void Sleep(DWORD ms) override {
    std::function<void(DWORD)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sleeps_.push_back(ms);
      hook = onSleep_;
    }
    if (hook) hook(ms);
    tick_ += ms;
  }

  // A bounded wait is a sleep that an event already set cuts short; an
  // unbounded one (a thread idling until it is woken) really waits, so a
  // test can count how often a thread went to sleep and how often it woke.
  DWORD Wait(HANDLE event, DWORD ms) override {
    ++waitsBegun_;
    DWORD result;
    if (ms == INFINITE) {
      result = WaitForSingleObject(event, INFINITE);
    } else if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0) {
      result = WAIT_OBJECT_0;
    } else {
      Sleep(ms);
      result = WAIT_TIMEOUT;
    }
    ++waitsEnded_;
    return result;
  }

  void SetTick(DWORD tick) { tick_.store(tick); }
  void Advance(DWORD ms) { tick_ += ms; }
  void OnSleep(std::function<void(DWORD)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onSleep_ = std::move(hook);
  }

  std::vector<DWORD> Sleeps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }
  void ForgetSleeps() {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.clear();
  }
  int WaitsBegun() const { return waitsBegun_.load(); }
  int WaitsEnded() const { return waitsEnded_.load(); }

 private:
  std::atomic<DWORD> tick_;
  mutable std::mutex mutex_;
  std::vector<DWORD> sleeps_;
  std::function<void(DWORD)> onSleep_;
  std::atomic<int> waitsBegun_{0};
  std::atomic<int> waitsEnded_{0};
};

}  // namespace testclock
