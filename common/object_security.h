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

// True when the owner of the kernel object behind `object` is the process's
// user. The handle needs READ_CONTROL.
bool OwnedByProcessUser(HANDLE object);

}  // namespace corvex
