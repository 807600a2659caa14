#pragma once
// Drives the real Veltrane.exe from a test as a user would: starts it,
// finds its window and controls, clicks and chooses through the messages
// a user's action sends, reads what the window shows, takes screenshots.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace ui {

// Waits until condition() holds or timeoutMs pass; true when it held.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 20000);

// This process's environment with the given "NAME=value" entries put in
// place of any of the same name, as a block for CreateProcessW.
std::vector<wchar_t> EnvironmentBlock(const std::vector<std::wstring>& overrides);

// CreateProcessW with these arguments, tried up to three times: under load
// Wine now and then refuses a start, and a refused start never ran. The
// error is the last attempt's, as GetLastError gives it.
bool StartProcess(const wchar_t* exe, wchar_t* commandLine, BOOL inheritHandles, DWORD flags, void* environment,
                  const wchar_t* folder, STARTUPINFOW& startup, PROCESS_INFORMATION& process, DWORD& error);

// Veltrane.exe started from a folder with the given arguments and extra
// environment variables ("NAME=value"); ended (terminated if it must be)
// when the object goes.
class Program {
 public:
  Program(const std::wstring& exe, const std::wstring& arguments,
          const std::vector<std::wstring>& environment = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return process_ != nullptr; }
  HANDLE process() const { return process_; }
  DWORD id() const { return id_; }
  // Waits for the process to end; true when it did, with its exit code.
  bool WaitForExit(DWORD timeoutMs, DWORD* exitCode = nullptr) const;
  bool Running() const;
  void Terminate();
  // The process's top-level "Veltrane" window (null until it exists).
  HWND MainWindow() const;
  HWND WaitForMainWindow(DWORD timeoutMs = 30000) const;

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

// The folder of the running test binary (where Veltrane.exe is built).
std::wstring BinFolder();

// Posts the WM_COMMAND a click on the button would send its parent.
void Click(HWND parent, int buttonId);
// Selects item index and sends the CBN_SELCHANGE a user's choice would
// (CB_SETCURSEL alone notifies nobody).
void ChooseComboItem(HWND parent, int comboId, int index);
std::vector<std::wstring> ComboItems(HWND combo);
std::wstring Text(HWND window);
bool Visible(HWND window);
// Waits until the window has handled everything posted to it so far
// (the settings window: its tablet selector carries the marker).
bool Settle(HWND window, DWORD timeoutMs = 10000);
// The popup menu the program shows (class "#32768"), null when none.
HWND OpenMenu();
// Picks item position of the open popup menu with the keyboard.
void PickMenuItem(HWND menu, int position);

// Copies what the screen shows of the window to a PNG file; false on failure.
// With `cursor`, the arrow is drawn where the cursor is (a copy of the
// screen has none).
bool Screenshot(HWND window, const std::wstring& path, bool cursor = false);
// The same, once the screen has stopped changing where the window is: a
// program's last painting reaches the screen a moment after it painted (under
// Wine once its thread waits for messages again), so a copy taken at once can
// show a state the window has already left. Takes the window's area every
// 100 ms until two copies agree; false when they never did within
// timeoutMs (nothing is saved then) or the file could not be written. Call
// it from another thread than the window's.
bool ScreenshotWhenSettled(HWND window, const std::wstring& path, bool cursor = false, DWORD timeoutMs = 5000);

}  // namespace ui
