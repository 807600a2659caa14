/*
 * Builds monitor tables the way the monitor enumeration fills them, so benches run against a fixed
 * desktop. Monitor packs one record, and OneMonitor places it in slot 1 of both tables, with slot
 * 0 holding the desktop rectangle.
 */
#pragma once
// Monitor tables for the benches: records as the enumeration fills them.

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <iterator>

#include "service/core/monitors.h"

namespace bench {

inline MonitorRecord Monitor(RECT logical, RECT physical, int32_t id, const wchar_t* name,
                             DWORD orientation) {
  MonitorRecord r;
  r.rect = logical;
  r.id = id;
  wcsncpy(r.deviceName, name, std::size(r.deviceName) - 1);
  DEVMODEW settings{};
  settings.dmSize = sizeof settings;
  settings.dmDisplayOrientation = orientation;
  std::memcpy(r.displaySettings, &settings, kDevModeCopyBytes);
  // Scale is physical width over logical width, e.g. 2880 / 1920 = 1.5.
  r.scale = double(physical.right - physical.left) / double(logical.right - logical.left);
  return r;
}

// One 1920 x 1080 monitor, the whole desktop.
inline MonitorTables OneMonitor() {
  MonitorTables t;
  const RECT screen{0, 0, 1920, 1080};
  t.logical[1] = Monitor(screen, screen, 1548, L"\\\\.\\DISPLAY1", DMDO_DEFAULT);
  // Physical equals logical here because both rectangles match, giving scale 1.
  t.physical[1] = t.logical[1];
  t.logical[0].rect = screen;
  t.physical[0].rect = screen;
  t.count = 1;
  return t;
}

}  // namespace bench
