/*
 * Simulates tablet hardware for a driver under test. A control side plugs and unplugs modeled
 * devices, queues their input reports with optional pacing and records what the driver writes; a
 * device side answers the driver's enumerate, open, HID, WinUSB and read calls from the same
 * state. One mutex guards all state; changed_ wakes control-side waits, and each device's
 * manual-reset wake event lets a blocked reader notice new reports or removal. Arrivals and
 * removals go to listener subscriptions under rising sequence numbers, and the control side can
 * wait until they are acknowledged.
 */
#include "tools/simulator/bench.h"

#include <algorithm>
#include <chrono>
#include <cwctype>

#include "tools/simulator/reports.h"

namespace sim {
namespace {

// Fixed entries that Enumerate lists besides plugged tablets: a mouse that is always present, and
// the virtual HID device while it is on.
const wchar_t kMouseHardwareId[] = L"HID\\VID_046D&PID_C077&REV_7200";
const wchar_t kMousePath[] =
    L"\\\\?\\HID#VID_046D&PID_C077#7&1F3C2A9B&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const wchar_t kVirtualHidHardwareId[] = L"HID\\VID_3A17&PID_FFFF&REV_0100";
const wchar_t kVirtualHidPath[] =
    L"\\\\?\\HID#VID_3A17&PID_FFFF#1&2D595CA7&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const char kVirtualHidId[] = "vhid";

// A tablet nobody reads keeps at most this many reports, like a device
// whose buffer overflows; the oldest go first.
constexpr size_t kMaxQueuedReports = 10000;
// The in-memory record keeps the latest entries; the record file keeps all.
constexpr size_t kMaxRecordEntries = 200000;

// A list of stamps is kept to this length: four minutes at 1000 reports a
// second from two tablets.
constexpr size_t kMaxDeliveries = 500000;

class RealClockImpl final : public IClock {
 public:
  uint64_t NowMs() override { return GetTickCount64(); }
  void SleepMs(uint32_t ms) override { ::Sleep(ms); }
  uint64_t PreciseMicros() override {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Whole seconds and the remainder are scaled separately so multiplying by a million cannot
    // overflow on a long uptime, e.g. frequency 10,000,000 and counter 25,000,000 give 2,000,000 +
    // 500,000 = 2,500,000 µs.
    return static_cast<uint64_t>(now.QuadPart / frequency.QuadPart * 1000000 +
                                 now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart);
  }
};

bool SamePath(const std::wstring& a, const std::wstring& b) {
  // Paths are compared ignoring case, and only when their lengths match.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  // Only ASCII is kept; any other character becomes '?'.
  for (wchar_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

std::shared_ptr<const TabletModel> VirtualHidModel() {
  // Built once on first use and then shared by every call.
  static const std::shared_ptr<const TabletModel> model = [] {
    auto m = std::make_shared<TabletModel>();
    m->key = kVirtualHidId;
    m->name = "Corvex Virtual HID";
    m->vendorId = 0x3A17;
    m->productId = 0xFFFF;
    m->hardwareId = kVirtualHidHardwareId;
    m->path = kVirtualHidPath;
    return m;
  }();
  return model;
}

}  // namespace

struct BenchDevice {
  struct Pending {
    // Time in microseconds on the bench clock from which a read may take the report.
    uint64_t dueUs = 0;
    Bytes bytes;
  };

  BenchDevice() : wake(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~BenchDevice() {
    if (wake != nullptr) CloseHandle(wake);
  }
  BenchDevice(const BenchDevice&) = delete;
  BenchDevice& operator=(const BenchDevice&) = delete;

  std::string id;
  std::shared_ptr<const TabletModel> model;
  bool isVirtual = false;
  // False models an interface whose path cannot be read: it is listed but never announced and
  // cannot be opened.
  bool hasPath = true;
  uint32_t pathError = 0;
  std::wstring path;
  // Cleared on removal; handles that still point here then fail with ERROR_DEVICE_NOT_CONNECTED.
  bool plugged = true;
  std::deque<Pending> queue;
  // Due time of the latest enqueued report, the base for pacing the next one.
  uint64_t lastDueUs = 0;
  // Reads currently waiting on this device, counted through ReadScope.
  int readers = 0;
  HANDLE wake;  // manual reset; set on every change a reader must look at
};

IClock& RealClock() {
  static RealClockImpl clock;
  return clock;
}

Subscription::Subscription() : signal_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
Subscription::~Subscription() {
  if (signal_ != nullptr) CloseHandle(signal_);
}

// startMs_ is the zero point of every RecordEntry's ms.
Bench::Bench(IClock& clock) : clock_(clock), startMs_(clock.NowMs()) {}

Bench::~Bench() {
  if (recordFile_ != nullptr) fclose(recordFile_);
}

// ---- control side ----

bool Bench::Plug(std::shared_ptr<const TabletModel> model, const std::string& id,
                 const std::wstring& path, std::string& assignedId, bool& confirmed,
                 std::string& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::string chosen = id;
  if (chosen.empty()) {
    // With no id given, the part of the model key after its last '/' is tried, then base_2, base_3
    // and so on until no plugged tablet and not the reserved virtual id has it, e.g. key "a/pen"
    // gives "pen", then "pen_2".
    const std::string base = model->key.substr(model->key.rfind('/') + 1);
    chosen = base;
    for (int n = 2; chosen == kVirtualHidId || FindPlugged(chosen); ++n) {
      chosen = base + "_" + std::to_string(n);
    }
  } else if (chosen == kVirtualHidId) {
    error = "the id 'vhid' is reserved for the virtual HID device";
    return false;
  } else if (FindPlugged(chosen)) {
    error = "a tablet '" + chosen + "' is already plugged";
    return false;
  }

  auto device = std::make_shared<BenchDevice>();
  if (device->wake == nullptr) {
    error = "out of event handles";
    return false;
  }
  device->id = chosen;
  device->model = model;
  // An explicit path always makes the interface readable; otherwise the model decides.
  device->hasPath = !path.empty() || model->hasPath;
  device->pathError = model->pathError;
  device->path = path.empty() ? model->path : path;
  if (device->hasPath) {
    // Open matches by path, so two readable interfaces with the same path, ignoring case, are
    // refused.
    for (const auto& other : plugged_) {
      if (other->hasPath && SamePath(other->path, device->path)) {
        error = "'" + other->id + "' already has that interface path; give another with 'path'";
        return false;
      }
    }
  }
  plugged_.push_back(device);
  assignedId = chosen;
  // Sequence 0 means nothing was announced and WaitDelivered treats it as delivered; confirmed is
  // false only when a listener did not acknowledge within the delivery timeout.
  const uint32_t sequence = device->hasPath ? Announce(simwire::EventKind::Arrival, device->path) : 0;
  // The wait releases the lock, so device-side calls and acknowledgements go on meanwhile.
  confirmed = WaitDelivered(lock, sequence);
  return true;
}

bool Bench::Unplug(const std::string& id, bool& confirmed, std::string& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto device = FindPlugged(id);
  if (!device) {
    error = "no tablet '" + id + "' is plugged";
    return false;
  }
  // The tablet is marked unplugged and its queue emptied before listeners hear of the removal.
  RemoveDevice(device);
  const uint32_t sequence = device->hasPath ? Announce(simwire::EventKind::Removal, device->path) : 0;
  confirmed = WaitDelivered(lock, sequence);
  return true;
}

std::shared_ptr<const TabletModel> Bench::ModelOf(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto device = FindPlugged(id);
  return device ? device->model : nullptr;
}

bool Bench::Enqueue(const std::string& id, std::vector<Bytes> reports, bool pad,
                    std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto device = FindPlugged(id);
  if (!device) {
    error = "no tablet '" + id + "' is plugged";
    return false;
  }
  // The millisecond clock is scaled to microseconds, so due times have millisecond granularity.
  const uint64_t nowUs = clock_.NowMs() * 1000;
  // With pad, each report is brought by Pad to the model's report length; a model without one
  // gives 0.
  const size_t length = pad ? device->model->reportLength.value_or(0) : 0;
  for (Bytes& report : reports) {
    Pad(report, length);
    uint64_t due = nowUs;
    // Each report is due one interval after this tablet's previous one unless now is later, e.g.
    // at 1000 per second (1000 µs) with the previous due at 5,000,000 and now 5,000,200, it is due
    // at 5,001,000.
    if (reportIntervalUs_ != 0 && device->lastDueUs + reportIntervalUs_ > due) {
      due = device->lastDueUs + reportIntervalUs_;
    }
    device->lastDueUs = due;
    device->queue.push_back({due, std::move(report)});
    // Overflow drops the oldest report, keeping the newest kMaxQueuedReports.
    if (device->queue.size() > kMaxQueuedReports) device->queue.pop_front();
  }
  SetEvent(device->wake);
  changed_.notify_all();
  return true;
}

void Bench::SetRate(uint32_t reportsPerSecond) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Integer division: 3 per second gives 333,333 µs; 0 turns pacing off and every report is due at
  // once.
  reportIntervalUs_ = reportsPerSecond == 0 ? 0 : 1000000u / reportsPerSecond;
}

bool Bench::SetVirtualHid(bool present, bool& confirmed) {
  std::unique_lock<std::mutex> lock(mutex_);
  uint32_t sequence = 0;
  // Only a change of state announces anything; asking for the current state leaves sequence 0 and
  // confirmed true.
  if (present && !virtualHid_) {
    auto device = std::make_shared<BenchDevice>();
    if (device->wake == nullptr) return false;
    device->id = kVirtualHidId;
    device->model = VirtualHidModel();
    device->isVirtual = true;
    device->path = kVirtualHidPath;
    virtualHid_ = device;
    sequence = Announce(simwire::EventKind::Arrival, device->path);
  } else if (!present && virtualHid_) {
    auto device = virtualHid_;
    RemoveDevice(device);
    sequence = Announce(simwire::EventKind::Removal, device->path);
  }
  confirmed = WaitDelivered(lock, sequence);
  return true;
}

void Bench::SetElevated(bool elevated) {
  std::lock_guard<std::mutex> lock(mutex_);
  elevated_ = elevated;
}

bool Bench::WaitForReader(const std::string& id, uint32_t timeoutMs, std::string& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto device = FindPlugged(id);
    if (!device) {
      error = "no tablet '" + id + "' is plugged";
      return false;
    }
    // Ready means a read waits on the device and nothing remains queued; the device is looked up
    // again after every wake because it may have been unplugged.
    if (device->readers > 0 && device->queue.empty()) return true;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      device = FindPlugged(id);
      // One last check at the deadline, since readiness may have come as the wait timed out.
      if (device && device->readers > 0 && device->queue.empty()) return true;
      error = "no read outstanding on '" + id + "' after " + std::to_string(timeoutMs) + " ms";
      return false;
    }
  }
}

bool Bench::WaitForListener(uint32_t timeoutMs, std::string& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Returns once any window is subscribed, not necessarily a new one.
  if (changed_.wait_until(lock, deadline, [this] { return !subscriptions_.empty(); })) return true;
  error = "no window listens for arrival and removal after " + std::to_string(timeoutMs) + " ms";
  return false;
}

std::vector<RecordEntry> Bench::Record() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::vector<RecordEntry>(record_.begin(), record_.end());
}

