#pragma once
// InputTarget.exe (tests/apps/input_target) as a test or the demo uses it: a
// window of ours in the foreground over an area of the screen, with a button
// in its middle, that logs every key, click, wheel turn and on-screen
// message it receives.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

class TargetWindow {
 public:
  // Starts it over `area` (screen coordinates), its log in `folder`; with
  // `display` it also plays the on-screen display window "MsgDisplay".
  // `program`: a copy of it to start instead (another executable name for
  // the application profiles); empty for the one next to the caller.
  // Returns once it has said it is ready (see error otherwise).
  TargetWindow(const std::wstring& folder, const RECT& area, bool display, const std::wstring& program = L"");
  // InputTarget.exe next to the calling program.
  static std::wstring DefaultProgram();
  // Closes its window and waits for it to end.
  ~TargetWindow();
  TargetWindow(const TargetWindow&) = delete;
  TargetWindow& operator=(const TargetWindow&) = delete;

  bool ready() const { return error.empty(); }
  std::vector<std::string> Lines() const;
  // The lines after the ready line that start with `prefix` ("" for all).
  std::vector<std::string> Received(const std::string& prefix = "") const;
  // Waits until at least `count` lines start with `prefix`.
  bool WaitForReceived(const std::string& prefix, size_t count, DWORD timeoutMs = 20000) const;
  HWND window() const;

  RECT button{};          // screen rectangle of the button
  bool foreground = false;  // it was the foreground window when it got ready
  std::string error;

 private:
  std::wstring log_;
  PROCESS_INFORMATION process_{};
};

}  // namespace e2e
