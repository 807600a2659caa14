/*
 * Talks to the settings pipe of the service in this user's session. Connect opens the pipe, checks
 * who serves it and switches to message reads. Send frames a record and writes it, and ReadMessage
 * reads one whole message. ParseReply and IsWholeReplyRecord then check the reply's header and
 * sizes against the command before the record is handed back. Every read and write is overlapped
 * on one manual-reset event and bounded by a timeout, and each failure stores a system error
 * through Failed for lastError. A reply is matched to its request only by command, so requests go
 * one at a time.
 */
#include "common/settings_pipe_client.h"

#include "common/object_security.h"
#include "common/pipe_lists.h"
#include "common/session_name.h"

namespace corvex {

// Each status has its own sentence; a value outside the enumeration falls through to "?".
const char* Describe(PipeStatus status) {
  switch (status) {
    case PipeStatus::kOk:
      return "ok";
    case PipeStatus::kNotRunning:
      return "the tablet service (Doskary) is not running in this session";
    case PipeStatus::kBusy:
      return "the tablet service is busy: other clients hold all its connections";
    case PipeStatus::kNoAnswer:
      return "the tablet service did not answer";
    case PipeStatus::kBroken:
      return "the connection to the tablet service failed";
  }
  return "?";
}

namespace {

// Copies a head out of bytes at any alignment. The caller must supply at least sizeof(T) bytes,
// which IsWholeReplyRecord checks before ListCount reads a head.
template <class T>
T Head(std::span<const uint8_t> bytes) {
  T value{};
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// The record size of a command that answers one fixed record; 0 for the
// others.
size_t FixedReplyRecord(PipeCommand command) {
  // Commands missing here, GetDeviceCount among them, give 0 and are then treated as lists or as
  // unshaped.
  switch (command) {
    case PipeCommand::GetDeviceInfo:
      return sizeof(DeviceInfoRecord);
    case PipeCommand::GetDeviceCaps:
      return sizeof(DeviceCapsRecord);
    case PipeCommand::GetPenInfo:
    case PipeCommand::DefaultPenInfo:
      return sizeof(PenInfoRecord);
    case PipeCommand::GetWorkMode:
    case PipeCommand::DefaultWorkMode:
      return sizeof(WorkModeRecord);
    case PipeCommand::GetScreenMap:
    case PipeCommand::DefaultScreenMap:
      return sizeof(ScreenMapRecord);
    case PipeCommand::GetDeviceHandle:
      return sizeof(DeviceHandleReply);
    case PipeCommand::GetFineModeRects:
      return sizeof(FineModeRectsReply);
    case PipeCommand::GetCapturedPoints:
      return sizeof(CapturedPointsRecord);
    case PipeCommand::GetCalibration:
      return sizeof(CalibrationRecord);
    default:
      return 0;
  }
}

// Head and entry sizes of the lists; false for the other commands.
bool ListShapeOf(PipeCommand command, size_t& head, size_t& entry) {
  switch (command) {
    case PipeCommand::GetAppList:
      head = sizeof(AppListRecord);
      entry = sizeof(AppListEntry);
      return true;
    case PipeCommand::GetPenButtonData:
    case PipeCommand::GetHotkeyData:
    case PipeCommand::GetSoftkeyData:
    case PipeCommand::DefaultPenButtonData:
    case PipeCommand::DefaultHotkeyData:
    case PipeCommand::DefaultSoftkeyData:
      head = sizeof(AssignmentListRecord);
      entry = sizeof(AssignmentEntry);
      return true;
    case PipeCommand::GetDialData:
    case PipeCommand::DefaultDialData:
      head = sizeof(AssignmentListRecord);
      entry = kDialGroupEntries * sizeof(AssignmentEntry);  // the count counts groups
      return true;
    case PipeCommand::GetTouchData:
    case PipeCommand::DefaultTouchData:
      head = sizeof(TouchListRecord);
      entry = sizeof(TouchEntry);
      return true;
    case PipeCommand::GetMonitorRects:
      head = sizeof(MonitorRectsReply);
      entry = sizeof(PipeRect);
      return true;
    default:
      return false;
  }
}

// The count field of a list record's head.
uint64_t ListCount(PipeCommand command, std::span<const uint8_t> record) {
  switch (command) {
    case PipeCommand::GetAppList:
      return Head<AppListRecord>(record).count;
    case PipeCommand::GetMonitorRects:
      return Head<MonitorRectsReply>(record).count;
    case PipeCommand::GetTouchData:
    case PipeCommand::DefaultTouchData:
      return Head<TouchListRecord>(record).count;
    default:
      // Every list command not named above uses the assignment-list head, so its count is read
      // from there.
      return Head<AssignmentListRecord>(record).count;
  }
}

}  // namespace

size_t MaxReplyRecord(PipeCommand command) {
  if (const size_t fixed = FixedReplyRecord(command)) return fixed;
  size_t head = 0;
  size_t entry = 0;
  // A command of no known shape may fill the whole record limit.
  if (!ListShapeOf(command, head, entry)) return kMaxRecordBytes;
  // Only whole entries fit. Example: a 16-byte head, 100-byte entries and a 1000-byte limit give
  // (984 / 100) * 100 = 900, so 916.
  return head + (kMaxRecordBytes - head) / entry * entry;
}

bool IsWholeReplyRecord(PipeCommand command, std::span<const uint8_t> record) {
  const size_t size = record.size();
  // The limit is checked first, so every later case handles only records the pipe can carry.
  if (size > MaxReplyRecord(command)) return false;
  if (const size_t fixed = FixedReplyRecord(command)) return size == fixed;
  size_t head = 0;
  size_t entry = 0;
  // Commands of neither shape are accepted at any size within the limit.
  if (!ListShapeOf(command, head, entry)) return true;
  // The head must be present before its count can be read.
  if (size < head) return false;
  // Example: a 16-byte head with count 3 and 100-byte entries must be exactly 316 bytes long.
  return size == head + ListCount(command, record) * entry;
}

PipeStatus ParseReply(PipeCommand command, const std::vector<uint8_t>& message, std::vector<uint8_t>& record) {
  // Cleared first, so record stays empty on every failure path below.
  record.clear();
  if (command == PipeCommand::GetDeviceCount) {
    // The one reply without a header.
    if (message.size() != sizeof(uint32_t)) return PipeStatus::kBroken;
    record = message;
    return PipeStatus::kOk;
  }
  PipeHeader header{};
  if (message.size() < sizeof header) return PipeStatus::kBroken;
  std::memcpy(&header, message.data(), sizeof header);
  // The message is read whole, so a length that no record reaches, or any
  // other than the message's own, is refused here and never waited for.
  if (header.command != static_cast<uint16_t>(command) || header.length != message.size()) {
    return PipeStatus::kBroken;
  }
  const std::span<const uint8_t> body(message.data() + sizeof header, message.size() - sizeof header);
  if (!IsWholeReplyRecord(command, body)) return PipeStatus::kBroken;
  // Only a body that passed every check is copied out.
  record.assign(body.begin(), body.end());
  return PipeStatus::kOk;
}

SettingsPipeClient::~SettingsPipeClient() = default;

void SettingsPipeClient::Close() { pipe_.Reset(); }

PipeStatus SettingsPipeClient::Connect(DWORD waitMs, const std::wstring& name) {
  // Any earlier connection is dropped before a new one is tried.
  Close();
  // Created once, manual-reset and unsignaled, and reused by every later read and write of this
  // client.
  if (!event_) event_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event_) return Failed(PipeStatus::kBroken, GetLastError());
  // An empty name selects this user's and session's own pipe name.
  const std::wstring path = name.empty() ? SessionPipeName(kSettingsPipeBaseName) : name;
  // One deadline covers the whole loop, retries included.
  const ULONGLONG deadline = GetTickCount64() + waitMs;
  for (;;) {
    pipe_.Reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED | kPipeClientSecurity, nullptr));
    if (pipe_) {
      // Nothing goes to a server that is not the service of this user and
      // session: whoever else holds the name learns nothing from us.
      if (!PipeServerIsOurs(pipe_.get())) {
        Close();
        return Failed(PipeStatus::kBroken, ERROR_ACCESS_DENIED);
      }
      // Whole messages: a reply is read in one piece.
      DWORD mode = PIPE_READMODE_MESSAGE;
      if (!SetNamedPipeHandleState(pipe_.get(), &mode, nullptr, nullptr)) {
        const DWORD error = GetLastError();
        Close();
        return Failed(PipeStatus::kBroken, error);
      }
      return PipeStatus::kOk;
    }
    const DWORD error = GetLastError();
    // No pipe of that name means no service in this session.
    if (error == ERROR_FILE_NOT_FOUND) return Failed(PipeStatus::kNotRunning, error);
    if (error != ERROR_PIPE_BUSY) return Failed(PipeStatus::kBroken, error);
    // Another client is being served; the service takes the next one when
    // it disconnects. A wait of 0 would mean the pipe's default: forever.
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return Failed(PipeStatus::kBusy, error);
    // A successful wait only means an instance may be free. The loop calls CreateFileW again
    // because another client can take that instance first.
    if (!WaitNamedPipeW(path.c_str(), static_cast<DWORD>(deadline - now))) {
      const DWORD waitError = GetLastError();
      if (waitError == ERROR_FILE_NOT_FOUND) return Failed(PipeStatus::kNotRunning, waitError);
      // Other wait failures are retried until the deadline passes.
      if (waitError == ERROR_SEM_TIMEOUT || GetTickCount64() >= deadline) {
        return Failed(PipeStatus::kBusy, waitError);
      }
    }
  }
}

