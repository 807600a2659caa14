#pragma once
// The choice between the simulated and the Win32 device platform.

#include <memory>

#include "service/core/device_platform.h"

namespace dev {

// simulatorPipe: the value of DOSKARY_SIMULATOR, or null when it is not set.
// The simulated platform when it is given and reachable; otherwise (after
// one diagnostic line when a simulator was named) the Win32 platform.
std::unique_ptr<IDevicePlatform> SelectPlatform(const wchar_t* simulatorPipe);

}  // namespace dev
