#pragma once
// The per-user suffix of every pipe name. The service, the settings
// application and the WinTab library must compute it identically.

#include <string>

namespace corvex {

constexpr size_t kSessionNameChars = 260;

// Fills buffer (260 wide characters, zeroed by the caller) with the user name
// of the current terminal-services session; "admin" when the query yields
// no data.
void GetSessionUserName(wchar_t* buffer);

// The name GetSessionUserName makes of a query's answer: "admin" only when
// the answer holds no bytes at all; otherwise its text, cut to fit. An empty
// name stays empty, as every side derives the pipe name the same way.
void SessionNameFromQuery(const wchar_t* answer, unsigned long bytes, wchar_t* buffer);

// base + "_" + user name of the session.
std::wstring SessionPipeName(const wchar_t* base);

}  // namespace corvex
