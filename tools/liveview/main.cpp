// PenView: the live view of what the service publishes to drawing programs,
// the first thing to look at when a tablet misbehaves. It reads the
// service's WinTab section directly (nothing is opened in the library, no
// drawing program is disturbed) and prints the latest pen sample with the
// rate at which samples come, four times a second.
//
//   PenView.exe [--seconds N]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/draw_protocol.h"
#include "common/object_security.h"
#include "tools/liveview/live_view.h"

namespace {

constexpr DWORD kPollMs = 20;
constexpr DWORD kPrintMs = 250;

// The service's section, read-only, when it is the service's own.
const corvex::DrawProtocolSection* OpenSection() {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | READ_CONTROL, FALSE, corvex::kDrawSectionName);
  if (mapping == nullptr) return nullptr;
  if (!corvex::OwnedByProcessUser(mapping)) {
    CloseHandle(mapping);
    return nullptr;
  }
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(corvex::DrawProtocolSection));
  CloseHandle(mapping);  // the view keeps the section
  return static_cast<const corvex::DrawProtocolSection*>(view);
}

}  // namespace

int main(int argc, char** argv) {
  DWORD seconds = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: PenView.exe [--seconds N]\n");
      return 2;
    }
  }
  const ULONGLONG end = seconds == 0 ? ~0ull : GetTickCount64() + seconds * 1000ull;
  DWORD mode = 0;
  const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;

  const corvex::DrawProtocolSection* section = nullptr;
  bool told = false;
  while ((section = OpenSection()) == nullptr) {
    if (!told) std::printf("waiting for the tablet service...\n");
    told = true;
    std::fflush(stdout);
    if (GetTickCount64() >= end) return 1;
    Sleep(500);
  }
  // Samples published from here on are the view's.
  liveview::Monitor monitor;
  monitor.Poll(*section, GetTickCount());
  std::printf("pen samples as the service publishes them: x 0..%u, y 0..%u from the bottom, pressure 0..%u\n"
              "(every tablet's samples come as one stream)\n",
              section->extentX, section->extentY, section->pressureMax);
  std::fflush(stdout);

  uint64_t printed = 0;
  DWORD lastPrint = GetTickCount();
  while (GetTickCount64() < end) {
    monitor.Poll(*section, GetTickCount());
    const DWORD now = GetTickCount();
    if (now - lastPrint >= kPrintMs && monitor.samples() != printed) {
      // On a console the line is rewritten in place; into a file, one per print.
      std::printf(console ? "\r%s   " : "%s\n", monitor.Line(now).c_str());
      std::fflush(stdout);
      printed = monitor.samples();
      lastPrint = now;
    }
    Sleep(kPollMs);
  }
  monitor.Poll(*section, GetTickCount());
  std::printf("%s%s\nsamples %llu, lost %llu\n", console ? "\r" : "", monitor.Line(GetTickCount()).c_str(),
              static_cast<unsigned long long>(monitor.samples()),
              static_cast<unsigned long long>(monitor.lost()));
  return 0;
}
