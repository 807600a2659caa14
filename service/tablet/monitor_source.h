#pragma once
// Where the monitor tables come from. The rules that turn the system's
// monitors into tables (order, desktop union, model IDs, the limit of nine
// monitors) run over this small interface, so any layout can be tested
// without the monitors attached.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/monitor_id.h"
#include "service/core/monitors.h"

// One monitor as the system lists it.
struct SystemMonitor {
  RECT logical = {0, 0, 0, 0};         // rcMonitor of GetMonitorInfoW
  wchar_t deviceName[CCHDEVICENAME] = {};  // szDevice; empty when the monitor info failed
};

class IMonitorSystem {
 public:
  virtual ~IMonitorSystem() = default;
  // SM_XVIRTUALSCREEN, SM_YVIRTUALSCREEN and the virtual screen's size.
  virtual RECT VirtualScreen() = 0;
  // Every monitor, in the order EnumDisplayMonitors reports them.
  virtual std::vector<SystemMonitor> Monitors() = 0;
  // EnumDisplaySettingsW(ENUM_CURRENT_SETTINGS); false when unreadable.
  virtual bool CurrentSettings(const wchar_t* deviceName, DEVMODEW& settings) = 0;
  // DeviceID of the first display device of the monitor (EnumDisplayDevicesW
  // index 0); empty when there is none.
  virtual std::wstring FirstDeviceId(const wchar_t* deviceName) = 0;
};

// The monitors of this machine through the user-interface functions.
IMonitorSystem& SystemMonitors();

// Rebuilds both tables from system. With more than nine monitors the first
// nine are kept, one line is printed and false returns.
bool BuildMonitorTables(IMonitorSystem& system, MonitorTables& tables);

// A monitor's id from its plug-and-play id (common/monitor_id.h).
using corvex::MonitorIdFromDeviceId;
using corvex::MonitorModelPart;
