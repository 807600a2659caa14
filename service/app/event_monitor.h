#pragma once
// The service's hidden window (class "EVENT_MONITOR_APP") and the thread that
// owns it: USB hot-plug of tablets, display changes, resume from sleep, and
// the reload and quit requests of other processes.

#include <windows.h>

#include "service/core/thread.h"

class CServiceContext;

namespace svc {

// The HID device-interface class {4D1E55B2-F16F-11CF-88CB-001111000030}:
// only its arrivals and removals are tablets.
constexpr GUID kHidInterfaceClass = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// Registers the window class (start-up, before the thread starts). False
// when it cannot be registered.
bool RegisterEventMonitorClass(HINSTANCE instance);

// Creates the hidden window on the calling thread, never shown, and makes it
// answer for context: context.hiddenWindow is set. Null when it cannot be
// created.
HWND CreateEventMonitorWindow(CServiceContext& context);

LRESULT CALLBACK EventMonitorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The event-monitor thread: creates the hidden window, registers it for
// device notifications and runs its message loop. Ends quietly when the
// window or a registration cannot be had; the service runs on without
// hot-plug, display-change and resume handling.
class CEventMonitor : public CThread {
 public:
  explicit CEventMonitor(CServiceContext& context) : context_(context) {}
  void Run() override;

 private:
  CServiceContext& context_;
};

}  // namespace svc