void Bench::ClearRecord() {
  std::lock_guard<std::mutex> lock(mutex_);
  record_.clear();
}

bool Bench::SetRecordFile(const std::wstring& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Opened for appending in binary mode; on failure the current file, if any, stays in use.
  FILE* f = _wfopen(file.c_str(), L"ab");
  if (f == nullptr) return false;
  if (recordFile_ != nullptr) fclose(recordFile_);
  recordFile_ = f;
  return true;
}

std::vector<std::string> Bench::List() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> lines;
  for (const auto& device : plugged_) {
    // One line per plugged tablet: id, model key, "hid" or "winusb", and the path or
    // "(unreadable)".
    lines.push_back(device->id + " " + device->model->key + " " +
                    (device->model->mode == DeviceMode::Hid ? "hid" : "winusb") + " " +
                    (device->hasPath ? Narrow(device->path) : "(unreadable)"));
  }
  return lines;
}

void Bench::SetDeliveryTimeout(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  deliveryTimeoutMs_ = ms;
}

// ---- device side ----

std::vector<PresentInterface> Bench::Enumerate() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PresentInterface> list;
  // The mouse comes first, then the virtual HID device while it is on, then plugged tablets in
  // plugging order.
  list.push_back({std::wstring(kMouseHardwareId), true, 0, kMousePath});
  if (virtualHid_) list.push_back({std::wstring(kVirtualHidHardwareId), true, 0, kVirtualHidPath});
  for (const auto& device : plugged_) {
    list.push_back({device->model->hardwareId, device->hasPath, device->pathError, device->path});
  }
  return list;
}

