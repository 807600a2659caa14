#pragma once
// Test doubles of the service spine's tests: a device platform of scripted
// tablets and a stand-in settings window that records the events the
// service posts to it. Their clock is testclock::FakeClock.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "service/core/clock.h"
#include "service/app/tablet_list.h"
#include "service/core/device_platform.h"
#include "tests/unit/fake_clock.h"

namespace apptest {

// What a test knows about one scripted tablet; outlives the device objects
// the service opens on it.
struct FakeTabletState {
  std::atomic<int> opens{0};
  std::atomic<int> productQueries{0};  // each device query starts with the product string
  // While set, a read does not come back until `wake` is signalled, like a
  // device whose driver holds the request.
  std::atomic<bool> holdReads{false};
  std::atomic<int> heldReads{0};  // held reads begun
  HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // InterruptReads makes a waiting read, and every later one, fail at once;
  // a device whose driver ignores that keeps waiting.
  bool ignoresInterrupts = false;
  std::atomic<int> interrupts{0};
  HANDLE interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~FakeTabletState() {
    CloseHandle(wake);
    CloseHandle(interrupted);
  }

  // Reports the device sends, one per read, before it falls silent.
  void Send(std::vector<uint8_t> report) {
    std::lock_guard<std::mutex> lock(mutex);
    reports.push_back(std::move(report));
  }
  // Every report sent has been read, and the reader has come back for more.
  bool AllRead() {
    std::lock_guard<std::mutex> lock(mutex);
    return reports.empty() && readsSinceLast > 0;
  }
  std::mutex mutex;
  std::deque<std::vector<uint8_t>> reports;
  int readsSinceLast = 0;
};

// A HID tablet that answers the information strings of a small pen tablet
// and sends no reports.
class FakeDevice final : public dev::IDevice {
 public:
  explicit FakeDevice(std::shared_ptr<FakeTabletState> state) : state_(std::move(state)) {}

  bool HidGetIndexedString(ULONG index, void* buffer, ULONG bytes) override {
    std::memset(buffer, 0, bytes);
    switch (index) {
      case 2: {  // product string
        ++state_->productQueries;
        static const wchar_t kProduct[] = L"Fake Pen Tablet";
        std::memcpy(buffer, kProduct, std::min<ULONG>(bytes, sizeof kProduct));
        return true;
      }
      case 20: {  // tablet info: 32767 x 20479, pressure 8191, no keys
        const uint8_t info[] = {0xFF, 0x7F, 0xFF, 0x4F, 0xFF, 0x1F};
        std::memcpy(buffer, info, std::min<ULONG>(bytes, sizeof info));
        return true;
      }
      case 21: {  // firmware
        const uint8_t firmware[] = {1, 2, 3, 4};
        std::memcpy(buffer, firmware, std::min<ULONG>(bytes, sizeof firmware));
        return true;
      }
      default:
        return false;
    }
  }
  bool HidGetInputReportLength(USHORT& length) override {
    length = 12;
    return true;
  }
  bool WinUsbInitialize() override { return false; }
  bool WinUsbQueryInterfaceSettings(USB_INTERFACE_DESCRIPTOR&) override { return false; }
  bool WinUsbQueryPipe(UCHAR, WINUSB_PIPE_INFORMATION&) override { return false; }
  bool WinUsbGetStringDescriptor(UCHAR, USHORT, void*, ULONG, ULONG&) override { return false; }
  void WinUsbRelease() override {}

