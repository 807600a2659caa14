#pragma once
// The per-user, per-session suffix of every pipe name. The service, the
// settings application, DoskaryCtl and the WinTab library must compute it
// identically. It is the user's SID and the session's number, not the user
// name: a short name can belong to an account of another domain, and a
// name that is known before the service runs can be held by anyone; the
// pipes are also made first-instance-only and every client checks who
// serves them (object_security.h), so a name taken first is noticed.

#include <windows.h>

#include <string>

namespace corvex {

// base + "_" + sid + "_" + session, e.g. "\\.\pipe\VeltraneMessage_S-1-5-21-1-2-3-1001_1".
std::wstring PipeNameFor(const wchar_t* base, const std::wstring& sid, DWORD session);

// The process's user SID as text ("S-1-..."); empty when it cannot be read.
std::wstring ProcessUserSidText();
// The session the process runs in.
DWORD ProcessSession();

// PipeNameFor(base) with the process's own user and session. Empty when the
// user cannot be read: a client then reaches nothing and a server serves
// nothing, rather than share a name with every other account.
std::wstring SessionPipeName(const wchar_t* base);

}  // namespace corvex
