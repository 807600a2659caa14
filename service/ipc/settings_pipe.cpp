#include "service/ipc/settings_pipe.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/diag.h"
#include "common/object_security.h"
#include "common/pipe_records.h"
#include "common/session_name.h"
#include "common/srw_lock.h"
#include "service/ipc/pipe_commands.h"
#include "service/tablet/decoder_trace.h"

namespace ipc {

namespace {

// What a client may do with the pipe: read and write it, but not add
// instances of its own under the service's name.
constexpr DWORD kClientAccess = (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_CREATE_PIPE_INSTANCE;

// A self-relative security descriptor whose DACL admits only the user the
// service runs as, with `access`. LocalFree'd by its owner.
class UserOnlySecurity {
 public:
  explicit UserOnlySecurity(DWORD access) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD bytes = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
    std::vector<uint8_t> user(bytes);
    wchar_t* sid = nullptr;
    if (bytes > 0 && GetTokenInformation(token, TokenUser, user.data(), bytes, &bytes) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
      wchar_t sddl[256];
      // O: the user owns it (an elevated token would otherwise make the
      // Administrators its owner, and the name would not look like ours);
      // D:P = a protected DACL: nothing inherited, nobody else admitted.
      swprintf(sddl, 256, L"O:%lsD:P(A;;0x%lx;;;%ls)", sid, static_cast<unsigned long>(access), sid);
      ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor_,
                                                           nullptr);
      LocalFree(sid);
    }
    CloseHandle(token);
  }
  ~UserOnlySecurity() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  UserOnlySecurity(const UserOnlySecurity&) = delete;
  UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;

  PSECURITY_DESCRIPTOR get() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// One port's clients, one after another, until its instance can no longer
// be created.
void ServeInstance(IPipePort& port, SettingsPipeCommands& commands, SRWLOCK& exchange, DecoderTrace* trace) {
  std::vector<uint8_t> buffer(corvex::kPipeMessageBytes);
  std::vector<uint8_t> reply;
  while (port.Create()) {
    bool reusable = true;
    while (reusable && port.WaitForClient()) {
      const DWORD client = port.ClientProcess();
      const bool mayChange = port.ClientMayChange();
      bool talked = false;
      for (;;) {
        std::memset(buffer.data(), 0, buffer.size());
        size_t length = 0;
        const IPipePort::ReadResult read =
            port.Read(buffer.data(), buffer.size(), length, talked ? INFINITE : kFirstRequestMs);
        if (read == IPipePort::ReadResult::kFailed) break;
        if (read == IPipePort::ReadResult::kTimedOut) {
          diag::Print("settings pipe: a client sent nothing within %lu ms of connecting; disconnected\n",
                      static_cast<unsigned long>(kFirstRequestMs));
          break;
        }
        talked = true;
        if (read == IPipePort::ReadResult::kTooLong) {
          diag::Print("settings pipe: a message longer than %u bytes ignored\n",
                      static_cast<unsigned>(buffer.size()));
          continue;
        }
        if (!mayChange && length >= sizeof(corvex::PipeHeader) &&
            !OnlyReads(static_cast<corvex::PipeCommand>(buffer[2] | (buffer[3] << 8)))) {
          diag::Print("settings pipe: a change from an unelevated client of the elevated service ignored\n");
          continue;
        }
        Handled handled;
        {
          corvex::ExclusiveHold hold(exchange);
          handled = commands.Serve({buffer.data(), length}, reply);
        }
        if (trace != nullptr && length >= 4) {
          trace->PipeRequest(client, static_cast<uint16_t>(buffer[2] | (buffer[3] << 8)), length);
        }
        // The reply is written outside the exchange: a client slow to read
        // it holds up nobody else, and only for kReplyTakenMs its instance.
        const bool written = !handled.replies || port.Write(reply.data(), reply.size(), kReplyTakenMs);
        commands.TellSettingsWindow(handled.changedTablet, client);
        if (!written) break;
      }
      reusable = port.Disconnect();
    }
    port.Close();
  }
}

}  // namespace

void ServeSettingsPipe(std::span<IPipePort* const> ports, SettingsPipeCommands& commands, DecoderTrace* trace) {
  SRWLOCK exchange = SRWLOCK_INIT;
  std::vector<std::thread> threads;
  threads.reserve(ports.size());
  for (IPipePort* port : ports) {
    threads.emplace_back([&commands, &exchange, port, trace] { ServeInstance(*port, commands, exchange, trace); });
  }
  for (std::thread& thread : threads) thread.join();
}

Win32PipeName::Win32PipeName(std::wstring name) : name_(std::move(name)) {}

Win32PipeName::~Win32PipeName() = default;

HANDLE Win32PipeName::CreateInstance() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (claimed_ != nullptr) return std::exchange(claimed_, nullptr);
  return MakeInstance();
}