PipeStatus SettingsPipeClient::Wait(OVERLAPPED& overlapped, DWORD timeoutMs, DWORD& transferred) {
  if (WaitForSingleObject(overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
    // A timed-out operation is cancelled and then waited on until it completes. The OVERLAPPED and
    // the buffer belong to the caller's frame and must not be written to after it returns.
    CancelIo(pipe_.get());
    GetOverlappedResult(pipe_.get(), &overlapped, &transferred, TRUE);
    return Failed(PipeStatus::kNoAnswer, ERROR_TIMEOUT);
  }
  if (GetOverlappedResult(pipe_.get(), &overlapped, &transferred, FALSE)) return PipeStatus::kOk;
  return Failed(PipeStatus::kBroken, GetLastError());
}

PipeStatus SettingsPipeClient::SendRaw(const void* bytes, size_t length) {
  if (!pipe_) return Failed(PipeStatus::kBroken, ERROR_INVALID_HANDLE);
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event_.get();
  // Reset before each operation, so that a signal left by the previous one is not taken as this
  // one's completion.
  ResetEvent(event_.get());
  DWORD written = 0;
  if (!WriteFile(pipe_.get(), bytes, static_cast<DWORD>(length), &written, &overlapped)) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return Failed(PipeStatus::kBroken, error);
    PipeStatus status = Wait(overlapped, writeTimeoutMs_, written);
    // A timed-out write is reported as kBroken rather than kNoAnswer, while lastError keeps the
    // ERROR_TIMEOUT set by Wait.
    if (status != PipeStatus::kOk) return status == PipeStatus::kNoAnswer ? PipeStatus::kBroken : status;
  }
  // A short write also counts as a failure.
  return written == length ? PipeStatus::kOk : Failed(PipeStatus::kBroken, ERROR_WRITE_FAULT);
}

