#pragma once
// What the service spine calls in the device layer: tablet discovery at
// start-up and the device-information query repeated after resume. The
// device layer declares both in its own headers; until those are part of
// this tree, the same declarations stand here.

#include <functional>
#include <memory>

class CServiceContext;
class CTablet;
class CUsbConnection;

#if __has_include("service/device/discovery.h")
#include "service/device/discovery.h"
#else
// Opens every tablet interface present and hands each opened connection to
// onOpened, on the calling thread.
void DiscoverTablets(CServiceContext& context,
                     const std::function<void(std::unique_ptr<CUsbConnection>)>& onOpened);
#endif

#if __has_include("service/device/tablet_info.h")
#include "service/device/tablet_info.h"
#else
// Reads the tablet's device information and switches it to its reporting
// mode. 0, or a negative code for the request that failed.
int GetTabletInfo(CTablet& tablet);
#endif
