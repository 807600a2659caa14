// Time from the start of Veltrane.exe to its window visible and filled
// (every tablet in the selector), against the pipe server of our own: with
// one tablet of one profile, and with four tablets of ten profiles each.
// Usage: veltrane_start_bench [runs]

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// One start: milliseconds until visible and filled, or a negative value.
double OneStart(size_t tablets, fake::FakeService& service) {
  // The server serves one client at a time: the previous run's must be gone
  // and a free instance waiting, as on a machine where Veltrane starts first.
  ui::WaitFor([&] { return WaitNamedPipeW(service.pipeName().c_str(), 100) != FALSE; }, 10000);
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  ui::Program program(ui::BinFolder() + L"\\Veltrane.exe", L"");
  if (!program.started()) return -1;
  HWND selector = nullptr;
  HWND window = nullptr;
  bool filled = ui::WaitFor(
      [&] {
        if (window == nullptr) window = program.MainWindow();
        if (window == nullptr || !IsWindowVisible(window)) return false;
        if (selector == nullptr) selector = GetDlgItem(window, IDC_TABLET_SELECTOR);
        return static_cast<size_t>(SendMessageW(selector, CB_GETCOUNT, 0, 0)) == tablets;
      },
      60000);
  QueryPerformanceCounter(&end);
  return filled ? Milliseconds(start, end) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  struct Setup {
    const char* name;
    size_t tablets;
    uint32_t profiles;
  };
  int failed = 0;
  for (const Setup& setup : {Setup{"1 tablet, 1 profile", 1, 1}, Setup{"4 tablets, 10 profiles each", 4, 10}}) {
    fake::FakeService service;
    for (size_t i = 0; i < setup.tablets; ++i) {
      fake::Tablet tablet;
      tablet.handle = 0x100 + i;
      tablet.profiles = setup.profiles;
      service.AddTablet(tablet);
    }
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
      double ms = OneStart(setup.tablets, service);
      if (ms < 0) {
        ++failed;
        continue;
      }
      times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    const size_t exchanges = service.Requests().size() / std::max<size_t>(1, times.size());
    if (times.empty()) {
      printf("%s: no run finished\n", setup.name);
      continue;
    }
    printf("%s: median %.0f ms, min %.0f ms, max %.0f ms over %zu runs (%zu pipe requests per start)\n",
           setup.name, times[times.size() / 2], times.front(), times.back(), times.size(), exchanges);
  }
  return failed == 0 ? 0 : 1;
}
