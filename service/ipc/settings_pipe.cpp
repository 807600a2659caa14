// The settings pipe server is not built yet. Until it is, the main thread
// parks here the way the server would, so the service keeps running (ended
// by WM_SERVICE_QUIT or by termination) instead of shutting down at once.
#include "service/ipc/settings_pipe.h"

#include <windows.h>

#include "common/diag.h"

namespace ipc {

void RunSettingsPipeServer(CServiceContext&) {
  diag::Print("settings pipe server not available: no settings pipe\n");
  // An event that nothing sets: blocks without spinning.
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (never == nullptr) return;
  WaitForSingleObject(never, INFINITE);
  CloseHandle(never);
}

}  // namespace ipc
