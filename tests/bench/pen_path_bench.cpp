// Cost of one pen sample on the tablet thread, in nanoseconds and heap
// allocations per sample: mapping and pressure curve alone on realistic
// settings; the path from the raw 16-byte report through the real decoder,
// smoothing, mapping and the pressure curve; and the service's whole path,
// from a report pushed into the tablet's queue through the service's own
// tablet actions (application detection over a desktop that answers at once,
// mapping, curve, injection) to the input injected, which a recording double
// takes instead of the machine. As in the service, SendInput's records go to
// the input thread (tablet/input_thread.h), which hands them to the double:
// the rows measure what the tablet thread pays, the hand-off included.
//
// Allocations are counted two ways: the global operator new and delete are
// replaced here, and the C runtime's malloc family is redirected through
// this program's import table, so a call from any code linked into the exe
// is seen. The pen path's target is zero.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <thread>
#include <vector>

#include "common/diag.h"
#include "service/core/clock.h"
#include "service/core/service_context.h"
#include "service/core/session.h"
#include "service/core/device_platform.h"
#include "service/settings/app_profiles.h"
#include "service/core/tablet_settings.h"
#include "service/tablet/decoder.h"
#include "service/tablet/mapping.h"
#include "service/tablet/input_thread.h"
#include "service/tablet/report_queue.h"
#include "service/app/service_actions.h"
#include "service/tablet/tablet_actions.h"
#include "tests/bench/desk.h"
#include "tests/unit/fake_clock.h"
#include "tests/unit/quiet_actions.h"

namespace {

std::atomic<uint64_t> gNewCalls{0};
std::atomic<uint64_t> gMallocCalls{0};

using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
MallocFn gRealMalloc = nullptr;
CallocFn gRealCalloc = nullptr;
ReallocFn gRealRealloc = nullptr;

void* CountingMalloc(size_t size) {
  gMallocCalls.fetch_add(1, std::memory_order_relaxed);
  return gRealMalloc(size);
}
void* CountingCalloc(size_t count, size_t size) {
  gMallocCalls.fetch_add(1, std::memory_order_relaxed);
  return gRealCalloc(count, size);
}
void* CountingRealloc(void* block, size_t size) {
  gMallocCalls.fetch_add(1, std::memory_order_relaxed);
  return gRealRealloc(block, size);
}

// Points this program's import of `name` at `replacement`; returns the
// original, or null when the program does not import it.
void* RedirectImport(const char* name, void* replacement) {
  auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  void* original = nullptr;
  for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       module->Name != 0; ++module) {
    auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
    auto* entry = reinterpret_cast<IMAGE_THUNK_DATA*>(
        base + (module->OriginalFirstThunk != 0 ? module->OriginalFirstThunk : module->FirstThunk));
    for (; entry->u1.AddressOfData != 0; ++entry, ++slot) {
      if (IMAGE_SNAP_BY_ORDINAL(entry->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + entry->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      DWORD protection;
      VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection);
      original = reinterpret_cast<void*>(slot->u1.Function);
      slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
    }
  }
  return original;
}

bool CountMallocCalls() {
  gRealMalloc = reinterpret_cast<MallocFn>(RedirectImport("malloc", reinterpret_cast<void*>(&CountingMalloc)));
  gRealCalloc = reinterpret_cast<CallocFn>(RedirectImport("calloc", reinterpret_cast<void*>(&CountingCalloc)));
  gRealRealloc =
      reinterpret_cast<ReallocFn>(RedirectImport("realloc", reinterpret_cast<void*>(&CountingRealloc)));
  return gRealMalloc != nullptr && gRealCalloc != nullptr && gRealRealloc != nullptr;
}

uint64_t Allocations() { return gNewCalls.load() + gMallocCalls.load(); }

}  // namespace

