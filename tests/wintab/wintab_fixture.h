#pragma once
// The library core over a section in plain memory: a fake host that records
// what it posts and how deep the shared mutex is held, a stand-in for the
// service that writes samples into the ring, and two library instances over
// the one section standing for two processes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "common/draw_protocol.h"
#include "wintab/library.h"

namespace wintab_test {

struct Posted {
  int64_t window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Posted& other) const {
    return window == other.window && message == other.message && wParam == other.wParam &&
           lParam == other.lParam;
  }
};

inline void PrintTo(const Posted& p, std::ostream* out) {
  *out << "{window " << p.window << ", message 0x" << std::hex << p.message << std::dec << ", "
       << p.wParam << ", 0x" << std::hex << p.lParam << std::dec << "}";
}

class FakeHost;

// What the system knows of owners: the windows destroyed and the processes
// still running (whose marks therefore still exist).
struct FakeSystem {
  std::set<int64_t> deadWindows;
  std::vector<const FakeHost*> running;
  void End(const FakeHost& process) {
    running.erase(std::remove(running.begin(), running.end(), &process), running.end());
  }
};

class FakeHost final : public movrel::IHost {
 public:
  void Lock() override { ++depth; }
  void Unlock() override {
    if (--depth < 0) unbalanced = true;
  }
  void Post(int64_t window, UINT message, WPARAM wParam, LPARAM lParam) override {
    posted.push_back({window, message, wParam, lParam});
  }
  DWORD TickCount() override { return tick; }
  movrel::VirtualScreen Screen() override { return screen; }
  bool MarkOwned(uint32_t handle, int64_t window) override {
    if (refuseMarks) return false;
    marks[handle] = window;
    return true;
  }
  void Unmark(uint32_t handle) override { marks.erase(handle); }
  bool OwnerGone(uint32_t handle, int64_t window) override {
    if (system == nullptr) return false;
    if (window != 0 && system->deadWindows.count(window) != 0) return true;
    for (const FakeHost* process : system->running) {
      const auto mark = process->marks.find(handle);
      if (mark != process->marks.end() && mark->second == window) return false;
    }
    return true;
  }

  FakeSystem* system = nullptr;
  std::map<uint32_t, int64_t> marks;  // held by this process
  bool refuseMarks = false;           // someone else holds every mark's name
  int depth = 0;
  bool unbalanced = false;
  std::vector<Posted> posted;
  DWORD tick = 100000;
  movrel::VirtualScreen screen{-1280, -200, 3200, 1280};
};

// What the service writes when it creates the section.
inline void InitialiseSection(corvex::DrawProtocolSection& section) {
  std::memset(&section, 0, sizeof section);
  section.extentX = corvex::kDrawExtentX;
  section.extentY = corvex::kDrawExtentY;
  section.pressureMax = corvex::kDrawPressureMax;
  section.header[0] = 32;
  section.header[1] = 1;
  section.header[2] = 2;
  section.header[3] = 4;
}

class LibraryTest : public ::testing::Test {
 protected:
  LibraryTest() : section(std::make_unique<corvex::DrawProtocolSection>()) {
    InitialiseSection(*section);
    host.system = otherHost.system = &system;
    system.running = {&host, &otherHost};
    library = std::make_unique<movrel::Library>(host, section.get());
    other = std::make_unique<movrel::Library>(otherHost, section.get());
  }

  void TearDown() override {
    // Every call releases the shared mutex on every path.
    EXPECT_EQ(host.depth, 0);
    EXPECT_EQ(otherHost.depth, 0);
    EXPECT_FALSE(host.unbalanced || otherHost.unbalanced);
  }

  // The service publishes one sample: ring slot, then the counter.
  uint32_t Publish(uint32_t status, uint32_t x, uint32_t y, uint32_t pressure, int32_t azimuth = 0,
                   int32_t altitude = 900) {
    const uint32_t serial = section->counter;
    section->ring[corvex::RingSlot(serial)] = {status, x, y, pressure, azimuth, altitude, 0};
    section->counter = serial + 1;
    return serial;
  }

  // A context over 10000 x 10000 with the given packet settings.
  template <typename Record>
  static Record Context(WTPKT data, WTPKT mode, UINT options) {
    Record context = {};
    context.lcOptions = options;
    context.lcPktData = data;
    context.lcPktMode = mode;
    context.lcOutExtX = 10000;
    context.lcOutExtY = 10000;
    return context;
  }
  static LOGCONTEXTA ContextA(WTPKT data, WTPKT mode = 0, UINT options = CXO_MESSAGES) {
    LOGCONTEXTA context = Context<LOGCONTEXTA>(data, mode, options);
    std::strcpy(context.lcName, "test");
    return context;
  }
  static LOGCONTEXTW ContextW(WTPKT data, WTPKT mode = 0, UINT options = CXO_MESSAGES) {
    LOGCONTEXTW context = Context<LOGCONTEXTW>(data, mode, options);
    std::wcscpy(context.lcName, L"wide");
    return context;
  }

  uintptr_t Open(const LOGCONTEXTA& context, BOOL enable = TRUE) {
    return library->OpenA(kWindow, &context, enable);
  }

  static inline const HWND kWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(0x4242));

  FakeSystem system;
  FakeHost host;
  FakeHost otherHost;
  std::unique_ptr<corvex::DrawProtocolSection> section;
  std::unique_ptr<movrel::Library> library;  // this process
  std::unique_ptr<movrel::Library> other;    // another process
};

}  // namespace wintab_test
