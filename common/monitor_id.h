#pragma once
// The id by which a tablet's settings name a monitor (ScreenId,
// TabletMonitorNumber): the sum of the UTF-16 units of the model part of the
// monitor's plug-and-play id. The service maps by it, and DoskaryCtl checks
// a screen id against the monitors of the desk with it.

#include <cstdint>
#include <string_view>

namespace corvex {

// The model part of a monitor's plug-and-play id: from character 8 up to the
// first backslash at or after character 9 ("MONITOR\ABC1234\{...}" gives
// "ABC1234"); empty when the id is too short or no backslash follows.
inline std::wstring_view MonitorModelPart(std::wstring_view deviceId) {
  constexpr size_t kStart = 8;   // after "MONITOR\"
  constexpr size_t kSearch = 9;  // the model part is at least one character long
  if (deviceId.size() <= kStart) return {};
  const size_t end = deviceId.find(L'\\', kSearch);
  if (end == std::wstring_view::npos) return {};
  return deviceId.substr(kStart, end - kStart);
}

// Sum of the UTF-16 code units of the model part.
inline int32_t MonitorIdFromDeviceId(std::wstring_view deviceId) {
  int32_t sum = 0;
  for (wchar_t unit : MonitorModelPart(deviceId)) sum += static_cast<uint16_t>(unit);
  return sum;
}

}  // namespace corvex
