#pragma once
// Time as the service sees it. Every wait and tick comparison goes through
// this so the timing rules (launch delay, dial guard, resume wait, command
// spacing) can be tested without real sleeps.

#include <windows.h>

namespace svc {

class IClock {
 public:
  virtual ~IClock() = default;
  virtual DWORD TickCount() = 0;  // GetTickCount
  virtual void Sleep(DWORD ms) = 0;
  // Waits for an event at most timeoutMs (INFINITE allowed):
  // WaitForSingleObject's result. The threads' sleeps that something may cut
  // short go through here, so a test can count how often a thread woke.
  virtual DWORD Wait(HANDLE event, DWORD timeoutMs) { return WaitForSingleObject(event, timeoutMs); }
};

// GetTickCount / Sleep.
IClock& SystemClock();

}  // namespace svc
