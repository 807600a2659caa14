#include "service/app/launcher.h"

#include <shellapi.h>

#include "service/core/clock.h"
#include "service/core/service_context.h"
#include "service/core/session.h"
#include "service/tablet/desktop_shell.h"

namespace svc {

void SetLaunchPending(CServiceContext& context) {
  context.launchPending.store(context.clock.TickCount());
}

void ClearLaunchPending(CServiceContext& context) {
  context.launchPending.store(CServiceContext::kNoLaunch);
}

bool TakeDueLaunch(CServiceContext& context) {
  uint64_t pending = context.launchPending.load();
  if (pending == CServiceContext::kNoLaunch) return false;
  DWORD since = context.clock.TickCount() - static_cast<DWORD>(pending);
  if (since < kLaunchDelayMs) return false;
  // Test and clear in one step: of all read threads that see the same
  // pending value, only one swaps it out and launches.
  return context.launchPending.compare_exchange_strong(pending, CServiceContext::kNoLaunch);
}

void StartSettingsApplication(const std::wstring& path) {
  // ShellExecuteW may put up a "cannot find" box for a missing program; the
  // service must stay silent, so the same call is made with the UI flag off.
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = path.c_str();
  info.lpParameters = L"-hide";
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&info);
}

bool LaunchCheck(CServiceContext& context) {
  if (!TakeDueLaunch(context)) return false;
  // Not on this read thread: a shell call loads the shell's and the user
  // interface's libraries into the thread that makes it.
  shell::RunOnShellThread(&StartSettingsApplication, ProgramFolderFile(L"Veltrane.exe"));
  return true;
}

}  // namespace svc