uint32_t Bench::Open(const std::wstring& path, uint32_t& handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The system holds mice exclusively; nobody else opens them for writing.
  if (SamePath(path, kMousePath)) return ERROR_ACCESS_DENIED;
  // The virtual HID device is matched before plugged tablets and does not use openError.
  if (virtualHid_ && SamePath(path, virtualHid_->path)) return OpenDevice(virtualHid_, handle);
  for (const auto& device : plugged_) {
    if (!device->hasPath || !SamePath(path, device->path)) continue;
    // A model can make every open fail with a chosen error code.
    if (device->model->openError != 0) return device->model->openError;
    return OpenDevice(device, handle);
  }
  return ERROR_FILE_NOT_FOUND;
}

uint32_t Bench::OpenVirtualHid(uint32_t& handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!virtualHid_) return ERROR_FILE_NOT_FOUND;
  return OpenDevice(virtualHid_, handle);
}

void Bench::Close(uint32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  handles_.erase(handle);
}

uint32_t Bench::HidString(uint32_t handle, uint32_t index, uint32_t maxBytes, Bytes& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  Handle* h = FindHandle(handle);
  if (h == nullptr) return ERROR_INVALID_HANDLE;
  if (!h->device->plugged) return ERROR_DEVICE_NOT_CONNECTED;
  if (h->device->model->mode != DeviceMode::Hid) return ERROR_INVALID_FUNCTION;
  auto it = h->device->model->hidStrings.find(index);
  if (it == h->device->model->hidStrings.end()) return ERROR_GEN_FAILURE;
  // Copies the stored string, cut to at most maxBytes.
  out.assign(it->second.begin(), it->second.begin() + std::min<size_t>(it->second.size(), maxBytes));
  return 0;
}

