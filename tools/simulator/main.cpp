// TabletSim.exe: plays tablets for the service's simulated device platform.
// Usage and formats: README.md next to this file.

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "tools/simulator/bench.h"
#include "tools/simulator/control.h"
#include "tools/simulator/servers.h"

namespace {

const char kUsage[] =
    "usage: TabletSim.exe --pipe \\\\.\\pipe\\<name> [--models <dir>] [--scenario <file>]\n"
    "                     [--record <file>] [--virtualhid] [--elevated] [--exit-with <pid>]\n"
    "                     [--end-with-scenario]\n";

struct Options {
  std::wstring pipe;
  std::wstring models;
  std::wstring scenario;
  std::wstring record;
  bool virtualHid = false;
  bool elevated = false;
  DWORD exitWith = 0;
  bool endWithScenario = false;
};

void Say(const std::string& text) {
  printf("TabletSim: %s\n", text.c_str());
  fflush(stdout);
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : folder.substr(0, slash);
}

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    auto value = [&](std::wstring& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (arg == L"--pipe") {
      if (!value(options.pipe)) return false;
    } else if (arg == L"--models") {
      if (!value(options.models)) return false;
    } else if (arg == L"--scenario") {
      if (!value(options.scenario)) return false;
    } else if (arg == L"--record") {
      if (!value(options.record)) return false;
    } else if (arg == L"--virtualhid") {
      options.virtualHid = true;
    } else if (arg == L"--end-with-scenario") {
      options.endWithScenario = true;
    } else if (arg == L"--elevated") {
      options.elevated = true;
    } else if (arg == L"--exit-with") {
      std::wstring pid;
      if (!value(pid)) return false;
      options.exitWith = static_cast<DWORD>(wcstoul(pid.c_str(), nullptr, 10));
      if (options.exitWith == 0) return false;
    } else {
      return false;
    }
  }
  if (options.endWithScenario && options.scenario.empty()) return false;
  return options.pipe.rfind(L"\\\\.\\pipe\\", 0) == 0 && options.pipe.size() > 9;
}

bool ReadFileText(const std::wstring& file, std::string& text) {
  FILE* f = _wfopen(file.c_str(), L"rb");
  if (f == nullptr) return false;
  char chunk[4096];
  size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  fclose(f);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    fputs(kUsage, stderr);
    return 2;
  }
  if (options.models.empty()) options.models = OwnFolder() + L"\\models";

  // Watch the parent before anything else: a simulator left behind by a
  // crashed test would hold its pipe names and output handles forever.
  HANDLE parent = nullptr;
  if (options.exitWith != 0) {
    parent = OpenProcess(SYNCHRONIZE, FALSE, options.exitWith);
    if (parent == nullptr) return 1;
  }

  sim::Bench bench(sim::RealClock());
  if (!options.record.empty() && !bench.SetRecordFile(options.record)) {
    Say("cannot open the record file " + Narrow(options.record));
    return 1;
  }
  bench.SetElevated(options.elevated);
  bool confirmed = true;
  if (options.virtualHid) bench.SetVirtualHid(true, confirmed);

  sim::Controller controller(bench, options.models, sim::RealClock());
  HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::string error;
  if (quit == nullptr || !sim::StartDeviceServer(bench, options.pipe, error) ||
      !sim::StartControlServer(controller, sim::ControlPipeName(options.pipe), quit, error)) {
    Say(error.empty() ? "cannot start" : error);
    return 1;
  }
  Say("serving " + Narrow(options.pipe));

  // Set when the scenario failed; with --end-with-scenario the simulator
  // then ends at once with code 1, so whoever runs it learns of the failed
  // step instead of waiting on a simulator that serves on.
  static std::atomic<bool> scenarioFailed{false};
  if (!options.scenario.empty()) {
    std::thread([&controller, &options, quit] {
      std::string text;
      std::string why;
      if (!ReadFileText(options.scenario, text)) {
        Say("cannot read the scenario " + Narrow(options.scenario));
        scenarioFailed = true;
      } else if (!sim::RunScenario(controller, text, why)) {
        Say("scenario " + Narrow(options.scenario) + " failed at " + why);
        scenarioFailed = true;
      } else {
        Say("scenario " + Narrow(options.scenario) + " done");
      }
      if (controller.quitRequested() || options.endWithScenario) SetEvent(quit);
    }).detach();
  }

  HANDLE waits[2] = {quit, parent};
  WaitForMultipleObjects(parent != nullptr ? 2 : 1, waits, FALSE, INFINITE);
  fflush(stdout);
  fflush(stderr);
  // Server threads are still blocked in pipe calls; end without unwinding
  // them. Not ExitProcess: it kills those threads wherever they are and then
  // takes the loader's and the heap's locks for the libraries' detach, and a
  // thread killed while it held one leaves the simulator waiting for ever.
  TerminateProcess(GetCurrentProcess(), scenarioFailed ? 1 : 0);
  return scenarioFailed ? 1 : 0;
}
