#pragma once
// Session helpers of the service.

#include <windows.h>

namespace dev { class IDevicePlatform; }

namespace svc {

// Nonzero when the interactive default desktop can be made the input desktop
// (so nothing is injected while the secure desktop is up).
BOOL ProbeDefaultDesktop();

// Blocks until the user's shell (explorer.exe) runs and returns its token;
// 0 only when no process snapshot can be taken.
HANDLE GetInteractiveUserToken();

// Administrators-group membership of the calling thread's token, as the
// device platform reports it: 1 or 0. The first form asks the process's
// platform, the second the given one (the service context is built on it).
int IsElevated();
int IsElevated(dev::IDevicePlatform& platform);

}  // namespace svc
