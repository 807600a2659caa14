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
// "Veltrane.exe -hide" from the service's own folder, on the shell thread.
// Returns true for the caller that started it.
bool LaunchCheck(CServiceContext& context);

// The decision half of LaunchCheck: true for the one caller that took a
// launch that has been pending for at least 2000 ms (unsigned tick
// difference, so it holds across the 49.7-day wrap); the pending state is
// cleared in the same atomic step.
bool TakeDueLaunch(CServiceContext& context);

// Starts the program at path with "-hide" and shows no error box when it
// cannot (the service never shows anything); the outcome is not reported.
void StartSettingsApplication(const std::wstring& path);

}  // namespace svc
