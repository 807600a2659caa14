#pragma once
// Window messages that cross between the service, the settings application
// and the WinTab library, and the event codes carried in WM_SETTINGS_EVENT.

#include <cstdint>

namespace corvex {

constexpr unsigned kWmUser = 0x0400;

// Service -> settings window (class "Veltrane", empty title).
constexpr unsigned WM_SETTINGS_EVENT = kWmUser + 100;  // 1124
// Answered by the service's hidden window (class "EVENT_MONITOR_APP").
constexpr unsigned WM_SERVICE_RELOAD = kWmUser + 103;  // 1127
// Not heeded: any process can post it. The service ends on the settings
// pipe's QuitService request (SettingsPipeClient::Quit).
constexpr unsigned WM_SERVICE_QUIT = kWmUser + 104;    // 1128

static_assert(WM_SETTINGS_EVENT == 1124);
static_assert(WM_SERVICE_RELOAD == 1127);
static_assert(WM_SERVICE_QUIT == 1128);

// wParam values of WM_SETTINGS_EVENT.
enum SettingsEvent : uintptr_t {
  kEventShowWindow = 1,
  kEventDisplaySwitch = 2,   // lParam: the tablet's ScreenId
  kEventTabletArrival = 3,   // lParam: device handle
  kEventTabletRemoval = 4,   // lParam: device handle
  kEventDisplayChange = 5,
  kEventFineMode = 6,        // lParam: 1 on, 0 off
  kEventCapturedPoint = 7,
  kEventSectionReload = 8,
  kEventSettingsReload = 10,
  kEventSettingsRequest = 11,
};

constexpr wchar_t kSettingsWindowClass[] = L"Veltrane";
constexpr wchar_t kServiceWindowClass[] = L"EVENT_MONITOR_APP";
constexpr wchar_t kServiceMutexName[] = L"Doskary_OnlyOne";

}  // namespace corvex
