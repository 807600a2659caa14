// The monitor tables: what the system reports, turned into a logical and a
// physical table with the desktop in record 0.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwchar>

#include "common/diag.h"
#include "service/tablet/mapping.h"
#include "service/tablet/monitor_source.h"

static_assert(sizeof(DEVMODEW) >= kDevModeCopyBytes, "the copied display settings are a prefix of DEVMODEW");
static_assert(offsetof(DEVMODEW, dmDisplayOrientation) == 84, "the mapping reads the orientation at byte 84");
static_assert(sizeof(MonitorRecord::deviceName) / sizeof(wchar_t) == CCHDEVICENAME,
              "device names are copied whole");

namespace {

class Win32MonitorSystem final : public IMonitorSystem {
 public:
  RECT VirtualScreen() override {
    const LONG left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const LONG top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return {left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
            top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  }

  std::vector<SystemMonitor> Monitors() override {
    std::vector<SystemMonitor> list;
    EnumDisplayMonitors(nullptr, nullptr, &Win32MonitorSystem::Visit,
                        reinterpret_cast<LPARAM>(&list));
    return list;
  }

  bool CurrentSettings(const wchar_t* deviceName, DEVMODEW& settings) override {
    settings = DEVMODEW{};
    settings.dmSize = sizeof settings;
    return EnumDisplaySettingsW(deviceName, ENUM_CURRENT_SETTINGS, &settings) != FALSE;
  }

  std::wstring FirstDeviceId(const wchar_t* deviceName) override {
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    if (!EnumDisplayDevicesW(deviceName, 0, &device, 0)) return {};
    return std::wstring(device.DeviceID, wcsnlen(device.DeviceID, std::size(device.DeviceID)));
  }

 private:
  static BOOL CALLBACK Visit(HMONITOR monitor, HDC, LPRECT rect, LPARAM data) {
    auto& list = *reinterpret_cast<std::vector<SystemMonitor>*>(data);
    SystemMonitor entry;
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
      entry.logical = info.rcMonitor;
      // szDevice need not be terminated when it fills the whole array.
      wcsncpy(entry.deviceName, info.szDevice, CCHDEVICENAME - 1);
    } else if (rect != nullptr) {
      entry.logical = *rect;
    }
    list.push_back(entry);
    return TRUE;
  }
};

// Some systems answer the current mode of every monitor but the primary with
// success and a 0 x 0 mode at 0,0; such a monitor is measured by its logical
// rectangle, or it would drop out of the desktop union and of every mapping.
RECT PhysicalRect(const DEVMODEW& settings, const RECT& logical) {
  if (settings.dmPelsWidth == 0 || settings.dmPelsHeight == 0) return logical;
  const LONG x = settings.dmPosition.x;
  const LONG y = settings.dmPosition.y;
  return {x, y, x + static_cast<LONG>(settings.dmPelsWidth), y + static_cast<LONG>(settings.dmPelsHeight)};
}

void CopyName(wchar_t (&to)[CCHDEVICENAME], const wchar_t* from) {
  wcsncpy(to, from, CCHDEVICENAME - 1);
  to[CCHDEVICENAME - 1] = L'\0';
}

}  // namespace

IMonitorSystem& SystemMonitors() {
  static Win32MonitorSystem system;
  return system;
}

bool BuildMonitorTables(IMonitorSystem& system, MonitorTables& tables) {
  // Built aside and copied in one go: the tablet threads read the tables
  // without a lock, and a half-built table would be seen for longer.
  MonitorTables built;
  const RECT desktop = system.VirtualScreen();
  built.logical[0].rect = desktop;
  built.physical[0].rect = desktop;

  std::vector<SystemMonitor> monitors = system.Monitors();
  // A desk with more monitors still maps onto the first nine rather than
  // losing the pen altogether.
  const bool allFit = monitors.size() <= static_cast<size_t>(kMaxMonitorRecords - 1);
  if (!allFit) {
    diag::Print("monitor count %u above %d, the first %d are mapped\n",
                static_cast<unsigned>(monitors.size()), kMaxMonitorRecords - 1, kMaxMonitorRecords - 1);
    monitors.resize(kMaxMonitorRecords - 1);
  }

  // The physical union always holds the point 0,0.
  LONG minLeft = 0, minTop = 0, maxRight = 0, maxBottom = 0;
  for (const SystemMonitor& monitor : monitors) {
    const int n = ++built.count;
    MonitorRecord& logical = built.logical[n];
    MonitorRecord& physical = built.physical[n];
    logical.rect = monitor.logical;

    DEVMODEW settings;
    if (monitor.deviceName[0] == L'\0' || !system.CurrentSettings(monitor.deviceName, settings)) {
      continue;  // an empty physical record and ID 0
    }
    physical.rect = PhysicalRect(settings, logical.rect);
    minLeft = std::min(minLeft, physical.rect.left);
    minTop = std::min(minTop, physical.rect.top);
    maxRight = std::max(maxRight, physical.rect.right);
    maxBottom = std::max(maxBottom, physical.rect.bottom);

    const int32_t id = MonitorIdFromDeviceId(system.FirstDeviceId(monitor.deviceName));
    logical.id = id;
    physical.id = id;
    CopyName(logical.deviceName, monitor.deviceName);
    CopyName(physical.deviceName, monitor.deviceName);

    std::memcpy(physical.displaySettings, &settings, kDevModeCopyBytes);
    const LONG logicalWidth = logical.rect.right - logical.rect.left;
    const LONG physicalWidth = physical.rect.right - physical.rect.left;
    // A monitor without logical width would make every later division by
    // its scale meaningless; it keeps the neutral scale.
    const double scale = logicalWidth != 0
                             ? static_cast<double>(physicalWidth) / static_cast<double>(logicalWidth)
                             : 1.0;
    logical.scale = scale;
    physical.scale = scale;

    built.physical[0].rect = {minLeft, minTop, maxRight, maxBottom};
  }
  tables = built;
  return allFit;
}

bool EnumerateMonitors(MonitorTables& tables) {
  const bool allFit = BuildMonitorTables(SystemMonitors(), tables);
  tables.primary = CurrentScreenMetrics();
  return allFit;
}

ScreenMetrics CurrentScreenMetrics() {
  return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}
