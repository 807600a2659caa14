#pragma once
// Session helpers of the service: the desktop, the user's shell, the rights
// it runs with, its own folder and the settings window it talks to.

#include <windows.h>

#include <cstdint>
#include <string>

namespace svc {

// Nonzero when the interactive default desktop can be made the input desktop
// (so nothing is injected while the secure desktop is up).
BOOL ProbeDefaultDesktop();

// Blocks until the user's shell (explorer.exe) runs and returns its token;
// 0 only when no process snapshot can be taken.
HANDLE GetInteractiveUserToken();

// Path of a file in the folder of the running executable, e.g. "Veltrane.exe".
std::wstring ProgramFolderFile(const wchar_t* fileName);

// The settings window: top-level, class "Veltrane", empty title.
HWND FindSettingsWindow();
// Posts WM_SETTINGS_EVENT to the settings window; skipped when there is none.
void PostSettingsEvent(uintptr_t event, LPARAM lParam);

}  // namespace svc
