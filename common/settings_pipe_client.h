#pragma once
// A client of the settings pipe: connects to the service of this session and
// exchanges the records of pipe_records.h, one request at a time. Every wait
// is bounded, since the service answers nothing to a request it cannot act on.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/pipe_records.h"
#include "common/unique_handle.h"

namespace corvex {

enum class PipeStatus {
  kOk,
  kNotRunning,  // no settings pipe: the service does not run in this session
  kBusy,        // the service kept serving another client for the whole wait
  kNoAnswer,    // the service did not answer in time (it ignored the request)
  kBroken,      // the connection failed or a reply did not fit the request
};
const char* Describe(PipeStatus status);

// The longest record a reply to `command` can carry after its header: the
// fixed record of a command that answers one, whole entries within the
// 16-bit length for the lists.
size_t MaxReplyRecord(PipeCommand command);
// Whether a reply record is whole: a fixed record at its size, a list or
// application list exactly as long as its own count says.
bool IsWholeReplyRecord(PipeCommand command, std::span<const uint8_t> record);
// Takes one reply message to `command` apart. The header must carry the
// command and the message's own length, and the record must be whole; the
// reply to GetDeviceCount is the bare count. kBroken otherwise, with
// `record` left empty.
PipeStatus ParseReply(PipeCommand command, const std::vector<uint8_t>& message, std::vector<uint8_t>& record);

class SettingsPipeClient {
 public:
  static constexpr DWORD kDefaultReplyMs = 10000;

  SettingsPipeClient() = default;
  ~SettingsPipeClient();
  SettingsPipeClient(const SettingsPipeClient&) = delete;
  SettingsPipeClient& operator=(const SettingsPipeClient&) = delete;

  // Connects to "\\.\pipe\VeltraneMessage_<user SID>_<session>" (or
  // `name`), waiting at most waitMs while the service serves another client.
  // A server that is not a process of this user and session is refused
  // (kBroken, ERROR_ACCESS_DENIED) before anything is sent to it.
  PipeStatus Connect(DWORD waitMs, const std::wstring& name = {});
  void Close();
  bool connected() const { return static_cast<bool>(pipe_); }

  // How long a write may wait for the service to take the message.
  void SetWriteTimeout(DWORD ms) { writeTimeoutMs_ = ms; }
  // The system's error code of the last operation that failed.
  DWORD lastError() const { return lastError_; }

  // One request message: header and record, written at once. On a failure
  // nothing of the message reached the service unless lastError() is
  // ERROR_TIMEOUT (the write was given up).
  PipeStatus Send(PipeCommand command, const void* record, size_t bytes);
  // Any bytes as one message (malformed ones included).
  PipeStatus SendRaw(const void* bytes, size_t length);
  // The next message the service writes, whole.
  PipeStatus ReadMessage(std::vector<uint8_t>& message, DWORD timeoutMs = kDefaultReplyMs);

  // The reply to `command`, already sent: its record, checked by ParseReply.
  PipeStatus ReadReply(PipeCommand command, std::vector<uint8_t>& record, DWORD timeoutMs = kDefaultReplyMs);
  // Send, then ReadReply.
  PipeStatus Request(PipeCommand command, const void* record, size_t bytes,
                     std::vector<uint8_t>& reply, DWORD timeoutMs = kDefaultReplyMs);
  // A request whose reply is one fixed record.
  template <class Reply>
  PipeStatus RequestRecord(PipeCommand command, const void* record, size_t bytes, Reply& reply) {
    std::vector<uint8_t> body;
    PipeStatus status = Request(command, record, bytes, body);
    if (status != PipeStatus::kOk) return status;
    if (body.size() != sizeof reply) return PipeStatus::kBroken;
    std::memcpy(&reply, body.data(), sizeof reply);
    return PipeStatus::kOk;
  }

  // Asks the service to save and end, and waits at most waitMs for it to
  // close the connection: kOk once it has, kNoAnswer when it still runs.
  PipeStatus Quit(DWORD waitMs);

  // --- The service link's exchanges -------------------------------------------------
  PipeStatus DeviceCount(uint32_t& count);
  // 0 when the index is not below the tablet count.
  PipeStatus DeviceHandle(uint32_t index, uint64_t& handle);
  // A get-command that carries only the device handle and answers one record.
  template <class Reply>
  PipeStatus Get(PipeCommand command, uint64_t handle, Reply& reply) {
    const DeviceHandleRequest request{handle};
    return RequestRecord(command, &request, sizeof request, reply);
  }
  // GetAppList: the head and the profiles.
  PipeStatus AppList(uint64_t handle, AppListRecord& head, std::vector<AppListEntry>& entries);
  // A get-list command (GetPenButtonData .. GetSoftkeyData) for one profile:
  // the reply record as it came (head and entries).
  PipeStatus List(PipeCommand command, uint64_t handle, int32_t profileIndex,
                  std::vector<uint8_t>& record);

 private:
  PipeStatus Wait(OVERLAPPED& overlapped, DWORD timeoutMs, DWORD& transferred);
  PipeStatus Failed(PipeStatus status, DWORD error) {
    lastError_ = error;
    return status;
  }

  UniqueKernelHandle pipe_;
  UniqueKernelHandle event_;
  DWORD writeTimeoutMs_ = kDefaultReplyMs;
  DWORD lastError_ = ERROR_SUCCESS;
};

// Connects to the service of this user and session and asks it to end
// (SettingsPipeClient::Quit): kOk once it has closed the connection.
PipeStatus QuitService(DWORD waitMs);

}  // namespace corvex
