#pragma once
// Test doubles for the hardware seam: a scripted device, a platform that
// hands it out, and a journal in which device requests, writes and the
// clock's sleeps (testclock::FakeClock) appear in the order they happened.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/diag.h"
#include "service/core/clock.h"
#include "service/core/device_platform.h"
#include "tests/unit/fake_clock.h"

namespace fake {

using Bytes = std::vector<uint8_t>;

// Ordered record of what the code under test did, across threads.
class Journal {
 public:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

inline std::string HexBytes(const uint8_t* bytes, size_t length) {
  std::string text;
  char part[4];
  for (size_t i = 0; i < length; ++i) {
    snprintf(part, sizeof part, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += part;
  }
  return text;
}

// Every sleep of the clock goes into the journal, in order with the device's
// requests.
inline std::function<void(DWORD)> SleepsInto(Journal& journal) {
  return [&journal](DWORD ms) { journal.Add("sleep " + std::to_string(ms)); };
}

// One step of the device's input, consumed by successive Read calls.
struct ReadStep {
  enum Kind { Complete, StayPending, Fail } kind = Complete;
  Bytes data;  // Complete: the report; StayPending: bytes already landed in the buffer
};

// What a device answers and what was done to it. Shared between the test and
// the FakeDevice the platform hands out, so it outlives the device.
struct DeviceState {
  // Answers; a missing entry makes the request fail with requestError.
  std::map<ULONG, Bytes> hidStrings;
  std::map<UCHAR, Bytes> descriptors;
  DWORD requestError = ERROR_GEN_FAILURE;
  std::optional<USHORT> inputReportLength;
  bool winUsbInitializes = true;
  DWORD winUsbInitializeError = ERROR_NOT_SUPPORTED;
  std::optional<USB_INTERFACE_DESCRIPTOR> interfaceSettings;
  std::vector<WINUSB_PIPE_INFORMATION> pipes;  // index beyond the end fails

  // Input, guarded by mutex: the read thread consumes it while tests add.
  std::mutex mutex;
  std::deque<ReadStep> reads;

  // Observations, guarded by mutex.
  Journal* journal = nullptr;
  std::vector<Bytes> writes;
  int readsStarted = 0;      // Read calls with no read outstanding
  int readsContinued = 0;    // Read calls that waited on the outstanding read
  int dirtyStarts = 0;       // new reads into a buffer that was not zeroed
  int disturbedPending = 0;  // outstanding read continued on another or altered buffer
  int cancels = 0;
  int interrupts = 0;
  int calls = 0;         // Read calls so far
  int lastStepCall = 0;  // the call that took the last scripted step
  std::vector<UCHAR> readPipes;
  std::vector<ULONG> readLengths;
  bool pending = false;
  void* pendingBuffer = nullptr;
  Bytes pendingContent;
  bool destroyed = false;
  bool winUsbReleased = false;

  void AddRead(ReadStep step) {
    std::lock_guard<std::mutex> lock(mutex);
    reads.push_back(std::move(step));
  }
  // Every scripted step was taken and the reader has come back for more,
  // so it is done with the last one.
  bool ScriptConsumed() {
    std::lock_guard<std::mutex> lock(mutex);
    return reads.empty() && calls > lastStepCall;
  }
  std::vector<Bytes> Writes() {
    std::lock_guard<std::mutex> lock(mutex);
    return writes;
  }
  void Log(const std::string& line) {
    if (journal != nullptr) journal->Add(line);
  }
};

class Device final : public dev::IDevice {
 public:
  explicit Device(std::shared_ptr<DeviceState> state) : state_(std::move(state)) {}
  ~Device() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->destroyed = true;
  }

  bool HidGetIndexedString(ULONG index, void* buffer, ULONG bytes) override {
    state_->Log("hid " + std::to_string(index) + " " + std::to_string(bytes));
    auto it = state_->hidStrings.find(index);
    if (it == state_->hidStrings.end()) {
      SetLastError(state_->requestError);
      return false;
    }
    std::memcpy(buffer, it->second.data(), it->second.size() < bytes ? it->second.size() : bytes);
    return true;
  }
  bool HidGetInputReportLength(USHORT& length) override {
    if (!state_->inputReportLength) return false;
    length = *state_->inputReportLength;
    return true;
  }
  bool WinUsbInitialize() override {
    state_->Log("winusb initialize");
    if (!state_->winUsbInitializes) SetLastError(state_->winUsbInitializeError);
    return state_->winUsbInitializes;
  }
  bool WinUsbQueryInterfaceSettings(USB_INTERFACE_DESCRIPTOR& out) override {
    if (!state_->interfaceSettings) return false;
    out = *state_->interfaceSettings;
    return true;
  }
  bool WinUsbQueryPipe(UCHAR endpointIndex, WINUSB_PIPE_INFORMATION& out) override {
    if (endpointIndex >= state_->pipes.size()) return false;
    out = state_->pipes[endpointIndex];
    return true;
  }
  bool WinUsbGetStringDescriptor(UCHAR index, USHORT language, void* buffer, ULONG bytes,
                                 ULONG& transferred) override {
    state_->Log("descriptor " + std::to_string(index) + " " + std::to_string(bytes) + " lang " +
                std::to_string(language));
    auto it = state_->descriptors.find(index);
    if (it == state_->descriptors.end()) {
      SetLastError(state_->requestError);
      return false;
    }
    transferred = static_cast<ULONG>(it->second.size() < bytes ? it->second.size() : bytes);
    std::memcpy(buffer, it->second.data(), transferred);
    return true;
  }
  void WinUsbRelease() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->winUsbReleased = true;
  }