PipeStatus SettingsPipeClient::Send(PipeCommand command, const void* record, size_t bytes) {
  // An oversized record is refused before framing, so nothing is written.
  if (bytes > kMaxRecordBytes) return Failed(PipeStatus::kBroken, ERROR_INVALID_PARAMETER);
  const std::vector<uint8_t> message = FrameMessage(command, record, bytes);
  return SendRaw(message.data(), message.size());
}

PipeStatus SettingsPipeClient::ReadMessage(std::vector<uint8_t>& message, DWORD timeoutMs) {
  message.clear();
  if (!pipe_) return Failed(PipeStatus::kBroken, ERROR_INVALID_HANDLE);
  // The buffer is sized for the largest message and later cut to what arrived. In message mode, a
  // longer message makes the read fail with ERROR_MORE_DATA, which ends as kBroken.
  message.resize(kPipeMessageBytes);
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event_.get();
  ResetEvent(event_.get());
  DWORD read = 0;
  if (!ReadFile(pipe_.get(), message.data(), static_cast<DWORD>(message.size()), &read, &overlapped)) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
      message.clear();
      return Failed(PipeStatus::kBroken, error);
    }
    PipeStatus status = Wait(overlapped, timeoutMs, read);
    if (status != PipeStatus::kOk) {
      message.clear();
      return status;
    }
  }
  // The read may complete at once without pending; either way, read holds the message's size.
  message.resize(read);
  return PipeStatus::kOk;
}

