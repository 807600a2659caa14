// The service context's constructor belongs to start-up, which is built in
// another folder. Until it is part of this tree, the device tests link
// against this minimal one; the guard drops it as soon as the real one is
// there, so the two never meet.
#if !__has_include("service/app/service_context.cpp")

#include "service/app/service_context.h"
#include "service/device/device_platform.h"

class SettingsDocument {};

CServiceContext::CServiceContext(dev::IDevicePlatform& platform, svc::IClock& clock)
    : platform(platform), clock(clock) {}

CServiceContext::~CServiceContext() = default;

#endif