  dev::WaitResult Read(void* buffer, ULONG bytes, UCHAR, DWORD timeoutMs) override {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      ++state_->readsSinceLast;
      if (!state_->reports.empty()) {
        const std::vector<uint8_t>& report = state_->reports.front();
        std::memset(buffer, 0, bytes);
        std::memcpy(buffer, report.data(), std::min<size_t>(report.size(), bytes));
        state_->reports.pop_front();
        state_->readsSinceLast = 0;
        return dev::WaitResult::Completed;
      }
    }
    const bool interruptible = !state_->ignoresInterrupts;
    if (interruptible && WaitForSingleObject(state_->interrupted, 0) == WAIT_OBJECT_0) {
      return dev::WaitResult::Failed;
    }
    // Held reads come back only when the test lets them (bounded, so a
    // failing test cannot hang the run); others poll briefly.
    const bool hold = state_->holdReads.load();
    if (hold) ++state_->heldReads;
    const HANDLE events[2] = {state_->wake, state_->interrupted};
    const DWORD woke = WaitForMultipleObjects(interruptible ? 2 : 1, events, FALSE,
                                              hold ? 60'000 : std::min<DWORD>(timeoutMs, 10));
    return woke == WAIT_OBJECT_0 + 1 ? dev::WaitResult::Failed : dev::WaitResult::TimedOut;
  }
  bool ReadPending() const override { return false; }
  void CancelRead() override {}
  void InterruptReads() override {
    ++state_->interrupts;
    SetEvent(state_->interrupted);
  }
  void Write(const void*, ULONG, DWORD) override {}

 private:
  std::shared_ptr<FakeTabletState> state_;
};

class FakePlatform final : public dev::IDevicePlatform {
 public:
  // A tablet that can be opened at path (any case).
  std::shared_ptr<FakeTabletState> AddTablet(const std::wstring& path) {
    auto state = std::make_shared<FakeTabletState>();
    std::lock_guard<std::mutex> lock(mutex_);
    tablets_[svc::UpperCasePath(path.c_str())] = state;
    enumerated_[svc::UpperCasePath(path.c_str())] = path;
    return state;
  }

