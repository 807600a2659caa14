#pragma once
// How a library instance reaches the service when a program loads it: the
// service's hidden window and notice pipe, the start of the service when
// neither answers, and the hand-over to a service with the caller's rights.
// Every step that touches the system is behind IServiceLink, so each path,
// every answer of the elevation tests included, is tested without its waits.
//
// A running service is asked to end only when all of this holds: the caller
// is elevated, the service is known not to be (the test the service makes
// of itself: the token's elevation, not membership of a group, which under
// Wine every process has), and the service's executable is there to be
// started again. Anything else connects to the service that runs, or fails
// the load, and never leaves the user without a service.

#include <windows.h>

#include <string>

#include "common/development_switches.h"

namespace movrel {

constexpr DWORD kQuitSettleMs = 3000;   // for an unelevated service to end
constexpr DWORD kStartSettleMs = 3000;  // for a started service to serve its pipe
constexpr DWORD kPipeWaitMs = 1000;     // for a free pipe instance
// A pipe whose instances are always taken by others is given up on.
constexpr int kPipeAttempts = 100;

class IServiceLink {
 public:
  virtual ~IServiceLink() = default;
  // The service's hidden window (class "EVENT_MONITOR_APP", empty title).
  virtual HWND FindServiceWindow() = 0;
  virtual bool CallerIsElevated() = 0;
  // True only when the process behind the window is known to be unelevated.
  virtual bool ServiceIsUnelevated(HWND window) = 0;
  // The installed service's executable when it exists, else empty.
  virtual std::wstring ServiceExecutable() = 0;
  // Asks an unelevated service to end (the settings pipe's quit request).
  virtual void PostQuit(HWND window) = 0;
  virtual void Sleep(DWORD ms) = 0;
  // The notice pipe's name for the session's user.
  virtual std::wstring PipeName() = 0;
  virtual bool WaitForPipe(const std::wstring& name, DWORD ms) = 0;
  // The open pipe, or null with the system's error in `error`.
  virtual HANDLE OpenPipe(const std::wstring& name, DWORD& error) = 0;
  // Starts the service; false when it cannot be started.
  virtual bool StartService(const std::wstring& executable) = 0;
};

// The notice pipe, or null when the service cannot be reached.
HANDLE ConnectToService(IServiceLink& link);

// Where the service's executable is: corvex::InstalledServicePath.
using corvex::ServicePathFrom;

// The system itself.
class Win32ServiceLink final : public IServiceLink {
 public:
  HWND FindServiceWindow() override;
  bool CallerIsElevated() override;
  bool ServiceIsUnelevated(HWND window) override;
  std::wstring ServiceExecutable() override;
  void PostQuit(HWND window) override;
  void Sleep(DWORD ms) override;
  std::wstring PipeName() override;
  bool WaitForPipe(const std::wstring& name, DWORD ms) override;
  HANDLE OpenPipe(const std::wstring& name, DWORD& error) override;
  bool StartService(const std::wstring& executable) override;
};

}  // namespace movrel
