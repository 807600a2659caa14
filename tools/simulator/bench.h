#pragma once
// The simulated machine: which devices are plugged, what each answers, the
// reports waiting to be read, the listeners for arrival and removal, and the
// record of everything the service wrote. Thread-safe; it never blocks on
// the pipes. The pipe servers do the waiting, with the wake-up handles it
// hands out, and the control commands change it.

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/simulator/model.h"
#include "tools/simulator/record.h"
#include "service/device/sim/sim_wire.h"

namespace sim {

// The simulator's time, so pacing and time stamps can be tested.
class IClock {
 public:
  virtual ~IClock() = default;
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // Microseconds on the machine's performance counter, which every process
  // reads alike: what delivery stamps are compared with.
  virtual uint64_t PreciseMicros() { return NowMs() * 1000; }
};
IClock& RealClock();

struct PresentInterface {
  std::optional<std::wstring> hardwareId;  // empty: the property read fails
  bool hasPath = true;
  uint32_t pathError = 0;  // the failed detail read's error when !hasPath
  std::wstring path;
};

struct DeviceEvent {
  simwire::EventKind kind = simwire::EventKind::Arrival;
  std::wstring path;
  uint32_t sequence = 0;
};

// What a reader should do next.
struct ReadOutcome {
  enum Kind { Report, Wait, Fail } kind = Fail;
  Bytes report;               // Report: the first report taken
  std::vector<Bytes> later;   // Report: the ones taken after it, in order
  uint32_t error = 0;      // Fail: the error the read ends with
  HANDLE wake = nullptr;   // Wait: signalled when it is worth asking again
  DWORD waitMs = INFINITE; // Wait: ask again after this long in any case
  std::shared_ptr<void> keepAlive;  // keeps `wake` open while the reader waits
};

// One plugged device: a tablet or the virtual HID device (in bench.cpp).
struct BenchDevice;

// One listener for arrival and removal (a registered window on the other side).
class Subscription {
 public:
  Subscription();
  ~Subscription();
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  // Signalled while events are waiting to be taken.
  HANDLE signal() const { return signal_; }

 private:
  friend class Bench;
  HANDLE signal_;
  std::deque<DeviceEvent> events_;
  uint32_t lastQueued_ = 0;
  uint32_t lastAcknowledged_ = 0;
  bool closed_ = false;
};

class Bench {
 public:
  explicit Bench(IClock& clock);
  ~Bench();
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // ---- control side ----
  // Plugs a device of the model. `id` may be empty (the model's name is
  // used, numbered when taken); `path` replaces the model's interface path
  // when not empty. Returns once every listener has handled the arrival, or
  // the delivery time-out has passed (`confirmed` tells which).
  bool Plug(std::shared_ptr<const TabletModel> model, const std::string& id,
            const std::wstring& path, std::string& assignedId, bool& confirmed,
            std::string& error);
  bool Unplug(const std::string& id, bool& confirmed, std::string& error);
  std::shared_ptr<const TabletModel> ModelOf(const std::string& id);
  // Queues reports for the tablet's reader, paced by the rate. With `pad`,
  // each is zero-padded to the model's report length first (as the tablet
  // sends its reports); without, it goes out exactly as given.
  bool Enqueue(const std::string& id, std::vector<Bytes> reports, bool pad, std::string& error);
  void SetRate(uint32_t reportsPerSecond);
  bool SetVirtualHid(bool present, bool& confirmed);
  void SetElevated(bool elevated);
  // Waits until a read is outstanding on the tablet with nothing left to
  // deliver to it: the service has taken everything and wants more. A read
  // that has taken reports is not outstanding while its reply is on the way
  // (the service does not have them yet); its next request is.
  bool WaitForReader(const std::string& id, uint32_t timeoutMs, std::string& error);
  // Returns once some window listens for arrival and removal (the service
  // has registered for notifications); false after timeoutMs.
  bool WaitForListener(uint32_t timeoutMs, std::string& error);
  std::vector<RecordEntry> Record();
  void ClearRecord();
  // Delivery stamps: while on, every report handed to a reader is noted as
  // "<microseconds> <id>" (the clock's PreciseMicros), for latency
  // measurements. Turning them on starts a new list.
  void NoteDeliveries(bool on);
  std::vector<std::string> Deliveries();
  bool SetRecordFile(const std::wstring& file);
  // "<id> <model> <hid|winusb> <path>" per plugged tablet, in plug order.
  std::vector<std::string> List();
  void SetDeliveryTimeout(uint32_t ms);

