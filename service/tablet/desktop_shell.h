#pragma once
// What the button functions ask of the desktop besides input: starting a
// program or opening a document or address, an on-screen message, the
// settings window.
//
// The tablet thread runs functions holding its settings lock shared, and the
// settings application's window thread may be waiting on the settings pipe,
// whose server may be waiting for that lock. So nothing here may wait for
// another program, and a tablet thread makes no call into the user
// interface at all: everything (a program start, the message sent to the
// display window, the settings application's start, the posts to the
// settings window) is handed to the shell thread, which runs it in the
// order given. The shell thread starts with the first such job and lives
// until the service's end finishes it.

#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "service/core/clock.h"
#include "service/core/thread.h"

namespace shell {

class IDesktopShell {
 public:
  virtual ~IDesktopShell() = default;
  // Hands file to the shell as the file to open (verb "open", no
  // parameters): a program starts, a document or address opens. A file that
  // can't be opened shows nothing and prints one line.
  virtual void Open(const std::wstring& file) = 0;
  // Sends text to the on-screen display window "MsgDisplay", if there is one.
  virtual void ShowMessage(const std::wstring& text) = 0;
  // Shows the settings window (WM_SETTINGS_EVENT 1), starting the settings
  // application first when there is none.
  virtual void OpenSettings() = 0;
  // Posts WM_SETTINGS_EVENT to the settings window, if there is one.
  virtual void PostSettingsEvent(uintptr_t wParam, intptr_t lParam) = 0;
};

// The windows and the shell as the jobs see them, so the jobs' rules run
// against a double.
class IShellSystem {
 public:
  virtual ~IShellSystem() = default;
  virtual HWND FindTopWindow(const wchar_t* className, const wchar_t* title) = 0;
  virtual void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // WM_COPYDATA with dwData 0 and the text with its terminating zero; false
  // when the window did not take it.
  virtual bool SendText(HWND window, const std::wstring& text) = 0;
  // ShellExecuteEx "open" on file without parameters and without any error
  // box; false with the error when it failed.
  virtual bool OpenFile(const std::wstring& file, DWORD& error) = 0;
};

constexpr wchar_t kDisplayWindowClass[] = L"MsgDisplay";
constexpr wchar_t kSettingsProgram[] = L"Veltrane.exe";
// After starting the settings application, this long before looking again.
constexpr DWORD kSettingsStartWaitMs = 200;

// The jobs, run on the shell thread.
void OpenFileJob(IShellSystem& system, const std::wstring& file);
void ShowMessageJob(IShellSystem& system, const std::wstring& text);
void OpenSettingsJob(IShellSystem& system, svc::IClock& clock, const std::wstring& settingsProgram);
void PostSettingsEvent(IShellSystem& system, uintptr_t wParam, intptr_t lParam);

// The shell thread: jobs run one after another, in the order given, on a
// thread that starts with the first job.
class CShellThread final : public IDesktopShell, private CThread {
 public:
  CShellThread();
  ~CShellThread() override;

  void Open(const std::wstring& file) override;
  void ShowMessage(const std::wstring& text) override;
  void OpenSettings() override;
  // Found and posted from the shell thread, not on the tablet thread that
  // asks: a tablet thread makes no call into the user interface.
  void PostSettingsEvent(uintptr_t wParam, intptr_t lParam) override;
  void RunCall(void (*call)(const std::wstring&), std::wstring text);

  // Refuses every later job and lets those already queued run, then ends
  // the thread; true when it ended within boundMs. A process must not end
  // while this thread is inside a start: the program being started would be
  // left half made, never running and never ending.
  bool Finish(DWORD boundMs);

 private:
  struct Job;
  void Queue(Job job);
  void Run() override;

  HANDLE wake_;
  std::mutex mutex_;
  std::deque<std::unique_ptr<Job>> jobs_;
  bool started_ = false;
  bool finishing_ = false;
};

// The process's own shell thread.
IDesktopShell& SystemShell();
// call(text) on that thread, after the jobs queued before it: for the
// service's own starts, which no thread of a tablet makes.
void RunOnShellThread(void (*call)(const std::wstring&), std::wstring text);
// CShellThread::Finish on the process's own shell thread, for the service's
// end.
bool FinishShellThread(DWORD boundMs);
// Set once at start-up by an elevated service: from then on its starts go
// through the desktop's shell (corvex::StartUnderShell), with the user's
// unelevated rights, since what they name comes from the user's settings
// file, which the user's unelevated programs can write.
void StartUnderTheShell(bool underShell);

}  // namespace shell
