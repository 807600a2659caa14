#pragma once
// Session helpers of the service: the desktop, the user's shell, the rights
// it runs with, its own folder and the settings window it talks to.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "common/srw_lock.h"
#include "service/core/clock.h"

namespace svc {

// Nonzero when the interactive default desktop can be made the input desktop
// (so nothing is injected while the secure desktop is up). Opens, switches
// and closes a desktop: tens of microseconds, too much for every pen packet.
BOOL ProbeDefaultDesktop();

// Whether input may be injected, asked by every tablet thread for every pen
// packet: the probe's last answer, probed again only when the system
// announced a desktop switch or a session lock or unlock since (the hidden
// window's thread hears of those, DesktopSwitchWatch), and once a second
// besides, in case an announcement never comes. Until the watch is in place
// (or if it cannot be had) every packet is probed, as without the gate.
class DesktopGate {
 public:
  static constexpr DWORD kRefreshMs = 1000;

  DesktopGate(BOOL (*probe)(), IClock& clock) : probe_(probe), clock_(clock) {}

  bool InjectionAllowed();
  // A desktop switch, lock or unlock was announced (any thread).
  void SwitchAnnounced() { announced_.fetch_add(1, std::memory_order_acq_rel); }
  // Whether announcements arrive.
  void SetWatched(bool watched) {
    watched_.store(watched, std::memory_order_release);
    SwitchAnnounced();
  }

 private:
  BOOL (*probe_)();
  IClock& clock_;
  std::atomic<bool> watched_{false};
  std::atomic<uint32_t> announced_{1};
  // Written under probing_ only, so an older answer never overwrites a newer
  // one: the announcement count it answers (0: none yet), the answer, and
  // the tick it was had.
  SRWLOCK probing_ = SRWLOCK_INIT;
  std::atomic<uint64_t> answer_{0};  // count << 1 | allowed
  std::atomic<DWORD> answeredAt_{0};
};

// The service's gate over ProbeDefaultDesktop.
DesktopGate& SessionDesktopGate();

// Announces desktop switches (a WinEvent hook) and session locks and unlocks
// (WM_WTSSESSION_CHANGE to `window`, whose procedure calls
// SwitchAnnounced) to SessionDesktopGate while it lives. Made on a thread
// with a message loop, the hidden window's.
class DesktopSwitchWatch {
 public:
  explicit DesktopSwitchWatch(HWND window);
  ~DesktopSwitchWatch();
  DesktopSwitchWatch(const DesktopSwitchWatch&) = delete;
  DesktopSwitchWatch& operator=(const DesktopSwitchWatch&) = delete;

 private:
  HWND window_;
  HWINEVENTHOOK hook_ = nullptr;
  bool sessionNotices_ = false;
};

// Blocks until the user's shell (explorer.exe) runs and returns its token;
// 0 only when no process snapshot can be taken.
HANDLE GetInteractiveUserToken();

// Path of a file in the folder of the running executable, e.g. "Veltrane.exe".
std::wstring ProgramFolderFile(const wchar_t* fileName);

// The settings window: top-level, class "Veltrane", empty title.
HWND FindSettingsWindow();
// Posts WM_SETTINGS_EVENT to the settings window; skipped when there is none.
void PostSettingsEvent(uintptr_t event, LPARAM lParam);

}  // namespace svc
