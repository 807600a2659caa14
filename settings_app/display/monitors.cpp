/*
 * Builds the logical and physical monitor tables by enumerating the display monitors. Each
 * callback takes the next entry, fills it from the monitor's rectangle, current mode, device name
 * and id, and widens a running box that becomes the physical desktop in entry 0. EnumerateMonitors
 * resets the count and entry 0 first, since the callback only appends.
 */
#include "settings_app/display/monitors.h"

#include <cstring>
#include <cwchar>

#include "common/monitor_id.h"

namespace app {

// A null id gives 0, as does an id the rule rejects.
uint32_t MonitorIdFromDeviceId(const wchar_t* deviceId) {
  // The service's rule, so the page and the service name a monitor alike.
  return deviceId == nullptr ? 0 : static_cast<uint32_t>(corvex::MonitorIdFromDeviceId(deviceId));
}

namespace {

struct Enumeration {
  MonitorTables* tables;
  RECT bounds;
};

uint32_t MonitorIdOf(const wchar_t* displayName) {
  DISPLAY_DEVICEW device = {};
  device.cb = sizeof device;
  // Index 0 under the display's name is its first monitor device, whose DeviceID the id is
  // computed from; failure gives 0.
  if (!EnumDisplayDevicesW(displayName, 0, &device, 0)) return 0;
  return MonitorIdFromDeviceId(device.DeviceID);
}

// Measured by its logical rectangle when its current mode comes back empty
// (success with 0 x 0 at 0,0, as Wine answers for all but the primary).
RECT PhysicalRect(const DEVMODEW& mode, const RECT& logical) {
  // Example: a 1920 x 1080 mode at -1920,0 gives the rectangle -1920,0 to 0,1080.
  if (mode.dmPelsWidth == 0 || mode.dmPelsHeight == 0) return logical;
  return {mode.dmPosition.x, mode.dmPosition.y, mode.dmPosition.x + static_cast<LONG>(mode.dmPelsWidth),
          mode.dmPosition.y + static_cast<LONG>(mode.dmPelsHeight)};
}

BOOL CALLBACK OnMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* run = reinterpret_cast<Enumeration*>(data);
  MonitorTables& tables = *run->tables;
  // Entry 0 is the desktop; nine monitors fill the tables.
  if (tables.count >= kMonitorEntries - 1) return TRUE;
  MONITORINFOEXW info = {};
  info.cbSize = sizeof info;
  // A monitor whose information cannot be read takes no entry.
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  const int k = ++tables.count;
  MonitorEntry& logical = tables.logical[k];
  MonitorEntry& physical = tables.physical[k];
  // Reset because the tables may still hold a previous enumeration's values.
  logical = MonitorEntry{};
  physical = MonitorEntry{};
  logical.rect = info.rcMonitor;
  DEVMODEW mode = {};
  // Only the first kModeBytes of the mode are asked for and later copied, matching what the tables
  // keep.
  mode.dmSize = static_cast<WORD>(kModeBytes);
  if (EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) {
    physical.rect = PhysicalRect(mode, logical.rect);
    std::memcpy(&physical.mode, &mode, kModeBytes);
    // The box starts at 0,0,0,0 and only widens, so it always includes the origin.
    RECT& b = run->bounds;
    if (physical.rect.left < b.left) b.left = physical.rect.left;
    if (physical.rect.top < b.top) b.top = physical.rect.top;
    if (physical.rect.right > b.right) b.right = physical.rect.right;
    if (physical.rect.bottom > b.bottom) b.bottom = physical.rect.bottom;
    const uint32_t id = MonitorIdOf(info.szDevice);
    logical.monitorId = physical.monitorId = id;
    // At most CCHDEVICENAME - 1 units go into the zeroed array, so its last unit stays the
    // terminator.
    wcsncpy(logical.deviceName, info.szDevice, CCHDEVICENAME - 1);
    wcsncpy(physical.deviceName, info.szDevice, CCHDEVICENAME - 1);
  }
  // Rewritten after each monitor, so entry 0 holds the final box once enumeration ends.
  tables.physical[0].rect = run->bounds;
  return TRUE;
}

}  // namespace

void EnumerateMonitors(MonitorTables& tables) {
  tables.count = 0;
  tables.logical[0] = MonitorEntry{};
  // From the virtual-screen metrics: left -1920 with width 3840 gives right 1920.
  tables.logical[0].rect = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                            GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                            GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  tables.physical[0] = MonitorEntry{};
  Enumeration run = {&tables, {0, 0, 0, 0}};
  EnumDisplayMonitors(nullptr, nullptr, OnMonitor, reinterpret_cast<LPARAM>(&run));
}

}  // namespace app
