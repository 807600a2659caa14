/*
 * Reads the user SID, session and elevation of processes and tokens, and uses them to check who
 * created or serves a kernel object or pipe. ProcessIdentity pairs a SID with a session, and an
 * empty user means unknown, which every comparison here rejects. UserOnlySecurity builds a
 * descriptor whose only ACE grants the current user full access, with that user as owner.
 */
#include "common/object_security.h"

#include <aclapi.h>

#include "common/unique_handle.h"

namespace corvex {

namespace {

std::vector<BYTE> TokenUserSid(HANDLE process) {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &opened)) return {};
  const UniqueKernelHandle owned(opened);
  HANDLE token = owned.get();
  DWORD size = 0;
  // The first call only reports the needed size. It fails by design, so its result is ignored.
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

}  // namespace

std::vector<BYTE> ProcessUserSid() { return TokenUserSid(GetCurrentProcess()); }

ProcessIdentity OwnIdentity() {
  ProcessIdentity identity;
  identity.user = ProcessUserSid();
  // Clearing the user makes a missing session show up as an unknown identity.
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &identity.session)) identity.user.clear();
  return identity;
}

bool ReadProcessIdentity(DWORD processId, ProcessIdentity& identity) {
  identity = {};
  if (processId == 0) return false;
  const UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return false;
  identity.user = TokenUserSid(process.get());
  // A partial result is discarded, so callers never compare a user without its session.
  if (identity.user.empty() || !ProcessIdToSessionId(processId, &identity.session)) {
    identity = {};
    return false;
  }
  return true;
}

bool PipeServerRunsAs(HANDLE pipe, const ProcessIdentity& expected) {
  if (expected.user.empty() || pipe == nullptr || pipe == INVALID_HANDLE_VALUE) return false;
  ULONG server = 0;
  if (!GetNamedPipeServerProcessId(pipe, &server)) return false;
  ProcessIdentity found;
  if (!ReadProcessIdentity(server, found)) return false;
  // The lengths are compared first so EqualSid never reads past the shorter SID.
  return found.session == expected.session && found.user.size() == expected.user.size() &&
         EqualSid(found.user.data(), const_cast<BYTE*>(expected.user.data()));
}

bool FirstPipeInstanceIsOurs(HANDLE instance) {
  DWORD instances = 0;
  // Exactly one instance means no other instance of this pipe name exists besides the one just
  // created.
  return OwnedByProcessUser(instance) &&
         GetNamedPipeHandleStateW(instance, nullptr, &instances, nullptr, nullptr, nullptr, 0) && instances == 1;
}

bool PipeServerIsOurs(HANDLE pipe) { return PipeServerRunsAs(pipe, OwnIdentity()); }

UserOnlySecurity::UserOnlySecurity(bool inheritable) {
  user_ = ProcessUserSid();
  if (user_.empty()) return;
  PSID user = user_.data();
  // One ACE with the SID sized inline: the ACE structure already contains the first DWORD of the
  // SID, so this leaves a little slack.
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
  // attributes_ points at descriptor_, and descriptor_ points into acl_ and user_, so the object
  // must stay at its address while the attributes are used.
  attributes_ = {sizeof attributes_, &descriptor_, inheritable ? TRUE : FALSE};
}

int TokenElevationOf(HANDLE token) {
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  // -1 means the elevation could not be read. Callers such as DevelopmentSwitchesAllowed treat it
  // differently from 0.
  if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) return -1;
  return elevation.TokenIsElevated != 0 ? 1 : 0;
}

int ProcessElevation(HANDLE process) {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &opened)) return -1;
  const UniqueKernelHandle token(opened);
  return TokenElevationOf(token.get());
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
  // owner points into descriptor, so it is compared before LocalFree releases it.
  const bool ours = owner != nullptr && IsValidSid(owner) &&
                    EqualSid(owner, const_cast<BYTE*>(user.data()));
  LocalFree(descriptor);
  return ours;
}

}  // namespace corvex