  bool EnumerateHidDevices(std::vector<dev::HidDeviceEntry>& out) override {
    std::lock_guard<std::mutex> lock(mutex_);
    out.clear();
    for (const auto& [path, state] : tablets_) {
      dev::HidDeviceEntry entry;
      entry.hasHardwareId = true;
      entry.hardwareId = L"HID\\VID_3A17&PID_0001&REV_0100&MI_02";
      entry.hasPath = true;
      entry.path = enumerated_[path];  // as given, like the system's own listing
      out.push_back(entry);
    }
    return true;
  }
  std::unique_ptr<dev::IDevice> Open(const std::wstring& path, DWORD& error) override {
    ++openAttempts;
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = tablets_.find(svc::UpperCasePath(path.c_str()));
    if (found == tablets_.end()) {
      error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    ++found->second->opens;
    return std::make_unique<FakeDevice>(found->second);
  }
  std::unique_ptr<dev::IVirtualHid> OpenVirtualHid() override { return nullptr; }
  bool RegisterNotifications(HWND window) override {
    registeredWindow = window;
    return registrationSucceeds;
  }
  bool IsElevated() override { return elevated; }

  bool elevated = false;
  bool registrationSucceeds = true;
  std::atomic<HWND> registeredWindow{nullptr};
  std::atomic<int> openAttempts{0};

 private:
  std::mutex mutex_;
  std::map<std::wstring, std::shared_ptr<FakeTabletState>> tablets_;
  std::map<std::wstring, std::wstring> enumerated_;
};

// Interface path of a tablet's pen interface as Windows reports it, in the
// lower case the notifications use.
inline std::wstring TabletPath(int instance) {
  return L"\\\\?\\hid#vid_3a17&pid_0001&mi_02#7&2c1d3f&0&000" + std::to_wstring(instance) +
         L"#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

struct SettingsEventRecord {
  WPARAM event;
  LPARAM lParam;
  bool operator==(const SettingsEventRecord&) const = default;
};
inline void PrintTo(const SettingsEventRecord& record, std::ostream* out) {
  *out << "{event " << record.event << ", lParam 0x" << std::hex << record.lParam << std::dec << "}";
}

// The settings window is found by class and title across the whole desktop,
// so tests that depend on its presence or absence take turns, also across
// test processes.
class SettingsWindowTurn {
 public:
  SettingsWindowTurn() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\DoskaryTests_SettingsWindow")) {
    DWORD result = WaitForSingleObject(mutex_, 120'000);
    owned_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    EXPECT_TRUE(owned_) << "another test kept the settings window turn";
  }
  ~SettingsWindowTurn() {
    if (owned_) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  SettingsWindowTurn(const SettingsWindowTurn&) = delete;
  SettingsWindowTurn& operator=(const SettingsWindowTurn&) = delete;

 private:
  HANDLE mutex_;
  bool owned_ = false;
};

// A hidden top-level window of class "Veltrane" with an empty title, owned by
// the creating thread, recording every WM_SETTINGS_EVENT it receives.
class FakeSettingsWindow {
 public:
  FakeSettingsWindow() {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = corvex::kSettingsWindowClass;
    RegisterClassExW(&windowClass);  // already registered by an earlier test: fine
    window_ = CreateWindowExW(0, corvex::kSettingsWindowClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                              100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~FakeSettingsWindow() { DestroyWindow(window_); }
  FakeSettingsWindow(const FakeSettingsWindow&) = delete;
  FakeSettingsWindow& operator=(const FakeSettingsWindow&) = delete;

  HWND handle() const { return window_; }

  // Delivers what has been posted to this thread so far and hands over the
  // events received since the last call.
  std::vector<SettingsEventRecord> Events() {
    Pump();
    return std::exchange(events_, {});
  }
  // The same, after waiting until count events have arrived or the bound has
  // passed (for posts from other threads).
  std::vector<SettingsEventRecord> WaitForEvents(size_t count, DWORD boundMs = 30'000) {
    const ULONGLONG deadline = GetTickCount64() + boundMs;
    for (Pump(); events_.size() < count && GetTickCount64() < deadline; Pump()) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_POSTMESSAGE);
    }
    return std::exchange(events_, {});
  }

 private:
  void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<FakeSettingsWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == corvex::WM_SETTINGS_EVENT) self->events_.push_back({wParam, lParam});
    return DefWindowProcW(window, message, wParam, lParam);
  }

  HWND window_ = nullptr;
  std::vector<SettingsEventRecord> events_;
};

}  // namespace apptest

#include "service/core/service_context.h"
#include "service/device/usb_connection.h"
#include "service/tablet/tablet.h"

namespace apptest {

// A service context on the fakes, with the settings window present (reset
// settingsWindow for a session without one). Tablets still listed at the end
// are removed the way the hidden window removes them, so their threads end.
class SpineTest : public testing::Test {
 protected:
  SpineTest()
      : context(platform, clock), settingsWindow(std::make_unique<FakeSettingsWindow>()) {}

  void TearDown() override {
    clock.OnSleep(nullptr);
    for (const std::wstring& path : ListedPaths()) svc::TabletRemoval(context, path.c_str());
    EXPECT_EQ(svc::TabletCount(context), 0u);
  }

  std::vector<std::wstring> ListedPaths() {
    svc::SharedTabletLock lock(context);
    std::vector<std::wstring> paths;
    for (const auto& tablet : context.tablets) paths.emplace_back(tablet->connection->devicePath);
    return paths;
  }
  std::vector<uint64_t> ListedHandles() {
    svc::SharedTabletLock lock(context);
    std::vector<uint64_t> handles;
    for (const auto& tablet : context.tablets) handles.push_back(tablet->deviceHandle);
    return handles;
  }
  // Plugs in a scripted tablet the way a hot-plug arrival does.
  std::shared_ptr<FakeTabletState> PlugIn(int instance) {
    auto state = platform.AddTablet(TabletPath(instance));
    EXPECT_TRUE(svc::TabletArrival(context, TabletPath(instance).c_str()));
    return state;
  }

  SettingsWindowTurn turn;  // first: held while any settings window exists
  FakePlatform platform;
  testclock::FakeClock clock;
  CServiceContext context;
  std::unique_ptr<FakeSettingsWindow> settingsWindow;
};

}  // namespace apptest
