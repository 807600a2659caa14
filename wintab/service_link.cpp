#include "wintab/service_link.h"

#include "common/draw_protocol.h"
#include "common/messages.h"
#include "common/object_security.h"
#include "common/session_name.h"
#include "common/settings_pipe_client.h"
#include "common/unique_handle.h"

namespace movrel {

HANDLE ConnectToService(IServiceLink& link) {
  // Only a caller with more rights than a running service may ask it to
  // make way for one started with the caller's rights, and only when that
  // one can be started; nobody else may start a second service beside it.
  const std::wstring executable = link.ServiceExecutable();
  bool startAllowed = !executable.empty();
  if (HWND window = link.FindServiceWindow()) {
    startAllowed = startAllowed && link.CallerIsElevated() && link.ServiceIsUnelevated(window);
    if (startAllowed) {
      link.PostQuit(window);
      link.Sleep(kQuitSettleMs);
    }
  }
  for (int attempt = 0; attempt < kPipeAttempts; ++attempt) {
    const std::wstring name = link.PipeName();
    if (link.WaitForPipe(name, kPipeWaitMs)) {
      DWORD error = ERROR_SUCCESS;
      if (HANDLE pipe = link.OpenPipe(name, error)) return pipe;
      if (error == ERROR_PIPE_BUSY) continue;
      return nullptr;
    }
    // A service that could not even be started will not serve its pipe
    // later: waiting for it would only hold up the program's load.
    if (!startAllowed || !link.StartService(executable)) return nullptr;
    link.Sleep(kStartSettleMs);
    startAllowed = false;
  }
  return nullptr;
}

HWND Win32ServiceLink::FindServiceWindow() {
  return FindWindowW(corvex::kServiceWindowClass, L"");
}

bool Win32ServiceLink::CallerIsElevated() { return corvex::ProcessElevation(GetCurrentProcess()) == 1; }

bool Win32ServiceLink::ServiceIsUnelevated(HWND window) {
  DWORD id = 0;
  if (GetWindowThreadProcessId(window, &id) == 0 || id == 0) return false;
  const corvex::UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  return process && corvex::ProcessElevation(process.get()) == 0;
}

std::wstring Win32ServiceLink::ServiceExecutable() {
  const std::wstring executable = corvex::InstalledServicePath();
  if (executable.empty()) return {};
  const DWORD attributes = GetFileAttributesW(executable.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  return executable;
}

void Win32ServiceLink::PostQuit(HWND) { corvex::QuitService(kQuitSettleMs); }

void Win32ServiceLink::Sleep(DWORD ms) { ::Sleep(ms); }

std::wstring Win32ServiceLink::PipeName() { return corvex::SessionPipeName(corvex::kDrawPipeBase); }

bool Win32ServiceLink::WaitForPipe(const std::wstring& name, DWORD ms) {
  return WaitNamedPipeW(name.c_str(), ms) != FALSE;
}

HANDLE Win32ServiceLink::OpenPipe(const std::wstring& name, DWORD& error) {
  HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | corvex::kPipeClientSecurity, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return nullptr;
  }
  // Only the service of this user and session may tell us of pen samples.
  if (!corvex::OwnedByProcessUser(pipe) || !corvex::PipeServerIsOurs(pipe)) {
    CloseHandle(pipe);
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  return pipe;
}

bool Win32ServiceLink::StartService(const std::wstring& executable) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(executable.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                      nullptr, &startup, &process)) {
    return false;
  }
  // Nothing waits for the service; only our handles to it go.
  const corvex::UniqueKernelHandle thread(process.hThread), started(process.hProcess);
  return true;
}

}  // namespace movrel
