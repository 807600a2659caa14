/*
 * Runs a separate target program as a child process and learns about it only through the log file
 * it writes. The constructor starts it with a log path and a screen area, waits for its first
 * whole line and parses the button rectangle and the foreground flag from it. The query methods
 * reread the whole log on every call. The destructor asks the window to close and ends the process
 * itself if that fails.
 */
#include "tools/harness/target_window.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tools/harness/service_harness.h"

namespace e2e {

namespace fs = std::filesystem;


std::wstring TargetWindow::DefaultProgram() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return (fs::path(self).parent_path() / L"InputTarget.exe").wstring();
}

TargetWindow::TargetWindow(const std::wstring& folder, const RECT& area, bool display, const std::wstring& program) {
  // The counter is shared by every instance in the process, so each target gets its own log,
  // target-1.log, target-2.log and so on, and never reads another target's lines.
  static int counter = 0;
  log_ = folder + L"\\target-" + std::to_wstring(++counter) + L".log";
  const std::wstring exe = program.empty() ? DefaultProgram() : program;
  // Arguments are the log path, then the area's left, top, right and bottom, e.g.
  // "...\target-1.log" 0 0 800 600, with --display appended when asked.
  std::wstring commandLine = L"\"" + exe + L"\" \"" + log_ + L"\" " + std::to_wstring(area.left) + L" " +
                             std::to_wstring(area.top) + L" " + std::to_wstring(area.right) + L" " +
                             std::to_wstring(area.bottom) + (display ? L" --display" : L"");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process_)) {
    error = "cannot start " + Narrow(exe) + ": " + std::to_string(GetLastError());
    return;
  }
  // Lines() drops an unfinished last line, so this waits up to 20 seconds for a complete ready
  // line.
  if (!WaitFor([&] { return !Lines().empty(); }, 20000)) {
    error = Narrow(exe) + " did not get ready";
    return;
  }
  const std::string ready = Lines().front();
  int foregroundFlag = 0;
  long l, t, r, b;
  // All nine fields must match, e.g. "ready window=0,0,800,600 button=350,280,450,320
  // foreground=1"; the window rectangle is parsed but not kept.
  if (std::sscanf(ready.c_str(), "ready window=%ld,%ld,%ld,%ld button=%ld,%ld,%ld,%ld foreground=%d", &l, &t, &r,
                  &b, &button.left, &button.top, &button.right, &button.bottom, &foregroundFlag) != 9) {
    error = "unexpected first line: " + ready;
  }
  foreground = foregroundFlag != 0;
}

TargetWindow::~TargetWindow() {
  if (process_.hProcess == nullptr) return;
  // The close message lets the program end by itself; if it is not gone within 5 seconds it is
  // terminated.
  if (HWND target = window()) PostMessageW(target, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process_.hProcess, 5000) != WAIT_OBJECT_0) {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, 5000);
  }
  CloseHandle(process_.hProcess);
  CloseHandle(process_.hThread);
}

HWND TargetWindow::window() const {
  // Several targets may run at once, so every top-level window of the class is checked and the one
  // owned by this process id is returned; null before it exists or after it closed.
  for (HWND w = FindWindowExW(nullptr, nullptr, L"CorvexInputTarget", nullptr); w != nullptr;
       w = FindWindowExW(nullptr, w, L"CorvexInputTarget", nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == process_.dwProcessId) return w;
  }
  return nullptr;
}

std::vector<std::string> TargetWindow::Lines() const {
  std::vector<std::string> lines;
  const std::string text = ReadShared(log_);
  size_t start = 0;
  // Only whole lines: the last one counts once its newline is there.
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> TargetWindow::Received(const std::string& prefix) const {
  std::vector<std::string> lines = Lines();
  std::vector<std::string> out;
  // Index 0 is the ready line and is skipped; an empty prefix compares zero characters and so
  // matches every line.
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].compare(0, prefix.size(), prefix) == 0) out.push_back(lines[i]);
  }
  return out;
}

bool TargetWindow::WaitForReceived(const std::string& prefix, size_t count, DWORD timeoutMs) const {
  // Each poll of WaitFor reads the whole log again through Received.
  return WaitFor([&] { return Received(prefix).size() >= count; }, timeoutMs);
}

}  // namespace e2e
