#include "service/core/service_context.h"

#include <objbase.h>


CServiceContext::CServiceContext(dev::IDevicePlatform& platform, svc::IClock& clock)
    : platform(platform), clock(clock) {
  // The settings documents are MSXML objects created on the main thread.
  comInitialized = SUCCEEDED(CoInitialize(nullptr));
  elevated = platform.IsElevated() ? 1 : 0;
}

CServiceContext::~CServiceContext() {
  // Tablets go first: their threads read the rest of the context until they
  // are joined.
  {
    svc::ExclusiveTabletLock lock(*this);
    tablets.clear();
  }
  // Joined, a stuck thread would hold up the end for ever; freed, its
  // objects would go from under it.
  for (auto& stuck : leftBehind) (void)stuck.release();
  // The documents hold COM objects, which must go before COM does.
  userSettings.reset();
  defaultSettings.reset();
  if (comInitialized) CoUninitialize();
}