uint32_t Bench::HidReportLength(uint32_t handle, uint16_t& length) {
  std::lock_guard<std::mutex> lock(mutex_);
  Handle* h = FindHandle(handle);
  if (h == nullptr) return ERROR_INVALID_HANDLE;
  if (!h->device->plugged) return ERROR_DEVICE_NOT_CONNECTED;
  const TabletModel& model = *h->device->model;
  // Only HID models that have a report length answer; others get ERROR_INVALID_FUNCTION.
  if (model.mode != DeviceMode::Hid || !model.reportLength) return ERROR_INVALID_FUNCTION;
  length = *model.reportLength;
  return 0;
}

uint32_t Bench::WinUsbInitialize(uint32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  Handle* h = FindHandle(handle);
  if (h == nullptr) return ERROR_INVALID_HANDLE;
  if (!h->device->plugged) return ERROR_DEVICE_NOT_CONNECTED;
  if (h->device->model->mode != DeviceMode::WinUsb) return ERROR_INVALID_FUNCTION;
  // WinUSB queries and pipe reads on this handle need this flag; WinUsbRelease clears it.
  h->winUsb = true;
  return 0;
}

uint32_t Bench::WinUsbInterface(uint32_t handle, simwire::InterfaceSettings& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  Handle* h = FindHandle(handle);
  if (h == nullptr || !h->winUsb) return ERROR_INVALID_HANDLE;
  if (!h->device->plugged) return ERROR_DEVICE_NOT_CONNECTED;
  const TabletModel& model = *h->device->model;
  out = simwire::InterfaceSettings{};
  out.bLength = sizeof(simwire::InterfaceSettings);
  out.bDescriptorType = 0x04;  // interface descriptor
  out.bInterfaceNumber = model.interfaceNumber;
  // Only these fields are filled; the rest stay zero from the reset above.
  out.bNumEndpoints = static_cast<uint8_t>(model.endpoints.size());
  out.bInterfaceClass = 0xFF;  // vendor-defined class
  return 0;
}

uint32_t Bench::WinUsbPipe(uint32_t handle, uint32_t index, simwire::PipeInfo& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  Handle* h = FindHandle(handle);
  if (h == nullptr || !h->winUsb) return ERROR_INVALID_HANDLE;
  if (!h->device->plugged) return ERROR_DEVICE_NOT_CONNECTED;
  const auto& endpoints = h->device->model->endpoints;
  // An index past the model's endpoints gives ERROR_NO_MORE_ITEMS, which ends a caller's
  // enumeration.
  if (index >= endpoints.size()) return ERROR_NO_MORE_ITEMS;
  out.pipeType = endpoints[index].pipeType;
  out.pipeId = endpoints[index].pipeId;
  out.maximumPacketSize = endpoints[index].maxPacketSize;
  out.interval = endpoints[index].interval;
  return 0;
}

