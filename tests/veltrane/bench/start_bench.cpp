// Time from the start of a program to its window visible: Veltrane.exe
// against the pipe server of our own (visible and filled: every tablet in
// the selector), beside a bare Win32 program of ours (bare_window.exe) that
// only shows a window, started the same way under the same Wine. The two
// alternate run by run, so a slower moment of the machine costs both.
// Usage: veltrane_start_bench [runs]

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/support/fake_service.h"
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

struct Search {
  DWORD process;
  const wchar_t* className;
  HWND found;
};

BOOL CALLBACK FindWindowOf(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (process != search->process || wcscmp(name, search->className) != 0) return TRUE;
  search->found = window;
  return FALSE;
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
        if (window == nullptr) {
          Search search = {program.id(), className, nullptr};
          EnumWindows(FindWindowOf, reinterpret_cast<LPARAM>(&search));
          window = search.found;
        }
        return window != nullptr && IsWindowVisible(window) && ready(window);
      },
      60000);
  QueryPerformanceCounter(&end);
  program.Terminate();
  Sleep(2500);  // Wine tidies up after the process a moment longer
  return shown ? Milliseconds(start, end) : -1;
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

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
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
    for (int run = 0; run < runs; ++run) {
      bare.Add(OneStart(L"bare_window.exe", L"BareWindow", [](HWND) { return true; }));
      // The server serves one client at a time: the previous run's must be
      // gone and a free instance waiting, as on a machine where Veltrane
      // starts first.
      ui::WaitFor([&] { return WaitNamedPipeW(service.pipeName().c_str(), 100) != FALSE; }, 10000);
      veltrane.Add(OneStart(L"Veltrane.exe", L"Veltrane", [&](HWND window) {
        HWND selector = GetDlgItem(window, IDC_TABLET_SELECTOR);
        return static_cast<size_t>(SendMessageW(selector, CB_GETCOUNT, 0, 0)) == setup.tablets;
      }));
    }
    failed += bare.failed + veltrane.failed;
    if (bare.times.empty() || veltrane.times.empty()) {
      printf("%-30s no run finished\n", setup.name);
      continue;
    }
    const size_t requests = service.Requests().size() / veltrane.times.size();
    const double bareMedian = bare.Median();
    const double veltraneMedian = veltrane.Median();
    printf("%-30s %12.0f %12.0f %8.2f %zu\n", setup.name, bareMedian, veltraneMedian,
           veltraneMedian / bareMedian, requests);
    printf("%-30s   min %.0f / %.0f, max %.0f / %.0f over %zu runs\n", "", bare.times.front(),
           veltrane.times.front(), bare.times.back(), veltrane.times.back(), veltrane.times.size());
  }
  return failed == 0 ? 0 : 1;
}
