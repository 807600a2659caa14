#include "service/app/launcher.h"

#include <shellapi.h>

#include "service/app/clock.h"
#include "service/app/service_context.h"

namespace svc {

void SetLaunchPending(CServiceContext& context) {
  context.launchPending.store(context.clock.TickCount());
}

void ClearLaunchPending(CServiceContext& context) {
  context.launchPending.store(CServiceContext::kNoLaunch);
}

std::wstring ProgramFolderFile(const wchar_t* fileName) {
  wchar_t path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  size_t slash = folder.find_last_of(L'\\');
  folder.resize(slash == std::wstring::npos ? 0 : slash + 1);
  return folder + fileName;
}

bool LaunchCheck(CServiceContext& context) {
  uint64_t pending = context.launchPending.load();
  if (pending == CServiceContext::kNoLaunch) return false;
  DWORD since = context.clock.TickCount() - static_cast<DWORD>(pending);
  if (since < kLaunchDelayMs) return false;
  // Test and clear in one step: of all read threads that see the same
  // pending value, only one swaps it out and launches.
  if (!context.launchPending.compare_exchange_strong(pending, CServiceContext::kNoLaunch)) {
    return false;
  }
  std::wstring path = ProgramFolderFile(L"Veltrane.exe");
  ShellExecuteW(nullptr, L"open", path.c_str(), L"-hide", nullptr, SW_SHOWNORMAL);
  return true;
}

}  // namespace svc