uint32_t Bench::WinUsbString(uint32_t handle, uint32_t index, uint32_t maxBytes, Bytes& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  Handle* h = FindHandle(handle);
  if (h == nullptr || !h->winUsb) return ERROR_INVALID_HANDLE;
  if (!h->device->plugged) return ERROR_DEVICE_NOT_CONNECTED;
  auto it = h->device->model->usbDescriptors.find(index);
  if (it == h->device->model->usbDescriptors.end()) return ERROR_GEN_FAILURE;
  out.assign(it->second.begin(), it->second.begin() + std::min<size_t>(it->second.size(), maxBytes));
  return 0;
}

void Bench::WinUsbRelease(uint32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Handle* h = FindHandle(handle)) h->winUsb = false;
}

// Answers one read: Wait with an event to block on (plus a delay when a report is queued but not
// yet due), or Report with the first due report and any further due ones in later; on error only
// error is set.
ReadOutcome Bench::TakeReport(uint32_t handle, uint8_t pipeId, uint32_t maxBytes, uint32_t maxReports,
                              ReadScope* read) {
  std::lock_guard<std::mutex> lock(mutex_);
  ReadOutcome outcome;
  Handle* h = FindHandle(handle);
  if (h == nullptr) {
    outcome.error = ERROR_INVALID_HANDLE;
    return outcome;
  }
  BenchDevice& device = *h->device;
  if (!device.plugged) {
    outcome.error = ERROR_DEVICE_NOT_CONNECTED;
    return outcome;
  }
  // pipeId 0 stands for a HID ReadFile; any other id is a WinUSB pipe read.
  if (pipeId == 0) {
    // A WinUSB interface has no HID reports to ReadFile.
    if (device.model->mode == DeviceMode::WinUsb) {
      outcome.error = ERROR_INVALID_FUNCTION;
      return outcome;
    }
  } else {
    if (!h->winUsb) {
      outcome.error = ERROR_INVALID_HANDLE;
      return outcome;
    }
    const auto& endpoints = device.model->endpoints;
    // Only an IN pipe (high bit 0x80) that the model lists can be read, e.g. 0x81 when listed;
    // 0x01, or an unlisted 0x82, gives ERROR_INVALID_PARAMETER.
    const bool isIn = (pipeId & 0x80) != 0 &&
                      std::any_of(endpoints.begin(), endpoints.end(),
                                  [&](const Endpoint& e) { return e.pipeId == pipeId; });
    if (!isIn) {
      outcome.error = ERROR_INVALID_PARAMETER;
      return outcome;
    }
  }

  const uint64_t nowUs = clock_.NowMs() * 1000;
  // A read waits when nothing is queued or when the head of the queue is not yet due.
  const bool waits = device.queue.empty() || device.queue.front().dueUs > nowUs;
  // Outstanding while it waits, and no longer once it has taken reports, in
  // the same step that takes them.
  if (read != nullptr && read->device_ != nullptr && read->waiting_ != waits) {
    read->waiting_ = waits;
    read->device_->readers += waits ? 1 : -1;
    changed_.notify_all();
  }
  if (waits) {
    outcome.kind = ReadOutcome::Wait;
    // The reset happens under the lock, so any later SetEvent from Enqueue, PutBack, Write or
    // RemoveDevice wakes the reader.
    ResetEvent(device.wake);
    outcome.wake = device.wake;
    // keepAlive keeps the device, and so the returned event handle, alive even if the tablet is
    // unplugged meanwhile.
    outcome.keepAlive = h->device;
    if (!device.queue.empty()) {
      // Rounded up to whole milliseconds so the reader does not wake too early, e.g. 1,500 µs
      // gives 2 ms; with an empty queue waitMs is not set.
      outcome.waitMs = static_cast<DWORD>((device.queue.front().dueUs - nowUs + 999) / 1000);
    }
    return outcome;
  }
  outcome.kind = ReadOutcome::Report;
  // Takes due reports in order, up to maxReports but always at least one, so 0 acts as 1; the
  // first goes to report, the rest to later.
  for (uint32_t taken = 0; !device.queue.empty() && device.queue.front().dueUs <= nowUs &&
                           (taken == 0 || taken < maxReports);
       ++taken) {
    Bytes report = std::move(device.queue.front().bytes);
    device.queue.pop_front();
    // Stamps use the precise microsecond clock and stop once kMaxDeliveries are noted.
    if (notingDeliveries_ && deliveries_.size() < kMaxDeliveries) {
      deliveries_.emplace_back(clock_.PreciseMicros(), device.id);
    }
    // A report longer than the reader's buffer is cut to maxBytes.
    if (report.size() > maxBytes) report.resize(maxBytes);
    if (taken == 0) {
      outcome.report = std::move(report);
    } else {
      outcome.later.push_back(std::move(report));
    }
  }
  changed_.notify_all();
  return outcome;
}