  // ---- device side (the answers of the simulated platform) ----
  std::vector<PresentInterface> Enumerate();
  uint32_t Open(const std::wstring& path, uint32_t& handle);
  uint32_t OpenVirtualHid(uint32_t& handle);
  void Close(uint32_t handle);
  uint32_t HidString(uint32_t handle, uint32_t index, uint32_t maxBytes, Bytes& out);
  uint32_t HidReportLength(uint32_t handle, uint16_t& length);
  uint32_t WinUsbInitialize(uint32_t handle);
  uint32_t WinUsbInterface(uint32_t handle, simwire::InterfaceSettings& out);
  uint32_t WinUsbPipe(uint32_t handle, uint32_t index, simwire::PipeInfo& out);
  uint32_t WinUsbString(uint32_t handle, uint32_t index, uint32_t maxBytes, Bytes& out);
  void WinUsbRelease(uint32_t handle);
  class ReadScope;
  // pipeId 0 reads like ReadFile, any other like WinUsb_ReadPipe. Reports
  // longer than maxBytes are cut to it. Takes every report that is due, up
  // to maxReports (at least one). `read`, when given, is the request this
  // is for: it counts as outstanding from the moment it has to wait until it
  // takes reports (see WaitForReader).
  ReadOutcome TakeReport(uint32_t handle, uint8_t pipeId, uint32_t maxBytes, uint32_t maxReports = 1,
                         ReadScope* read = nullptr);
  // Returns taken reports that never reached their reader (the reader hung
  // up just then) to the front of the queue, in order, so the next read
  // gets them.
  void PutBack(uint32_t handle, std::vector<Bytes> reports);
  uint32_t Write(uint32_t handle, const Bytes& bytes);
  bool Elevated();

  // One read request of a device's reader, for as long as it is served:
  // TakeReport marks it outstanding while it waits (see WaitForReader).
  class ReadScope {
   public:
    ReadScope(Bench& bench, uint32_t handle);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

   private:
    friend class Bench;
    Bench& bench_;
    std::shared_ptr<BenchDevice> device_;
    bool waiting_ = false;  // guarded by the bench's mutex
  };

  // ---- arrival and removal listeners ----
  std::shared_ptr<Subscription> Subscribe();
  void Unsubscribe(const std::shared_ptr<Subscription>& subscription);
  // Takes the next event; false when there is none (and resets the signal).
  bool NextEvent(Subscription& subscription, DeviceEvent& event);
  void Acknowledge(Subscription& subscription, uint32_t sequence);

 private:
  struct Handle {
    std::shared_ptr<BenchDevice> device;
    bool winUsb = false;
  };

  std::shared_ptr<BenchDevice> FindPlugged(const std::string& id);  // lock held
  Handle* FindHandle(uint32_t handle);                        // lock held
  uint32_t OpenDevice(const std::shared_ptr<BenchDevice>& device, uint32_t& handle);  // lock held
  void RemoveDevice(const std::shared_ptr<BenchDevice>& device);   // lock held
  uint32_t Announce(simwire::EventKind kind, const std::wstring& path);  // lock held
  bool WaitDelivered(std::unique_lock<std::mutex>& lock, uint32_t sequence);
  void AddRecord(RecordEntry entry);  // lock held

  IClock& clock_;
  const uint64_t startMs_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<BenchDevice>> plugged_;  // in plug order
  std::shared_ptr<BenchDevice> virtualHid_;
  std::map<uint32_t, Handle> handles_;
  uint32_t nextHandle_ = 1;
  std::vector<std::shared_ptr<Subscription>> subscriptions_;
  uint32_t eventSequence_ = 0;
  uint32_t deliveryTimeoutMs_ = 10000;
  uint64_t reportIntervalUs_ = 0;
  bool elevated_ = false;
  std::deque<RecordEntry> record_;
  FILE* recordFile_ = nullptr;
  bool notingDeliveries_ = false;
  std::vector<std::pair<uint64_t, std::string>> deliveries_;
};

}  // namespace sim
