// How long a pen sample takes to reach a drawing program, and whether any is
// lost, at 1000 reports a second per tablet:
//
// - end to end: from the report leaving the simulator (its delivery stamp)
//   to the packet read by a WinTab client in this process, through the real
//   service and the real wintab32.dll, with one tablet and with two; the
//   client drains its queue on every WT_PACKET, and the serials it sees must
//   be contiguous; and with one tablet again beside five stopped clients
//   (connected to the notice pipe, never reading), which the service drops
//   once their pipes are full, without the pen's path waiting for them;
// - the service alone: from the report read (handed to the tablet's queue,
//   as the read thread does) to the sample published (in the ring, its
//   notice queued for the notifier), through the real decoder, mapping and
//   publisher in this process, without and with five stopped clients; a
//   notice that never reached the reading client counts as lost.
//
//   wintab_latency_bench.exe [seconds]     (default 10; run in a Wine session)
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/draw_protocol.h"
#include "common/session_name.h"
#include "service/ipc/wintab_publisher.h"
#include "service/tablet/decoder.h"
#include "service/tablet/mapping.h"
#include "tests/bench/desk.h"
#include "tools/harness/service_harness.h"
#include "tools/simulator/reports.h"
#include "tools/wintab_client/wintab_loader.h"

namespace {

constexpr uint32_t kRate = 1000;

uint64_t Micros() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart / frequency * 1000000 +
                               now.QuadPart % frequency * 1000000 / frequency);
}

struct Figures {
  size_t count = 0;
  double median = 0, p99 = 0, worst = 0;
};

Figures Summarise(std::vector<double> latencies) {
  Figures f;
  f.count = latencies.size();
  if (latencies.empty()) return f;
  std::sort(latencies.begin(), latencies.end());
  f.median = latencies[latencies.size() / 2];
  f.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  f.worst = latencies.back();
  return f;
}

void Print(const char* what, const Figures& f, long long lost) {
  std::printf("  %-34s %7zu samples   median %8.1f us   99th percentile %8.1f us   worst %8.1f us   lost %lld\n",
              what, f.count, f.median, f.p99, f.worst, lost);
  std::fflush(stdout);
}

// ---- end to end ---------------------------------------------------------------------

#pragma pack(push, 1)
struct Packet {
  UINT serial;
  LONG x;
  LONG y;
};
#pragma pack(pop)

struct Seen {
  uint64_t micros;
  Packet packet;
};

std::vector<Seen>* g_seen = nullptr;
wintab_client::WinTabApi* g_api = nullptr;
HCTX g_context = nullptr;

