// Placeholder until the simulator client lands.
#include "service/device/device_platform.h"

namespace dev {
std::unique_ptr<IDevicePlatform> MakeSimulatedPlatform(const std::wstring&) { return nullptr; }
}  // namespace dev
