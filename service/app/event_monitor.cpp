#include "service/app/event_monitor.h"

#include <dbt.h>

#include <cwchar>
#include <iterator>

#include "common/messages.h"
#include "service/core/clock.h"
#include "service/core/session.h"
#include "service/device/discovery.h"
#include "service/device/tablet_info.h"
#include "service/core/service_context.h"
#include "service/app/tablet_list.h"
#include "service/core/device_platform.h"
#include "service/ipc/wintab_publisher.h"
#include "service/settings/settings_store.h"
#include "service/tablet/mapping.h"

namespace svc {
namespace {

constexpr DWORD kResumeSettleMs = 3000;  // lets the tablets power up again before they are queried

// The interface path of a device-interface notification for the HID class,
// or null for anything else. The name must end inside the size the sender
// gave, so a malformed notification is never read past its end.
const wchar_t* HidInterfacePath(LPARAM lParam) {
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
  if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return nullptr;
  const auto* notification = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
  constexpr size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  if (header->dbch_size <= kNameOffset) return nullptr;
  if (!IsEqualGUID(notification->dbcc_classguid, kHidInterfaceClass)) return nullptr;
  const size_t maxChars = (header->dbch_size - kNameOffset) / sizeof(wchar_t);
  if (wcsnlen(notification->dbcc_name, maxChars) == maxChars) return nullptr;
  return notification->dbcc_name;
}

void OnDeviceChange(CServiceContext& context, WPARAM event, LPARAM lParam) {
  if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
  const wchar_t* path = HidInterfacePath(lParam);
  if (path == nullptr) return;
  if (event == DBT_DEVICEARRIVAL) {
    TabletArrival(context, path);
  } else {
    TabletRemoval(context, path);
  }
}

void OnDisplayChange(CServiceContext& context) {
  if (TabletCount(context) == 0) return;
  {
    corvex::ExclusiveHold hold(context.monitorsLock);
    EnumerateMonitors(context.monitors);
  }
  {
    SharedTabletLock lock(context);
    for (const auto& tablet : context.tablets) ChooseScreenForTablet(context, *tablet, 1);
  }
  PostSettingsEvent(corvex::kEventDisplayChange, 0);
}

// Repeats the device query, which also puts each tablet back into its
// reporting mode after a power loss. The list is walked by position with the
// count from before the wait; a position that no longer exists ends the walk,
// and each tablet is queried while the lock keeps it listed.
void OnResume(CServiceContext& context) {
  const size_t count = TabletCount(context);
  context.clock.Sleep(kResumeSettleMs);
  for (size_t position = 0; position < count; ++position) {
    SharedTabletLock lock(context);
    if (position >= context.tablets.size()) break;
    GetTabletInfo(**std::next(context.tablets.begin(), static_cast<ptrdiff_t>(position)));
  }
}

void HandleMessage(CServiceContext& context, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DEVICECHANGE:
      OnDeviceChange(context, wParam, lParam);
      break;
    case WM_DISPLAYCHANGE:
      OnDisplayChange(context);
      break;
    case WM_POWERBROADCAST:
      if (wParam == PBT_APMRESUMEAUTOMATIC) OnResume(context);
      break;
    case WM_WTSSESSION_CHANGE:  // a lock, an unlock, a console switch
      SessionDesktopGate().SwitchAnnounced();
      break;
    case corvex::WM_SERVICE_RELOAD:
      // An elevated service keeps its section: only a service running with
      // the user's rights gives way, and only to a section of this user's
      // (any process may post this message).
      if (context.elevated == 0) {
        ipc::SwitchToGlobalSection();
        PostSettingsEvent(corvex::kEventSectionReload, 0);
      }
      break;
    // WM_SERVICE_QUIT is not heeded: any process of the desktop can post
    // it. The service ends on the settings pipe's quit request.
    default:
      break;
  }
}

}  // namespace

bool RegisterEventMonitorClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = EventMonitorWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = corvex::kServiceWindowClass;
  return RegisterClassExW(&windowClass) != 0;
}

HWND CreateEventMonitorWindow(CServiceContext& context) {
  HWND window = CreateWindowExW(0, corvex::kServiceWindowClass, L"", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  context.hiddenWindow = window;
  if (window == nullptr) return nullptr;
  UpdateWindow(window);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&context));
  return window;
}

LRESULT CALLBACK EventMonitorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that arrive while the window is being created find no context.
  auto* context = reinterpret_cast<CServiceContext*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (context != nullptr) HandleMessage(*context, message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

void CEventMonitor::Run() {
  HWND window = CreateEventMonitorWindow(context_);
  if (window == nullptr) return;
  if (!context_.platform.RegisterNotifications(window)) {
    DestroyWindow(window);
    context_.hiddenWindow = nullptr;
    return;
  }
  // The tablet threads probe the desktop again only when this thread hears
  // of a switch.
  const DesktopSwitchWatch desktopSwitches(window);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace svc
