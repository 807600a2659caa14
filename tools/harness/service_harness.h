#pragma once
// Runs the real Doskary.exe against the tablet simulator in a folder of its
// own, with its own settings folder, trace file and settings-app stand-in,
// and lets a test wait for what the service does instead of sleeping.

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/simulator/sim_control.h"

namespace e2e {

// Waits until condition() holds or timeoutMs pass; true when it held.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 20000);

std::wstring Widen(const std::string& text);
// The whole file, read while others may be writing it; empty when missing.
std::string ReadShared(const std::wstring& path);
std::string Narrow(const std::wstring& text);

// The whole lines of a file another process may still be writing.
std::vector<std::string> FileLines(const std::wstring& path);

// What a program printed and how it ended.
struct ProgramRun {
  DWORD code = 0xFFFFFFFF;  // also when it could not be started
  std::string out;
  std::string err;
};
// Runs `program` from the calling program's folder with the arguments (one
// command-line string) and collects standard output and error, read from
// pipes to their ends, so nothing it wrote is missed.
ProgramRun RunBeside(const std::wstring& program, const std::wstring& arguments);

// The hidden window of class "EVENT_MONITOR_APP" of the given service process.
HWND ServiceWindowOf(DWORD processId);

// A top-level window of class "Veltrane" with an empty title on a thread of
// its own, recording every WM_SETTINGS_EVENT (wParam, lParam).
class SettingsWindow {
 public:
  SettingsWindow();
  ~SettingsWindow();
  std::vector<std::pair<uintptr_t, intptr_t>> Events();
  bool WaitForEvents(size_t count, DWORD timeoutMs = 20000);

 private:
  void Loop();
  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
  std::mutex mutex_;
  std::vector<std::pair<uintptr_t, intptr_t>> events_;
};

// One line of the service's trace, split into its keyword and fields.
struct TraceLine {
  std::string keyword;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string raw;
  std::string Field(const std::string& name) const;
  long long Number(const std::string& name) const;
};

// Splits one line of the trace into its keyword and fields.
TraceLine ParseTraceLine(const std::string& text);

// printf, then flush: stdout is a pipe under the test runner, and an
// account should show as it happens.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct HarnessOptions {
  bool veltraneStandIn = true;  // put the stand-in next to the service as Veltrane.exe
  std::wstring modelsDir;       // the simulator's model files; empty: the shipped ones
  bool virtualHid = false;
  bool elevated = false;
  bool trace = true;  // the service writes every mapped sample to trace.txt (off: as a user's runs)
};

// What the service process holds and has used, read from outside it. Under
// Wine GetProcessHandleCount and the private-usage counter answer 0, so the
// handles are counted in the system's handle table and the memory is the
// working set.
struct ProcessStats {
  size_t handles = 0;
  size_t workingSetBytes = 0;
  uint64_t cpuMs = 0;  // user and kernel time so far
};
// False when the process cannot be queried.
bool ReadProcessStats(HANDLE process, ProcessStats& stats);

class ServiceHarness {
 public:
  explicit ServiceHarness(const HarnessOptions& options = {});
  ~ServiceHarness();

  // Starts the simulator (before the service, as a machine has its devices).
  bool StartSimulator();
  // One simulator command; one that waits (wait-read, a plug) may take up
  // to timeoutMs.
  simctl::Reply Sim(const std::string& command, DWORD timeoutMs = 60000);
  // Starts the service; returns once its hidden window exists.
  bool StartService();
  // Starts one more service process with the same environment; returns its
  // process handle (owned by the caller).
  HANDLE LaunchServiceProcess();
  // Ends the service: the settings pipe's quit request, else terminate.
  // Its exit code stays readable through ServiceExitCode.
  void StopService();
  bool ServiceRunning() const;
  DWORD ServiceExitCode() const;
  HANDLE serviceProcess() const { return service_.hProcess; }

  // Before the service starts: sets the text of an element of the user
  // settings file (made from the shipped template the first time). `path`
  // names the element and the elements it lies in, outermost first, each
  // searched from where the one before it starts, inside the device
  // element, e.g. {"AppID0", "HotkeyData", "KData04", "KeyStroke"}. False
  // (and error set) when the file has no such element.
  bool SeedSetting(const std::string& device, const std::vector<std::string>& path, const std::string& value);
  // Before the service starts: appends xml as the last children of the
  // device element (a profile's lists, for example).
  bool SeedChildren(const std::string& device, const std::string& xml);
  // One entry of profile 0's list: its function, key string and, in the
  // lists that have one, its path.
  bool SeedAssignment(const std::string& device, const std::string& list, const std::string& entry, int function,
                      const std::string& keyStroke = "", const std::string& appPath = "");

  const std::wstring& folder() const { return folder_; }
  // Where the binaries of this build live, and those of the other
  // architecture's build beside it (build/win64/bin, build/win32/bin).
  const std::wstring& binFolder() const { return binFolder_; }
  std::wstring Win32BinFolder() const;

  // Starts a program the way an ordinary user's program runs: without the
  // Administrators group, as under UAC (under Wine every process is an
  // administrator, and a WinTab library loaded by one asks an unelevated
  // service to quit). Its output goes to `output` when one is named.
  // Returns its process handle (owned by the caller).
  HANDLE StartAsUser(const std::wstring& exe, const std::wstring& arguments,
                     const std::wstring& output = L"");
  // Starts a program with the unelevated twin of this process's token (its
  // linked token: medium integrity, as a user's programs run under UAC).
  HANDLE StartUnelevated(const std::wstring& exe, const std::wstring& arguments,
                         const std::wstring& output = L"");
  std::wstring SettingsFile() const { return folder_ + L"\\user\\config_user.xml"; }
  std::string ServiceOutput() const;
  std::vector<TraceLine> Trace() const;
  std::wstring TraceFile() const { return folder_ + L"\\trace.txt"; }
  std::vector<std::string> StandInStarts() const;
  // Command reports the simulator recorded for a tablet, as byte vectors.
  std::vector<std::vector<uint8_t>> Commands(const std::string& tabletId);
  // Output reports the simulator's virtual HID device received, in order.
  std::vector<std::vector<uint8_t>> VirtualHidReports();
  // Every other write to the tablet, as byte vectors.
  std::vector<std::vector<uint8_t>> Writes(const std::string& tabletId);
  // Everything the simulator recorded so far; false when it could not be had.
  bool Record(std::vector<sim::RecordEntry>& entries);
  // Puts the real settings application (Veltrane.exe, its language files
  // and layout file) beside the service, in place of the stand-in.
  bool InstallSettingsApplication();
  // The variables the service runs with ("NAME=value"), for a program
  // that starts the service itself.
  std::vector<std::wstring> EnvironmentVariables() const;
  std::string error;

 private:
  std::vector<wchar_t> Environment() const;
  // Starts exe with `token`, which it closes.
  HANDLE StartWithToken(HANDLE token, const std::wstring& exe, const std::wstring& arguments,
                        const std::wstring& output);
  std::vector<std::vector<uint8_t>> Recorded(const std::string& tabletId, sim::RecordKind kind);

  HarnessOptions options_;
  std::wstring binFolder_;
  std::wstring folder_;
  simctl::Simulator simulator_;
  PROCESS_INFORMATION service_{};
  DWORD exitCode_ = STILL_ACTIVE;  // of the last service that was stopped
};

}  // namespace e2e
