#pragma once
// Starting a program as the desktop's shell would: as a child of the shell
// process, so that it runs with the shell's token (the logged-on user's,
// without any elevation of the starter) and in the user's own environment,
// not the starter's. The installer starts the service this way, and an
// elevated service starts what a user's assignments name this way.

#include <windows.h>

#include <string>

namespace corvex {

// The desktop's shell: the process that owns the shell's window or, where
// there is none (a shell that is starting, or Wine's), the taskbar's; 0
// when there is neither.
DWORD DesktopShellProcess();

enum class ShellStart {
  kStarted,
  kNoShell,  // no shell, or none this process may start children under
  kFailed,   // the shell is there, the start failed (error says why)
};

// Starts `program` with `commandLine` (the whole line, program included)
// in `folder` under the desktop's shell.
ShellStart StartUnderShell(const std::wstring& program, const std::wstring& commandLine,
                           const std::wstring& folder, DWORD& error);

}  // namespace corvex
