// The device platform played by the tablet simulator (TabletSim.exe) over
// its device pipe, for runs and tests without hardware. Each opened device
// talks over two connections of its own: one for its requests and writes,
// one for its reads, so a read thread blocked in a read never holds up a
// writer, as with a real overlapped handle.

#include "service/core/device_platform.h"

#include <dbt.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "service/device/sim/sim_channel.h"

namespace dev {
namespace {

using simwire::FrameChannel;
using simwire::Op;

constexpr DWORD kConnectTimeoutMs = 2000;
// A simulator that takes longer than this over one request is taken as gone.
constexpr DWORD kRequestTimeoutMs = 5000;

// {4D1E55B2-F16F-11CF-88CB-001111000030}
constexpr GUID kHidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF,
                                     {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == sizeof(simwire::InterfaceSettings));

simwire::Request MakeRequest(Op op, uint32_t handle = 0, uint32_t arg0 = 0, uint32_t arg1 = 0,
                             uint16_t small = 0) {
  simwire::Request request{};
  request.op = static_cast<uint16_t>(op);
  request.small = small;
  request.handle = handle;
  request.arg0 = arg0;
  request.arg1 = arg1;
  return request;
}

// One connection to the simulator. It connects on first use, and again
// after a failure: a connection that lost track of a reply cannot be reused.
class Link {
 public:
  explicit Link(std::wstring pipeName) : pipeName_(std::move(pipeName)) {}

  // Reaching the simulator stands for opening the device, which a real read
  // or write time-out never includes; it has a budget of its own.
  bool EnsureConnected() {
    if (channel_.IsOpen()) return true;
    HANDLE pipe = simwire::ConnectPipe(pipeName_, kConnectTimeoutMs);
    if (pipe == INVALID_HANDLE_VALUE) return false;
    channel_.Attach(pipe);
    return true;
  }

  // Sends a request and waits for its reply, all within timeoutMs. False
  // when the simulator could not be reached or did not answer in time;
  // a reply that reports an error still returns true.
  bool Transact(const simwire::Request& request, const void* payload, size_t payloadBytes,
                simwire::Reply& reply, std::vector<uint8_t>* replyPayload, DWORD timeoutMs) {
    if (!EnsureConnected()) return false;
    const ULONGLONG start = GetTickCount64();
    auto left = [&]() -> DWORD {
      if (timeoutMs == INFINITE) return INFINITE;
      const ULONGLONG spent = GetTickCount64() - start;
      return spent >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - spent);
    };
    if (!channel_.Send(simwire::MakeBody(request, payload, payloadBytes), left())) return false;
    std::vector<uint8_t> body;
    if (channel_.Receive(body, left()) != FrameChannel::Result::Frame ||
        !simwire::SplitBody(body, reply, replyPayload)) {
      channel_.Close();  // a late reply would answer the next request
      return false;
    }
    return true;
  }

  FrameChannel& channel() { return channel_; }

 private:
  std::wstring pipeName_;
  FrameChannel channel_;
};

// Turns a transaction into the result of the call it stands for, leaving
// the error for GetLastError as the real call would.
bool Succeeded(bool transported, const simwire::Reply& reply) {
  if (!transported) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return false;
  }
  if (reply.error != 0) {
    SetLastError(reply.error);
    return false;
  }
  return true;
}

class SimDevice final : public IDevice {
 public:
  SimDevice(const std::wstring& pipeName, uint32_t handle)
      : requests_(pipeName), reads_(pipeName), handle_(handle),
        cancel_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  ~SimDevice() override {
    CancelRead();
    simwire::Reply reply{};
    std::lock_guard<std::timed_mutex> lock(requestMutex_);
    requests_.Transact(MakeRequest(Op::Close, handle_), nullptr, 0, reply, nullptr, kRequestTimeoutMs);
    if (cancel_ != nullptr) CloseHandle(cancel_);
  }

  bool HidGetIndexedString(ULONG index, void* buffer, ULONG bytes) override {
    std::vector<uint8_t> data;
    if (!Call(MakeRequest(Op::HidString, handle_, index, bytes), nullptr, &data)) return false;
    std::memcpy(buffer, data.data(), std::min<size_t>(data.size(), bytes));
    return true;
  }