// Counted, and kept apart from malloc so one allocation counts once.
void* operator new(size_t size) {
  gNewCalls.fetch_add(1, std::memory_order_relaxed);
  void* block = HeapAlloc(GetProcessHeap(), 0, size != 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  gNewCalls.fetch_add(1, std::memory_order_relaxed);
  return HeapAlloc(GetProcessHeap(), 0, size != 0 ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, size_t) noexcept { operator delete(block); }
void operator delete[](void* block, size_t) noexcept { operator delete(block); }

namespace {

using bench::Monitor;
using bench::OneMonitor;

constexpr size_t kStrokeLength = 4096;  // power of two: the loop wraps with a mask
// The benchmark's default; a test run passes a small count on the command
// line, enough for the allocation and rejection checks.
constexpr uint64_t kDefaultSamplesPerCase = 4u << 20;
uint64_t gSamplesPerCase = kDefaultSamplesPerCase;

struct PenPathCase {
  const char* name;
  DeviceInfo info;
  TabletSettings settings;
  MonitorTables monitors;
  FineModeState fineMode;
  ScreenMetrics screen{1920, 1080};
  AppClass appClass = AppClass::None;
  std::vector<PenSample> stroke;
  MappedSample out;
};

// A pen moving in loops over `area` with a slowly varying pressure, as the
// decoder hands samples on.
std::vector<PenSample> Stroke(const RECT& area, uint32_t maxPressure) {
  std::vector<PenSample> stroke(kStrokeLength);
  const double cx = (area.left + area.right) / 2.0, cy = (area.top + area.bottom) / 2.0;
  const double rx = (area.right - area.left) * 0.45, ry = (area.bottom - area.top) * 0.45;
  for (size_t i = 0; i < kStrokeLength; ++i) {
    const double t = 2.0 * 3.14159265358979 * static_cast<double>(i) / kStrokeLength;
    PenSample& s = stroke[i];
    s.status = 0xA1;
    s.x = static_cast<uint32_t>(cx + rx * std::sin(3 * t));
    s.y = static_cast<uint32_t>(cy + ry * std::sin(2 * t + 0.5));
    s.pressure = static_cast<uint16_t>(maxPressure * (0.5 + 0.45 * std::sin(5 * t)));
    s.tiltX = static_cast<int8_t>(30 * std::cos(t));
    s.tiltY = static_cast<int8_t>(-20 * std::sin(t));
  }
  return stroke;
}

void Curve(TabletSettings& s) {
  s.pressureLeft = 0.1f;
  s.pressureMiddleX = 0.4f;
  s.pressureMiddleY = 0.6f;
  s.pressureRight = 1.0f;
}

// A scaled 2560 x 1440 primary (seen as 1707 x 960) beside a 1920 x 1080 pen
// display turned upside down.
MonitorTables Desk() {
  MonitorTables t;
  const RECT l1{0, 0, 1707, 960}, p1{0, 0, 2560, 1440};
  const RECT l2{1707, 0, 3627, 1080}, p2{2560, 0, 4480, 1080};
  t.logical[1] = Monitor(l1, p1, 1548, L"\\\\.\\DISPLAY1", DMDO_DEFAULT);
  t.physical[1] = t.logical[1];
  t.physical[1].rect = p1;
  t.logical[2] = Monitor(l2, p2, 1552, L"\\\\.\\DISPLAY2", DMDO_180);
  t.physical[2] = t.logical[2];
  t.physical[2].rect = p2;
  t.logical[0].rect = {0, 0, 3627, 1080};
  t.physical[0].rect = {0, 0, 4480, 1440};
  t.count = 2;
  return t;
}

void SetName(TabletSettings& s, const wchar_t* name) {
  wcsncpy(s.screenName, name, std::size(s.screenName) - 1);
}

std::vector<PenPathCase> Cases() {
  std::vector<PenPathCase> cases(4);

  PenPathCase& desktop = cases[0];
  desktop.name = "tablet, whole desktop, work area";
  desktop.info.vendorId = 0x3A17;
  desktop.info.productId = 0x0005;
  desktop.info.maxX = 50800;
  desktop.info.maxY = 31750;
  desktop.info.maxPressure = 8191;
  desktop.settings.workArea = {5000, 3000, 45000, 28000};
  desktop.settings.tabletWorkMode = 1;
  Curve(desktop.settings);
  desktop.monitors = Desk();
  desktop.screen = {1707, 960};
  desktop.stroke = Stroke({5000, 3000, 45000, 28000}, 8191);

  PenPathCase& chosen = cases[1];
  chosen.name = "tablet, one monitor, physical class";
  chosen.info = desktop.info;
  chosen.settings.workArea = {0, 0, 50800, 31750};
  chosen.settings.workOrientation = 1;
  chosen.settings.tabletWorkMode = 1;
  chosen.settings.screenId = 1548;
  SetName(chosen.settings, L"\\\\.\\DISPLAY1");
  chosen.settings.screenMap = {0, 2560, 0, 1440};
  Curve(chosen.settings);
  chosen.monitors = Desk();
  chosen.screen = {1707, 960};
  chosen.appClass = AppClass::Gtk;
  chosen.stroke = Stroke({0, 0, 50800, 31750}, 8191);

  PenPathCase& display = cases[2];
  display.name = "pen display, calibrated, turned";
  display.info.vendorId = 0x3A17;
  display.info.productId = 0x1001;
  display.info.newGeneration = 1;
  display.info.maxX = 44704;
  display.info.maxY = 25146;
  display.info.maxPressure = 16383;
  display.settings.screenId = 1552;
  display.settings.tabletMonitorNumber = 1552;
  SetName(display.settings, L"\\\\.\\DISPLAY2");
  display.settings.screenMap = {2560, 4480, 0, 1080};
  display.settings.calibrated = 1;
  display.settings.kX = 1.01f;
  display.settings.kY = 0.99f;
  display.settings.kcLX = 1.002f;
  display.settings.kcLY = 0.998f;
  Curve(display.settings);
  display.monitors = Desk();
  display.screen = {1707, 960};
  display.stroke = Stroke({2000, 2000, 42704, 23146}, 16383);

  PenPathCase& fine = cases[3];
  fine.name = "tablet, fine mode";
  fine.info = desktop.info;
  fine.settings.workArea = {0, 0, 50800, 31750};
  fine.settings.tabletWorkMode = 1;
  Curve(fine.settings);
  fine.monitors = Desk();
  fine.screen = {1707, 960};
  fine.fineMode.on = 1;
  fine.fineMode.logical = {600, 300, 1000, 550};
  fine.fineMode.physical = {900, 450, 1500, 825};
  fine.stroke = Stroke({0, 0, 50800, 31750}, 8191);

  return cases;
}

// One sample through mapping and the pressure curve alone, as the decoder
// hands it on.
inline MapRejection PenPathStep(PenPathCase& c, MappingContext& context, const PenSample& raw) {
  PenSample sample = raw;
  return MapSample(c.info, c.settings, c.appClass, sample, context, c.out);
}

// ---- The whole path: raw report, decoder, smoothing, mapping, curve ----

struct Record {
  uint8_t bytes[decode::kRecordSize] = {};
};

// The consumers of a tablet thread reduced to mapping: MapSample is the
// production one, everything else has no effect. The desktop probe answers
// yes, as in a user's session, so the decoder also takes its injection and
// WinTab branches (status translation included) up to the no-op calls.
class BenchActions final : public QuietActions {
 public:
  explicit BenchActions(MappingContext& mapping) : mapping_(mapping) {}

  bool mapped = false;  // the last report reached mapping and was accepted

  int MapSample(TabletView& tablet) override {
    const MapRejection result = ::MapSample(tablet.info, tablet.settings, tablet.state.appClass,
                                   tablet.state.sample, mapping_, tablet.mapped);
    mapped = result == MapRejection::kNone;
    return mapped ? 0 : -1;
  }

 private:
  MappingContext& mapping_;
};

struct DecodeCase {
  const char* name;
  DeviceInfo info;
  TabletSettings settings;
  MonitorTables monitors;
  FineModeState fineMode;
  ScreenMetrics screen{1920, 1080};
  TabletRunState state;
  MappedSample mapped;
  DecoderGlobals globals;
  SRWLOCK settingsLock = SRWLOCK_INIT;
  std::vector<Record> reports;
};

// Report 9, sub-report 0x41: status, X and Y (16 or 24 bits), pressure and
// tilt, little-endian, as the tablet sends them.
Record PenReport(const PenSample& s, bool wide) {
  Record record;
  uint8_t* r = record.bytes;
  r[0] = decode::kReportVendor;
  r[1] = decode::kSubPen;
  r[2] = s.status;
  size_t at = 3;
  const auto put = [&](uint32_t value, size_t bytes) {
    for (size_t b = 0; b < bytes; ++b) r[at++] = static_cast<uint8_t>(value >> (8 * b));
  };
  put(s.x, wide ? 3 : 2);
  put(s.y, wide ? 3 : 2);
  put(s.pressure, 2);
  r[at++] = static_cast<uint8_t>(s.tiltX);
  r[at++] = static_cast<uint8_t>(s.tiltY);
  return record;
}

// The looping stroke as reports: the pen comes into range, touches down,
// draws and lifts again, so each lap brings two status changes (with the
// window reset and the burst of classification they cause) around a long
// run of smoothed tip-down samples.
std::vector<Record> StrokeReports(const RECT& area, uint32_t maxPressure, bool wide) {
  constexpr size_t kHover = 16;
  std::vector<PenSample> stroke = Stroke(area, maxPressure);
  std::vector<Record> reports;
  reports.reserve(stroke.size());
  for (size_t i = 0; i < stroke.size(); ++i) {
    PenSample s = stroke[i];
    if (i < kHover || i >= stroke.size() - kHover) {
      s.status = static_cast<uint8_t>(s.status & ~kStatusTip);
      s.pressure = 0;
    }
    reports.push_back(PenReport(s, wide));
  }
  return reports;
}

// A tablet as a user runs it: whole tablet on the whole desktop, smoothing
// on, full report rate, a pressure curve, tilt reported.
void TabletOnOneMonitor(DecodeCase& c, uint16_t productId, uint32_t maxX, uint32_t maxY,
                        uint32_t maxPressure, bool wide) {
  c.info.vendorId = corvex::kTabletVendor;
  c.info.productId = productId;
  c.info.maxX = maxX;
  c.info.maxY = maxY;
  c.info.maxPressure = maxPressure;
  c.info.wideCoordinates = wide ? 1 : 0;
  c.info.tilt = 1;
  c.settings.loaded = 1;
  c.settings.workArea = {0, 0, static_cast<int32_t>(maxX), static_cast<int32_t>(maxY)};
  c.settings.tabletWorkMode = 1;
  c.settings.antiAliasing = 1;
  c.settings.reportRate = 1.0f;
  Curve(c.settings);
  c.monitors = OneMonitor();
  const LONG insetX = static_cast<LONG>(maxX / 20), insetY = static_cast<LONG>(maxY / 20);
  c.reports = StrokeReports({insetX, insetY, static_cast<LONG>(maxX) - insetX, static_cast<LONG>(maxY) - insetY},
                            maxPressure, wide);
}

std::vector<DecodeCase> DecodeCases() {
  std::vector<DecodeCase> cases(2);
  cases[0].name = "decode+smooth+map+curve, narrow";
  TabletOnOneMonitor(cases[0], 0x0006, 50800, 31750, 8191, false);
  // Past 16 bits on both axes, so the 24-bit fields carry real high bytes.
  cases[1].name = "decode+smooth+map+curve, wide";
  TabletOnOneMonitor(cases[1], 0x0010, 152400, 95250, 16383, true);
  return cases;
}

struct Result {
  double nsPerSample;
  double allocationsPerSample;
  uint64_t rejected;
  uint64_t checksum;
  uint64_t allocations;  // in all: a few over a short run print as 0.000000 per sample
  bool smoothed = true;  // decoding cases: the window filled mid-stroke
};

// Runs `step` (sample index -> mapped sample, or null when it was rejected)
// over the looping stroke after a warm-up lap.
template <class Step>
Result Measure(Step&& step) {
  for (size_t i = 0; i < kStrokeLength; ++i) step(i);

  LARGE_INTEGER frequency, start, stop;
  QueryPerformanceFrequency(&frequency);
  uint64_t rejected = 0, checksum = 0;
  const uint64_t allocationsBefore = Allocations();
  QueryPerformanceCounter(&start);
  for (uint64_t i = 0; i < gSamplesPerCase; ++i) {
    const MappedSample* out = step(static_cast<size_t>(i & (kStrokeLength - 1)));
    if (out == nullptr) {
      ++rejected;
      continue;
    }
    checksum += static_cast<uint32_t>(out->absoluteX) ^ out->winTabX ^ (out->pressure << 3);
  }
  QueryPerformanceCounter(&stop);
  const uint64_t allocations = Allocations() - allocationsBefore;
  const double seconds = double(stop.QuadPart - start.QuadPart) / double(frequency.QuadPart);
  const double samples = double(gSamplesPerCase);
  return {seconds * 1e9 / samples, double(allocations) / samples, rejected, checksum, allocations};
}

Result Measure(PenPathCase& c) {
  MappingContext context{c.monitors, c.fineMode, c.screen};
  return Measure([&](size_t i) -> const MappedSample* {
    return PenPathStep(c, context, c.stroke[i]) == MapRejection::kNone ? &c.out : nullptr;
  });
}

Result Measure(DecodeCase& c) {
  MappingContext mapping{c.monitors, c.fineMode, c.screen};
  BenchActions actions(mapping);
  testclock::FakeClock clock;  // frozen: nothing on the pen path waits
  decode::DecoderEnv env{actions, clock, c.globals};
  TabletView tablet{nullptr, c.info, c.settings, c.state, c.mapped, &c.settingsLock};
  // Half a lap puts the pen in the middle of its stroke, where every sample
  // goes through a full smoothing window; a figure without that would
  // measure a shortcut.
  for (size_t i = 0; i < kStrokeLength / 2; ++i) decode::DecodeReport(tablet, env, c.reports[i].bytes);
  const bool smoothed = c.state.smoothing.count == decode::kSmoothingWindow;
  Result result = Measure([&](size_t i) -> const MappedSample* {
    actions.mapped = false;
    decode::DecodeReport(tablet, env, c.reports[i].bytes);
    return actions.mapped ? &c.mapped : nullptr;
  });
  result.smoothed = smoothed;
  return result;
}

// ---- The service's whole path: queue, decoder, the service's actions ----

// Takes what the service injects and keeps the last of it, without
// allocating: the machine's part (SendInput, the device write) is not
// measured.
class RecordingInput final : public input::IInputSystem {
 public:
  explicit RecordingInput(bool virtualHid) : virtualHid_(virtualHid) {}
  void Send(const INPUT& record) override {
    last = record;
    ++injected;
  }
  bool HasVirtualHid() override { return virtualHid_; }
  void WriteVirtualHid(const input::OutputReport& report) override {
    std::memcpy(lastReport, report, sizeof lastReport);
    ++injected;
  }
  bool SwappedButtons() override { return false; }
  POINT CursorPosition() override { return {960, 540}; }
  WORD ScanCode(UINT virtualKey) override { return static_cast<WORD>(virtualKey); }
  SHORT LayoutKey(wchar_t) override { return -1; }

  INPUT last{};
  input::OutputReport lastReport{};
  uint64_t injected = 0;

 private:
  bool virtualHid_;
};

// The virtual HID device, keeping the last report written.
class RecordingHid final : public dev::IVirtualHid {
 public:
  void Write(const uint8_t* report, ULONG length) override {
    std::memcpy(last, report, std::min<size_t>(length, sizeof last));
  }
  uint8_t last[input::kOutputReportSize] = {};
};

// The tablet thread's side of injection: counts what the thread handed on
// (one record or report per injected sample) and hands it to its
// QueuedInput.
class TabletSideInput final : public input::IInputSystem {
 public:
  explicit TabletSideInput(input::IInputSystem& queued) : queued_(queued) {}
  void Send(const INPUT& record) override {
    ++injected;
    queued_.Send(record);
  }
  bool HasVirtualHid() override { return queued_.HasVirtualHid(); }
  void WriteVirtualHid(const input::OutputReport& report) override {
    ++injected;
    queued_.WriteVirtualHid(report);
  }
  bool SwappedButtons() override { return queued_.SwappedButtons(); }
  POINT CursorPosition() override { return queued_.CursorPosition(); }
  WORD ScanCode(UINT virtualKey) override { return queued_.ScanCode(virtualKey); }
  SHORT LayoutKey(wchar_t character) override { return queued_.LayoutKey(character); }

  uint64_t injected = 0;

 private:
  input::IInputSystem& queued_;
};

class NoShell final : public shell::IDesktopShell {
 public:
  void Open(const std::wstring&) override {}
  void ShowMessage(const std::wstring&) override {}
  void OpenSettings() override {}
  void PostSettingsEvent(uintptr_t, intptr_t) override {}
};

// No devices: the context needs a platform, the path never asks it.
class NoDevices final : public dev::IDevicePlatform {
 public:
  bool EnumerateHidDevices(std::vector<dev::HidDeviceEntry>&) override { return true; }
  std::unique_ptr<dev::IDevice> Open(const std::wstring&, DWORD& error) override {
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  std::unique_ptr<dev::IVirtualHid> OpenVirtualHid() override { return nullptr; }
  bool RegisterNotifications(HWND) override { return true; }
  bool IsElevated() override { return false; }
};

bool DesktopAvailable() { return true; }

// A foreground program that matches no rule, answered at once: detection's
// own work, not the system's (detection_bench measures that).
class ForegroundNotepad final : public profiles::IDesktopQuery {
 public:
  HWND ForegroundWindow() override { return reinterpret_cast<HWND>(1); }
  DWORD WindowProcessId(HWND) override { return 1; }
  size_t ClassName(HWND, char (&name)[profiles::kClassNameBytes]) override {
    std::strcpy(name, "Notepad");
    return 7;
  }
  size_t ProcessPath(HWND, wchar_t (&path)[profiles::kPathChars]) override {
    std::wcscpy(path, L"C:\\Windows\\System32\\notepad.exe");
    return std::wcslen(path);
  }
  bool FileVersionMS(const wchar_t*, uint32_t&) override { return false; }
  std::wstring ProductVersion(const wchar_t*) override { return {}; }
  bool WindowOfClassExists(const wchar_t*) override { return false; }
  size_t TitleAt(POINT, char (&title)[profiles::kTitleBytes]) override {
    std::strcpy(title, "Untitled - Notepad");
    return 18;
  }
};

enum class Desktop {
  kYes,    // a desktop that always takes input
  kProbe,  // the session's desktop probed for every packet
  kGate,   // the service's gate over the probe, told of switches by the watch
};

struct ServiceCase {
  const char* name;
  bool ink;         // Windows Ink on, the virtual HID device there: pen reports
  bool queued;      // each report pushed into and taken from the tablet's queue
  Desktop desktop;
};

// The hidden window's thread as the service has it: a window, the watch of
// desktop switches on it, and a message loop, for as long as it lives.
class SwitchWatchThread {
 public:
  SwitchWatchThread() {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, ready] {
      HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      {
        const svc::DesktopSwitchWatch watch(window);
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, before it is posted to
        threadId_ = GetCurrentThreadId();
        SetEvent(ready);
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
      }
      if (window != nullptr) DestroyWindow(window);
    });
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
  }
  ~SwitchWatchThread() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }

 private:
  std::thread thread_;
  DWORD threadId_ = 0;
};

Result Measure(const ServiceCase& c) {
  NoDevices devices;
  testclock::FakeClock clock;  // frozen: nothing on the pen path waits
  CServiceContext context(devices, clock);
  context.monitors = OneMonitor();
  context.monitors.primary = {1920, 1080};
  RecordingInput machine(c.ink);
  input::InputThread inputThread(machine);
  RecordingHid hid;
  input::QueuedInput queued(inputThread, c.ink ? &hid : nullptr);
  TabletSideInput input(queued);
  NoShell shell;
  ForegroundNotepad desktop;
  const ServiceTabletActions::Seams seams{input, shell, clock, desktop,
                                          c.desktop == Desktop::kProbe  ? &ServiceTabletActions::SystemDesktopProbe
                                          : c.desktop == Desktop::kGate ? &ServiceTabletActions::SystemDesktopGate
                                                                        : &DesktopAvailable};
  ServiceTabletActions actions(context, nullptr, seams, nullptr);

  DecodeCase tablet;
  TabletOnOneMonitor(tablet, 0x0006, 50800, 31750, 8191, false);
  tablet.info.penStatusLow = 0xA0;
  tablet.info.penStatusHigh = 0xC0;
  tablet.info.reportMode = 0x04;  // the tablet has said it sends pen data
  tablet.settings.windowsInk = c.ink ? 1 : 0;
  TabletView view{nullptr, tablet.info, tablet.settings, tablet.state, tablet.mapped, &tablet.settingsLock};
  decode::DecoderEnv env{actions, clock, tablet.globals};
  ReportQueue queue;
  uint8_t record[decode::kRecordSize];
  auto step = [&](size_t i) {
    if (!c.queued) {
      decode::DecodeReport(view, env, tablet.reports[i].bytes);
      return;
    }
    queue.Push(tablet.reports[i].bytes, decode::kRecordSize);
    queue.Pop(record);
    decode::DecodeReport(view, env, record);
  };
  for (size_t i = 0; i < kStrokeLength / 2; ++i) step(i);
  const bool smoothed = tablet.state.smoothing.count == decode::kSmoothingWindow;
  Result result = Measure([&](size_t i) -> const MappedSample* {
    const uint64_t before = input.injected;
    step(i);
    return input.injected == before + 1 ? &tablet.mapped : nullptr;
  });
  result.smoothed = smoothed;
  return result;
}

}  // namespace