void Bench::NoteDeliveries(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  notingDeliveries_ = on;
  // Turning on starts a fresh list; turning off keeps the stamps for Deliveries.
  if (on) deliveries_.clear();
}

std::vector<std::string> Bench::Deliveries() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> lines;
  lines.reserve(deliveries_.size());
  // Each line is the microsecond stamp and the tablet id, e.g. "123456789 pen".
  for (const auto& [micros, id] : deliveries_) lines.push_back(std::to_string(micros) + " " + id);
  return lines;
}

void Bench::PutBack(uint32_t handle, std::vector<Bytes> reports) {
  std::lock_guard<std::mutex> lock(mutex_);
  Handle* h = FindHandle(handle);
  // Reports for an unknown handle or an unplugged tablet are dropped.
  if (h == nullptr || !h->device->plugged) return;
  const uint64_t nowUs = clock_.NowMs() * 1000;
  // Walking the list backwards while pushing to the front restores the reports at the head of the
  // queue in their original order, all due now.
  for (auto report = reports.rbegin(); report != reports.rend(); ++report) {
    h->device->queue.push_front({nowUs, std::move(*report)});
  }
  SetEvent(h->device->wake);
  changed_.notify_all();
}

uint32_t Bench::Write(uint32_t handle, const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  Handle* h = FindHandle(handle);
  if (h == nullptr) return ERROR_INVALID_HANDLE;
  if (!h->device->plugged) return ERROR_DEVICE_NOT_CONNECTED;
  RecordEntry entry;
  entry.ms = clock_.NowMs() - startMs_;
  entry.id = h->device->id;
  // Writes to the virtual HID device are recorded as such; otherwise a 9-byte write counts as a
  // command and any other length as a plain write.
  entry.kind = h->device->isVirtual ? RecordKind::VirtualHid
               : bytes.size() == 9  ? RecordKind::Command
                                    : RecordKind::Write;
  entry.bytes = bytes;
  AddRecord(std::move(entry));
  // A tablet told to change its report mode announces the mode it now has as
  // its next report, after what it has already sent and before the pen's
  // later samples (with its queue full, the answer is lost).
  BenchDevice& device = *h->device;
  // Only a HID tablet answers, and only a 9-byte write starting 0x09 0x01; the third byte goes to
  // ModeReport9.
  if (!device.isVirtual && device.model->mode == DeviceMode::Hid && bytes.size() == 9 && bytes[0] == 0x09 &&
      bytes[1] == 0x01 && device.queue.size() < kMaxQueuedReports) {
    Bytes answer = ModeReport9(bytes[2]);
    Pad(answer, device.model->reportLength.value_or(0));
    const uint64_t nowUs = clock_.NowMs() * 1000;
    // The answer goes before the first report that is not yet due, that is, after every report
    // already due.
    auto later = std::find_if(device.queue.begin(), device.queue.end(),
                              [nowUs](const BenchDevice::Pending& pending) { return pending.dueUs > nowUs; });
    device.queue.insert(later, {nowUs, std::move(answer)});
    SetEvent(device.wake);
    changed_.notify_all();
  }
  return 0;
}

bool Bench::Elevated() {
  std::lock_guard<std::mutex> lock(mutex_);
  return elevated_;
}

Bench::ReadScope::ReadScope(Bench& bench, uint32_t handle) : bench_(bench) {
  std::lock_guard<std::mutex> lock(bench_.mutex_);
  // An unknown handle leaves device_ null, so TakeReport counts nothing for this scope.
  if (Handle* h = bench_.FindHandle(handle)) device_ = h->device;
}

Bench::ReadScope::~ReadScope() {
  std::lock_guard<std::mutex> lock(bench_.mutex_);
  // Removes the count if the read ended while still waiting, so readers does not go on counting a
  // reader that is gone.
  if (device_ && waiting_) {
    --device_->readers;
    bench_.changed_.notify_all();
  }
}

