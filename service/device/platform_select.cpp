#include "service/device/platform_select.h"

#include <windows.h>

#include <string>

#include "common/diag.h"
#include "common/development_switches.h"

namespace dev {
namespace {

// The variable's value; false when it is not set at all.
bool ReadSimulatorVariable(std::wstring& value) {
  return corvex::ReadDevelopmentVariable(L"DOSKARY_SIMULATOR", value);
}

}  // namespace

std::unique_ptr<IDevicePlatform> SelectPlatform(const wchar_t* simulatorPipe) {
  if (simulatorPipe != nullptr) {
    if (std::unique_ptr<IDevicePlatform> simulated = MakeSimulatedPlatform(simulatorPipe)) return simulated;
    diag::Print("tablet simulator \"%ls\" not reachable, using the Windows devices\n", simulatorPipe);
  }
  return MakeWin32Platform();
}

IDevicePlatform& Platform() {
  // Created on first use and deliberately never destroyed: read threads and
  // the event-monitor thread still use it while static objects are torn
  // down at process exit.
  static IDevicePlatform* const platform = [] {
    std::wstring pipe;
    bool named = ReadSimulatorVariable(pipe);
    return SelectPlatform(named ? pipe.c_str() : nullptr).release();
  }();
  return *platform;
}

}  // namespace dev
