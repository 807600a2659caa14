// A reload storm: with the settings window open, another program changes a
// tablet of 90 profiles list by list (as `DoskaryCtl import` does), and the
// service tells the window of each change (event 10). Measured: how often
// the window reads the tablet again, the pipe requests it makes, and the
// time from the first event until the window has read the last change.
// Against the pipe server of our own, which counts every request.
// Usage: veltrane_reload_bench [runs] [other.exe]
// other.exe, a second build of Veltrane in the same folder (a copy of the
// program before a change), is timed in the same rotation.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/messages.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/support/fake_service.h"
#include "tools/harness/ui_driver.h"

namespace {

constexpr uint64_t kTablet = 0x51;
constexpr uint32_t kProfiles = 90;
// One event per list the import sets: the application list, then the five
// lists of each profile.
constexpr int kEvents = 1 + 5 * static_cast<int>(kProfiles);

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return double(to.QuadPart - from.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

struct Storm {
  double ms = -1;
  size_t reads = 0;     // device-info requests: one per read of the tablet
  size_t requests = 0;  // every request the window made
};

Storm OneStorm(fake::FakeService& service, const std::wstring& exe) {
  Storm storm;
  ui::WaitFor([&] { return WaitNamedPipeW(service.pipeName().c_str(), 100) != FALSE; }, 10000);
  ui::Program program(ui::BinFolder() + L"\\" + exe, L"");
  HWND window = program.started() ? program.WaitForMainWindow() : nullptr;
  if (window == nullptr || !ui::WaitFor([&] { return IsWindowVisible(window) != FALSE; }, 30000)) return storm;
  // Every page made and every tablet read: the start is over.
  ui::WaitFor([&] { return GetDlgItem(window, IDD_ABOUT_PAGE) != nullptr; }, 30000);
  ui::Settle(window);
  Sleep(500);
  service.ClearRequests();
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < kEvents; ++i) PostMessageW(window, corvex::WM_SETTINGS_EVENT, corvex::kEventSettingsReload, kTablet);
  // Done once the window has handled every event and no request came for
  // a while; the time is that of the last request.
  ui::Settle(window, 60000);
  size_t seen = 0;
  LARGE_INTEGER last = start;
  for (int quiet = 0; quiet < 30;) {
    Sleep(10);
    const size_t now = service.Requests().size();
    if (now != seen) {
      seen = now;
      QueryPerformanceCounter(&last);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  QueryPerformanceCounter(&end);
  storm.ms = Milliseconds(start, seen == 0 ? end : last);
  storm.reads = service.Count(0x1001, kTablet);
  storm.requests = seen;
  program.Terminate();
  Sleep(2500);
  return storm;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  std::vector<std::wstring> programs = {L"Veltrane.exe"};
  if (argc > 2) programs.emplace_back(argv[2], argv[2] + strlen(argv[2]));
  fake::FakeService service;
  fake::Tablet tablet;
  tablet.handle = kTablet;
  tablet.profiles = kProfiles;
  service.AddTablet(tablet);
  printf("%d events 10 for a tablet of %u profiles, %d runs\n", kEvents, kProfiles, runs);
  printf("%-22s %10s %8s %10s\n", "", "ms (median)", "reads", "requests");
  int failed = 0;
  for (const std::wstring& exe : programs) {
    std::vector<Storm> storms;
    for (int run = 0; run < runs; ++run) {
      const Storm storm = OneStorm(service, exe);
      if (storm.ms < 0) {
        ++failed;
      } else {
        storms.push_back(storm);
      }
    }
    if (storms.empty()) continue;
    std::sort(storms.begin(), storms.end(), [](const Storm& a, const Storm& b) { return a.ms < b.ms; });
    const Storm& median = storms[storms.size() / 2];
    printf("%-22ls %10.0f %8zu %10zu\n", exe.c_str(), median.ms, median.reads, median.requests);
  }
  if (failed != 0) printf("%d runs failed\n", failed);
  return failed == 0 ? 0 : 1;
}
