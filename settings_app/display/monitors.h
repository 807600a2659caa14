#pragma once
// The settings application's monitor tables: entry 0 is the whole desktop,
// entries 1..n the monitors in EnumDisplayMonitors order (at most nine).

#include <windows.h>

#include <cstdint>

namespace app {

constexpr int kMonitorEntries = 10;
constexpr size_t kModeBytes = 220;  // the DEVMODEW fields the tables keep

struct MonitorEntry {
  RECT rect{};
  uint32_t monitorId = 0;
  wchar_t deviceName[CCHDEVICENAME] = {};
  DEVMODEW mode{};  // physical table only; the first 220 bytes are filled
};

struct MonitorTables {
  MonitorEntry logical[kMonitorEntries];
  MonitorEntry physical[kMonitorEntries];
  int count = 0;
};

// The monitor ID of a monitor device id such as "MONITOR\ABC1234\{...}":
// the sum of the UTF-16 units from index 8 up to the first backslash at or
// after index 9; 0 when the id is shorter than 9 units or has no such
// backslash.
uint32_t MonitorIdFromDeviceId(const wchar_t* deviceId);

// Fills both tables from the system's monitors.
void EnumerateMonitors(MonitorTables& tables);

}  // namespace app
