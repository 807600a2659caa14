#pragma once
// The desk of several real monitors that `DOSKARY_DESK=three
// tools/with-wine-session` gives Wine: a primary of 1440 x 900 at 0,0, one
// of 1280 x 1024 left of it and one of 1024 x 768 right of it.

#include <windows.h>

#include <string>
#include <vector>

namespace desk {

constexpr char kSkipReason[] =
    "needs the desk of three monitors: run inside DOSKARY_DESK=three tools/with-wine-session";

struct Monitor {
  RECT rect{};
  std::wstring name;
};

// The monitors in the system's order.
inline std::vector<Monitor> Monitors() {
  std::vector<Monitor> list;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        MONITORINFOEXW info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(monitor, &info)) {
          reinterpret_cast<std::vector<Monitor>*>(data)->push_back({info.rcMonitor, info.szDevice});
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&list));
  return list;
}

inline bool IsThreeMonitorDesk() {
  const std::vector<Monitor> list = Monitors();
  return list.size() == 3 && list[0].rect.left == 0 && list[0].rect.right == 1440 &&
         list[1].rect.left == -1280 && list[1].rect.right == 0 && list[2].rect.left == 1440;
}

// True in the session that make test starts for these cases, where the
// desk must be there: a missing desk fails instead of skipping.
inline bool DeskExpected() {
  wchar_t value[16] = {};
  return GetEnvironmentVariableW(L"DOSKARY_DESK", value, 16) > 0;
}

inline std::wstring MonitorNameAt(POINT point) {
  HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONULL);
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return L"";
  return info.szDevice;
}

}  // namespace desk