  bool HidGetInputReportLength(USHORT& length) override {
    simwire::Reply reply{};
    if (!Call(MakeRequest(Op::HidReportLength, handle_), &reply)) return false;
    length = static_cast<USHORT>(reply.value0);
    return true;
  }

  bool WinUsbInitialize() override { return Call(MakeRequest(Op::WinUsbInitialize, handle_)); }

  bool WinUsbQueryInterfaceSettings(USB_INTERFACE_DESCRIPTOR& out) override {
    std::vector<uint8_t> data;
    if (!Call(MakeRequest(Op::WinUsbInterface, handle_), nullptr, &data)) return false;
    if (data.size() != sizeof(simwire::InterfaceSettings)) return Garbled();
    std::memcpy(&out, data.data(), sizeof out);
    return true;
  }

  bool WinUsbQueryPipe(UCHAR endpointIndex, WINUSB_PIPE_INFORMATION& out) override {
    std::vector<uint8_t> data;
    if (!Call(MakeRequest(Op::WinUsbPipe, handle_, endpointIndex), nullptr, &data)) return false;
    simwire::PipeInfo info{};
    if (data.size() != sizeof info) return Garbled();
    std::memcpy(&info, data.data(), sizeof info);
    out.PipeType = static_cast<USBD_PIPE_TYPE>(info.pipeType);
    out.PipeId = info.pipeId;
    out.MaximumPacketSize = info.maximumPacketSize;
    out.Interval = info.interval;
    return true;
  }

  bool WinUsbGetStringDescriptor(UCHAR index, USHORT language, void* buffer, ULONG bytes,
                                 ULONG& transferred) override {
    std::vector<uint8_t> data;
    if (!Call(MakeRequest(Op::WinUsbString, handle_, index, bytes, language), nullptr, &data)) {
      return false;
    }
    transferred = static_cast<ULONG>(std::min<size_t>(data.size(), bytes));
    std::memcpy(buffer, data.data(), transferred);
    return true;
  }

  void WinUsbRelease() override { Call(MakeRequest(Op::WinUsbRelease, handle_)); }

  // One request fetches every report that is due (up to a batch); the rest
  // of a batch is handed out by the next calls without asking again, as a
  // HID driver hands out the reports it has buffered. A new request goes out
  // only once the batch is used up, so a read outstanding at the simulator
  // still means the service has taken everything sent before it.
  WaitResult Read(void* buffer, ULONG bytes, UCHAR pipeId, DWORD timeoutMs) override {
    std::lock_guard<std::mutex> lock(readMutex_);
    if (!ready_.empty()) {
      Deliver(buffer, bytes);
      return WaitResult::Completed;
    }
    if (interrupted_.load()) {
      SetLastError(ERROR_OPERATION_ABORTED);
      return WaitResult::Failed;
    }
    if (!readPending_) {
      if (!reads_.EnsureConnected() ||
          !reads_.channel().Send(simwire::MakeBody(MakeRequest(Op::Read, handle_, bytes,
                                                               simwire::kMaxReportsPerRead, pipeId)),
                                 kRequestTimeoutMs)) {
        // The simulator is gone. A removed device fails its reads at once,
        // but a simulator that ended sends no removal to stop the reader, so
        // take the whole wait rather than have the read loop spin.
        if (cancel_ != nullptr) WaitForSingleObject(cancel_, timeoutMs);
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return WaitResult::Failed;
      }
      readPending_ = true;
    }
    std::vector<uint8_t> body;
    switch (reads_.channel().Receive(body, timeoutMs, cancel_)) {
      case FrameChannel::Result::TimedOut:
        return WaitResult::TimedOut;
      case FrameChannel::Result::Interrupted:
        SetLastError(ERROR_OPERATION_ABORTED);
        return WaitResult::Failed;
      case FrameChannel::Result::Closed:
        readPending_ = false;
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return WaitResult::Failed;
      case FrameChannel::Result::Frame:
        break;
    }
    readPending_ = false;
    simwire::Reply reply{};
    std::vector<uint8_t> payload;
    std::vector<std::vector<uint8_t>> reports;
    if (!simwire::SplitBody(body, reply, &payload) ||
        (reply.error == 0 && (!simwire::SplitReports(payload, reply.value0, reports) || reports.empty()))) {
      reads_.channel().Close();
      SetLastError(ERROR_DEVICE_NOT_CONNECTED);
      return WaitResult::Failed;
    }
    if (reply.error != 0) {
      SetLastError(reply.error);
      return WaitResult::Failed;
    }
    for (auto& report : reports) ready_.push_back(std::move(report));
    // The report lands in the caller's buffer only now, so a buffer that
    // was zeroed between the calls of a pending read still gets it whole.
    Deliver(buffer, bytes);
    return WaitResult::Completed;
  }