// ---- listeners ----

std::shared_ptr<Subscription> Bench::Subscribe() {
  auto subscription = std::make_shared<Subscription>();
  std::lock_guard<std::mutex> lock(mutex_);
  // Events announced before now were never sent to it; it owes no answer.
  subscription->lastQueued_ = eventSequence_;
  subscription->lastAcknowledged_ = eventSequence_;
  subscriptions_.push_back(subscription);
  changed_.notify_all();
  return subscription;
}

void Bench::Unsubscribe(const std::shared_ptr<Subscription>& subscription) {
  std::lock_guard<std::mutex> lock(mutex_);
  // After removal no further events are queued to it and WaitDelivered no longer waits on it.
  subscription->closed_ = true;
  subscriptions_.erase(std::remove(subscriptions_.begin(), subscriptions_.end(), subscription),
                       subscriptions_.end());
  changed_.notify_all();
}

bool Bench::NextEvent(Subscription& subscription, DeviceEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (subscription.events_.empty()) {
    // The signal is reset only on an empty list and under the lock Announce also holds, so an
    // event queued afterwards sets it again.
    ResetEvent(subscription.signal_);
    return false;
  }
  event = std::move(subscription.events_.front());
  subscription.events_.pop_front();
  return true;
}

void Bench::Acknowledge(Subscription& subscription, uint32_t sequence) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Acknowledgements never move backwards; an older sequence changes nothing.
  subscription.lastAcknowledged_ = std::max(subscription.lastAcknowledged_, sequence);
  changed_.notify_all();
}

// ---- helpers (lock held) ----

std::shared_ptr<BenchDevice> Bench::FindPlugged(const std::string& id) {
  for (const auto& device : plugged_) {
    if (device->id == id) return device;
  }
  return nullptr;
}

Bench::Handle* Bench::FindHandle(uint32_t handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

uint32_t Bench::OpenDevice(const std::shared_ptr<BenchDevice>& device, uint32_t& handle) {
  // Skips 0 when the counter wraps, so 0 is never handed out.
  if (nextHandle_ == 0) ++nextHandle_;  // 0 never names a handle
  handle = nextHandle_++;
  // A new handle starts without WinUSB initialized.
  handles_[handle] = Handle{device, false};
  return 0;
}

void Bench::RemoveDevice(const std::shared_ptr<BenchDevice>& device) {
  device->plugged = false;
  device->queue.clear();
  // Wakes any reader waiting on the device so it finds it unplugged; handles keep their pointer,
  // so the object lives until they close.
  SetEvent(device->wake);
  if (device == virtualHid_) virtualHid_.reset();
  plugged_.erase(std::remove(plugged_.begin(), plugged_.end(), device), plugged_.end());
  changed_.notify_all();
}

uint32_t Bench::Announce(simwire::EventKind kind, const std::wstring& path) {
  // Sequences start at 1 and rise; the event is queued to every current subscription and its
  // signal set.
  const uint32_t sequence = ++eventSequence_;
  for (const auto& subscription : subscriptions_) {
    subscription->events_.push_back({kind, path, sequence});
    subscription->lastQueued_ = sequence;
    SetEvent(subscription->signal_);
  }
  return sequence;
}

bool Bench::WaitDelivered(std::unique_lock<std::mutex>& lock, uint32_t sequence) {
  if (sequence == 0) return true;
  auto delivered = [&] {
    for (const auto& subscription : subscriptions_) {
      // A subscription holds the wait only if the event was queued to it and it has not
      // acknowledged it; the wait gives up after deliveryTimeoutMs_ and returns false.
      if (subscription->lastQueued_ >= sequence && subscription->lastAcknowledged_ < sequence) {
        return false;
      }
    }
    return true;
  };
  return changed_.wait_for(lock, std::chrono::milliseconds(deliveryTimeoutMs_), delivered);
}

void Bench::AddRecord(RecordEntry entry) {
  if (recordFile_ != nullptr) {
    const std::string line = FormatRecordLine(entry) + "\n";
    fputs(line.c_str(), recordFile_);
    // Each line is flushed at once, so the file already holds it if the process ends abruptly.
    fflush(recordFile_);
  }
  record_.push_back(std::move(entry));
  if (record_.size() > kMaxRecordEntries) record_.pop_front();
}

}  // namespace sim
