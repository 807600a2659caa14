#include "service/ipc/settings_pipe.h"

#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <vector>

#include "common/diag.h"
#include "common/pipe_records.h"
#include "common/session_name.h"
#include "service/ipc/pipe_commands.h"

namespace ipc {

namespace {

// What a client may do with the pipe: read and write it, but not add
// instances of its own under the service's name.
constexpr DWORD kClientAccess = (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_CREATE_PIPE_INSTANCE;

// A self-relative security descriptor whose DACL admits only the user the
// service runs as. LocalFree'd by its owner.
class UserOnlySecurity {
 public:
  UserOnlySecurity() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD bytes = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
    std::vector<uint8_t> user(bytes);
    wchar_t* sid = nullptr;
    if (bytes > 0 && GetTokenInformation(token, TokenUser, user.data(), bytes, &bytes) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
      wchar_t sddl[256];
      // D:P = a protected DACL: nothing inherited, nobody else admitted.
      swprintf(sddl, 256, L"D:P(A;;0x%lx;;;%ls)", static_cast<unsigned long>(kClientAccess), sid);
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

}  // namespace

void ServeSettingsPipe(IPipePort& port, SettingsPipeCommands& commands) {
  std::vector<uint8_t> buffer(corvex::kPipeMessageBytes);
  std::vector<uint8_t> reply;
  while (port.Create()) {
    bool reusable = true;
    while (reusable && port.WaitForClient()) {
      for (;;) {
        std::memset(buffer.data(), 0, buffer.size());
        size_t length = 0;
        const IPipePort::ReadResult read = port.Read(buffer.data(), buffer.size(), length);
        if (read == IPipePort::ReadResult::kFailed) break;
        if (read == IPipePort::ReadResult::kTooLong) {
          diag::Print("settings pipe: a message longer than %u bytes ignored\n",
                      static_cast<unsigned>(buffer.size()));
          continue;
        }
        if (commands.Handle({buffer.data(), length}, reply) &&
            !port.Write(reply.data(), reply.size())) {
          break;
        }
      }
      reusable = port.Disconnect();
    }
    port.Close();
  }
}

Win32PipePort::Win32PipePort(std::wstring name) : name_(std::move(name)), pipe_(INVALID_HANDLE_VALUE) {}

Win32PipePort::~Win32PipePort() { Close(); }

bool Win32PipePort::Create() {
  Close();
  UserOnlySecurity security;
  if (security.get() == nullptr) {
    diag::Print("settings pipe: no security descriptor for the user: %lu\n", GetLastError());
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
  pipe_ = CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT |
                               PIPE_REJECT_REMOTE_CLIENTS,
                           PIPE_UNLIMITED_INSTANCES, 0, 0, NMPWAIT_WAIT_FOREVER, &attributes);
  if (pipe_ == INVALID_HANDLE_VALUE) {
    diag::Print("settings pipe: cannot create the pipe: %lu\n", GetLastError());
    return false;
  }
  return true;
}

bool Win32PipePort::WaitForClient() {
  if (ConnectNamedPipe(pipe_, nullptr)) return true;
  return GetLastError() == ERROR_PIPE_CONNECTED;
}

IPipePort::ReadResult Win32PipePort::Read(uint8_t* buffer, size_t capacity, size_t& length) {
  DWORD read = 0;
  if (ReadFile(pipe_, buffer, static_cast<DWORD>(capacity), &read, nullptr)) {
    length = read;
    return ReadResult::kMessage;
  }
  if (GetLastError() != ERROR_MORE_DATA) return ReadResult::kFailed;
  length = read;
  // The rest of an oversized message is read and dropped, so the next read
  // starts at the next message.
  uint8_t rest[4096];
  for (;;) {
    if (ReadFile(pipe_, rest, sizeof rest, &read, nullptr)) return ReadResult::kTooLong;
    if (GetLastError() != ERROR_MORE_DATA) return ReadResult::kFailed;
  }
}

bool Win32PipePort::Write(const uint8_t* bytes, size_t length) {
  DWORD written = 0;
  return WriteFile(pipe_, bytes, static_cast<DWORD>(length), &written, nullptr) && written == length;
}

bool Win32PipePort::Disconnect() { return DisconnectNamedPipe(pipe_) != FALSE; }

void Win32PipePort::Close() {
  if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  pipe_ = INVALID_HANDLE_VALUE;
}

void RunSettingsPipeServer(CServiceContext& context) {
  Win32PipePort port(corvex::SessionPipeName(corvex::kSettingsPipeBaseName));
  SettingsPipeCommands commands(context, SystemPipeEnvironment());
  ServeSettingsPipe(port, commands);
}

}  // namespace ipc