  // Holds the one-outstanding-read contract of the seam and records how the
  // caller treats the buffer of a read in flight.
  dev::WaitResult Read(void* buffer, ULONG bytes, UCHAR pipeId, DWORD timeoutMs) override {
    std::unique_lock<std::mutex> lock(state_->mutex);
    auto* out = static_cast<uint8_t*>(buffer);
    ++state_->calls;
    state_->readPipes.push_back(pipeId);
    state_->readLengths.push_back(bytes);
    if (state_->pending) {
      ++state_->readsContinued;
      if (buffer != state_->pendingBuffer ||
          std::memcmp(out, state_->pendingContent.data(), state_->pendingContent.size()) != 0) {
        ++state_->disturbedPending;
      }
    } else {
      ++state_->readsStarted;
      for (ULONG i = 0; i < bytes; ++i) {
        if (out[i] != 0) {
          ++state_->dirtyStarts;
          break;
        }
      }
    }
    if (state_->reads.empty()) {
      // Nothing arrives: the read stays outstanding past a short real wait,
      // so an idle read thread neither spins nor holds up a test for long.
      Remember(out, bytes);
      lock.unlock();
      ::Sleep(timeoutMs < 2 ? timeoutMs : 2);
      return dev::WaitResult::TimedOut;
    }
    ReadStep step = std::move(state_->reads.front());
    state_->reads.pop_front();
    state_->lastStepCall = state_->calls;
    size_t count = step.data.size() < bytes ? step.data.size() : bytes;
    switch (step.kind) {
      case ReadStep::StayPending:
        std::memcpy(out, step.data.data(), count);
        Remember(out, bytes);
        return dev::WaitResult::TimedOut;
      case ReadStep::Fail:
        state_->pending = false;
        return dev::WaitResult::Failed;
      case ReadStep::Complete:
      default:
        std::memcpy(out, step.data.data(), count);
        state_->pending = false;
        return dev::WaitResult::Completed;
    }
  }
  bool ReadPending() const override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->pending;
  }
  void InterruptReads() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->interrupts;
  }
  void CancelRead() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->pending) ++state_->cancels;
    state_->pending = false;
  }
  void Write(const void* bytes, ULONG length, DWORD) override {
    auto* data = static_cast<const uint8_t*>(bytes);
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->writes.emplace_back(data, data + length);
    }
    state_->Log("write " + HexBytes(data, length));
  }

 private:
  void Remember(uint8_t* buffer, ULONG bytes) {
    state_->pending = true;
    state_->pendingBuffer = buffer;
    state_->pendingContent.assign(buffer, buffer + bytes);
  }

  std::shared_ptr<DeviceState> state_;
};

class Platform final : public dev::IDevicePlatform {
 public:
  std::vector<dev::HidDeviceEntry> devices;
  bool enumerates = true;
  // Open fails this many times (with openError) before it succeeds.
  int openFailures = 0;
  DWORD openError = ERROR_ACCESS_DENIED;
  // Each successful open hands out a device over this state.
  std::shared_ptr<DeviceState> state = std::make_shared<DeviceState>();
  std::vector<std::wstring> opened;  // paths given to Open, in order
  bool elevated = false;

  bool EnumerateHidDevices(std::vector<dev::HidDeviceEntry>& out) override {
    if (!enumerates) return false;
    out = devices;
    return true;
  }
  std::unique_ptr<dev::IDevice> Open(const std::wstring& path, DWORD& error) override {
    opened.push_back(path);
    state->Log("open");
    if (openFailures > 0) {
      --openFailures;
      error = openError;
      return nullptr;
    }
    return std::make_unique<Device>(state);
  }
  std::unique_ptr<dev::IVirtualHid> OpenVirtualHid() override { return nullptr; }
  bool RegisterNotifications(HWND) override { return false; }
  bool IsElevated() override { return elevated; }
};

// Collects diagnostic lines while alive.
class DiagCapture {
 public:
  DiagCapture() {
    previous_ = diag::SetSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~DiagCapture() { diag::SetSink(std::move(previous_)); }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  diag::Sink previous_;
};

// Polls a condition set by another thread, with a generous bound.
template <typename Condition>
bool WaitUntil(Condition condition, DWORD boundMs = 10000) {
  const ULONGLONG deadline = GetTickCount64() + boundMs;
  while (!condition()) {
    if (GetTickCount64() > deadline) return false;
    ::Sleep(1);
  }
  return true;
}

// UTF-16LE bytes of text, optionally behind a string descriptor header.
inline Bytes Utf16(const std::wstring& text, bool withHeader = false) {
  Bytes bytes;
  if (withHeader) {
    bytes.push_back(static_cast<uint8_t>(2 + 2 * text.size()));
    bytes.push_back(0x03);
  }
  for (wchar_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

}  // namespace fake
