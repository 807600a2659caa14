#pragma once
// What Sketchpad tells a person when wintab32.dll would not load. The load
// fails for reasons that call for different actions: the file is missing,
// the library found no service, or the library itself made the service quit
// (it asks an unelevated service to end when an elevated program loads it,
// so that a service with the caller's rights can take over, and none may
// come). The text says what happened and whether the service is there now.

#include <windows.h>

#include <string>

namespace sketchpad {

struct LoadFailure {
  DWORD error = 0;            // LoadLibrary's error; 0: it loaded but lacks the WinTab functions
  std::wstring errorText;     // the system's text for the error, may be empty
  bool serviceBefore = false;  // the service's window existed before the load
  bool serviceAfter = false;   // ... and after it failed
  bool elevated = false;       // Sketchpad runs elevated
};

inline std::wstring DescribeLoadFailure(const LoadFailure& failure) {
  if (failure.error == ERROR_SUCCESS) {
    return L"wintab32.dll loaded, but it lacks the WinTab functions: it is not a WinTab library.";
  }
  std::wstring text = L"wintab32.dll did not load (error " + std::to_wstring(failure.error);
  std::wstring reason = failure.errorText;
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' ' ||
                             reason.back() == L'.')) {
    reason.pop_back();
  }
  text += reason.empty() ? L")" : L": " + reason + L")";
  text += L". ";

  const wchar_t* const now = failure.serviceAfter ? L"The tablet service is running now."
                                                  : L"The tablet service is not running now.";
  switch (failure.error) {
    case ERROR_MOD_NOT_FOUND:
      return text + L"The library is not beside Sketchpad.exe, or a library it needs is missing. " + now;
    case ERROR_DLL_INIT_FAILED:
      // The library refuses to load exactly when it could not connect to
      // the service; before and after tell how that came about.
      if (failure.serviceBefore && !failure.serviceAfter && failure.elevated) {
        return text +
               L"Sketchpad runs elevated and the tablet service did not, so the library asked the running "
               L"tablet service to quit in order to start it again with administrator rights, and no service "
               L"came back to connect to. The tablet service is not running now: start Doskary.exe again, or "
               L"start Sketchpad without administrator rights.";
      }
      if (failure.serviceBefore && !failure.serviceAfter) {
        return text + L"The tablet service ended while the library connected to it. " + now;
      }
      if (failure.serviceBefore) {
        return text + L"The tablet service is running, but the library could not connect to its WinTab pipe.";
      }
      if (failure.serviceAfter) {
        return text + L"The tablet service was not running; it has started since, too late for this load. "
                      L"Start Sketchpad again.";
      }
      return text + L"The tablet service is not running, and the library could not start it: start "
                    L"Doskary.exe, then Sketchpad.";
    default:
      return text + now;
  }
}

}  // namespace sketchpad