  bool ReadPending() const override { return readPending_; }

  void InterruptReads() override {
    interrupted_.store(true);
    if (cancel_ != nullptr) SetEvent(cancel_);  // a Read waiting right now returns at once
  }

  void CancelRead() override {
    if (cancel_ != nullptr) SetEvent(cancel_);  // a Read waiting right now returns at once
    std::lock_guard<std::mutex> lock(readMutex_);
    // Hanging up withdraws the request: the simulator keeps any report it
    // had not yet sent for the next reader.
    reads_.channel().Close();
    readPending_ = false;
    // An interrupted device stays so: its cut-short waits must stay short.
    if (cancel_ != nullptr && !interrupted_.load()) ResetEvent(cancel_);
  }

  void Write(const void* bytes, ULONG length, DWORD timeoutMs) override {
    // Another call on this device may hold the request connection; waiting
    // for it counts against the same time-out.
    const ULONGLONG start = GetTickCount64();
    std::unique_lock<std::timed_mutex> lock(requestMutex_, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(timeoutMs))) return;
    const ULONGLONG spent = GetTickCount64() - start;
    const DWORD left = timeoutMs == INFINITE ? INFINITE
                       : spent >= timeoutMs  ? 0
                                             : static_cast<DWORD>(timeoutMs - spent);
    simwire::Reply reply{};
    requests_.Transact(MakeRequest(Op::Write, handle_), bytes, length, reply, nullptr, left);
  }

 private:
  bool Call(const simwire::Request& request, simwire::Reply* replyOut = nullptr,
            std::vector<uint8_t>* payload = nullptr) {
    simwire::Reply reply{};
    std::lock_guard<std::timed_mutex> lock(requestMutex_);
    const bool transported = requests_.Transact(request, nullptr, 0, reply, payload, kRequestTimeoutMs);
    if (replyOut != nullptr) *replyOut = reply;
    return Succeeded(transported, reply);
  }

  static bool Garbled() {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }

  // Hands the oldest fetched report to the caller (readMutex_ held).
  void Deliver(void* buffer, ULONG bytes) {
    const std::vector<uint8_t>& report = ready_.front();
    std::memcpy(buffer, report.data(), std::min<size_t>(report.size(), bytes));
    ready_.pop_front();
  }

  Link requests_;
  Link reads_;
  const uint32_t handle_;
  HANDLE cancel_;
  std::timed_mutex requestMutex_;
  std::mutex readMutex_;
  std::atomic<bool> readPending_{false};
  std::atomic<bool> interrupted_{false};
  std::deque<std::vector<uint8_t>> ready_;  // fetched, not yet handed out
};

class SimVirtualHid final : public IVirtualHid {
 public:
  SimVirtualHid(const std::wstring& pipeName, uint32_t handle) : link_(pipeName), handle_(handle) {}
  ~SimVirtualHid() override {
    simwire::Reply reply{};
    link_.Transact(MakeRequest(Op::Close, handle_), nullptr, 0, reply, nullptr, kRequestTimeoutMs);
  }

  void Write(const uint8_t* report, ULONG length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    simwire::Reply reply{};
    link_.Transact(MakeRequest(Op::Write, handle_), report, length, reply, nullptr, kRequestTimeoutMs);
  }

