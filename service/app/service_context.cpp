#include "service/app/service_context.h"

#include <objbase.h>

#include "service/device/device_platform.h"
#include "service/settings/settings_document.h"

CServiceContext::CServiceContext(dev::IDevicePlatform& platform, svc::IClock& clock)
    : platform(platform), clock(clock) {
  // The settings documents are MSXML objects created on the main thread.
  comInitialized = SUCCEEDED(CoInitialize(nullptr));
  // svc::IsElevated's answer, asked of this context's own platform.
  elevated = platform.IsElevated() ? 1 : 0;
}

CServiceContext::~CServiceContext() {
  // The documents hold COM objects, which must go before COM does.
  userSettings.reset();
  defaultSettings.reset();
  if (comInitialized) CoUninitialize();
}
