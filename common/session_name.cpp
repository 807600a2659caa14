/*
 * Builds per-user, per-session pipe names from the SID text of the process's user and its session
 * number. SessionPipeName joins them through PipeNameFor, and gives an empty name when the SID is
 * unreadable.
 */
#include "common/session_name.h"

#include <sddl.h>

#include <vector>

#include "common/object_security.h"

namespace corvex {

std::wstring PipeNameFor(const wchar_t* base, const std::wstring& sid, DWORD session) {
  std::wstring name(base);
  name += L'_';
  name += sid;
  name += L'_';
  name += std::to_wstring(session);
  return name;
}

std::wstring ProcessUserSidText() {
  std::vector<BYTE> sid = ProcessUserSid();
  if (sid.empty()) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid.data(), &text)) return {};
  std::wstring result(text);
  LocalFree(text);
  return result;
}

DWORD ProcessSession() {
  DWORD session = 0;
  // A failed lookup falls back to session 0.
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
  return session;
}

std::wstring SessionPipeName(const wchar_t* base) {
  const std::wstring sid = ProcessUserSidText();
  if (sid.empty()) return {};
  return PipeNameFor(base, sid, ProcessSession());
}

}  // namespace corvex