PipeStatus SettingsPipeClient::ReadReply(PipeCommand command, std::vector<uint8_t>& record, DWORD timeoutMs) {
  record.clear();
  std::vector<uint8_t> message;
  PipeStatus status = ReadMessage(message, timeoutMs);
  if (status != PipeStatus::kOk) return status;
  status = ParseReply(command, message, record);
  // A malformed reply keeps its kBroken status, but lastError becomes ERROR_INVALID_DATA.
  return status == PipeStatus::kOk ? status : Failed(status, ERROR_INVALID_DATA);
}

PipeStatus SettingsPipeClient::Request(PipeCommand command, const void* record, size_t bytes,
                                       std::vector<uint8_t>& reply, DWORD timeoutMs) {
  reply.clear();
  PipeStatus status = Send(command, record, bytes);
  // No reply is waited for when the send has failed.
  if (status != PipeStatus::kOk) return status;
  return ReadReply(command, reply, timeoutMs);
}

PipeStatus SettingsPipeClient::Quit(DWORD waitMs) {
  PipeStatus status = Send(PipeCommand::QuitService, nullptr, 0);
  if (status != PipeStatus::kOk) return status;
  // The service writes nothing back: the end of the connection is its answer.
  std::vector<uint8_t> message;
  const ULONGLONG deadline = GetTickCount64() + waitMs;
  // Messages that still arrive are skipped. The loop ends when a read breaks, when a read times
  // out, or when the deadline passes.
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return Failed(PipeStatus::kNoAnswer, ERROR_TIMEOUT);
    status = ReadMessage(message, static_cast<DWORD>(deadline - now));
    // A broken read is the expected end here: the service closed its side, so this counts as
    // success and the handle is released.
    if (status == PipeStatus::kBroken) {
      Close();
      return PipeStatus::kOk;
    }
    if (status == PipeStatus::kNoAnswer) return status;
  }
}

PipeStatus SettingsPipeClient::DeviceCount(uint32_t& count) {
  count = 0;
  std::vector<uint8_t> reply;
  PipeStatus status = Request(PipeCommand::GetDeviceCount, nullptr, 0, reply);
  // ParseReply has already ensured exactly four bytes for this command.
  if (status == PipeStatus::kOk) std::memcpy(&count, reply.data(), sizeof count);
  return status;
}

PipeStatus SettingsPipeClient::DeviceHandle(uint32_t index, uint64_t& handle) {
  handle = 0;
  const DeviceIndexRequest request{index};
  DeviceHandleReply reply{};
  PipeStatus status = RequestRecord(PipeCommand::GetDeviceHandle, &request, sizeof request, reply);
  if (status == PipeStatus::kOk) handle = reply.deviceHandle;
  return status;
}

PipeStatus SettingsPipeClient::AppList(uint64_t handle, AppListRecord& head,
                                       std::vector<AppListEntry>& entries) {
  entries.clear();
  const DeviceHandleRequest request{handle};
  std::vector<uint8_t> body;
  PipeStatus status = Request(PipeCommand::GetAppList, &request, sizeof request, body);
  if (status != PipeStatus::kOk) return status;
  // Whole, as ParseReply found it: the head and exactly its count of entries.
  std::memcpy(&head, body.data(), sizeof head);
  // The count can be used directly, because IsWholeReplyRecord has matched the body's length to
  // it.
  entries.resize(head.count);
  if (head.count > 0) {
    std::memcpy(entries.data(), body.data() + sizeof head, head.count * sizeof(AppListEntry));
  }
  return PipeStatus::kOk;
}

PipeStatus SettingsPipeClient::List(PipeCommand command, uint64_t handle, int32_t profileIndex,
                                    std::vector<uint8_t>& record) {
  // The request carries the profile index alongside the handle.
  const ListRequest request{handle, profileIndex};
  return Request(command, &request, sizeof request, record);
}

PipeStatus QuitService(DWORD waitMs) {
  SettingsPipeClient client;
  const PipeStatus status = client.Connect(waitMs);
  // The same waitMs bounds the connect and then the wait for the service to close, so the whole
  // call can take about twice as long.
  return status == PipeStatus::kOk ? client.Quit(waitMs) : status;
}

}  // namespace corvex
