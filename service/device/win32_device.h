#pragma once
// The Win32 form of an opened device interface, for the platform and for
// tests that drive it over an ordinary overlapped handle (a named pipe).

#include <windows.h>

#include <memory>

#include "service/core/device_platform.h"

namespace dev {

// Takes ownership of a handle opened with FILE_FLAG_OVERLAPPED. Returns
// null (and closes the handle) when the read event cannot be created.
std::unique_ptr<IDevice> MakeWin32Device(HANDLE overlappedFile);

}  // namespace dev
