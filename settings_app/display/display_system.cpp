/*
 * Puts the Win32 display calls behind IDisplaySystem. Enumeration forwards to the monitor tables,
 * and the clone check asks the current display configuration database for its topology. Rotation
 * rewrites the current mode's orientation and size and sets it. SystemDisplays hands out one
 * process-wide instance.
 */
#include "settings_app/display/display_system.h"

#include <vector>

namespace display {

namespace {

class Win32Displays final : public IDisplaySystem {
 public:
  void Enumerate(app::MonitorTables& tables) override { app::EnumerateMonitors(tables); }

  bool IsClone() override {
    UINT32 paths = 0, modes = 0;
    // Any failure of the size or config query reports "not cloned" rather than an error.
    if (GetDisplayConfigBufferSizes(QDC_DATABASE_CURRENT, &paths, &modes) != ERROR_SUCCESS) return false;
    std::vector<DISPLAYCONFIG_PATH_INFO> pathInfo(paths);
    std::vector<DISPLAYCONFIG_MODE_INFO> modeInfo(modes);
    DISPLAYCONFIG_TOPOLOGY_ID topology{};
    if (QueryDisplayConfig(QDC_DATABASE_CURRENT, &paths, pathInfo.data(), &modes, modeInfo.data(), &topology) !=
        ERROR_SUCCESS) {
      return false;
    }
    return topology == DISPLAYCONFIG_TOPOLOGY_CLONE;
  }

  LONG Rotate(const wchar_t* deviceName, int orientation) override {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsW(deviceName, ENUM_CURRENT_SETTINGS, &mode)) return DISP_CHANGE_FAILED;
    const DWORD from = mode.dmDisplayOrientation;
    // Only the low two bits are kept, so orientation 5 becomes 1 (90 degrees).
    const DWORD to = static_cast<DWORD>(orientation & 3);
    // A quarter turn swaps the mode's width and height.
    if ((from & 1) != (to & 1)) {
      const DWORD width = mode.dmPelsWidth;
      mode.dmPelsWidth = mode.dmPelsHeight;
      mode.dmPelsHeight = width;
    }
    mode.dmDisplayOrientation = to;
    // Marking the fields makes ChangeDisplaySettingsEx take the new orientation and size; with
    // flags 0 the change is made dynamically for the current session.
    mode.dmFields |= DM_DISPLAYORIENTATION | DM_PELSWIDTH | DM_PELSHEIGHT;
    return ChangeDisplaySettingsExW(deviceName, &mode, nullptr, 0, nullptr);
  }
};

}  // namespace

IDisplaySystem& SystemDisplays() {
  // A function-local static, built on the first call and shared by every caller.
  static Win32Displays displays;
  return displays;
}

}  // namespace display