 private:
  Link link_;
  const uint32_t handle_;
  std::mutex mutex_;
};

// Delivers the simulator's arrival and removal events to one window, the
// way Windows sends them: synchronously, with the HID interface class and
// the interface path. Each event is acknowledged once the window has
// handled it, which lets the simulator's plug and unplug wait for that.
class Notifier {
 public:
  Notifier(const std::wstring& pipeName, HWND window)
      : link_(pipeName), window_(window), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  ~Notifier() {
    if (thread_ != nullptr) {
      SetEvent(stop_);
      // The thread may be inside SendMessageW to a window of the calling
      // thread; answer sent messages while waiting, or neither could go on.
      while (MsgWaitForMultipleObjects(1, &thread_, FALSE, INFINITE, QS_SENDMESSAGE) ==
             WAIT_OBJECT_0 + 1) {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      }
      CloseHandle(thread_);
    }
    if (stop_ != nullptr) CloseHandle(stop_);
  }

  bool Start() {
    if (stop_ == nullptr) return false;
    simwire::Reply reply{};
    if (!Succeeded(link_.Transact(MakeRequest(Op::Subscribe), nullptr, 0, reply, nullptr,
                                  kRequestTimeoutMs),
                   reply)) {
      return false;
    }
    thread_ = CreateThread(nullptr, 0, &Notifier::Entry, this, 0, nullptr);
    return thread_ != nullptr;
  }

 private:
  static DWORD WINAPI Entry(LPVOID self) {
    static_cast<Notifier*>(self)->Run();
    return 0;
  }

  void Run() {
    for (;;) {
      std::vector<uint8_t> body;
      if (link_.channel().Receive(body, INFINITE, stop_) != FrameChannel::Result::Frame) return;
      simwire::Reply event{};
      std::vector<uint8_t> path;
      if (!simwire::SplitBody(body, event, &path)) return;
      Deliver(static_cast<simwire::EventKind>(event.value0),
              simwire::WideFromBytes(path.data(), path.size()));
      if (!link_.channel().Send(simwire::MakeBody(MakeRequest(Op::Ack, 0, event.value1)),
                                kRequestTimeoutMs)) {
        return;
      }
    }
  }

  void Deliver(simwire::EventKind kind, const std::wstring& path) {
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    const size_t nameBytes = (path.size() + 1) * sizeof(wchar_t);
    const size_t size = std::max(nameOffset + nameBytes, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W));
    std::vector<uint8_t> storage(size, 0);  // operator new: aligned for the record
    DEV_BROADCAST_DEVICEINTERFACE_W header{};
    header.dbcc_size = static_cast<DWORD>(nameOffset + nameBytes);
    header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    header.dbcc_classguid = kHidInterfaceClass;
    std::memcpy(storage.data(), &header, nameOffset);
    std::memcpy(storage.data() + nameOffset, path.c_str(), nameBytes);
    const WPARAM what = kind == simwire::EventKind::Arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    SendMessageW(window_, WM_DEVICECHANGE, what, reinterpret_cast<LPARAM>(storage.data()));
  }

  Link link_;
  HWND window_;
  HANDLE stop_;
  HANDLE thread_ = nullptr;
};

class SimPlatform final : public IDevicePlatform {
 public:
  explicit SimPlatform(std::wstring pipeName) : pipeName_(std::move(pipeName)), link_(pipeName_) {}

  bool Connect() {
    simwire::Reply reply{};
    return Call(MakeRequest(Op::Hello, 0, simwire::kProtocolVersion), reply);
  }

