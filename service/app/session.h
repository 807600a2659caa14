#pragma once
// Session helpers of the service.

#include <windows.h>

namespace svc {

// Nonzero when the interactive default desktop can be made the input desktop
// (so nothing is injected while the secure desktop is up).
BOOL ProbeDefaultDesktop();

// Blocks until the user's shell (explorer.exe) runs and returns its token;
// 0 only when no process snapshot can be taken.
HANDLE GetInteractiveUserToken();

// Administrators-group membership of the calling thread's token, as the
// device platform reports it.
int IsElevated();

}  // namespace svc
