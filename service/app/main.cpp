// Doskary: the device service. Runs once per interactive session, owns the
// tablets, the settings and all input injection.

#include <windows.h>

#include <cstdio>
#include <memory>

#include "common/diag.h"
#include "common/messages.h"
#include "common/object_security.h"
#include "common/srw_lock.h"
#include "service/core/clock.h"
#include "service/device/discovery.h"
#include "service/device/tablet_info.h"
#include "service/app/event_monitor.h"
#include "service/app/launcher.h"
#include "service/core/service_context.h"
#include "service/app/tablet_list.h"
#include "service/core/device_platform.h"
#include "service/device/usb_connection.h"
#include "service/ipc/settings_pipe.h"
#include "service/ipc/wintab_publisher.h"
#include "service/settings/settings_store.h"
#include "service/tablet/desktop_shell.h"
#include "service/tablet/mapping.h"

namespace {

// The exit code of a start that found its pipe names held by someone else.
constexpr int kExitNamesHeld = 2;
// Long enough for a program start under a loaded machine, short of the
// time the system gives a program to end at log-off.
constexpr DWORD kShellFinishMs = 4000;

// Built before wWinMain runs and never destroyed: the worker threads end
// with the process, after wWinMain returns, and may still use them.
CServiceContext& g_context = *new CServiceContext(dev::Platform(), svc::SystemClock());
svc::CEventMonitor& g_eventMonitor = *new svc::CEventMonitor(g_context);

// True when another service of this user already runs in this session. The
// mutex admits this user only and is kept for the life of the process. One
// that is not this user's (made first by someone else, or one we may not
// open) says nothing: the pipe names, claimed next, decide then.
bool AnotherInstanceRuns() {
  corvex::UserOnlySecurity security;
  if (!security.valid()) return false;
  HANDLE mutex = CreateMutexW(security.attributes(), FALSE, corvex::kServiceMutexName);
  const DWORD error = GetLastError();
  return mutex != nullptr && error == ERROR_ALREADY_EXISTS && corvex::OwnedByProcessUser(mutex);
}

// The window of a running service of this user and session, or null.
HWND OurServiceWindow() {
  HWND window = FindWindowW(corvex::kServiceWindowClass, L"");
  DWORD process = 0;
  if (window != nullptr) GetWindowThreadProcessId(window, &process);
  corvex::ProcessIdentity identity;
  const corvex::ProcessIdentity own = corvex::OwnIdentity();
  if (process == 0 || !corvex::ReadProcessIdentity(process, identity) || identity.session != own.session ||
      identity.user != own.user) {
    return nullptr;
  }
  return window;
}

// A second start ends at once, but a person who started it by hand should
// learn why nothing happened. The service is a GUI program: its standard
// output is what its starter handed it, else the console it was started
// from, if any.
void ReachStarter() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    std::freopen("CONOUT$", "w", stdout);
  }
}

void SayTo(const char* text) {
  ReachStarter();
  diag::Print("%s", text);
}

void SayAnotherInstanceRuns() {
  ReachStarter();
  DWORD process = 0;
  if (HWND window = OurServiceWindow()) GetWindowThreadProcessId(window, &process);
  if (process != 0) {
    diag::Print("Doskary: the service is already running in this session (process %lu); this start ends.\n",
                static_cast<unsigned long>(process));
  } else {
    diag::Print("Doskary: the service is already running in this session; this start ends.\n");
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  if (AnotherInstanceRuns()) {
    SayAnotherInstanceRuns();
    return 0;
  }
  // Both pipe names are ours before anything else happens: a service that
  // finds either held (by a service of ours that runs with other rights, or
  // by anyone else) ends here, without touching the settings or the
  // section, rather than save at its end or join someone else's pipe.
  if (!ipc::ClaimSettingsPipe() || !ipc::ClaimDrawingPipe()) {
    if (OurServiceWindow() != nullptr) {
      SayAnotherInstanceRuns();
      return 0;
    }
    SayTo("Doskary: the names of the service's pipes are held by another process; the service cannot start.\n");
    return kExitNamesHeld;
  }
  g_context.launchCheck = svc::LaunchCheck;
  shell::StartUnderTheShell(g_context.elevated != 0);
  g_context.userFolder = settings::UserSettingsFolder;
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);

  // The order matters: the window and the tablets come up only once the
  // settings and the monitor tables exist; the settings pipe comes last.
  ipc::CreateDrawingSection();
  ipc::StartDrawingPublisher();
  g_context.virtualHid = g_context.platform.OpenVirtualHid();
  settings::OpenUserSettings(g_context);
  settings::OpenDefaultSettings(g_context);
  {
    corvex::ExclusiveHold monitors(g_context.monitorsLock);
    EnumerateMonitors(g_context.monitors);
  }
  svc::RegisterEventMonitorClass(instance);
  g_eventMonitor.StartThread();
  DiscoverTablets(g_context, [](std::unique_ptr<CUsbConnection> connection) {
    svc::AddOpenedTablet(g_context, std::move(connection));
  });

  ipc::RunSettingsPipeServer(g_context);

  settings::SaveAtServiceEnd(g_context);
  // A start the shell thread is making runs to its end before the process
  // does; cut short, it leaves a program that never runs and never ends.
  if (!shell::FinishShellThread(kShellFinishMs)) diag::Print("Doskary: the shell thread is still busy at the end\n");
  return 0;
}
