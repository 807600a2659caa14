#include "service/tablet/desktop_shell.h"

#include <objbase.h>
#include <shellapi.h>

#include <atomic>
#include <cwchar>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "common/diag.h"
#include "common/messages.h"
#include "common/shell_start.h"
#include "service/core/session.h"
#include "service/core/thread.h"

namespace shell {
namespace {

constexpr UINT kSendTimeoutMs = 2000;
// Jobs waiting beyond this are dropped: a program that hangs the shell
// thread must not make the service hoard every later key press.
constexpr size_t kMaxQueuedJobs = 64;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                        nullptr, nullptr);
  }
  return out;
}

std::atomic<bool> g_underShell{false};

bool EndsWith(const std::wstring& text, const wchar_t* end) {
  const size_t length = wcslen(end);
  return text.size() >= length && _wcsicmp(text.c_str() + text.size() - length, end) == 0;
}

// A program is started as itself, anything else (a document, an address)
// by the shell's own program, which opens it as a double click would.
// Nothing is started elevated when there is no shell to start it under.
bool OpenUnderShell(const std::wstring& file, DWORD& error) {
  std::wstring program = file;
  std::wstring commandLine = L"\"" + file + L"\"";
  std::wstring folder;
  if (EndsWith(file, L".exe")) {
    const size_t slash = file.find_last_of(L"\\/");
    if (slash != std::wstring::npos) folder = file.substr(0, slash);
  } else {
    wchar_t windows[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
      error = GetLastError();
      return false;
    }
    program = std::wstring(windows) + L"\\explorer.exe";
    commandLine = L"explorer.exe " + commandLine;
  }
  return corvex::StartUnderShell(program, commandLine, folder, error) == corvex::ShellStart::kStarted;
}

class Win32ShellSystem final : public IShellSystem {
 public:
  HWND FindTopWindow(const wchar_t* className, const wchar_t* title) override {
    return FindWindowW(className, title);
  }
  void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    PostMessageW(window, message, wParam, lParam);
  }
  bool SendText(HWND window, const std::wstring& text) override {
    COPYDATASTRUCT data{};
    data.dwData = 0;
    data.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(text.c_str());
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                               SMTO_ABORTIFHUNG | SMTO_BLOCK, kSendTimeoutMs, &result) != 0;
  }
  bool OpenFile(const std::wstring& file, DWORD& error) override {
    if (g_underShell.load()) return OpenUnderShell(file, error);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = nullptr;
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info)) return true;
    error = GetLastError();
    return false;
  }
};

}  // namespace

void OpenFileJob(IShellSystem& system, const std::wstring& file) {
  DWORD error = 0;
  if (!system.OpenFile(file, error)) {
    diag::Print("open \"%s\" error %lu\n", Utf8(file).c_str(), static_cast<unsigned long>(error));
  }
}

void ShowMessageJob(IShellSystem& system, const std::wstring& text) {
  // Looked up each time: a handle kept from before could by now name some
  // other program's window.
  if (HWND window = system.FindTopWindow(kDisplayWindowClass, nullptr)) system.SendText(window, text);
}

void OpenSettingsJob(IShellSystem& system, svc::IClock& clock, const std::wstring& settingsProgram) {
  HWND window = system.FindTopWindow(corvex::kSettingsWindowClass, L"");
  if (window == nullptr) {
    OpenFileJob(system, settingsProgram);
    clock.Sleep(kSettingsStartWaitMs);
    window = system.FindTopWindow(corvex::kSettingsWindowClass, L"");
  }
  if (window != nullptr) system.Post(window, corvex::WM_SETTINGS_EVENT, corvex::kEventShowWindow, 0);
}

void PostSettingsEvent(IShellSystem& system, uintptr_t wParam, intptr_t lParam) {
  if (HWND window = system.FindTopWindow(corvex::kSettingsWindowClass, L"")) {
    system.Post(window, corvex::WM_SETTINGS_EVENT, static_cast<WPARAM>(wParam),
                static_cast<LPARAM>(lParam));
  }
}

struct CShellThread::Job {
  enum Kind { Open, Show, Settings, Post, Call } kind;
  std::wstring text;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  void (*call)(const std::wstring&) = nullptr;
};

namespace {

Win32ShellSystem& TheWin32System() {
  static Win32ShellSystem* const system = new Win32ShellSystem;
  return *system;
}

}  // namespace

CShellThread::CShellThread() : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CShellThread::~CShellThread() {
  if (threadHandle != INVALID_HANDLE_VALUE && !JoinThread(0)) {
    // Still inside a job that outlived Finish's bound: the thread keeps
    // what it uses, and the process ends soon after.
    return;
  }
  if (wake_ != nullptr) CloseHandle(wake_);
}

void CShellThread::Open(const std::wstring& file) { Queue({Job::Open, file}); }
void CShellThread::ShowMessage(const std::wstring& text) { Queue({Job::Show, text}); }
void CShellThread::OpenSettings() { Queue({Job::Settings, {}}); }
void CShellThread::PostSettingsEvent(uintptr_t wParam, intptr_t lParam) {
  Queue({Job::Post, {}, wParam, lParam});
}
void CShellThread::RunCall(void (*call)(const std::wstring&), std::wstring text) {
  Queue({Job::Call, std::move(text), 0, 0, call});
}

void CShellThread::Queue(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finishing_) return;
    if (!started_) started_ = wake_ != nullptr && StartThread();
    if (!started_) {
      diag::Print("shell thread error code:%lu\n", GetLastError());
      return;
    }
    if (jobs_.size() >= kMaxQueuedJobs) {
      diag::Print("shell jobs waiting, one dropped\n");
      return;
    }
    jobs_.push_back(std::make_unique<Job>(std::move(job)));
  }
  SetEvent(wake_);
}

bool CShellThread::Finish(DWORD boundMs) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
    if (!started_) return true;
  }
  SetEvent(wake_);
  return JoinThread(boundMs);
}

void CShellThread::Run() {
  // The shell may hand the start to COM objects of its own.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  for (;;) {
    // A single-threaded apartment has a hidden window of its own: the
    // thread waits with its messages handled, or a program that sends
    // to that window waits on it for as long as no job comes.
    while (MsgWaitForMultipleObjects(1, &wake_, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    for (;;) {
      std::unique_ptr<Job> job;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (jobs_.empty()) {
          if (finishing_) {
            CoUninitialize();
            return;
          }
          break;
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      IShellSystem& system = TheWin32System();
      switch (job->kind) {
        case Job::Open: OpenFileJob(system, job->text); break;
        case Job::Show: ShowMessageJob(system, job->text); break;
        case Job::Settings:
          OpenSettingsJob(system, svc::SystemClock(), svc::ProgramFolderFile(kSettingsProgram));
          break;
        case Job::Post: shell::PostSettingsEvent(system, job->wParam, job->lParam); break;
        case Job::Call: job->call(job->text); break;
      }
    }
  }
}

namespace {

CShellThread& TheShellThread() {
  // Never destroyed: its thread lives as long as the process.
  static CShellThread* const shell = new CShellThread;
  return *shell;
}

}  // namespace

IDesktopShell& SystemShell() { return TheShellThread(); }

void RunOnShellThread(void (*call)(const std::wstring&), std::wstring text) {
  TheShellThread().RunCall(call, std::move(text));
}

bool FinishShellThread(DWORD boundMs) { return TheShellThread().Finish(boundMs); }

void StartUnderTheShell(bool underShell) { g_underShell.store(underShell); }

}  // namespace shell