  bool EnumerateHidDevices(std::vector<HidDeviceEntry>& out) override {
    simwire::Reply reply{};
    std::vector<uint8_t> payload;
    if (!Call(MakeRequest(Op::Enumerate), reply, &payload)) return false;
    std::vector<HidDeviceEntry> list;
    size_t at = 0;
    while (at < payload.size()) {
      simwire::EnumEntry entry{};
      if (payload.size() - at < sizeof entry) return false;
      std::memcpy(&entry, payload.data() + at, sizeof entry);
      at += sizeof entry;
      const size_t idBytes = entry.hardwareIdChars * sizeof(wchar_t);
      const size_t pathBytes = entry.pathChars * sizeof(wchar_t);
      if (payload.size() - at < idBytes + pathBytes) return false;
      HidDeviceEntry device;
      device.hasHardwareId = entry.hasHardwareId != 0;
      device.hardwareId = simwire::WideFromBytes(payload.data() + at, idBytes);
      at += idBytes;
      device.hasPath = entry.hasPath != 0;
      device.detailError = entry.detailError;
      device.path = simwire::WideFromBytes(payload.data() + at, pathBytes);
      at += pathBytes;
      list.push_back(std::move(device));
    }
    out = std::move(list);
    return true;
  }

  std::unique_ptr<IDevice> Open(const std::wstring& path, DWORD& error) override {
    // The real open goes through the ANSI form of the path; characters it
    // cannot carry are lost the same way here.
    const std::wstring asOpened = ThroughAnsi(path);
    simwire::Reply reply{};
    std::vector<uint8_t> bytes = simwire::WideBytes(asOpened);
    if (!Call(MakeRequest(Op::Open), reply, nullptr, bytes)) {
      error = GetLastError();
      return nullptr;
    }
    return std::make_unique<SimDevice>(pipeName_, reply.value0);
  }

  std::unique_ptr<IVirtualHid> OpenVirtualHid() override {
    simwire::Reply reply{};
    if (!Call(MakeRequest(Op::OpenVirtualHid), reply)) return nullptr;
    return std::make_unique<SimVirtualHid>(pipeName_, reply.value0);
  }

  bool RegisterNotifications(HWND window) override {
    // The simulator plays HID interfaces only; no monitor events come from it.
    auto notifier = std::make_unique<Notifier>(pipeName_, window);
    if (!notifier->Start()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    notifiers_.push_back(std::move(notifier));
    return true;
  }

  bool IsElevated() override {
    simwire::Reply reply{};
    return Call(MakeRequest(Op::Elevated), reply) && reply.value0 != 0;
  }

 private:
  bool Call(const simwire::Request& request, simwire::Reply& reply,
            std::vector<uint8_t>* replyPayload = nullptr, const std::vector<uint8_t>& payload = {}) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool transported = link_.Transact(request, payload.data(), payload.size(), reply,
                                            replyPayload, kRequestTimeoutMs);
    return Succeeded(transported, reply);
  }

  static std::wstring ThroughAnsi(const std::wstring& path) {
    if (path.empty()) return path;
    const int ansiBytes = WideCharToMultiByte(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()),
                                              nullptr, 0, nullptr, nullptr);
    if (ansiBytes <= 0) return std::wstring();
    std::string ansi(static_cast<size_t>(ansiBytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), ansi.data(), ansiBytes,
                        nullptr, nullptr);
    const int wideChars = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), ansiBytes, nullptr, 0);
    std::wstring back(static_cast<size_t>(std::max(wideChars, 0)), L'\0');
    if (wideChars > 0) MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), ansiBytes, back.data(), wideChars);
    return back;
  }

  const std::wstring pipeName_;
  std::mutex mutex_;
  Link link_;
  // Declared last: destroyed first, so no event arrives at a half-gone platform.
  std::vector<std::unique_ptr<Notifier>> notifiers_;
};

}  // namespace

std::unique_ptr<IDevicePlatform> MakeSimulatedPlatform(const std::wstring& pipeName) {
  // The name comes from the environment: never let it name a file or a
  // device, which the handshake would then write to.
  const std::wstring prefix = L"\\\\.\\pipe\\";
  if (pipeName.size() <= prefix.size() ||
      CompareStringOrdinal(pipeName.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                           static_cast<int>(prefix.size()), TRUE) != CSTR_EQUAL) {
    return nullptr;
  }
  auto platform = std::make_unique<SimPlatform>(pipeName);
  if (!platform->Connect()) return nullptr;
  return platform;
}

}  // namespace dev
