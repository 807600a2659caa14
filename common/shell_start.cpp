/*
 * Finds the desktop shell's process and starts a program with that process named as its parent, so
 * the child runs with the shell's token. The shell's own token is used only to build the user's
 * environment block. The shell handle must stay open while the attribute list refers to it, and
 * once the list is initialized it is deleted on every path.
 */
#include "common/shell_start.h"

#include <userenv.h>

#include <memory>
#include <vector>

#include "common/unique_handle.h"

namespace corvex {

DWORD DesktopShellProcess() {
  HWND window = GetShellWindow();
  // A shell that has not yet registered its window may still own the taskbar.
  if (window == nullptr) window = FindWindowW(L"Shell_TrayWnd", nullptr);
  DWORD id = 0;
  if (window != nullptr) GetWindowThreadProcessId(window, &id);
  return id;
}

ShellStart StartUnderShell(const std::wstring& program, const std::wstring& commandLine,
                           const std::wstring& folder, DWORD& error) {
  error = ERROR_SUCCESS;
  const DWORD shellId = DesktopShellProcess();
  if (shellId == 0) {
    error = ERROR_NOT_FOUND;
    return ShellStart::kNoShell;
  }
  // The new process takes its token from its parent: the shell's.
  UniqueKernelHandle shell(OpenProcess(PROCESS_CREATE_PROCESS | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shellId));
  HANDLE token = nullptr;
  if (!shell || !OpenProcessToken(shell.get(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, &token)) {
    error = GetLastError();
    return ShellStart::kNoShell;
  }
  const UniqueKernelHandle shellToken(token);
  void* environment = nullptr;
  // Without a block, the child gets the starter's environment, and the Unicode flag is left off.
  if (!CreateEnvironmentBlock(&environment, shellToken.get(), FALSE)) environment = nullptr;
  const std::unique_ptr<void, BOOL(WINAPI*)(void*)> freeEnvironment(environment, DestroyEnvironmentBlock);

  SIZE_T size = 0;
  // This first call only reports the size needed for one attribute; its failure is expected.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> listMemory(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
  // The attribute list keeps a pointer to this variable, so it must stay alive until
  // CreateProcessW has run.
  HANDLE parent = shell.get();
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
    error = GetLastError();
    return ShellStart::kFailed;
  }
  if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, &parent, sizeof parent, nullptr,
                                 nullptr)) {
    error = GetLastError();
    DeleteProcThreadAttributeList(list);
    return ShellStart::kFailed;
  }
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = list;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command-line buffer, so it is given a writable copy.
  std::wstring line = commandLine;
  const BOOL started =
      CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                     EXTENDED_STARTUPINFO_PRESENT | (environment != nullptr ? CREATE_UNICODE_ENVIRONMENT : 0),
                     environment, folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &process);
  if (!started) error = GetLastError();
  DeleteProcThreadAttributeList(list);
  if (!started) return ShellStart::kFailed;
  // The caller needs only whether the start succeeded, so both handles are closed at once; the
  // process keeps running.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ShellStart::kStarted;
}

}  // namespace corvex