LRESULT CALLBACK ClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WT_PACKET) {
    // Everything queued: a call that fills the array may have left more.
    Packet packets[64];
    int n = 0;
    do {
      n = g_api->PacketsGet(g_context, 64, packets);
      const uint64_t now = Micros();
      for (int i = 0; i < n; ++i) g_seen->push_back({now, packets[i]});
    } while (n == 64);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void Pump(DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (GetTickCount64() < end) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
}

// Strokes on each tablet at once, `seconds` long, and the latencies of
// every sample, matched per tablet in order (tablet n draws in band n of
// the screen, so a packet's row says whose it is).
bool RunStrokes(e2e::ServiceHarness& harness, const std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>>& tablets,
                uint32_t seconds, Figures& figures, long long& lost) {
  std::vector<Seen> seen;
  g_seen = &seen;
  seen.reserve(static_cast<size_t>(seconds) * kRate * tablets.size() + 100);
  if (!harness.Sim("deliveries on").ok || !harness.Sim("rate " + std::to_string(kRate)).ok) return false;
  const uint32_t count = seconds * kRate;
  for (size_t n = 0; n < tablets.size(); ++n) {
    const auto& [id, max] = tablets[n];
    const uint32_t y = max.second * static_cast<uint32_t>(2 * n + 1) / static_cast<uint32_t>(2 * tablets.size());
    char command[200];
    std::snprintf(command, sizeof command, "stroke %s %u %u %u %u %u 5000", id.c_str(), max.first / 10, y,
                  max.first * 9 / 10, y, count);
    if (!harness.Sim(command).ok) return false;
  }
  // Until nothing more comes for a while.
  size_t before = 0;
  do {
    before = seen.size();
    Pump(2000);
  } while (seen.size() != before);
  std::vector<std::string> deliveries = harness.Sim("deliveries").lines;
  harness.Sim("deliveries off");
  harness.Sim("rate 0");

  // Serials as the client saw them: contiguous, or samples were lost.
  lost = 0;
  for (size_t i = 1; i < seen.size(); ++i) {
    lost += static_cast<long long>(seen[i].packet.serial - seen[i - 1].packet.serial) - 1;
  }
  std::map<std::string, std::vector<uint64_t>> left;
  for (const std::string& line : deliveries) {
    const size_t space = line.find(' ');
    left[line.substr(space + 1)].push_back(std::strtoull(line.c_str(), nullptr, 10));
  }
  std::vector<std::vector<uint64_t>> arrived(tablets.size());
  const int rows = GetSystemMetrics(SM_CYSCREEN);
  for (const Seen& s : seen) {
    const size_t band = std::min(tablets.size() - 1, static_cast<size_t>(s.packet.y) * tablets.size() / rows);
    arrived[band].push_back(s.micros);
  }
  std::vector<double> latencies;
  for (size_t n = 0; n < tablets.size(); ++n) {
    const std::vector<uint64_t>& sent = left[tablets[n].first];
    if (sent.size() != arrived[n].size()) {
      std::printf("  %s: %zu reports left the simulator, %zu packets arrived\n", tablets[n].first.c_str(),
                  sent.size(), arrived[n].size());
      lost += static_cast<long long>(sent.size()) - static_cast<long long>(arrived[n].size());
    }
    for (size_t i = 0; i < std::min(sent.size(), arrived[n].size()); ++i) {
      latencies.push_back(static_cast<double>(static_cast<int64_t>(arrived[n][i] - sent[i])));
    }
  }
  figures = Summarise(std::move(latencies));
  return true;
}

bool EndToEnd(uint32_t seconds) {
  // The service runs as one an administrator started. The library loaded
  // here is as elevated as the service under Wine, so it never asks the
  // service to make way, whatever the service says of itself.
  e2e::HarnessOptions options;
  options.elevated = true;
  options.trace = false;  // no line written per sample, as in a user's service
  e2e::ServiceHarness harness(options);
  if (!harness.error.empty() || !harness.StartSimulator()) {
    std::printf("simulator: %s\n", harness.error.c_str());
    return false;
  }
  // Both draw with Windows Ink and no virtual device: the service asks each
  // to be the digitizer itself, and like a real tablet each says it is.
  if (!harness.Sim("plug studio_m").ok || !harness.Sim("plug sketch_s").ok ||
      !harness.Sim("mode studio_m 6").ok || !harness.Sim("mode sketch_s 6").ok || !harness.StartService() ||
      !harness.Sim("wait-read studio_m 20000").ok || !harness.Sim("wait-read sketch_s 20000").ok) {
    std::printf("service: %s\n", harness.error.c_str());
    return false;
  }

  wintab_client::WinTabApi api;
  DWORD error = 0;
  if (!api.Load(error)) {
    std::printf("wintab32.dll did not load: %lu\n", static_cast<unsigned long>(error));
    return false;
  }
  g_api = &api;
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = ClientProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"LatencyBenchClient";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
  LOGCONTEXTA context = {};
  api.InfoA(WTI_DEFCONTEXT, 0, &context);
  context.lcOptions = CXO_MESSAGES;
  context.lcPktData = PK_SERIAL_NUMBER | PK_X | PK_Y;
  context.lcOutExtX = GetSystemMetrics(SM_CXSCREEN);
  context.lcOutExtY = -GetSystemMetrics(SM_CYSCREEN);
  g_context = api.OpenA(window, &context, TRUE);
  api.QueueSizeSet(g_context, 0);
  if (g_context == nullptr) return false;

  std::printf("End to end: report leaving the simulator -> packet read by a WinTab client\n"
              "(%u reports a second per tablet for %u s; the client drains its queue on every WT_PACKET)\n",
              kRate, seconds);
  Figures figures;
  long long lost = 0;
  if (!RunStrokes(harness, {{"studio_m", {32767, 20000}}}, seconds, figures, lost)) return false;
  Print("one tablet", figures, lost);
  {
    // Stopped programs: their library instances' pipes, never read.
    const std::wstring pipeName = corvex::SessionPipeName(corvex::kDrawPipeBase);
    std::vector<HANDLE> stopped;
    for (int n = 0; n < 5; ++n) {
      if (!WaitNamedPipeW(pipeName.c_str(), 5000)) break;
      HANDLE pipe = CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (pipe == INVALID_HANDLE_VALUE) break;
      stopped.push_back(pipe);
    }
    if (stopped.size() != 5) {
      std::printf("  only %zu stopped clients could connect\n", stopped.size());
      return false;
    }
    const bool ran = RunStrokes(harness, {{"studio_m", {32767, 20000}}}, seconds, figures, lost);
    for (HANDLE pipe : stopped) CloseHandle(pipe);
    if (!ran) return false;
    Print("one tablet, five stopped clients", figures, lost);
  }
  if (!RunStrokes(harness, {{"studio_m", {32767, 20000}}, {"sketch_s", {15200, 9500}}}, seconds, figures, lost)) {
    return false;
  }
  Print("two tablets", figures, lost);
  api.Close(g_context);
  DestroyWindow(window);
  return true;
}

// ---- the service alone ----------------------------------------------------------------

// The tablet thread's consumers with the production mapping and publisher;
// the stamp is taken once the notice has been written.
class PublishingActions final : public ITabletActions {
 public:
  PublishingActions(MappingContext& mapping, ipc::CDrawingProtocol& publisher, std::vector<uint64_t>& written)
      : mapping_(mapping), publisher_(publisher), written_(written) {}
  AppProfile* ActiveProfile(TabletSettings&) override { return nullptr; }
  AppClass ClassifyForegroundApp(const TabletView&) override { return AppClass::None; }
  bool IstylepdfWindowPresent() override { return false; }
  bool ProbeDefaultDesktop() override { return true; }
  int MapSample(TabletView& tablet) override {
    return ::MapSample(tablet.info, tablet.settings, tablet.state.appClass, tablet.state.sample, mapping_,
                       tablet.mapped) == MapRejection::kNone
               ? 0
               : -1;
  }
  bool HasVirtualHid() override { return false; }
  void InjectMouse(TabletView&) override {}
  void InjectPen(TabletView&) override {}
  void ExecuteFunction(TabletView&, AssignmentKind, uint32_t, ButtonAssignment&, uint8_t) override {}
  void PublishSample(TabletView&, uint8_t status, const MappedSample& s) override {
    publisher_.Publish(status, s.winTabX, s.winTabY, s.winTabPressure, s.winTabTiltX, s.winTabTiltY);
    written_.push_back(Micros());
  }
  void SendCommand(TabletView&, const uint8_t (&)[kCommandReportSize]) override {}
  void PostSettingsEvent(TabletView&, uintptr_t, intptr_t) override {}

 private:
  MappingContext& mapping_;
  ipc::CDrawingProtocol& publisher_;
  std::vector<uint64_t>& written_;
};

bool ServiceAlone(uint32_t seconds, int stoppedClients) {
  ipc::DrawChannelNames names;
  names.section = L"Local\\DrawProtocolMapBench_" + std::to_wstring(GetCurrentProcessId());
  names.pipeBase = L"\\\\.\\pipe\\DrawingProtocolBench_" + std::to_wstring(GetCurrentProcessId());
  ipc::CDrawingProtocol publisher(names);
  if (!publisher.CreateSection() || !publisher.StartThread()) return false;
  // A library instance reading its notices.
  const std::wstring pipeName = corvex::SessionPipeName(names.pipeBase.c_str());
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
    if (WaitNamedPipeW(pipeName.c_str(), 100)) {
      pipe = CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    } else {
      Sleep(10);
    }
  }
  if (pipe == INVALID_HANDLE_VALUE) return false;
  while (publisher.ClientCount() == 0) Sleep(1);
  // Stopped programs: connected, never reading.
  std::vector<HANDLE> stopped;
  while (static_cast<int>(stopped.size()) < stoppedClients) {
    if (!WaitNamedPipeW(pipeName.c_str(), 5000)) return false;
    HANDLE client = CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client != INVALID_HANDLE_VALUE) stopped.push_back(client);
  }
  while (publisher.ClientCount() < stopped.size() + 1) Sleep(1);
  std::atomic<uint32_t> notices{0};
  std::thread reader([&] {
    corvex::DrawNotice notice;
    DWORD read = 0;
    while (ReadFile(pipe, &notice, sizeof notice, &read, nullptr)) ++notices;
  });

  // A Studio M over the one 1920 x 1080 monitor, as a user runs it.
  DeviceInfo info;
  info.vendorId = corvex::kTabletVendor;
  info.productId = 0x0007;
  info.maxX = 32767;
  info.maxY = 20000;
  info.maxPressure = 8191;
  info.tilt = 1;
  TabletSettings settings;
  settings.loaded = 1;
  settings.workArea = {0, 0, 32767, 20000};
  settings.tabletWorkMode = 1;
  settings.antiAliasing = 1;
  settings.reportRate = 1.0f;
  MonitorTables monitors = bench::OneMonitor();
  FineModeState fine;
  MappingContext mapping{monitors, fine, ScreenMetrics{1920, 1080}};
  TabletRunState state;
  MappedSample mapped;
  SRWLOCK settingsLock = SRWLOCK_INIT;
  DecoderGlobals globals;
  svc::IClock& clock = svc::SystemClock();
  const uint32_t count = seconds * kRate;
  std::vector<uint64_t> queued, written;
  queued.reserve(count);
  written.reserve(count);
  PublishingActions actions(mapping, publisher, written);
  TabletView view{nullptr, info, settings, state, mapped, &settingsLock};
  decode::DecoderEnv env{actions, clock, globals};
  ReportQueue queue;
  std::atomic<LONG> stop{0};
  std::thread tablet([&] {
    decode::RunReportLoop(queue, stop, clock, [&](const uint8_t (&record)[decode::kRecordSize]) {
      decode::DecodeReport(view, env, record);
    });
  });

  // The read thread's part: each report handed to the queue on time.
  std::vector<sim::Bytes> reports(count);
  std::string error;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t x = 1000 + i % 30000, y = 5000 + (i * 7) % 10000;
    sim::PenReport9({false, true}, 0xA1, x, y, static_cast<uint16_t>(i % 8192), sim::Tilt{10, -10}, reports[i], error);
  }
  const uint64_t start = Micros();
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t due = start + static_cast<uint64_t>(i) * 1000000 / kRate;
    // Sleeping, not spinning, so the two cores are left to the service's threads.
    while (Micros() < due) Sleep(1);
    queued.push_back(Micros());
    queue.Push(reports[i].data(), reports[i].size());
  }
  while (written.size() < count && Micros() - start < (seconds + 10) * 1000000ull) Sleep(10);
  while (notices.load() < count && Micros() - start < (seconds + 15) * 1000000ull) Sleep(10);
  stop = 1;
  queue.Wake();
  tablet.join();
  CloseHandle(pipe);
  reader.join();
  for (HANDLE client : stopped) CloseHandle(client);

  std::vector<double> latencies;
  for (size_t i = 0; i < std::min(queued.size(), written.size()); ++i) {
    latencies.push_back(static_cast<double>(static_cast<int64_t>(written[i] - queued[i])));
  }
  if (stoppedClients == 0) {
    std::printf("The service alone: report read -> sample published, through the decoder, smoothing,\n"
                "mapping, pressure curve and publisher (%u reports a second for %u s)\n", kRate, seconds);
  }
  const std::string what = stoppedClients == 0 ? "one tablet"
                                               : "one tablet, " + std::to_string(stoppedClients) + " stopped clients";
  Print(what.c_str(), Summarise(std::move(latencies)),
        static_cast<long long>(count) - static_cast<long long>(written.size()) +
            (static_cast<long long>(count) - static_cast<long long>(notices.load())));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t seconds = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 10;
  if (seconds == 0) {
    std::fprintf(stderr, "usage: wintab_latency_bench.exe [seconds]\n");
    return 2;
  }
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  const bool alone = ServiceAlone(seconds, 0) && ServiceAlone(seconds, 5);
  std::printf("\n");
  const bool whole = EndToEnd(seconds);
  return alone && whole ? 0 : 1;
}
