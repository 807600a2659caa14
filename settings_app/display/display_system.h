#pragma once
// What the settings application asks of the displays, behind one small
// interface: the monitor tables, whether the desktop is cloned, and turning
// a monitor. Wine shows neither clone topology nor rotation, so the tests
// put a fake here.

#include <windows.h>

#include "settings_app/display/monitors.h"

namespace display {

class IDisplaySystem {
 public:
  virtual ~IDisplaySystem() = default;
  // Fills both monitor tables (device names and monitor ids included).
  virtual void Enumerate(app::MonitorTables& tables) = 0;
  // True when the current topology shows one picture on every monitor.
  virtual bool IsClone() = 0;
  // Turns the monitor to orientation 0..3 (0, 90, 180, 270 degrees);
  // DISP_CHANGE_SUCCESSFUL or the system's failure code.
  virtual LONG Rotate(const wchar_t* deviceName, int orientation) = 0;
};

// The system's own displays.
IDisplaySystem& SystemDisplays();

}  // namespace display
