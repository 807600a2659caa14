/*
 * Decides whether input may be injected and finds resources of the user's session.
 * ProbeDefaultDesktop looks up the desktop functions from user32 once and tries to make the
 * Default desktop the input desktop. DesktopGate caches that answer against a count of
 * announcements, which DesktopSwitchWatch's hook and session notices raise, and probes again at
 * least once a second. The other helpers find the shell's token, build a path beside the
 * executable and post events to the settings window.
 */
#include "service/core/session.h"

#include <tlhelp32.h>
#include <wtsapi32.h>

#include "common/messages.h"
#include "common/unique_handle.h"


namespace svc {

namespace {
using OpenDesktopAFn = HDESK(WINAPI*)(LPCSTR, DWORD, BOOL, ACCESS_MASK);
using CloseDesktopFn = BOOL(WINAPI*)(HDESK);
using SwitchDesktopFn = BOOL(WINAPI*)(HDESK);

// Looked up once on first use and kept for the life of the process.
struct DesktopFunctions {
  OpenDesktopAFn open = nullptr;
  CloseDesktopFn close = nullptr;
  SwitchDesktopFn switchTo = nullptr;
  DesktopFunctions() {
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    if (user32 == nullptr) return;
    open = reinterpret_cast<OpenDesktopAFn>(GetProcAddress(user32, "OpenDesktopA"));
    close = reinterpret_cast<CloseDesktopFn>(GetProcAddress(user32, "CloseDesktop"));
    switchTo = reinterpret_cast<SwitchDesktopFn>(GetProcAddress(user32, "SwitchDesktop"));
  }
};
}  // namespace

BOOL ProbeDefaultDesktop() {
  // A function-local static, so the lookup runs once, on the first probe, and C++ makes that first
  // use thread-safe.
  static const DesktopFunctions functions;
  // If any of the three functions is missing, every probe answers 0 and injection is refused.
  if (!functions.open || !functions.close || !functions.switchTo) return 0;
  HDESK desktop = functions.open("Default", 0, FALSE, DESKTOP_SWITCHDESKTOP);
  if (desktop == nullptr) return 0;
  // The result of the switch is the answer; the handle is closed whether or not the switch
  // succeeded.
  BOOL switched = functions.switchTo(desktop);
  functions.close(desktop);
  return switched;
}

bool DesktopGate::InjectionAllowed() {
  // Before the watch is in place, each call probes.
  if (!watched_.load(std::memory_order_acquire)) return probe_() != 0;
  // A cached answer counts only for the announcement count it was made for: with answer 6 (count
  // 3, not allowed), announced 3 and less than a second gone, the call returns false without
  // probing.
  const uint32_t announced = announced_.load(std::memory_order_acquire);
  const uint64_t answer = answer_.load(std::memory_order_acquire);
  // Unsigned difference: right across the tick count's wrap.
  if (answer >> 1 == announced &&
      clock_.TickCount() - answeredAt_.load(std::memory_order_relaxed) < kRefreshMs) {
    return (answer & 1) != 0;
  }
  // Only one thread probes at a time, so answers are stored in the order they were made.
  corvex::ExclusiveHold hold(probing_);
  // The count is read before the probe: an announcement during it leaves the
  // answer already stale, so the next packet probes again.
  const uint32_t now = announced_.load(std::memory_order_acquire);
  const bool allowed = probe_() != 0;
  answeredAt_.store(clock_.TickCount(), std::memory_order_relaxed);
  answer_.store(uint64_t{now} << 1 | (allowed ? 1 : 0), std::memory_order_release);
  return allowed;
}

DesktopGate& SessionDesktopGate() {
  static DesktopGate gate([] { return ProbeDefaultDesktop(); }, SystemClock());
  return gate;
}

namespace {
void CALLBACK DesktopSwitched(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
  SessionDesktopGate().SwitchAnnounced();
}
}  // namespace

DesktopSwitchWatch::DesktopSwitchWatch(HWND window) : window_(window) {
  hook_ = SetWinEventHook(EVENT_SYSTEM_DESKTOPSWITCH, EVENT_SYSTEM_DESKTOPSWITCH, nullptr, DesktopSwitched, 0, 0,
                          WINEVENT_OUTOFCONTEXT);
  // Session notices need a window; without one the gate stays unwatched and every packet is
  // probed.
  sessionNotices_ = window != nullptr && WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION);
  // Both are needed: a lock screen may come without a desktop switch event
  // on older systems, an elevation prompt without a session notice.
  SessionDesktopGate().SetWatched(hook_ != nullptr && sessionNotices_);
}

DesktopSwitchWatch::~DesktopSwitchWatch() {
  // The gate is unwatched first, so packets go back to probing before announcements stop arriving.
  SessionDesktopGate().SetWatched(false);
  if (sessionNotices_) WTSUnRegisterSessionNotification(window_);
  if (hook_ != nullptr) UnhookWinEvent(hook_);
}

HANDLE GetInteractiveUserToken() {
  for (;;) {
    const corvex::UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
      if (lstrcmpiW(entry.szExeFile, L"explorer.exe") != 0) continue;
      HANDLE token = 0;
      const corvex::UniqueKernelHandle process(
          OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID));
      const BOOL opened = process && OpenProcessToken(process.get(), TOKEN_ALL_ACCESS, &token);
      return opened ? token : 0;
    }
    // The shell is not running yet, so a fresh snapshot is taken two seconds later.
    Sleep(2000);
  }
}

std::wstring ProgramFolderFile(const wchar_t* fileName) {
  wchar_t path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  size_t slash = folder.find_last_of(L'\\');
  // For C:\App\svc.exe the folder kept is C:\App\; if the path has no backslash, only fileName is
  // returned.
  folder.resize(slash == std::wstring::npos ? 0 : slash + 1);
  return folder + fileName;
}

HWND FindSettingsWindow() { return FindWindowW(corvex::kSettingsWindowClass, L""); }

void PostSettingsEvent(uintptr_t event, LPARAM lParam) {
  HWND window = FindSettingsWindow();
  if (window != nullptr) PostMessageW(window, corvex::WM_SETTINGS_EVENT, event, lParam);
}

}  // namespace svc
