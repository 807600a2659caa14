#pragma once
// The service's two monitor tables: record 0 is the whole desktop, records
// 1..count the monitors in the order the system reports them.

#include <windows.h>

#include <cstdint>

constexpr int kMaxMonitorRecords = 10;  // the desktop plus at most nine monitors
constexpr int kDevModeCopyBytes = 216;

struct MonitorRecord {
  RECT rect = {0, 0, 0, 0};
  int32_t id = 0;             // sum of the UTF-16 units of the model part of the device id
  wchar_t deviceName[32] = {};  // e.g. \\.\DISPLAY1
  uint8_t displaySettings[kDevModeCopyBytes] = {};  // physical table only: start of DEVMODEW
  double scale = 1.0;         // physical width / logical width
};

struct ScreenMetrics {
  int32_t cxScreen = 0;  // SM_CXSCREEN (primary screen)
  int32_t cyScreen = 0;  // SM_CYSCREEN
};

struct MonitorTables {
  MonitorRecord logical[kMaxMonitorRecords];
  MonitorRecord physical[kMaxMonitorRecords];
  int32_t count = 0;
  // The primary screen's size when the tables were built: it changes only
  // with the display configuration, which rebuilds them, and asking the
  // system for it with every pen sample is far from free.
  ScreenMetrics primary;
};

struct FineModeState {
  int32_t on = 0;
  RECT logical = {0, 0, 0, 0};
  RECT physical = {0, 0, 0, 0};
};
