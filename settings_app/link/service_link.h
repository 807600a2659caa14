#pragma once
// The client side of the settings pipe: connecting (and starting the service
// when it is missing), the request discipline, and loading a tablet's
// records. Every exchange runs on the user-interface thread and is bounded
// by a time-out, so a service that stops answering cannot freeze the window.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/pipe_records.h"
#include "settings_app/link/device_entry.h"

namespace svclink {

// Initial sizes of the variable records' buffers.
constexpr size_t kAppListInitial = 732;
constexpr size_t kAssignmentInitial = 2360;
constexpr size_t kDialInitial = 9392;
constexpr size_t kTouchInitial = 2560;

// The longest body a reply to command can carry: whole records only, within
// the 16-bit length.
size_t MaxRecordBody(corvex::PipeCommand command);

// Whether a variable-length reply's body is a whole record of its kind:
// long enough for its head, and exactly as long as its own count says.
bool IsWholeRecord(corvex::PipeCommand command, const std::vector<uint8_t>& body);

struct LinkOptions {
  std::wstring pipeName;        // empty: "\\.\pipe\VeltraneMessage_<session user>"
  std::wstring servicePath;     // empty: Doskary.exe beside this program
  DWORD exchangeTimeoutMs = 5000;
  DWORD startWaitMs = 3000;     // after starting the service
};

class CServiceLink {
 public:
  explicit CServiceLink(LinkOptions options = {});
  ~CServiceLink();
  CServiceLink(const CServiceLink&) = delete;
  CServiceLink& operator=(const CServiceLink&) = delete;

  // Opens the pipe, starting the service once when neither its window nor
  // its pipe exists. False when no pipe could be opened.
  bool ConnectPipe();
  bool connected() const { return pipe_ != nullptr; }
  HANDLE handle() const { return pipe_; }
  void Disconnect();

  // Called after a request had to reconnect (the service was restarted):
  // the device handles the window holds are then stale.
  std::function<void()> onReconnected;

  // A request without reply.
  bool Send(corvex::PipeCommand command, const void* record, size_t size);
  // A request whose reply has a fixed length: exactly replySize bytes after
  // the header are read into reply; the header must repeat the command and
  // give that length, or reply is left as it was.
  bool Exchange(corvex::PipeCommand command, const void* record, size_t size, void* reply, size_t replySize);
  // A request whose reply body is as long as its header says (less the header).
  bool ExchangeVariable(corvex::PipeCommand command, const void* record, size_t size, std::vector<uint8_t>& body);

  // 0x1000: the bare count; 0 when the exchange fails.
  uint32_t GetDeviceCount();
  // 0x1007: the handle of tablet index; 0 when there is none.
  uint64_t GetDeviceHandle(uint32_t index);
  // The load sequence for entry.deviceHandle; layouts are filled by the caller.
  void LoadDevice(DeviceEntry& entry);
  // 0x1100 for the tablet.
  void CommitDevice(const DeviceEntry& entry);

  // Counts, for tests and the benchmark.
  unsigned exchanges() const { return exchanges_; }
  unsigned reconnects() const { return reconnects_; }

 private:
  bool OpenPipe(bool mayStartService);
  bool Write(const std::vector<uint8_t>& message);
  bool Read(void* buffer, size_t size);
  // Runs one request; on a connection lost before anything was written it
  // reconnects once and tries again.
  template <class Body>
  bool WithReconnect(Body body);
  bool PipeLost(DWORD error) const;

  LinkOptions options_;
  HANDLE pipe_ = nullptr;
  HANDLE event_ = nullptr;
  unsigned exchanges_ = 0;
  unsigned reconnects_ = 0;
};

}  // namespace svclink
