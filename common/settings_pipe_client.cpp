#include "common/settings_pipe_client.h"

#include "common/pipe_lists.h"
#include "common/session_name.h"

namespace corvex {

const char* Describe(PipeStatus status) {
  switch (status) {
    case PipeStatus::kOk:
      return "ok";
    case PipeStatus::kNotRunning:
      return "the tablet service (Doskary) is not running in this session";
    case PipeStatus::kBusy:
      return "the tablet service is busy with another client (the settings application?)";
    case PipeStatus::kNoAnswer:
      return "the tablet service did not answer";
    case PipeStatus::kBroken:
      return "the connection to the tablet service failed";
  }
  return "?";
}

SettingsPipeClient::~SettingsPipeClient() {
  Close();
  if (event_ != nullptr) CloseHandle(event_);
}

void SettingsPipeClient::Close() {
  if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  pipe_ = INVALID_HANDLE_VALUE;
}

PipeStatus SettingsPipeClient::Connect(DWORD waitMs, const std::wstring& name) {
  Close();
  if (event_ == nullptr) event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event_ == nullptr) return PipeStatus::kBroken;
  const std::wstring path = name.empty() ? SessionPipeName(kSettingsPipeBaseName) : name;
  const ULONGLONG deadline = GetTickCount64() + waitMs;
  for (;;) {
    pipe_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe_ != INVALID_HANDLE_VALUE) {
      // Whole messages: a reply is read in one piece.
      DWORD mode = PIPE_READMODE_MESSAGE;
      if (!SetNamedPipeHandleState(pipe_, &mode, nullptr, nullptr)) {
        Close();
        return PipeStatus::kBroken;
      }
      return PipeStatus::kOk;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return PipeStatus::kNotRunning;
    if (error != ERROR_PIPE_BUSY) return PipeStatus::kBroken;
    // Another client is being served; the service takes the next one when
    // it disconnects. A wait of 0 would mean the pipe's default: forever.
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return PipeStatus::kBusy;
    if (!WaitNamedPipeW(path.c_str(), static_cast<DWORD>(deadline - now))) {
      const DWORD waitError = GetLastError();
      if (waitError == ERROR_FILE_NOT_FOUND) return PipeStatus::kNotRunning;
      if (waitError == ERROR_SEM_TIMEOUT || GetTickCount64() >= deadline) return PipeStatus::kBusy;
    }
  }
}

PipeStatus SettingsPipeClient::Wait(OVERLAPPED& overlapped, DWORD timeoutMs, DWORD& transferred) {
  if (WaitForSingleObject(overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
    CancelIo(pipe_);
    GetOverlappedResult(pipe_, &overlapped, &transferred, TRUE);
    return PipeStatus::kNoAnswer;
  }
  return GetOverlappedResult(pipe_, &overlapped, &transferred, FALSE) ? PipeStatus::kOk
                                                                      : PipeStatus::kBroken;
}

PipeStatus SettingsPipeClient::SendRaw(const void* bytes, size_t length) {
  if (pipe_ == INVALID_HANDLE_VALUE) return PipeStatus::kBroken;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event_;
  ResetEvent(event_);
  DWORD written = 0;
  if (!WriteFile(pipe_, bytes, static_cast<DWORD>(length), &written, &overlapped)) {
    if (GetLastError() != ERROR_IO_PENDING) return PipeStatus::kBroken;
    PipeStatus status = Wait(overlapped, kDefaultReplyMs, written);
    if (status != PipeStatus::kOk) return status == PipeStatus::kNoAnswer ? PipeStatus::kBroken : status;
  }
  return written == length ? PipeStatus::kOk : PipeStatus::kBroken;
}

PipeStatus SettingsPipeClient::Send(PipeCommand command, const void* record, size_t bytes) {
  const std::vector<uint8_t> message = FrameMessage(command, record, bytes);
  return SendRaw(message.data(), message.size());
}

PipeStatus SettingsPipeClient::ReadMessage(std::vector<uint8_t>& message, DWORD timeoutMs) {
  message.clear();
  if (pipe_ == INVALID_HANDLE_VALUE) return PipeStatus::kBroken;
  message.resize(kPipeMessageBytes);
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event_;
  ResetEvent(event_);
  DWORD read = 0;
  if (!ReadFile(pipe_, message.data(), static_cast<DWORD>(message.size()), &read, &overlapped)) {
    if (GetLastError() != ERROR_IO_PENDING) {
      message.clear();
      return PipeStatus::kBroken;
    }
    PipeStatus status = Wait(overlapped, timeoutMs, read);
    if (status != PipeStatus::kOk) {
      message.clear();
      return status;
    }
  }
  message.resize(read);
  return PipeStatus::kOk;
}

PipeStatus SettingsPipeClient::Request(PipeCommand command, const void* record, size_t bytes,
                                       std::vector<uint8_t>& reply, DWORD timeoutMs) {
  reply.clear();
  PipeStatus status = Send(command, record, bytes);
  if (status != PipeStatus::kOk) return status;
  std::vector<uint8_t> message;
  status = ReadMessage(message, timeoutMs);
  if (status != PipeStatus::kOk) return status;
  if (command == PipeCommand::GetDeviceCount) {
    // The one reply without a header.
    reply = std::move(message);
    return reply.size() == sizeof(uint32_t) ? PipeStatus::kOk : PipeStatus::kBroken;
  }
  PipeHeader header{};
  if (message.size() < sizeof header) return PipeStatus::kBroken;
  std::memcpy(&header, message.data(), sizeof header);
  if (header.command != static_cast<uint16_t>(command) || header.length != message.size()) {
    return PipeStatus::kBroken;
  }
  reply.assign(message.begin() + sizeof header, message.end());
  return PipeStatus::kOk;
}

PipeStatus SettingsPipeClient::DeviceCount(uint32_t& count) {
  count = 0;
  std::vector<uint8_t> reply;
  PipeStatus status = Request(PipeCommand::GetDeviceCount, nullptr, 0, reply);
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
  if (body.size() < sizeof head) return PipeStatus::kBroken;
  std::memcpy(&head, body.data(), sizeof head);
  if (body.size() != AppListRecordSize(head.count)) return PipeStatus::kBroken;
  entries.resize(head.count);
  if (head.count > 0) {
    std::memcpy(entries.data(), body.data() + sizeof head, head.count * sizeof(AppListEntry));
  }
  return PipeStatus::kOk;
}

PipeStatus SettingsPipeClient::List(PipeCommand command, uint64_t handle, int32_t profileIndex,
                                    std::vector<uint8_t>& record) {
  const ListRequest request{handle, profileIndex};
  PipeStatus status = Request(command, &request, sizeof request, record);
  if (status != PipeStatus::kOk) return status;
  if (record.size() < sizeof(AssignmentListRecord)) return PipeStatus::kBroken;
  return PipeStatus::kOk;
}

}  // namespace corvex
