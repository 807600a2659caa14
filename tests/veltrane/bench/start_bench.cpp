// Time from the start of a program to its window shown: visible and
// answering a message, so that a user could use it. Veltrane.exe against
// the pipe server of our own (and filled: every tablet in the selector),
// beside a bare Win32 program of ours (bare_window.exe) that only shows a
// window, started the same way under the same Wine. Both are asked the same
// way: a window merely marked visible is still being activated, which
// under Wine is a good part of what the bare program does. The two
// alternate run by run, so a slower moment of the machine costs both.
// A last case starts Veltrane by hand against the real service and the
// simulator a second after a tablet is plugged, so that the service's own
// start of it ("-hide", due two seconds after the plug) comes while the
// window is being made: it must hand over, not blank the window or read
// the tablet a second time.
// Usage: veltrane_start_bench [runs] [other.exe]
// other.exe, a second build of Veltrane in the same folder (a copy of the
// program before a change), is timed in the same rotation: figures taken
// minutes apart on a shared machine differ by more than most changes do.

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/support/fake_service.h"
#include "tools/harness/service_harness.h"
#include "tools/harness/ui_driver.h"

namespace {

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return double(to.QuadPart - from.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// Polls more often than ui::WaitFor: its 20 ms steps would be a tenth of
// what is measured.
bool Poll(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(1);
  }
}

// The program's top-level window of that class, or null. One search by
// class a poll: walking every top-level window and asking each for its
// process and class cost the shared wineserver dozens of requests a
// millisecond, which slowed the program being timed in proportion to the
// requests it makes itself.
HWND WindowOf(DWORD process, const wchar_t* className) {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, className, nullptr)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == process) return window;
  }
  return nullptr;
}

// One start of exe: milliseconds until ready(main window) holds, or a
// negative value. The program is ended and gone before this returns, so
// its end does not slow the next start.
double OneStart(const wchar_t* exe, const wchar_t* className, const std::function<bool(HWND)>& ready) {
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  ui::Program program(ui::BinFolder() + L"\\" + exe, L"");
  if (!program.started()) return -1;
  HWND window = nullptr;
  const bool shown = Poll(
      [&] {
        if (window == nullptr) window = WindowOf(program.id(), className);
        return window != nullptr && IsWindowVisible(window) && ready(window);
      },
      60000);
  QueryPerformanceCounter(&end);
  program.Terminate();
  Sleep(2500);  // Wine tidies up after the process a moment longer
  return shown ? Milliseconds(start, end) : -1;
}

// Veltrane processes running now, by their program's name.
int VeltraneProcesses() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32W entry = {sizeof entry};
  int count = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, L"Veltrane.exe") == 0) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

struct Figures {
  std::vector<double> times;
  int failed = 0;
  void Add(double ms) {
    if (ms < 0) {
      ++failed;
    } else {
      times.push_back(ms);
    }
  }
  double Median() {
    std::sort(times.begin(), times.end());
    return times.empty() ? -1 : times[times.size() / 2];
  }
};

// One start by hand a second after the plug, against the real service:
// milliseconds to the window shown with the tablet listed and answering
// (negative when it never was), and whether the window stayed up and the
// settings application ran once when the service's own start had come.
struct HandOver {
  double ms = -1;
  bool blanked = false;
  int processesAfter = -1;
};

HandOver OneHandOver() {
  HandOver result;
  e2e::HarnessOptions options;
  options.veltraneStandIn = false;
  options.trace = false;
  e2e::ServiceHarness harness(options);
  if (!harness.error.empty() || !harness.InstallSettingsApplication() || !harness.StartSimulator() ||
      !harness.StartService()) {
    printf("harness: %s\n", harness.error.c_str());
    return result;
  }
  simctl::Reply plugged = harness.Sim("plug sketch_s");
  if (!plugged.ok) return result;
  const std::string id = plugged.text.substr(0, plugged.text.find(' '));
  if (!harness.Sim("wait-read " + id + " 20000").ok) return result;
  Sleep(1000);
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  ui::Program program(harness.folder() + L"\\Veltrane.exe", L"", harness.EnvironmentVariables());
  if (!program.started()) return result;
  HWND window = nullptr;
  const bool shown = Poll(
      [&] {
        if (window == nullptr) window = WindowOf(program.id(), L"Veltrane");
        if (window == nullptr || !IsWindowVisible(window)) return false;
        HWND selector = GetDlgItem(window, IDC_TABLET_SELECTOR);
        DWORD_PTR count = 0;
        return SendMessageTimeoutW(selector, CB_GETCOUNT, 0, 0, SMTO_NORMAL, 60000, &count) != 0 && count == 1;
      },
      60000);
  QueryPerformanceCounter(&end);
  if (shown) {
    result.ms = Milliseconds(start, end);
    // Through the service's own start (due two seconds after the plug) and
    // a moment more: the window must stay shown all along.
    const ULONGLONG until = GetTickCount64() + 3000;
    while (GetTickCount64() < until) {
      if (!IsWindowVisible(window)) result.blanked = true;
      Sleep(5);
    }
    result.processesAfter = VeltraneProcesses();
  }
  program.Terminate();
  harness.StopService();
  Sleep(1000);
  return result;
}