// pen_path_bench [samples per case]
int main(int argc, char** argv) {
  if (argc > 2) {
    std::printf("usage: pen_path_bench [samples per case]\n");
    return 1;
  }
  if (argc == 2) {
    char* end = nullptr;
    const unsigned long long count = std::strtoull(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || count == 0) {
      std::printf("samples per case must be a positive number, not '%s'\n", argv[1]);
      return 1;
    }
    gSamplesPerCase = count;
  }
  if (!CountMallocCalls()) {
    std::printf("cannot count malloc calls: the C runtime is not imported by name\n");
    return 1;
  }
  // The counters must see what they claim to count.
  const uint64_t before = Allocations();
  void* volatile block = std::malloc(24);
  std::free(block);
  delete new volatile int(1);
  if (Allocations() - before != 2) {
    std::printf("allocation counting does not work (%llu calls seen of 2)\n",
                static_cast<unsigned long long>(Allocations() - before));
    return 1;
  }

  // A rejected sample prints a line. The strokes stay inside their areas,
  // so there should be none; they are counted, not printed.
  static uint64_t diagnosticLines = 0;
  diag::SetSink([](const std::string&) { ++diagnosticLines; });

  std::vector<PenPathCase> cases = Cases();
  std::vector<DecodeCase> decodeCases = DecodeCases();
  std::printf("pen path, %llu samples per case\n", static_cast<unsigned long long>(gSamplesPerCase));
  std::printf("%-40s %10s %14s %9s %18s\n", "case", "ns/sample", "allocs/sample", "rejected", "checksum");
  int status = 0;
  const auto report = [&status](const char* name, const Result& r) {
    std::printf("%-40s %10.1f %14.6f %9llu %18llu\n", name, r.nsPerSample, r.allocationsPerSample,
                static_cast<unsigned long long>(r.rejected), static_cast<unsigned long long>(r.checksum));
    if (!r.smoothed) std::printf("  smoothing did not run on the tip-down samples\n");
    if (r.allocations != 0) {
      std::printf("  %llu allocations\n", static_cast<unsigned long long>(r.allocations));
    }
    if (r.allocations != 0 || r.rejected != 0 || !r.smoothed) status = 2;
  };
  for (PenPathCase& c : cases) report(c.name, Measure(c));
  for (DecodeCase& c : decodeCases) report(c.name, Measure(c));
  // "rejected" counts samples that injected nothing, or more than one record.
  // The queue's kernel mutex and event and the desktop probe are calls into
  // the system; they are measured apart from the service's own code.
  const ServiceCase serviceCases[] = {
      {"report to SendInput, service actions", false, false, Desktop::kYes},
      {"report to pen report, service actions", true, false, Desktop::kYes},
      {"queue to SendInput, service actions", false, true, Desktop::kYes},
      {"queue to pen report, service actions", true, true, Desktop::kYes},
      {"queue to SendInput, desktop probed", false, true, Desktop::kProbe},
  };
  for (const ServiceCase& c : serviceCases) report(c.name, Measure(c));
  // The service's own: the desktop is probed again only when the watch
  // announces a switch (or a second passed), so the row stays near the one
  // without a probe. Its goal: at most twice that row. The two are measured
  // in turns and the best of four of each is compared, so a moment of load
  // on a shared machine does not decide it.
  {
    const SwitchWatchThread watch;
    const ServiceCase plain{"queue to SendInput, service actions", false, true, Desktop::kYes};
    const ServiceCase gated{"queue to SendInput, desktop gate", false, true, Desktop::kGate};
    Result bestPlain{}, bestGated{};
    for (int turn = 0; turn < 4; ++turn) {
      // Each goes first every other turn: the one measured second may find
      // the caches warm.
      Result p{}, g{};
      if (turn % 2 == 0) {
        p = Measure(plain);
        g = Measure(gated);
      } else {
        g = Measure(gated);
        p = Measure(plain);
      }
      if (turn == 0 || p.nsPerSample < bestPlain.nsPerSample) bestPlain = p;
      if (turn == 0 || g.nsPerSample < bestGated.nsPerSample) bestGated = g;
    }
    report("  best of 4: no probe", bestPlain);
    report("  best of 4: desktop gate", bestGated);
    const double ratio = bestPlain.nsPerSample > 0 ? bestGated.nsPerSample / bestPlain.nsPerSample : 0;
    std::printf("desktop gate / no probe: %.2f (goal: at most 2)\n", ratio);
    if (!(ratio > 0 && ratio <= 2.0)) status = 2;
  }
  if (diagnosticLines != 0) {
    std::printf("%llu diagnostic lines\n", static_cast<unsigned long long>(diagnosticLines));
  }
  return status;
}
