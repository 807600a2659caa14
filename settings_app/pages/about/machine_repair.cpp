/*
 * Runs the repair helper through the shell's "runas" verb, which raises the elevation prompt. It
 * waits for the helper while still dispatching this thread's messages, then turns the exit code
 * into a report with DecodeOutcome. ProcessIsElevated reads this process's token to tell whether
 * elevation is already present.
 */
#include "settings_app/pages/about/machine_repair.h"

#include <shellapi.h>

#include "common/unique_handle.h"

namespace dgn {

std::optional<RepairReport> HelperRepair::Run(HWND owner, const Paths& paths, const CheckResult&) {
  SHELLEXECUTEINFOW info = {sizeof info};
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.hwnd = owner;
  info.lpVerb = L"runas";
  info.lpFile = helperPath_.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info) || info.hProcess == nullptr) return std::nullopt;
  const corvex::UniqueKernelHandle process(info.hProcess);
  HANDLE waitOn = process.get();
  // The window stays painted while the helper works, but takes no input: a
  // second click or a close would act on files being replaced.
  const bool wasEnabled = owner != nullptr && !EnableWindow(owner, FALSE);
  for (;;) {
    DWORD woke = MsgWaitForMultipleObjects(1, &waitOn, FALSE, INFINITE, QS_ALLINPUT);
    // WAIT_OBJECT_0 means the helper exited and WAIT_OBJECT_0 + 1 means messages wait; any other
    // result also ends the wait.
    if (woke != WAIT_OBJECT_0 + 1) break;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // Posted again so the application's loop still sees the quit; the helper is then awaited
        // without pumping, so its exit code can be read.
        PostQuitMessage(static_cast<int>(message.wParam));
        WaitForSingleObject(waitOn, INFINITE);
        break;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  if (wasEnabled) EnableWindow(owner, TRUE);
  DWORD code = 0;
  if (!GetExitCodeProcess(waitOn, &code)) return std::nullopt;
  return DecodeOutcome(paths, code);
}

bool ProcessIsElevated() {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return false;
  const corvex::UniqueKernelHandle token(opened);
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

}  // namespace dgn