bool Win32PipeName::Claim() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (claimed_ == nullptr) claimed_ = MakeInstance();
  return claimed_ != nullptr;
}

HANDLE Win32PipeName::MakeInstance() {
  UserOnlySecurity clients(kClientAccess);
  if (clients.get() == nullptr) {
    diag::Print("settings pipe: no security descriptor for the user: %lu\n", GetLastError());
    return nullptr;
  }
  // WRITE_DAC: any live instance can open the DACL for the next one (below).
  DWORD openMode = PIPE_ACCESS_DUPLEX | WRITE_DAC | FILE_FLAG_OVERLAPPED;
  // Adding an instance to a pipe takes the create-instance right, which the
  // DACL gives nobody, the service included: the user gets it for the moment
  // the instance is made. The first instance makes the pipe itself, so that
  // no other process can own the name before the service.
  const bool first = instances_.empty();
  std::optional<UserOnlySecurity> adding;
  if (first) {
    openMode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  } else {
    adding.emplace(kClientAccess | FILE_CREATE_PIPE_INSTANCE);
    if (adding->get() == nullptr ||
        !SetKernelObjectSecurity(instances_.front().get(), DACL_SECURITY_INFORMATION, adding->get())) {
      adding.reset();
    }
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, clients.get(), FALSE};
  corvex::UniqueKernelHandle instance(CreateNamedPipeW(
      name_.c_str(), openMode,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      kSettingsPipeInstances, 0, 0, NMPWAIT_WAIT_FOREVER, &attributes));
  const DWORD error = GetLastError();
  // Closed again through whichever instance takes it.
  if (adding && !SetKernelObjectSecurity(instances_.front().get(), DACL_SECURITY_INFORMATION, clients.get()) &&
      !(instance && SetKernelObjectSecurity(instance.get(), DACL_SECURITY_INFORMATION, clients.get()))) {
    diag::Print("settings pipe: the pipe stays open to new instances: %lu\n", GetLastError());
  }
  if (!instance) {
    diag::Print("settings pipe: cannot create %s pipe instance: %lu\n", first ? "the first" : "another",
                error);
    return nullptr;
  }
  if (first && !corvex::FirstPipeInstanceIsOurs(instance.get())) {
    diag::Print("settings pipe: the name is held by another process\n");
    return nullptr;
  }
  instances_.push_back(std::move(instance));
  return instances_.back().get();
}

void Win32PipeName::CloseInstance(HANDLE instance) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (instance == claimed_) claimed_ = nullptr;
  std::erase_if(instances_, [instance](const corvex::UniqueKernelHandle& live) { return live.get() == instance; });
}

Win32PipePort::Win32PipePort(Win32PipeName& name, bool elevatedOnly)
    : name_(name), elevatedOnly_(elevatedOnly) {}

bool Win32PipePort::ClientMayChange() {
  if (!elevatedOnly_) return true;
  // The client's token as its connection shows it (it connects at
  // identification level: the token is read, never used) and as its
  // process shows it; both must be elevated. Some systems (Wine) identify
  // the server itself in place of the client.
  int connection = -1;
  if (ImpersonateNamedPipeClient(pipe_)) {
    HANDLE token = nullptr;
    const BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
    RevertToSelf();
    if (opened) {
      const corvex::UniqueKernelHandle owned(token);
      connection = corvex::TokenElevationOf(token);
    }
  }
  const corvex::UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ClientProcess()));
  return connection == 1 && process && corvex::ProcessElevation(process.get()) == 1;
}

Win32PipePort::~Win32PipePort() { Close(); }

bool Win32PipePort::Create() {
  Close();
  if (!event_) event_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event_) return false;
  pipe_ = name_.CreateInstance();
  return pipe_ != nullptr;
}

