#pragma once
// Security of the named objects that carry pen data between the service and
// the drawing programs (the WinTab section, its notice pipe and mutex): they
// admit the user the process runs as and nobody else, and an object found
// under one of these names is trusted only when that user owns it, so a
// process of another user in the same session can neither read nor forge
// what passes through them.

#include <windows.h>

#include <vector>

namespace corvex {

// Security attributes whose owner is the process's user and whose DACL grants
// that user full access and no one else anything.
class UserOnlySecurity {
 public:
  explicit UserOnlySecurity(bool inheritable = false);
  UserOnlySecurity(const UserOnlySecurity&) = delete;
  UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;

  // False when the process's user could not be read; callers then create
  // nothing rather than fall back to default security.
  bool valid() const { return valid_; }
  SECURITY_ATTRIBUTES* attributes() { return valid_ ? &attributes_ : nullptr; }

 private:
  bool valid_ = false;
  std::vector<BYTE> user_;  // the SID
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

// The SID of the user the process runs as (empty when it cannot be read).
std::vector<BYTE> ProcessUserSid();

// The elevation of a process's token: 1 elevated, 0 not, -1 when the token
// cannot be read. The service's test of itself and the WinTab library's
// test of the caller and of a running service are this one.
int ProcessElevation(HANDLE process);
// The same of a token with TOKEN_QUERY.
int TokenElevationOf(HANDLE token);

// True when the owner of the kernel object behind `object` is the process's
// user. The handle needs READ_CONTROL.
bool OwnedByProcessUser(HANDLE object);

// Who a process runs as: its user's SID and its session. Empty `user` when
// it could not be read, which matches nobody.
struct ProcessIdentity {
  std::vector<BYTE> user;
  DWORD session = 0;
};
// The identity of this process.
ProcessIdentity OwnIdentity();
// The identity of another process (PROCESS_QUERY_LIMITED_INFORMATION and
// its token's TOKEN_QUERY); false when either cannot be read.
bool ReadProcessIdentity(DWORD processId, ProcessIdentity& identity);
// Whether the process serving the client end `pipe` runs as `expected`:
// the same user and the same session. A client asks this before it sends
// anything, so that a process of another account that took the pipe's name
// first learns nothing from it.
bool PipeServerRunsAs(HANDLE pipe, const ProcessIdentity& expected);
// PipeServerRunsAs(pipe, OwnIdentity()).
bool PipeServerIsOurs(HANDLE pipe);

// Whether a pipe instance just made as its name's first (with
// FILE_FLAG_FIRST_PIPE_INSTANCE) is indeed the only one and this user's.
// The flag alone refuses a name someone else holds; checked again here
// since not every system honours it (Wine joins the existing pipe).
bool FirstPipeInstanceIsOurs(HANDLE instance);

// The flags a client opens a pipe of ours with: the server may learn who
// the client is, but may not act as the client.
constexpr DWORD kPipeClientSecurity = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

}  // namespace corvex