int HandOverCase(int runs) {
  Figures times;
  int blanked = 0;
  int extra = 0;
  for (int run = 0; run < runs; ++run) {
    const HandOver one = OneHandOver();
    times.Add(one.ms);
    if (one.blanked) ++blanked;
    if (one.processesAfter > 1) ++extra;
  }
  if (times.times.empty()) {
    printf("%-30s no run finished\n", "by hand as the service starts");
    return 1;
  }
  const double median = times.Median();
  printf("%-30s %12s %12.0f %8s (min %.0f, max %.0f over %zu runs; window hidden in %d, a second Veltrane left in %d)\n",
         "by hand as the service starts", "", median, "", times.times.front(), times.times.back(),
         times.times.size(), blanked, extra);
  return times.failed + blanked + extra;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  std::wstring other;
  if (argc > 2) other.assign(argv[2], argv[2] + strlen(argv[2]));
  struct Setup {
    const char* name;
    size_t tablets;
    uint32_t profiles;
  };
  int failed = 0;
  printf("%-30s %12s %12s %8s %s\n", "", "bare (ms)", "Veltrane (ms)", "ratio", "pipe requests per start");
  for (const Setup& setup : {Setup{"1 tablet, 1 profile", 1, 1}, Setup{"4 tablets, 10 profiles each", 4, 10}}) {
    fake::FakeService service;
    for (size_t i = 0; i < setup.tablets; ++i) {
      fake::Tablet tablet;
      tablet.handle = 0x100 + i;
      tablet.profiles = setup.profiles;
      service.AddTablet(tablet);
    }
    Figures bare;
    Figures veltrane;
    Figures compared;
    const auto startVeltrane = [&](const std::wstring& exe) {
      // The server serves one client at a time: the previous run's must be
      // gone and a free instance waiting, as on a machine where Veltrane
      // starts first.
      ui::WaitFor([&] { return WaitNamedPipeW(service.pipeName().c_str(), 100) != FALSE; }, 10000);
      return OneStart(exe.c_str(), L"Veltrane", [&](HWND window) {
        HWND selector = GetDlgItem(window, IDC_TABLET_SELECTOR);
        return static_cast<size_t>(SendMessageW(selector, CB_GETCOUNT, 0, 0)) == setup.tablets;
      });
    };
    for (int run = 0; run < runs; ++run) {
      bare.Add(OneStart(L"bare_window.exe", L"BareWindow", [](HWND window) {
        // Shown means usable, for both programs: the window answers.
        DWORD_PTR answer = 0;
        return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &answer) != 0;
      }));
      veltrane.Add(startVeltrane(L"Veltrane.exe"));
      if (!other.empty()) compared.Add(startVeltrane(other));
    }
    failed += bare.failed + veltrane.failed + compared.failed;
    if (bare.times.empty() || veltrane.times.empty()) {
      printf("%-30s no run finished\n", setup.name);
      continue;
    }
    const size_t requests = service.Requests().size() / (veltrane.times.size() + compared.times.size());
    const double bareMedian = bare.Median();
    const double veltraneMedian = veltrane.Median();
    printf("%-30s %12.0f %12.0f %8.2f %zu\n", setup.name, bareMedian, veltraneMedian,
           veltraneMedian / bareMedian, requests);
    printf("%-30s   min %.0f / %.0f, max %.0f / %.0f over %zu runs\n", "", bare.times.front(),
           veltrane.times.front(), bare.times.back(), veltrane.times.back(), veltrane.times.size());
    if (!compared.times.empty()) {
      const double comparedMedian = compared.Median();
      printf("%-30s   %ls: %.0f ms (min %.0f, max %.0f), Veltrane.exe / it %.2f\n", "", other.c_str(),
             comparedMedian, compared.times.front(), compared.times.back(), veltraneMedian / comparedMedian);
    }
  }
  failed += HandOverCase(runs);
  return failed == 0 ? 0 : 1;
}
