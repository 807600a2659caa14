#pragma once
// The settings application's connection to the service: the common settings
// pipe client (framing, reply checks), made to last. It finds the service's
// window and starts the service when neither it nor its pipe exists, bounds
// every exchange by a time-out so a silent service cannot freeze the window,
// reconnects once to a restarted service, and loads a tablet's records.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/pipe_records.h"
#include "common/settings_pipe_client.h"
#include "settings_app/document/device_entry.h"
#include "settings_app/document/document_store.h"

namespace svclink {

// Initial sizes of the variable records' buffers.
constexpr size_t kAppListInitial = 732;
constexpr size_t kAssignmentInitial = 2360;
constexpr size_t kDialInitial = 9392;
constexpr size_t kTouchInitial = 2560;

struct LinkOptions {
  std::wstring pipeName;        // empty: "\\.\pipe\VeltraneMessage_<session user>"
  std::wstring servicePath;     // empty: Doskary.exe beside this program
  DWORD exchangeTimeoutMs = 5000;
  DWORD startWaitMs = 3000;     // after starting the service
};

class CServiceLink : public doc::IDocumentStore, public doc::ITabletActions {
 public:
  explicit CServiceLink(LinkOptions options = {});
  CServiceLink(const CServiceLink&) = delete;
  CServiceLink& operator=(const CServiceLink&) = delete;

  // Opens the pipe, starting the service once when neither its window nor
  // its pipe exists. False when no pipe could be opened.
  bool ConnectPipe();
  bool connected() const { return client_.connected(); }
  // Whether the service runs: its window, or its pipe, is there. Neither
  // starts it.
  bool ServicePresent() const;
  void Disconnect() { client_.Close(); }

  // Called after a request had to reconnect (the service was restarted):
  // the device handles the window holds are then stale.
  std::function<void()> onReconnected;

  // A request without reply.
  bool Send(corvex::PipeCommand command, const void* record, size_t size);
  // A request whose reply is one fixed record of replySize bytes; reply is
  // left as it was unless the whole reply checks out.
  bool Exchange(corvex::PipeCommand command, const void* record, size_t size, void* reply, size_t replySize);
  // A request whose reply is a variable record (a list); body is left as it
  // was unless the whole reply checks out.
  bool ExchangeVariable(corvex::PipeCommand command, const void* record, size_t size, std::vector<uint8_t>& body);

  // 0x1000: the bare count; 0 when the exchange fails.
  uint32_t GetDeviceCount();
  // 0x1007: the handle of tablet index; 0 when there is none.
  uint64_t GetDeviceHandle(uint32_t index);
  // The load sequence for entry.deviceHandle, decoded into the values the
  // entry holds (a failed exchange, or a reply that does not decode, leaves
  // its part as it was); layouts are filled by the caller.
  void LoadDevice(DeviceEntry& entry);
  // 0x1001 alone: the model name and ids, without the other records.
  void LoadDeviceInfo(DeviceEntry& entry);
  // 0x1100 for the tablet.
  void CommitDevice(const DeviceEntry& entry);
  // Every change a page makes (document_store.h): its requests, then the
  // save; after a request the service did not take, the tablet is read
  // again (LoadDevice) and the answer is false.
  bool Apply(DeviceEntry& entry, const doc::Change& change) override;
  // The mapping page's calibration and tap capture (document_store.h).
  bool BeginCalibration(uint64_t deviceHandle) override;
  bool EndCalibration(uint64_t deviceHandle, const std::optional<doc::CalibrationResult>& result) override;
  bool BeginPointCapture(uint64_t deviceHandle) override;
  bool EndPointCapture(uint64_t deviceHandle, doc::CapturedTaps* taps) override;

  // How the last request ended: kNoAnswer when it ran into the time-out,
  // kBroken when the connection failed or the reply was refused.
  corvex::PipeStatus lastStatus() const { return lastStatus_; }
  // Counts, for tests and the benchmark.
  unsigned exchanges() const { return exchanges_; }
  unsigned reconnects() const { return reconnects_; }

 private:
  bool OpenPipe(bool mayStartService);
  // The requests of a change, without the save or the reload.
  bool Send(DeviceEntry& entry, const doc::Change& change);
  // A default-list request, whose reply is the list now held.
  bool ResetList(DeviceEntry& entry, const doc::ListDefault& request);
  // Sends one request and, when reply is given, reads its reply. A request
  // that finds the connection gone before anything of it was written
  // reconnects once and is sent again; one the service may have read is not.
  corvex::PipeStatus Run(corvex::PipeCommand command, const void* record, size_t size,
                         std::vector<uint8_t>* reply);

  LinkOptions options_;
  corvex::SettingsPipeClient client_;
  corvex::PipeStatus lastStatus_ = corvex::PipeStatus::kOk;
  unsigned exchanges_ = 0;
  unsigned reconnects_ = 0;
};

// The tablets as the window first lists them: the first read whole
// (LoadDevice), the others by their info alone (LoadDeviceInfo). A tablet
// that left between the count and its handle's request is skipped.
std::vector<std::unique_ptr<DeviceEntry>> ReadDeviceList(CServiceLink& link);

// Opens the link and reads the list (ReadDeviceList) on a worker thread of
// its own, so the pipe's round trips overlap the making of the window. The
// link is the worker's from Start until Take returns: nothing else may use
// it in between.
class CDeviceListReader {
 public:
  CDeviceListReader() = default;
  ~CDeviceListReader();
  CDeviceListReader(const CDeviceListReader&) = delete;
  CDeviceListReader& operator=(const CDeviceListReader&) = delete;

  void Start(CServiceLink& link);
  // Started and not yet taken.
  bool pending() const { return pending_; }
  // Waits for the worker: the list it read, empty when no tablet was there
  // or no service answered.
  std::vector<std::unique_ptr<DeviceEntry>> Take();

 private:
  std::thread worker_;
  std::vector<std::unique_ptr<DeviceEntry>> entries_;
  bool pending_ = false;
};

}  // namespace svclink
