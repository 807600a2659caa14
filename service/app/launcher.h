#pragma once
// Starting the settings application in the tray when a tablet arrives while
// no settings window exists.

#include <windows.h>

#include <string>

class CServiceContext;

namespace svc {

constexpr DWORD kLaunchDelayMs = 2000;

// Marks a launch as pending from now (tablet arrival with no settings window).
void SetLaunchPending(CServiceContext& context);
// Cancels a pending launch (tablet removal).
void ClearLaunchPending(CServiceContext& context);

// Run by every read thread after each report wait: when a launch has been
// pending for at least 2000 ms, exactly one caller wins the right to start
// "Veltrane.exe -hide" from the service's own folder. Returns true for the
// caller that started it.
bool LaunchCheck(CServiceContext& context);

// Path of a file in the folder of the running executable, e.g. "Veltrane.exe".
std::wstring ProgramFolderFile(const wchar_t* fileName);

}  // namespace svc
