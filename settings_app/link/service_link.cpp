#include "settings_app/link/service_link.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "common/pipe_lists.h"
#include "common/session_name.h"
#include "settings_app/resources/language.h"

namespace svclink {

namespace {

using corvex::PipeCommand;
using corvex::PipeHeader;

constexpr size_t kHeaderBytes = sizeof(PipeHeader);
constexpr size_t kMaxMessage = 65535;
// Another client holds the one pipe instance: each wait lasts a second.
constexpr int kBusyAttempts = 10;
constexpr ULONGLONG kReappearMs = 1000;

template <class T>
T Read(const std::vector<uint8_t>& bytes, size_t offset = 0) {
  T value{};
  if (bytes.size() >= offset + sizeof value) std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// The request of a per-application record: the held record with its
// profile index set, at least at the record's initial size.
std::vector<uint8_t> ProfileRequest(const std::vector<uint8_t>& held, uint64_t device, int32_t index,
                                    size_t initial) {
  std::vector<uint8_t> request = held;
  if (request.size() < initial) request.resize(initial, 0);
  corvex::AssignmentListRecord head = Read<corvex::AssignmentListRecord>(request);
  head.deviceHandle = device;
  head.profileIndex = index;
  std::memcpy(request.data(), &head, sizeof head);
  return request;
}

}  // namespace

size_t MaxRecordBody(PipeCommand command) {
  auto fitting = [](size_t head, size_t entry) {
    return head + (kMaxMessage - kHeaderBytes - head) / entry * entry;
  };
  switch (command) {
    case PipeCommand::GetAppList:
      return fitting(sizeof(corvex::AppListRecord), sizeof(corvex::AppListEntry));
    case PipeCommand::GetPenButtonData:
    case PipeCommand::GetHotkeyData:
    case PipeCommand::GetSoftkeyData:
    case PipeCommand::DefaultPenButtonData:
    case PipeCommand::DefaultHotkeyData:
    case PipeCommand::DefaultSoftkeyData:
      return fitting(sizeof(corvex::AssignmentListRecord), sizeof(corvex::AssignmentEntry));
    case PipeCommand::GetDialData:
    case PipeCommand::DefaultDialData:
      return fitting(sizeof(corvex::AssignmentListRecord),
                     corvex::kDialGroupEntries * sizeof(corvex::AssignmentEntry));
    case PipeCommand::GetTouchData:
    case PipeCommand::DefaultTouchData:
      return fitting(sizeof(corvex::TouchListRecord), sizeof(corvex::TouchEntry));
    default:
      return kMaxMessage - kHeaderBytes;
  }
}

bool IsWholeRecord(PipeCommand command, const std::vector<uint8_t>& body) {
  const size_t size = body.size();
  switch (command) {
    case PipeCommand::GetAppList:
    case PipeCommand::SetAppList: {
      if (size < sizeof(corvex::AppListRecord)) return false;
      return size == corvex::AppListRecordSize(Read<corvex::AppListRecord>(body).count);
    }
    case PipeCommand::GetPenButtonData:
    case PipeCommand::GetHotkeyData:
    case PipeCommand::GetSoftkeyData:
    case PipeCommand::DefaultPenButtonData:
    case PipeCommand::DefaultHotkeyData:
    case PipeCommand::DefaultSoftkeyData: {
      if (size < sizeof(corvex::AssignmentListRecord)) return false;
      return size == corvex::AssignmentListRecordSize(Read<corvex::AssignmentListRecord>(body).count);
    }
    case PipeCommand::GetDialData:
    case PipeCommand::DefaultDialData: {
      if (size < sizeof(corvex::AssignmentListRecord)) return false;
      uint64_t groups = Read<corvex::AssignmentListRecord>(body).count;
      return size == sizeof(corvex::AssignmentListRecord) +
                         groups * corvex::kDialGroupEntries * sizeof(corvex::AssignmentEntry);
    }
    case PipeCommand::GetTouchData:
    case PipeCommand::DefaultTouchData: {
      if (size < sizeof(corvex::TouchListRecord)) return false;
      return size == corvex::TouchListRecordSize(Read<corvex::TouchListRecord>(body).count);
    }
    default:
      return size + kHeaderBytes <= kMaxMessage;
  }
}

CServiceLink::CServiceLink(LinkOptions options) : options_(std::move(options)) {
  if (options_.pipeName.empty()) {
    options_.pipeName = corvex::SessionPipeName(L"\\\\.\\pipe\\VeltraneMessage");
  }
  if (options_.servicePath.empty()) options_.servicePath = res::ProgramFolder() + L"\\Doskary.exe";
  event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CServiceLink::~CServiceLink() {
  Disconnect();
  if (event_ != nullptr) CloseHandle(event_);
}

void CServiceLink::Disconnect() {
  if (pipe_ != nullptr) CloseHandle(pipe_);
  pipe_ = nullptr;
}

bool CServiceLink::ConnectPipe() { return OpenPipe(true); }

bool CServiceLink::OpenPipe(bool mayStartService) {
  Disconnect();
  const bool servicePresent = FindWindowW(corvex::kServiceWindowClass, L"") != nullptr;
  bool started = false;
  int busy = 0;
  const ULONGLONG reappearBy = GetTickCount64() + kReappearMs;
  for (;;) {
    if (WaitNamedPipeW(options_.pipeName.c_str(), 1000)) {
      // Overlapped, so that every read and write can be given up after a time.
      SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
      HANDLE pipe = CreateFileW(options_.pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &attributes,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
      if (pipe != INVALID_HANDLE_VALUE) {
        pipe_ = pipe;
        return true;
      }
      DWORD error = GetLastError();
      if (error == ERROR_PIPE_BUSY && ++busy < kBusyAttempts) continue;
      printf("Could not open pipe. Code:%lu\n", error);
      fflush(stdout);
      return false;
    }
    const DWORD waitError = GetLastError();
    if (!mayStartService) {
      // A reconnect: between two clients the service closes its instance
      // and makes the next one, so the pipe may be missing or busy a moment.
      if (GetTickCount64() < reappearBy) {
        Sleep(20);
        continue;
      }
      return false;
    }
    if ((waitError == ERROR_PIPE_BUSY || waitError == ERROR_SEM_TIMEOUT) && ++busy < kBusyAttempts &&
        FindWindowW(corvex::kServiceWindowClass, L"") != nullptr) {
      continue;  // the pipe exists but no instance was free within the second
    }
    if (servicePresent || started) return false;
    ShellExecuteW(nullptr, L"open", options_.servicePath.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    started = true;
    Sleep(options_.startWaitMs);
  }
}

bool CServiceLink::PipeLost(DWORD error) const {
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED ||
         error == ERROR_INVALID_HANDLE;
}

bool CServiceLink::Write(const std::vector<uint8_t>& message) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event_;
  ResetEvent(event_);
  DWORD written = 0;
  if (!WriteFile(pipe_, message.data(), static_cast<DWORD>(message.size()), nullptr, &overlapped)) {
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
      SetLastError(error);
      return false;
    }
    if (WaitForSingleObject(event_, options_.exchangeTimeoutMs) != WAIT_OBJECT_0) {
      CancelIoEx(pipe_, &overlapped);
      GetOverlappedResult(pipe_, &overlapped, &written, TRUE);
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
  }
  if (!GetOverlappedResult(pipe_, &overlapped, &written, TRUE)) return false;
  return written == message.size();
}

bool CServiceLink::Read(void* buffer, size_t size) {
  auto* target = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  const ULONGLONG deadline = GetTickCount64() + options_.exchangeTimeoutMs;
  while (done < size) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event_;
    ResetEvent(event_);
    DWORD read = 0;
    if (!ReadFile(pipe_, target + done, static_cast<DWORD>(size - done), nullptr, &overlapped)) {
      DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) return false;
      ULONGLONG now = GetTickCount64();
      DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
      if (error == ERROR_IO_PENDING && WaitForSingleObject(event_, left) != WAIT_OBJECT_0) {
        CancelIoEx(pipe_, &overlapped);
        GetOverlappedResult(pipe_, &overlapped, &read, TRUE);
        SetLastError(ERROR_TIMEOUT);
        return false;
      }
    }
    if (!GetOverlappedResult(pipe_, &overlapped, &read, TRUE) && GetLastError() != ERROR_MORE_DATA) {
      return false;
    }
    if (read == 0) return false;
    done += read;
  }
  return true;
}

template <class Body>
bool CServiceLink::WithReconnect(Body body) {
  ++exchanges_;
  bool reconnected = false;
  if (pipe_ == nullptr) {
    if (!OpenPipe(false)) return false;
    reconnected = true;
  }
  bool wrote = false;
  bool ok = body(&wrote);
  if (!ok && !wrote && !reconnected && PipeLost(GetLastError())) {
    // The service went away since the last request; a new one may be up.
    if (OpenPipe(false)) {
      reconnected = true;
      ok = body(&wrote);
    }
  }
  if (!ok) Disconnect();  // a half-done exchange leaves the stream unusable
  if (reconnected && pipe_ != nullptr) {
    ++reconnects_;
    if (onReconnected) onReconnected();
  }
  return ok;
}

bool CServiceLink::Send(PipeCommand command, const void* record, size_t size) {
  if (kHeaderBytes + size > kMaxMessage) return false;
  const std::vector<uint8_t> message = corvex::FrameMessage(command, record, size);
  return WithReconnect([&](bool* wrote) { return (*wrote = Write(message)); });
}

bool CServiceLink::Exchange(PipeCommand command, const void* record, size_t size, void* reply,
                            size_t replySize) {
  if (kHeaderBytes + size > kMaxMessage) return false;
  const std::vector<uint8_t> message = corvex::FrameMessage(command, record, size);
  return WithReconnect([&](bool* wrote) {
    if (!(*wrote = Write(message))) return false;
    PipeHeader header = {};
    std::vector<uint8_t> body(replySize);
    if (!Read(&header, sizeof header) || !Read(body.data(), body.size())) return false;
    // A header that disagrees with the record read means the two sides no
    // longer frame the same messages: the reply is not used.
    if (header.command != static_cast<uint16_t>(command) || header.length != kHeaderBytes + replySize) {
      SetLastError(ERROR_INVALID_DATA);
      return false;
    }
    std::memcpy(reply, body.data(), replySize);
    return true;
  });
}

bool CServiceLink::ExchangeVariable(PipeCommand command, const void* record, size_t size,
                                    std::vector<uint8_t>& body) {
  if (kHeaderBytes + size > kMaxMessage) return false;
  const std::vector<uint8_t> message = corvex::FrameMessage(command, record, size);
  return WithReconnect([&](bool* wrote) {
    if (!(*wrote = Write(message))) return false;
    PipeHeader header = {};
    if (!Read(&header, sizeof header)) return false;
    // Never size a read by a length shorter than the header itself.
    if (header.length < kHeaderBytes || header.length - kHeaderBytes > MaxRecordBody(command) ||
        header.command != static_cast<uint16_t>(command)) {
      SetLastError(ERROR_INVALID_DATA);
      return false;
    }
    std::vector<uint8_t> received(header.length - kHeaderBytes);
    if (!received.empty() && !Read(received.data(), received.size())) return false;
    if (!IsWholeRecord(command, received)) {
      SetLastError(ERROR_INVALID_DATA);
      return false;
    }
    body = std::move(received);
    return true;
  });
}

uint32_t CServiceLink::GetDeviceCount() {
  const std::vector<uint8_t> message = corvex::FrameMessage(PipeCommand::GetDeviceCount, nullptr, 0);
  uint32_t count = 0;
  bool ok = WithReconnect([&](bool* wrote) {
    if (!(*wrote = Write(message))) return false;
    return Read(&count, sizeof count);
  });
  return ok ? count : 0;
}

uint64_t CServiceLink::GetDeviceHandle(uint32_t index) {
  uint64_t handle = 0;
  if (!Exchange(PipeCommand::GetDeviceHandle, &index, sizeof index, &handle, sizeof handle)) return 0;
  return handle;
}

void CServiceLink::LoadDevice(DeviceEntry& entry) {
  const uint64_t device = entry.deviceHandle;
  auto fixed = [&](PipeCommand command, auto& record) {
    auto copy = record;
    copy.deviceHandle = device;
    if (Exchange(command, &copy, sizeof copy, &copy, sizeof copy)) record = copy;
  };
  fixed(PipeCommand::GetDeviceInfo, entry.info);
  fixed(PipeCommand::GetDeviceCaps, entry.caps);
  fixed(PipeCommand::GetPenInfo, entry.pen);
  fixed(PipeCommand::GetScreenMap, entry.screenMap);
  fixed(PipeCommand::GetWorkMode, entry.workMode);

  std::vector<uint8_t> request = entry.appList;
  if (request.size() < kAppListInitial) request.resize(kAppListInitial, 0);
  std::memcpy(request.data(), &device, sizeof device);
  std::vector<uint8_t> appList;
  if (ExchangeVariable(PipeCommand::GetAppList, request.data(), request.size(), appList)) entry.appList = appList;

  const uint32_t count = entry.AppCount();
  entry.profiles.resize(count);
  for (uint32_t k = 0; k < count; ++k) {
    ProfileRecords& profile = entry.profiles[k];
    const int32_t index = static_cast<int32_t>(k);
    struct List {
      PipeCommand command;
      std::vector<uint8_t>* record;
      size_t initial;
    };
    const List lists[] = {{PipeCommand::GetPenButtonData, &profile.penButtons, kAssignmentInitial},
                          {PipeCommand::GetHotkeyData, &profile.hotkeys, kAssignmentInitial},
                          {PipeCommand::GetSoftkeyData, &profile.softkeys, kAssignmentInitial},
                          {PipeCommand::GetDialData, &profile.dial, kDialInitial},
                          {PipeCommand::GetTouchData, &profile.touch, kTouchInitial}};
    for (const List& list : lists) {
      std::vector<uint8_t> held = ProfileRequest(*list.record, device, index, list.initial);
      std::vector<uint8_t> reply;
      if (ExchangeVariable(list.command, held.data(), held.size(), reply)) *list.record = reply;
    }
  }
  if (entry.selectedProfile >= static_cast<int32_t>(count)) entry.selectedProfile = 0;
}

void CServiceLink::CommitDevice(const DeviceEntry& entry) {
  Send(PipeCommand::SaveSettings, &entry.deviceHandle, sizeof entry.deviceHandle);
}

}  // namespace svclink
