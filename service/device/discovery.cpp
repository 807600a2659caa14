/*
 * Lists HID devices through the context's platform and opens, by upper-cased path, each one whose
 * upper-cased hardware ID names an accepted vendor.
 */
#include "service/device/discovery.h"

#include <string>
#include <vector>

#include "common/diag.h"
#include "service/core/service_context.h"
#include "service/device/device_paths.h"

void DiscoverTablets(CServiceContext& context,
                     const std::function<void(std::unique_ptr<CUsbConnection>)>& onOpened) {
  std::vector<dev::HidDeviceEntry> devices;
  if (!context.platform.EnumerateHidDevices(devices)) return;
  for (const dev::HidDeviceEntry& device : devices) {
    if (!device.hasHardwareId) continue;
    if (!dev::IsAcceptedVendor(dev::UpperCase(device.hardwareId))) continue;
    if (!device.hasPath) {
      diag::Print("SetupDiGetInterfaceDeviceDetail error %d \n", static_cast<int>(device.detailError));
      // Returns rather than continuing, so no device after this one is tried.
      return;
    }
    const std::wstring path = dev::UpperCase(device.path);
    auto connection = std::make_unique<CUsbConnection>(context);
    // When Open fails or there is no callback, the connection is destroyed at the end of the
    // iteration.
    if (connection->Open(path.c_str()) && onOpened) onOpened(std::move(connection));
  }
}
