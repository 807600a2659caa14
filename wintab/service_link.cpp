#include "wintab/service_link.h"

#include "common/draw_protocol.h"
#include "common/messages.h"
#include "common/object_security.h"
#include "common/session_name.h"
#include "common/unique_handle.h"

namespace movrel {
namespace {

constexpr wchar_t kServicePath[] = L"C:\\Program Files\\CorvexTablet\\Doskary.exe";

}  // namespace

HANDLE ConnectToService(IServiceLink& link) {
  // A running service may be asked to make way only by an administrator:
  // an unelevated service ends then, and the one started next runs with the
  // caller's rights. Nobody else may start a second one beside it.
  bool startAllowed = true;
  if (HWND window = link.FindServiceWindow()) {
    startAllowed = link.CallerIsAdministrator();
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
    if (!startAllowed || !link.StartService()) return nullptr;
    link.Sleep(kStartSettleMs);
    startAllowed = false;
  }
  return nullptr;
}

HWND Win32ServiceLink::FindServiceWindow() {
  return FindWindowW(corvex::kServiceWindowClass, L"");
}

bool Win32ServiceLink::CallerIsAdministrator() { return corvex::InAdministratorsGroup(); }

void Win32ServiceLink::PostQuit(HWND window) {
  PostMessageW(window, corvex::WM_SERVICE_QUIT, 0, 0);
}

void Win32ServiceLink::Sleep(DWORD ms) { ::Sleep(ms); }

std::wstring Win32ServiceLink::PipeName() { return corvex::SessionPipeName(corvex::kDrawPipeBase); }

bool Win32ServiceLink::WaitForPipe(const std::wstring& name, DWORD ms) {
  return WaitNamedPipeW(name.c_str(), ms) != FALSE;
}

HANDLE Win32ServiceLink::OpenPipe(const std::wstring& name, DWORD& error) {
  HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return nullptr;
  }
  // Only the service of this user may tell us of pen samples.
  if (!corvex::OwnedByProcessUser(pipe)) {
    CloseHandle(pipe);
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  return pipe;
}

bool Win32ServiceLink::StartService() {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(kServicePath, nullptr, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                      nullptr, &startup, &process)) {
    return false;
  }
  // Nothing waits for the service; only our handles to it go.
  const corvex::UniqueKernelHandle thread(process.hThread), started(process.hProcess);
  return true;
}

}  // namespace movrel
