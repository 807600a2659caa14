#include "common/object_security.h"

#include <aclapi.h>

#include "common/unique_handle.h"

namespace corvex {

std::vector<BYTE> ProcessUserSid() {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return {};
  const UniqueKernelHandle owned(opened);
  HANDLE token = owned.get();
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  std::vector<BYTE> sid;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    if (IsValidSid(user)) {
      const BYTE* bytes = static_cast<const BYTE*>(user);
      sid.assign(bytes, bytes + GetLengthSid(user));
    }
  }
  return sid;
}

UserOnlySecurity::UserOnlySecurity(bool inheritable) {
  user_ = ProcessUserSid();
  if (user_.empty()) return;
  PSID user = user_.data();
  const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
  acl_.resize(aclSize);
  auto* acl = reinterpret_cast<PACL>(acl_.data());
  valid_ = InitializeAcl(acl, aclSize, ACL_REVISION) &&
           AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user) &&
           InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
           // An elevated token would otherwise make Administrators the owner,
           // and the unelevated side could not tell the object is its own.
           SetSecurityDescriptorOwner(&descriptor_, user, FALSE);
  attributes_ = {sizeof attributes_, &descriptor_, inheritable ? TRUE : FALSE};
}

int ProcessElevation(HANDLE process) {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &opened)) return -1;
  const UniqueKernelHandle token(opened);
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) return -1;
  return elevation.TokenIsElevated != 0 ? 1 : 0;
}

bool OwnedByProcessUser(HANDLE object) {
  const std::vector<BYTE> user = ProcessUserSid();
  if (user.empty() || object == nullptr || object == INVALID_HANDLE_VALUE) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool ours = owner != nullptr && IsValidSid(owner) &&
                    EqualSid(owner, const_cast<BYTE*>(user.data()));
  LocalFree(descriptor);
  return ours;
}

}  // namespace corvex
