#pragma once
// The settings application: single instance with hand-over, the "-hide"
// start, the owner window, GDI+, and the main window run modally.

#include <optional>

#include "settings_app/framework/app.h"
#include "settings_app/framework/image.h"
#include "settings_app/framework/window.h"

namespace app {

constexpr wchar_t kInstanceMutexName[] = L"Veltrane_OnlyOne";

// True when the command line asks for a start in the tray: exactly "-hide".
bool IsHideArgument(const wchar_t* arguments);

class CVeltraneApp : public fw::CWinApp {
 protected:
  BOOL InitInstance() override;
  int ExitInstance() override;

 private:
  // Creates the owner window and takes the instance mutex; false when
  // another instance runs (which is told to show itself).
  bool CheckSingleInstance();

  fw::CWnd owner_;
  HANDLE mutex_ = nullptr;
  bool socketsStarted_ = false;
};

}  // namespace app