DWORD Win32PipePort::Finish(OVERLAPPED& overlapped, DWORD waitMs, DWORD& transferred) {
  transferred = 0;
  if (WaitForSingleObject(event_.get(), waitMs) != WAIT_OBJECT_0) {
    CancelIoEx(pipe_, &overlapped);
    // Waited for even when cancelled: the buffer is the operation's until then.
    if (GetOverlappedResult(pipe_, &overlapped, &transferred, TRUE)) return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    return error == ERROR_OPERATION_ABORTED ? WAIT_TIMEOUT : error;
  }
  return GetOverlappedResult(pipe_, &overlapped, &transferred, FALSE) ? ERROR_SUCCESS : GetLastError();
}

bool Win32PipePort::WaitForClient() {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event_.get();
  if (ConnectNamedPipe(pipe_, &overlapped)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_PIPE_CONNECTED) return true;
  if (error != ERROR_IO_PENDING) return false;
  DWORD unused = 0;
  return Finish(overlapped, INFINITE, unused) == ERROR_SUCCESS;
}

uint32_t Win32PipePort::ClientProcess() {
  ULONG process = 0;
  return GetNamedPipeClientProcessId(pipe_, &process) ? process : 0;
}

IPipePort::ReadResult Win32PipePort::Read(uint8_t* buffer, size_t capacity, size_t& length, DWORD waitMs) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event_.get();
  DWORD read = 0;
  DWORD error = ReadFile(pipe_, buffer, static_cast<DWORD>(capacity), nullptr, &overlapped) ? ERROR_IO_PENDING
                                                                                             : GetLastError();
  if (error == ERROR_IO_PENDING || error == ERROR_MORE_DATA) error = Finish(overlapped, waitMs, read);
  length = read;
  if (error == WAIT_TIMEOUT) return ReadResult::kTimedOut;
  if (error == ERROR_SUCCESS) return ReadResult::kMessage;
  if (error != ERROR_MORE_DATA) return ReadResult::kFailed;
  // The rest of an oversized message is read and dropped, so the next read
  // starts at the next message. It is in the pipe already.
  uint8_t rest[4096];
  for (;;) {
    OVERLAPPED more = {};
    more.hEvent = event_.get();
    DWORD unused = 0;
    error = ReadFile(pipe_, rest, sizeof rest, nullptr, &more) ? ERROR_IO_PENDING : GetLastError();
    if (error == ERROR_IO_PENDING || error == ERROR_MORE_DATA) error = Finish(more, kReplyTakenMs, unused);
    if (error == ERROR_SUCCESS) return ReadResult::kTooLong;
    if (error != ERROR_MORE_DATA) return ReadResult::kFailed;
  }
}

bool Win32PipePort::Write(const uint8_t* bytes, size_t length, DWORD waitMs) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event_.get();
  DWORD written = 0;
  DWORD error = WriteFile(pipe_, bytes, static_cast<DWORD>(length), nullptr, &overlapped) ? ERROR_IO_PENDING
                                                                                           : GetLastError();
  if (error == ERROR_IO_PENDING) error = Finish(overlapped, waitMs, written);
  if (error == WAIT_TIMEOUT) {
    diag::Print("settings pipe: a client did not take its reply within %lu ms; disconnected\n",
                static_cast<unsigned long>(waitMs));
  }
  return error == ERROR_SUCCESS && written == length;
}

bool Win32PipePort::Disconnect() { return DisconnectNamedPipe(pipe_) != FALSE; }

void Win32PipePort::Close() {
  if (pipe_ != nullptr) name_.CloseInstance(pipe_);
  pipe_ = nullptr;
}

namespace {

// The service's one pipe name; lives for the process.
Win32PipeName& ServicePipeName() {
  static Win32PipeName* const name = new Win32PipeName(corvex::SessionPipeName(corvex::kSettingsPipeBaseName));
  return *name;
}

}  // namespace

bool ClaimSettingsPipe() { return ServicePipeName().Claim(); }

void RunSettingsPipeServer(CServiceContext& context) {
  Win32PipeName& name = ServicePipeName();
  std::vector<std::unique_ptr<Win32PipePort>> instances;
  std::vector<IPipePort*> ports;
  const bool elevated = corvex::ProcessElevation(GetCurrentProcess()) == 1;
  for (unsigned i = 0; i < kSettingsPipeInstances; ++i) {
    instances.push_back(std::make_unique<Win32PipePort>(name, elevated));
    ports.push_back(instances.back().get());
  }
  SettingsPipeCommands commands(context, SystemPipeEnvironment());
  DecoderTrace trace(DecoderTrace::PathFromEnvironment().c_str());
  ServeSettingsPipe(ports, commands, &trace);
}

}  // namespace ipc
