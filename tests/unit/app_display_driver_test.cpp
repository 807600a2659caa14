// Which threads of the service call into the display driver. Under Wine a
// thread's first such call opens an X input method for that thread, and
// libX11 grows its process-wide list of them without a lock: tablet threads
// making that first call together (twenty tablets plugged at once) corrupt
// the heap. Once the service runs, one thread calls it for every tablet.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "service/app/tablet_list.h"
#include "service/tablet/input_system.h"
#include "service/tablet/input_thread.h"
#include "tests/unit/app_fakes.h"
#include "tests/unit/fake_device.h"

namespace {

using apptest::TabletPath;

// The machine's part of injection, noting the thread of every call that
// reaches the display driver on the real machine.
class ThreadRecordingInput final : public input::IInputSystem {
 public:
  void Send(const INPUT&) override { Note(); }
  bool HasVirtualHid() override { return false; }
  void WriteVirtualHid(const input::OutputReport&) override {}
  bool SwappedButtons() override {
    Note();
    return false;
  }
  POINT CursorPosition() override {
    Note();
    return {0, 0};
  }
  WORD ScanCode(UINT virtualKey) override {
    Note();
    return static_cast<WORD>(virtualKey);
  }
  SHORT LayoutKey(wchar_t) override {
    Note();
    return -1;
  }

  std::set<DWORD> Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  size_t Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  void Note() {
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.insert(GetCurrentThreadId());
    ++calls_;
  }

  std::mutex mutex_;
  std::set<DWORD> threads_;
  size_t calls_ = 0;
};

std::vector<uint8_t> PenReport(uint8_t status, uint16_t x, uint16_t y, uint16_t pressure) {
  return {0x09, 0x41, status, static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
          static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8), static_cast<uint8_t>(pressure),
          static_cast<uint8_t>(pressure >> 8)};
}

class DisplayDriverTest : public apptest::SpineTest {
 protected:
  DisplayDriverTest() {
    context.inputThread = &inputThread;
    context.monitors.count = 1;
    context.monitors.logical[0].rect = context.monitors.physical[0].rect = {0, 0, 1920, 1080};
    context.monitors.logical[1].rect = context.monitors.physical[1].rect = {0, 0, 1920, 1080};
    context.monitors.primary = {1920, 1080};
  }

  ThreadRecordingInput machine;
  input::InputThread inputThread{machine};
};

// Tablets plugged together each draw a stroke through the service's own pen
// path; everything that went to the machine went from the input thread, none
// of it from a tablet thread.
TEST_F(DisplayDriverTest, NoThreadOpensAnInputMethodOnceTheServiceHasStarted) {
  constexpr int kTablets = 6;
  std::vector<std::shared_ptr<apptest::FakeTabletState>> tablets;
  for (int i = 1; i <= kTablets; ++i) {
    auto tablet = platform.AddTablet(TabletPath(i));
    tablet->Send(PenReport(0xC0, 4000, 4000, 0));
    for (uint16_t step = 0; step < 20; ++step) {
      tablet->Send(PenReport(0xA1, static_cast<uint16_t>(4000 + 200 * step), 4000, 3000));
    }
    tablet->Send(PenReport(0xA0, 8000, 4000, 0));
    tablet->Send(PenReport(0xC0, 8000, 4000, 0));
    tablets.push_back(tablet);
  }
  for (int i = 1; i <= kTablets; ++i) ASSERT_TRUE(svc::TabletArrival(context, TabletPath(i).c_str()));
  for (auto& tablet : tablets) ASSERT_TRUE(fake::WaitUntil([&] { return tablet->AllRead(); }, 30'000));
  for (int i = 1; i <= kTablets; ++i) EXPECT_TRUE(svc::TabletRemoval(context, TabletPath(i).c_str()));

  ASSERT_GT(machine.Calls(), 0u) << "nothing was injected: the case was not exercised";
  EXPECT_EQ(machine.Threads(), std::set<DWORD>{inputThread.ThreadId()});
}

}  // namespace
