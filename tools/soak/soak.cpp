// A soak of the real Doskary.exe against the simulator, used the way a new
// user and a hostile one would, with a fixed seed so a run can be repeated:
//
//   cycles     plug, stroke and unplug every shipped model over and over
//              while a second tablet keeps drawing; every stroke must come
//              out whole, its lift and the pen leaving included
//   random     random reports (0 to 70 bytes, most of them report 7 or 9
//              with real sub-report bytes) on a narrow HID tablet, one with
//              wide coordinates and tilt, and a WinUSB one; every pen sample
//              that comes out stays in range, and each tablet still draws
//   flood      pen samples queued as fast as they are read, then at five
//              times a real tablet's rate (reported: a flood beyond what the
//              tablet thread decodes loses to the 300-record queue)
//   sustained  two tablets at 1000 reports per second each: nothing lost
//   hub        twenty tablets plugged together, drawn on, unplugged together
//   fresh      a fresh service for each of N rounds of the hub phase: what
//              goes wrong when the most threads first meet the display
//              driver together happens once in a service's life, at most
//   models     malformed model files: the service survives every one
//   settings   damaged, hostile and unreachable user settings files, each
//              under a service of its own: the tablet draws in range
//   kills      the service killed at random moments while it saves a
//              change: the file always parses and holds the value from
//              before or after the change, and the restarted service runs
//              on it
//
// It prints what it sent, what came out, what was lost, and the long-lived
// service's handle count and working set at start and end. After every
// step it checks that the service still runs; one that ended is shown with
// its exit code, its own last lines and the last lines of Wine's standard
// error of the whole process tree (where glibc and Xlib write), from the
// file tools/wine-run copies it to when DOSKARY_WINE_STDERR names one.
// Exit code 0 when every check held.
//
//   DoskarySoak.exe [--short] [--seed N] [--cycles N] [--random N] [--flood N]
//                   [--sustain SECONDS] [--models N] [--kills N] [--cycle-model NAME]
//                   [--only-kills] [--fresh N] [--only-fresh]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/settings_pipe_client.h"
#include "tools/harness/service_harness.h"
#include "tools/soak/soak_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::HarnessOptions;
using e2e::Say;
using e2e::ServiceHarness;

struct Options {
  uint32_t seed = 11;
  int cycles = 1000;
  int randomReports = 80000;
  int flood = 50000;
  int sustainSeconds = 60;
  int models = 55;
  int kills = 100;
  bool onlyKills = false;  // the kills phase alone
  int fresh = 60;          // fresh services, each through the hub phase
  bool onlyFresh = false;  // the fresh-service phase alone
  std::string cycleModel;  // cycle this model only (to chase a fault)
};

// The shipped models, their product ids and the size of the area a stroke
// covers on each (inside the smallest tablet).
struct Model {
  const char* name;
  unsigned product;
};
constexpr Model kModels[] = {{"sketch_s", 0x0001}, {"studio_m", 0x0007}, {"pro_l", 0x000F},
                             {"display_13", 0x1001}, {"mini_1005", 0x1005}, {"link_u", 0x004D}};
constexpr int kStrokeSamples = 60;
const std::string kStrokeArea = " 200 200 9000 6000 ";

int failures = 0;

bool Check(bool ok, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Check(bool ok, const char* format, ...) {
  if (ok) return true;
  ++failures;
  printf("  !! ");
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  printf("\n");
  fflush(stdout);
  return false;
}

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path().wstring();
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char part[4];
  for (uint8_t byte : bytes) {
    std::snprintf(part, sizeof part, "%02X", byte);
    text += part;
  }
  return text;
}

std::string Stroke(const std::string& id, int samples, int pressure = 4000) {
  return "stroke " + id + kStrokeArea + std::to_string(samples) + " " + std::to_string(pressure);
}

// A path of the Sketch S's pattern that no shipped model uses.
std::string SpareSketchPath(int n) {
  char path[160];
  std::snprintf(path, sizeof path,
                "\\\\?\\HID#VID_3A17&PID_0001&MI_02#7&5A0C%04X&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", n);
  return path;
}

class Soak {
 public:
  explicit Soak(const Options& options) : options_(options), rng_(options.seed) {}

  int Run() {
    NoteWineStandardErrorStart();
    Say("soak: seed %u, %d cycles, %d random reports, flood of %d, %d s sustained, %d malformed models\n",
        options_.seed, options_.cycles, options_.randomReports, options_.flood, options_.sustainSeconds,
        options_.models);
    Say("      %d kills during saves\n", options_.kills);
    Say("      %d fresh services through the hub phase\n", options_.fresh);
    if (options_.onlyKills || options_.onlyFresh) {
      if (options_.onlyKills) Kills();
      if (options_.onlyFresh && PrepareModels()) FreshServices();
      Say("soak: %s (%d failed checks)\n", failures == 0 ? "passed" : "FAILED", failures);
      return failures == 0 ? 0 : 1;
    }
    if (!PrepareModels() || !StartMain()) return 1;
    e2e::ProcessStats start;
    Check(ReadSettledStats(start), "the service's handles cannot be counted");
    Say("service at start: %llu handles, working set %.1f MB\n", static_cast<unsigned long long>(start.handles),
        start.workingSetBytes / 1048576.0);

    Cycles();
    Random();
    Flood();
    Sustained();
    Hub();
    MalformedModels();

    // The steady tablet is still there and still draws.
    DrawAndCount("steady", "after everything");
    Settle();
    e2e::ProcessStats end;
    e2e::ReadProcessStats(harness_->serviceProcess(), end);
    Say("service at end: %llu handles, working set %.1f MB\n", static_cast<unsigned long long>(end.handles),
        end.workingSetBytes / 1048576.0);
    ServiceAlive("every phase");
    // A little slack for what the system itself keeps (a pipe instance in
    // flight); a leak per cycle would be hundreds.
    Check(end.handles <= start.handles + 8, "handles grew from %llu to %llu",
          static_cast<unsigned long long>(start.handles), static_cast<unsigned long long>(end.handles));
    Check(end.workingSetBytes <= start.workingSetBytes + start.workingSetBytes / 4 + (4u << 20),
          "the working set grew from %.1f to %.1f MB", start.workingSetBytes / 1048576.0,
          end.workingSetBytes / 1048576.0);
    const soak::TraceSummary& trace = trace_->Update();
    Check(trace.malformed == 0, "%llu trace lines lost their form", static_cast<unsigned long long>(trace.malformed));
    Check(trace.outOfRange == 0, "%llu mapped samples out of range, first: %s",
          static_cast<unsigned long long>(trace.outOfRange), trace.firstOutOfRange.c_str());
    Say("trace: %llu lines, %llu pen samples, %llu functions run\n", static_cast<unsigned long long>(trace.lines),
        static_cast<unsigned long long>(trace.AllPens()), static_cast<unsigned long long>(AllExecs(trace)));
    StopMain();

    FreshServices();
    SettingsFiles();
    Kills();
    Say("soak: %s (%d failed checks)\n", failures == 0 ? "passed" : "FAILED", failures);
    return failures == 0 ? 0 : 1;
  }

 private:
  // ---- the long-lived service ----------------------------------------------------

  bool StartMain() {
    handles_.clear();
    knownLatest_ = -1;
    HarnessOptions options;
    options.modelsDir = modelsDir_;
    harness_ = std::make_unique<ServiceHarness>(options);
    if (!Check(harness_->error.empty() && harness_->StartSimulator(), "simulator: %s", harness_->error.c_str())) {
      return false;
    }
    if (!Sim("plug studio_m as steady path " + SpareStudioPath()) || !Sim("mode steady 6") ||
        !StartService() ||
        !Sim("wait-read steady 60000")) {
      return false;
    }
    trace_ = std::make_unique<soak::TraceReader>(harness_->TraceFile());
    return true;
  }

  void StopMain() {
    harness_.reset();
    trace_.reset();
  }

  static std::string SpareStudioPath() {
    return "\\\\?\\HID#VID_3A17&PID_0007&MI_02#7&77AA0BB1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  }

  // One simulator command that must succeed. A plug or unplug the service's
  // window did not answer within the simulator's 10 s is a failure too.
  bool Sim(const std::string& command, std::string* text = nullptr) {
    simctl::Reply reply = harness_->Sim(command, 600000);
    if (text != nullptr) *text = reply.text;
    if (!ServiceAlive(command)) return false;
    return Check(reply.ok && reply.text.find("unconfirmed") == std::string::npos, "%s: %s", command.c_str(),
                 reply.text.c_str());
  }

  // Starts the service; when it cannot, says why. The reason is read only
  // after the start: an argument list may be evaluated in any order.
  bool StartService() {
    const bool started = harness_->StartService();
    return Check(started, "service: %s", harness_->error.c_str());
  }

  // True while the service runs (or none was started). A service that
  // ended fails the soak once, shown with how it ended: the replies to the
  // steps may all have come back before it went.
  bool ServiceAlive(const std::string& step) {
    if (harness_ == nullptr || harness_->serviceProcess() == nullptr || harness_->ServiceRunning()) return true;
    if (saidEndOf_ == harness_->serviceProcess()) return false;
    saidEndOf_ = harness_->serviceProcess();
    Check(false, "the service ended, seen after: %s", step.c_str());
    SayServiceEnd();
    SayWineStandardError();
    return false;
  }

  // The last lines of the standard error of Wine's process tree, which
  // tools/wine-run copies to the file DOSKARY_WINE_STDERR names.
  // The file is appended to: only what this run added counts.
  static std::string WineStandardErrorPath() {
    const char* unixPath = std::getenv("DOSKARY_WINE_STDERR");
    if (unixPath == nullptr || unixPath[0] != '/') return {};
    std::string path = std::string("Z:") + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

  void NoteWineStandardErrorStart() {
    std::error_code error;
    const std::string path = WineStandardErrorPath();
    const auto size = path.empty() ? 0 : fs::file_size(path, error);
    wineStderrStart_ = error ? 0 : size;
  }

  void SayWineStandardError() const {
    const std::string path = WineStandardErrorPath();
    if (path.empty()) {
      Say("    (Wine's standard error is not kept: run under tools/wine-run with DOSKARY_WINE_STDERR set)\n");
      return;
    }
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(wineStderrStart_));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const size_t first = lines.size() > 30 ? lines.size() - 30 : 0;
    Say("    Wine's standard error, last lines:\n");
    for (size_t i = first; i < lines.size(); ++i) Say("      %s\n", lines[i].c_str());
  }

  // Waits until the trace stops growing: what was read has been decoded.
  // The service's handles once start-up is over: its pipe instances and
  // their threads come up in the first moments, so a count taken at once
  // can be short of the service's own steady number by several.
  bool ReadSettledStats(e2e::ProcessStats& stats) {
    e2e::ProcessStats previous;
    if (!e2e::ReadProcessStats(harness_->serviceProcess(), previous)) return false;
    for (int round = 0; round < 25; ++round) {
      Sleep(200);
      if (!e2e::ReadProcessStats(harness_->serviceProcess(), stats)) return false;
      if (stats.handles == previous.handles) return true;
      previous = stats;
    }
    return true;
  }

  void Settle() {
    uint64_t previous = ~0ull;
    for (int round = 0; round < 100; ++round) {
      const uint64_t lines = trace_->Update().lines;
      if (lines == previous) return;
      previous = lines;
      Sleep(100);
    }
  }

  static uint64_t AllExecs(const soak::TraceSummary& trace) {
    uint64_t total = 0;
    for (const auto& [handle, count] : trace.execs) total += count;
    return total;
  }

  // What the service said lately, for a check that failed.
  void SayServiceOutputTail() {
    const std::string output = harness_->ServiceOutput();
    const size_t from = output.size() > 2000 ? output.find('\n', output.size() - 2000) + 1 : 0;
    Say("    service output, last lines:\n%s\n", output.substr(from).c_str());
  }

  // Every line of the trace that names the handle, and the lines after the
  // last of them, for a check that failed.
  void SayTraceLinesOf(long long handle) {
    const std::string text = e2e::ReadShared(harness_->TraceFile());
    const std::string tag = " handle=" + std::to_string(handle) + " ";
    size_t first = std::string::npos, last = std::string::npos;
    int count = 0;
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
      const size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
      if (first == std::string::npos) first = start;
      last = start;
      ++count;
    }
    Say("    %d trace lines name handle %lld\n", count, handle);
    if (first == std::string::npos) return;
    const size_t end = std::min(text.size(), last + 1500);
    Say("%s\n", text.substr(first, std::min<size_t>(end - first, 4000)).c_str());
  }

  // The handle the trace gave the tablet plugged last.
  long long LatestHandle() { return trace_->Update().latestHandle; }

  // One stroke on a listed tablet; true when all of it came out.
  bool DrawAndCount(const std::string& id, const char* when) {
    const long long handle = HandleOf(id);
    const uint64_t before = trace_->Update().PensOf(handle);
    if (!Sim(Stroke(id, kStrokeSamples)) || !Sim("wait-read " + id + " 60000")) return false;
    Settle();
    const uint64_t got = trace_->Update().PensOf(handle) - before;
    return Check(got == kStrokeSamples + 3, "%s %s: %llu of %d samples of a stroke came out", id.c_str(), when,
                 static_cast<unsigned long long>(got), kStrokeSamples + 3);
  }

  long long HandleOf(const std::string& id) {
    auto found = handles_.find(id);
    return found == handles_.end() ? -1 : found->second;
  }

  // Plugs a tablet and waits until the service reads it; remembers its handle.
  // Every tablet here draws with Windows Ink and no virtual device, so the
  // service asks each to be the digitizer itself; a real tablet says it is,
  // and the asking stops.
  bool PlugAndRead(const std::string& command, const std::string& id) {
    if (!Sim(command) || !Sim("mode " + id + " 6") || !Sim("wait-read " + id + " 60000")) return false;
    if (!WaitForTabletLine()) return false;
    handles_[id] = LatestHandle();
    return true;
  }

  bool WaitForTabletLine() {
    const long long before = knownLatest_;
    const bool named = e2e::WaitFor([&] { return LatestHandle() > before; }, 20000);
    knownLatest_ = LatestHandle();
    return Check(named, "the service never named a new tablet in its trace");
  }

  // ---- phases --------------------------------------------------------------------

  void Cycles() {
    Say("== cycles: plug, stroke, unplug, %d times, while a second tablet draws ==\n", options_.cycles);
    handles_["steady"] = LatestHandle();
    knownLatest_ = LatestHandle();
    std::atomic<bool> drawing{true};
    std::atomic<uint64_t> steadySent{0};
    const uint64_t steadyBefore = trace_->Update().PensOf(HandleOf("steady"));
    std::thread steady([&] {
      while (drawing.load()) {
        if (harness_->Sim(Stroke("steady", 20)).ok) steadySent += 23;
        Sleep(40);
      }
    });
    uint64_t sent = 0, decoded = 0, lostCycles = 0;
    const double start = soak::NowMs();
    for (int cycle = 0; cycle < options_.cycles; ++cycle) {
      const Model* chosen = &kModels[cycle % std::size(kModels)];
      for (const Model& only : kModels) {
        if (options_.cycleModel == only.name) chosen = &only;
      }
      const Model& model = *chosen;
      const std::string id = "c" + std::to_string(cycle);
      if (!PlugAndRead("plug " + std::string(model.name) + " as " + id, id)) break;
      const long long handle = HandleOf(id);
      if (!Sim(Stroke(id, kStrokeSamples)) || !Sim("wait-read " + id + " 60000") || !Sim("unplug " + id)) break;
      // Its removal has been handled: everything it read has been decoded.
      const soak::TraceSummary& trace = trace_->Update();
      sent += kStrokeSamples + 3;
      const uint64_t got = trace.PensOf(handle);
      decoded += got;
      const auto last = trace.lastStatus.find(handle);
      const bool whole = got == kStrokeSamples + 3 && last != trace.lastStatus.end() && (last->second & 0x01) == 0;
      if (!whole) ++lostCycles;
      if (!Check(whole, "cycle %d (%s, handle %lld): %llu of %d samples, the last %s", cycle, model.name, handle,
                 static_cast<unsigned long long>(got), kStrokeSamples + 3,
                 last == trace.lastStatus.end() ? "none" : (last->second & 0x01) ? "with the tip down" : "lifted")) {
        const auto named = trace.tablets.find(handle);
        Say("    %s\n", named == trace.tablets.end() ? "(no tablet line)" : named->second.c_str());
        SayTraceLinesOf(handle);
        SayServiceOutputTail();
      }
      if (!ServiceAlive("cycle " + std::to_string(cycle))) return;
    }
    drawing.store(false);
    steady.join();
    Sim("wait-read steady 60000");
    Settle();
    const uint64_t steadyGot = trace_->Update().PensOf(HandleOf("steady")) - steadyBefore;
    Say("  cycles: sent %llu, decoded %llu, cycles with a loss %llu, in %.1f s\n",
        static_cast<unsigned long long>(sent), static_cast<unsigned long long>(decoded),
        static_cast<unsigned long long>(lostCycles), (soak::NowMs() - start) / 1000.0);
    Say("  second tablet: sent %llu, decoded %llu\n", static_cast<unsigned long long>(steadySent.load()),
        static_cast<unsigned long long>(steadyGot));
    Check(steadyGot == steadySent.load(), "the second tablet lost %lld samples",
          static_cast<long long>(steadySent.load()) - static_cast<long long>(steadyGot));
  }

  std::vector<uint8_t> RandomReport() {
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 70);
    std::vector<uint8_t> report(static_cast<size_t>(length(rng_)));
    for (uint8_t& b : report) b = static_cast<uint8_t>(byte(rng_));
    const int kind = byte(rng_) % 10;
    if (report.size() >= 1 && kind < 4) report[0] = 0x07;
    if (report.size() >= 1 && kind >= 4 && kind < 8) report[0] = 0x09;
    if (report.size() >= 2 && report[0] == 0x09 && byte(rng_) % 4 != 0) {
      static const uint8_t kSubs[] = {0x41, 0x42, 0x43, 0x81};
      report[1] = kSubs[byte(rng_) % 4];
      if (report.size() >= 3 && report[1] == 0x42 && byte(rng_) % 2 == 0) report[2] = static_cast<uint8_t>(1 + byte(rng_) % 3);
    }
    if (report.size() >= 2 && report[0] == 0x07 && byte(rng_) % 3 == 0) report[1] = 0xE0;
    return report;
  }

  void Random() {
    Say("== random: %d reports on a narrow HID, a wide HID with tilt and a WinUSB tablet ==\n",
        options_.randomReports);
    const std::vector<std::pair<std::string, std::string>> tablets = {
        {"narrow", "plug sketch_s as narrow path " + SpareSketchPath(1)},
        {"wide", "plug pro_l as wide"},
        {"usb", "plug link_u as usb"}};
    for (const auto& [id, plug] : tablets) {
      if (!PlugAndRead(plug, id)) return;
    }
    const uint64_t before = trace_->Update().AllPens();
    const uint64_t execsBefore = AllExecs(trace_->summary());
    const double start = soak::NowMs();
    int sent = 0;
    for (; sent < options_.randomReports; ++sent) {
      const std::string& id = tablets[static_cast<size_t>(sent) % tablets.size()].first;
      if (!Sim("raw " + id + " " + Hex(RandomReport()))) break;
      if (sent % 5000 == 4999 && !ServiceAlive(std::to_string(sent + 1) + " random reports")) return;
    }
    for (const auto& tablet : tablets) Sim("wait-read " + tablet.first + " 60000");
    Settle();
    const soak::TraceSummary& trace = trace_->Update();
    Say("  sent %d random reports in %.1f s: %llu pen samples and %llu functions came out\n", sent,
        (soak::NowMs() - start) / 1000.0, static_cast<unsigned long long>(trace.AllPens() - before),
        static_cast<unsigned long long>(AllExecs(trace) - execsBefore));
    if (!ServiceAlive("the random reports")) return;
    for (const auto& tablet : tablets) {
      DrawAndCount(tablet.first, "after the random reports");
      Sim("unplug " + tablet.first);
    }
  }

  void Flood() {
    Say("== flood: %d pen samples on one tablet ==\n", options_.flood);
    if (!PlugAndRead("plug sketch_s as flood path " + SpareSketchPath(2), "flood")) return;
    const long long handle = HandleOf("flood");
    for (uint32_t rate : {0u, 5000u}) {
      Sim("rate " + std::to_string(rate));
      const uint64_t before = trace_->Update().PensOf(handle);
      const double start = soak::NowMs();
      uint64_t sent = 0;
      // The simulator keeps 10000 reports per tablet: a chunk at a time.
      for (int left = options_.flood; left > 0;) {
        const int samples = std::min(left, 9997);
        if (!Sim(Stroke("flood", samples)) || !Sim("wait-read flood 600000")) return;
        sent += static_cast<uint64_t>(samples) + 3;
        left -= samples;
      }
      Settle();
      const uint64_t got = trace_->Update().PensOf(handle) - before;
      const double seconds = (soak::NowMs() - start) / 1000.0;
      Say("  %s: sent %llu, decoded %llu, lost %lld, in %.1f s (%.0f decoded per second)\n",
          rate == 0 ? "as fast as read" : "at 5000 per second", static_cast<unsigned long long>(sent),
          static_cast<unsigned long long>(got), static_cast<long long>(sent) - static_cast<long long>(got), seconds,
          got / seconds);
    }
    Sim("rate 0");
    Sim("unplug flood");
  }

  void Sustained() {
    Say("== sustained: two tablets at 1000 reports per second each for %d s ==\n", options_.sustainSeconds);
    if (!PlugAndRead("plug pro_l as second", "second")) return;
    const std::vector<std::string> ids = {"steady", "second"};
    std::vector<uint64_t> before, sent(ids.size(), 0);
    for (const std::string& id : ids) before.push_back(trace_->Update().PensOf(HandleOf(id)));
    Sim("rate 1000");
    const double start = soak::NowMs();
    // Strokes of 1000 reports, each queued half-way through the one before.
    const int strokes = options_.sustainSeconds;
    for (int s = 0; s < strokes; ++s) {
      while (soak::NowMs() - start < s * 1000.0 - 500.0) Sleep(20);
      for (size_t t = 0; t < ids.size(); ++t) {
        if (Sim(Stroke(ids[t], 997))) sent[t] += 1000;
      }
    }
    for (const std::string& id : ids) Sim("wait-read " + id + " 600000");
    const double took = (soak::NowMs() - start) / 1000.0;
    Sim("rate 0");
    Settle();
    for (size_t t = 0; t < ids.size(); ++t) {
      const uint64_t got = trace_->Update().PensOf(HandleOf(ids[t])) - before[t];
      Say("  %s: sent %llu, decoded %llu, lost %lld, in %.1f s\n", ids[t].c_str(),
          static_cast<unsigned long long>(sent[t]), static_cast<unsigned long long>(got),
          static_cast<long long>(sent[t]) - static_cast<long long>(got), took);
      Check(got == sent[t], "%s lost samples at 1000 per second", ids[t].c_str());
    }
    Sim("unplug second");
  }

  void Hub() {
    constexpr int kTablets = 20;
    Say("== hub: %d tablets plugged together, drawn on, unplugged together ==\n", kTablets);
    std::vector<std::string> ids;
    for (int n = 0; n < kTablets; ++n) ids.push_back("hub" + std::to_string(n));
    std::vector<simctl::Reply> replies(kTablets);
    auto together = [&](const std::function<std::string(int)>& command) {
      std::vector<std::thread> threads;
      const double start = soak::NowMs();
      for (int n = 0; n < kTablets; ++n) {
        threads.emplace_back([&, n] { replies[n] = harness_->Sim(command(n), 60000); });
      }
      for (std::thread& thread : threads) thread.join();
      return soak::NowMs() - start;
    };
    const long long before = LatestHandle();
    const double plugMs = together([&](int n) { return "plug sketch_s as " + ids[n] + " path " + SpareSketchPath(100 + n); });
    if (!ServiceAlive("the hub's plugs")) return;
    for (int n = 0; n < kTablets; ++n) {
      Check(replies[n].ok && replies[n].text == ids[n], "plug %s: %s", ids[n].c_str(), replies[n].text.c_str());
    }
    for (const std::string& id : ids) Sim("mode " + id + " 6");
    for (const std::string& id : ids) Sim("wait-read " + id + " 60000");
    for (const std::string& id : ids) Sim(Stroke(id, kStrokeSamples));
    for (const std::string& id : ids) Sim("wait-read " + id + " 60000");
    const double unplugMs = together([&](int n) { return "unplug " + ids[n]; });
    if (!ServiceAlive("the hub's unplugs")) return;
    for (int n = 0; n < kTablets; ++n) {
      Check(replies[n].ok && replies[n].text.empty(), "unplug %s: %s", ids[n].c_str(), replies[n].text.c_str());
    }
    const soak::TraceSummary& trace = trace_->Update();
    uint64_t decoded = 0;
    int named = 0;
    for (const auto& [handle, text] : trace.tablets) {
      if (handle <= before) continue;
      ++named;
      decoded += trace.PensOf(handle);
    }
    knownLatest_ = trace.latestHandle;
    Say("  plugged in %.0f ms, unplugged in %.0f ms; sent %d, decoded %llu\n", plugMs, unplugMs,
        kTablets * (kStrokeSamples + 3), static_cast<unsigned long long>(decoded));
    Check(named == kTablets, "%d of %d tablets came up", named, kTablets);
    Check(decoded == static_cast<uint64_t>(kTablets) * (kStrokeSamples + 3), "samples were lost");
    Check(unplugMs <= 2000, "the unplugs took %.0f ms", unplugMs);
  }

  // A fresh service for every round of the hub phase.
  void FreshServices() {
    if (options_.fresh <= 0) return;
    Say("== fresh: %d fresh services, each through the hub phase ==\n", options_.fresh);
    int cameThrough = 0;
    const double start = soak::NowMs();
    for (int round = 1; round <= options_.fresh; ++round) {
      const int failedBefore = failures;
      // The steady tablet's line first, or the hub would count it as one
      // of its own.
      if (StartMain() && WaitForTabletLine()) {
        Hub();
        ServiceAlive("the hub phase");
      }
      StopMain();
      if (failures == failedBefore) {
        ++cameThrough;
      } else {
        Say("  fresh service %d of %d failed\n", round, options_.fresh);
      }
    }
    Say("  %d of %d fresh services came through the hub phase, in %.1f s\n", cameThrough, options_.fresh,
        (soak::NowMs() - start) / 1000.0);
  }

  // ---- malformed models ----------------------------------------------------------

  bool PrepareModels() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    modelsDir_ = fs::path(temp).wstring() + L"doskary-soak-models-" + std::to_wstring(GetCurrentProcessId());
    std::error_code error;
    fs::remove_all(modelsDir_, error);
    fs::create_directories(fs::path(modelsDir_) / L"soak", error);
    const fs::path shipped = fs::path(ExeFolder()) / L"models";
    for (const auto& entry : fs::directory_iterator(shipped, error)) {
      if (entry.path().extension() == L".model") {
        fs::copy_file(entry.path(), fs::path(modelsDir_) / entry.path().filename(), error);
      }
    }
    return Check(fs::exists(fs::path(modelsDir_) / L"sketch_s.model"), "the shipped models are not at %s",
                 shipped.string().c_str());
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string RandomHex(int most) {
    std::uniform_int_distribution<int> length(0, most);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> bytes(static_cast<size_t>(length(rng_)));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(rng_));
    return bytes.empty() ? "00" : Hex(bytes);
  }

  // One shipped model with one thing made wrong, or worse.
  std::string Malformed(int n) {
    const Model& base = kModels[static_cast<size_t>(n) % std::size(kModels)];
    std::ifstream in(fs::path(modelsDir_) / (std::string(base.name) + ".model"), std::ios::binary);
    std::stringstream original;
    original << in.rdbuf();
    std::vector<std::string> lines = Lines(original.str());
    auto replace = [&](const std::string& key, const std::string& value) {
      bool done = false;
      for (std::string& line : lines) {
        if (line.rfind(key + " =", 0) == 0) {
          line = key + " = " + value;
          done = true;
        }
      }
      if (!done) lines.push_back(key + " = " + value);
    };
    auto drop = [&](const std::string& key) {
      lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(key + " =", 0) == 0; }),
                  lines.end());
    };
    std::uniform_int_distribution<int> pick(0, 13);
    std::uniform_int_distribution<int> small(0, 300);
    switch (pick(rng_)) {
      case 0: replace("string.20", RandomHex(40)); break;
      case 1: replace("string.2", RandomHex(200)); break;
      case 2: drop("string.20"); break;
      case 3: replace("report_length", std::to_string(small(rng_))); break;
      case 4: replace("string.21", RandomHex(3)); break;
      case 5: replace("string.22", RandomHex(8)); break;
      case 6: replace("descriptor.100", RandomHex(16)); break;
      case 7: replace("descriptor.122", RandomHex(10)); break;
      case 8: drop("endpoint"); replace("endpoint", "0x81 interrupt " + std::to_string(small(rng_) % 3) + " 1"); break;
      case 9: replace("string.2", "FF FE FD"); replace("string.20", "00 00 00 00 00 00"); break;
      case 10: lines.push_back(std::string("garbage \x01\x02 line =")); break;
      case 11: replace("vendor", "0xFFFF"); break;
      case 12: replace("report_length", "none"); break;
      default: {
        // Nothing of a model at all.
        std::string junk = RandomHex(300);
        return junk;
      }
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

  // How the service ended and the last of what it printed, for a run that
  // lost it.
  void SayServiceEnd() {
    Say("    exit code 0x%08lX; the service's last lines:\n", static_cast<unsigned long>(harness_->ServiceExitCode()));
    std::vector<std::string> lines;
    std::istringstream output(harness_->ServiceOutput());
    for (std::string line; std::getline(output, line);) lines.push_back(line);
    const size_t first = lines.size() > 15 ? lines.size() - 15 : 0;
    for (size_t i = first; i < lines.size(); ++i) Say("      %s\n", lines[i].c_str());
  }

  void MalformedModels() {
    Say("== models: %d malformed model files ==\n", options_.models);
    int refused = 0, plugged = 0, read = 0;
    for (int n = 0; n < options_.models; ++n) {
      const std::string name = "bad_" + std::to_string(n);
      std::ofstream(fs::path(modelsDir_) / L"soak" / (name + ".model"), std::ios::binary) << Malformed(n);
      const std::string id = "m" + std::to_string(n);
      simctl::Reply reply = harness_->Sim("plug soak/" + name + " as " + id, 60000);
      if (!reply.ok) {
        ++refused;  // the simulator itself will not play it
        continue;
      }
      ++plugged;
      // A tablet whose device query fails has no threads to read it.
      if (harness_->Sim("wait-read " + id + " 3000").ok) {
        ++read;
        harness_->Sim(Stroke(id, 10));
        harness_->Sim("raw " + id + " " + RandomHex(70));
        harness_->Sim("wait-read " + id + " 10000");
      }
      if (!ServiceAlive("model " + name)) return;
      Sim("unplug " + id);
      if (!ServiceAlive("the unplug of model " + name)) return;
    }
    Say("  %d refused by the simulator, %d plugged, %d of them read by the service; it survived all\n", refused,
        plugged, read);
  }

  // ---- settings files ------------------------------------------------------------

  enum class SettingsCase { Damaged, Hostile, HeldOpen, FileIsAFolder, FolderCannotBeWritten };

  static std::string HostileSketch(std::string xml) {
    const size_t element = xml.find("<PX_3A17_0001>");
    const size_t end = xml.find("</PX_3A17_0001>", element);
    if (element == std::string::npos || end == std::string::npos) return xml;
    std::string keys;
    for (int i = 0; i < 5000; ++i) keys += "<KData00><ButtonFunction>7</ButtonFunction></KData00>";
    const std::string hostile =
        "<PX_3A17_0001><fpsGameMode>0</fpsGameMode><WindowsInk>1</WindowsInk><ScreenId>1</ScreenId>"
        "<TabletWorkMode>1</TabletWorkMode><MouseRate>0</MouseRate><WorkOrientation>0</WorkOrientation>"
        "<PenInfo><PressureLeft>nan</PressureLeft><PressureMiddleX>1e30</PressureMiddleX>"
        "<PressureMiddleY>-inf</PressureMiddleY><PressureRight>-3</PressureRight><ReportRate>1</ReportRate></PenInfo>"
        "<ScreenMap><left>-2147483648</left><top>-2147483648</top><right>2147483647</right>"
        "<bottom>2147483647</bottom></ScreenMap>"
        "<WorkArea><left>-2147483648</left><top>-2147483648</top><right>2147483647</right>"
        "<bottom>-2147483648</bottom></WorkArea>"
        "<Calibration><bCalibrated>1</bCalibrated><kX>0</kX><kY>nan</kY><kcLX>inf</kcLX><kcLY>1</kcLY></Calibration>"
        "<AppList><CurrentUseCount>1</CurrentUseCount><AppID0><ApplicationName>all</ApplicationName></AppID0></AppList>"
        "<AppID0><PenButtonData>" + keys + "</PenButtonData><HotkeyData>" + keys +
        "</HotkeyData><SoftkeyData/><DialData/><TouchData/></AppID0>";
    return xml.substr(0, element) + hostile + xml.substr(end);
  }

  void SettingsFiles() {
    Say("== settings: damaged, hostile and unreachable user settings files ==\n");
    const std::pair<SettingsCase, const char*> cases[] = {
        {SettingsCase::Damaged, "damaged (cut short)"},
        {SettingsCase::Hostile, "hostile values (non-finite curve, rectangles at the 32-bit limits, 5000 entries)"},
        {SettingsCase::HeldOpen, "held open by another process"},
        {SettingsCase::FileIsAFolder, "a folder in place of the file"},
        {SettingsCase::FolderCannotBeWritten, "a folder that cannot be written"}};
    for (const auto& [which, what] : cases) SettingsCase1(which, what);
  }

  void SettingsCase1(SettingsCase which, const char* what) {
    harness_ = std::make_unique<ServiceHarness>();
    const fs::path userFile = harness_->SettingsFile();
    const fs::path userFolder = userFile.parent_path();
    std::ifstream in(fs::path(harness_->folder()) / L"res" / L"config_user.xml", std::ios::binary);
    std::stringstream shipped;
    shipped << in.rdbuf();
    HANDLE holder = INVALID_HANDLE_VALUE;
    std::error_code error;
    switch (which) {
      case SettingsCase::Damaged:
        std::ofstream(userFile, std::ios::binary) << shipped.str().substr(0, shipped.str().size() / 2);
        break;
      case SettingsCase::Hostile:
        std::ofstream(userFile, std::ios::binary) << HostileSketch(shipped.str());
        break;
      case SettingsCase::HeldOpen:
        std::ofstream(userFile, std::ios::binary) << shipped.str();
        holder = CreateFileW(userFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        break;
      case SettingsCase::FileIsAFolder:
        fs::create_directories(userFile, error);
        break;
      case SettingsCase::FolderCannotBeWritten:
        fs::remove(userFolder, error);
        std::ofstream(userFolder, std::ios::binary) << "not a folder";
        break;
    }
    bool drew = false;
    if (Check(harness_->error.empty() && harness_->StartSimulator(), "simulator: %s", harness_->error.c_str()) &&
        Sim("plug sketch_s") && StartService() &&
        Sim("wait-read sketch_s 60000") && Sim(Stroke("sketch_s", kStrokeSamples)) &&
        Sim("wait-read sketch_s 60000")) {
      soak::TraceReader reader(harness_->TraceFile());
      uint64_t pens = 0;
      e2e::WaitFor([&] { return (pens = reader.Update().AllPens()) >= kStrokeSamples + 3; }, 10000);
      const soak::TraceSummary& trace = reader.summary();
      uint64_t tipDownWithoutPressure = 0;
      for (const auto& [handle, count] : trace.tipDownWithoutPressure) tipDownWithoutPressure += count;
      drew = pens == kStrokeSamples + 3 && trace.outOfRange == 0 && tipDownWithoutPressure == 0;
      Say("  %s: %llu of %d samples drawn, %llu out of range, %llu with the tip down and no pressure\n", what,
          static_cast<unsigned long long>(pens), kStrokeSamples + 3, static_cast<unsigned long long>(trace.outOfRange),
          static_cast<unsigned long long>(tipDownWithoutPressure));
      if (trace.outOfRange != 0) Say("    first out of range: %s\n", trace.firstOutOfRange.c_str());
    }
    Check(drew, "%s: the tablet did not draw in range", what);
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    ServiceAlive(what);
    harness_.reset();
  }

  // ---- killed mid-save -------------------------------------------------------------

  // Whether text is one well-formed element tree: every tag closed in order,
  // one root, nothing after it. A file cut or torn by a kill fails this.
  static bool WellFormed(const std::string& text) {
    std::vector<std::string> open;
    bool rootClosed = false;
    size_t at = 0;
    while ((at = text.find('<', at)) != std::string::npos) {
      if (text.compare(at, 4, "<!--") == 0) {
        at = text.find("-->", at);
        if (at == std::string::npos) return false;
        continue;
      }
      const size_t end = text.find('>', at);
      if (end == std::string::npos) return false;
      const std::string tag = text.substr(at + 1, end - at - 1);
      at = end + 1;
      if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
      if (tag.back() == '/') continue;
      if (tag[0] == '/') {
        if (open.empty() || open.back() != tag.substr(1)) return false;
        open.pop_back();
        if (open.empty()) rootClosed = true;
        continue;
      }
      if (rootClosed) return false;
      open.push_back(tag.substr(0, tag.find(' ')));
    }
    return rootClosed && open.empty();
  }

  // The pen curve's middle X of the Studio M in the file; NAN when missing.
  static float FileMiddleX(const std::string& text) {
    const size_t element = text.find("<PX_3A17_0007>");
    const size_t value = element == std::string::npos ? element : text.find("<PressureMiddleX>", element);
    if (value == std::string::npos) return NAN;
    return std::strtof(text.c_str() + value + std::strlen("<PressureMiddleX>"), nullptr);
  }

  bool ConnectPipe(corvex::SettingsPipeClient& client) {
    corvex::PipeStatus status = corvex::PipeStatus::kNotRunning;
    e2e::WaitFor([&] { return (status = client.Connect(20000)) != corvex::PipeStatus::kNotRunning; }, 30000);
    return Check(status == corvex::PipeStatus::kOk, "no settings pipe: %s", corvex::Describe(status));
  }

  void Kills() {
    Say("== kills: the service killed at random moments while it saves, %d times ==\n", options_.kills);
    harness_ = std::make_unique<ServiceHarness>();
    if (!Check(harness_->error.empty() && harness_->StartSimulator(), "simulator: %s", harness_->error.c_str()) ||
        !Sim("plug studio_m") || !StartService() ||
        !Sim("wait-read studio_m 60000")) {
      harness_.reset();
      return;
    }
    const fs::path file = harness_->SettingsFile();
    // How long a change and its save take, from the client's sending them to
    // the answer of a request behind them: the kills fall anywhere from
    // before the service has read the change to after the save has ended.
    double saveMs = 0;
    {
      corvex::SettingsPipeClient client;
      uint64_t handle = 0;
      corvex::PenInfoRecord pen{};
      uint32_t count = 0;
      if (!ConnectPipe(client) || !Check(client.DeviceHandle(0, handle) == corvex::PipeStatus::kOk, "no tablet") ||
          !Check(client.Get(corvex::PipeCommand::GetPenInfo, handle, pen) == corvex::PipeStatus::kOk, "no pen settings")) {
        harness_.reset();
        return;
      }
      const corvex::DeviceHandleRequest save{handle};
      for (int i = 0; i < 3; ++i) {
        const double start = soak::NowMs();
        client.Send(corvex::PipeCommand::SetPenInfo, &pen, sizeof pen);
        client.Send(corvex::PipeCommand::SaveSettings, &save, sizeof save);
        client.DeviceCount(count);
        saveMs = std::max(saveMs, soak::NowMs() - start);
      }
    }
    std::uniform_int_distribution<int> delayMs(0, static_cast<int>(saveMs * 1.5) + 1);
    Say("  a change and its save take up to %.0f ms; each kill falls within %d ms of sending them\n", saveMs,
        delayMs.max());
    int killed = 0, heldAfter = 0, heldBefore = 0;
    float before = NAN;
    const double start = soak::NowMs();
    for (int kill = 0; kill < options_.kills; ++kill) {
      corvex::SettingsPipeClient client;
      uint64_t handle = 0;
      corvex::PenInfoRecord pen{};
      if (!ConnectPipe(client) ||
          !Check(client.DeviceHandle(0, handle) == corvex::PipeStatus::kOk && handle != 0, "kill %d: no tablet", kill) ||
          !Check(client.Get(corvex::PipeCommand::GetPenInfo, handle, pen) == corvex::PipeStatus::kOk,
                 "kill %d: no pen settings", kill)) {
        break;
      }
      // The restarted service runs on what the file held.
      if (!std::isnan(before) &&
          !Check(std::fabs(pen.pressureMiddleX - before) < 1e-4f, "kill %d: the service runs on %.6f, the file held %.6f",
                 kill, pen.pressureMiddleX, before)) {
        break;
      }
      before = pen.pressureMiddleX;
      const float after = 0.30f + 0.01f * static_cast<float>((kill * 7 + 1) % 40);
      pen.pressureMiddleX = std::fabs(after - before) < 1e-3f ? after + 0.005f : after;
      const float changed = pen.pressureMiddleX;
      const corvex::DeviceHandleRequest save{handle};
      if (!Check(client.Send(corvex::PipeCommand::SetPenInfo, &pen, sizeof pen) == corvex::PipeStatus::kOk &&
                     client.Send(corvex::PipeCommand::SaveSettings, &save, sizeof save) == corvex::PipeStatus::kOk,
                 "kill %d: the change was not sent", kill)) {
        break;
      }
      Sleep(static_cast<DWORD>(delayMs(rng_)));
      TerminateProcess(harness_->serviceProcess(), 1);
      WaitForSingleObject(harness_->serviceProcess(), 10000);
      client.Close();
      ++killed;

      // Read and closed at once: an open handle would make the restarted
      // service's saves fail.
      std::string text;
      {
        std::ifstream in(file, std::ios::binary);
        std::stringstream whole;
        whole << in.rdbuf();
        text = whole.str();
      }
      const float held = FileMiddleX(text);
      if (!Check(WellFormed(text), "kill %d: the settings file does not parse (%zu bytes)", kill, text.size())) {
        break;
      }
      const bool isAfter = std::fabs(held - changed) < 1e-4f;
      const bool isBefore = std::fabs(held - before) < 1e-4f;
      if (!Check(isAfter || isBefore, "kill %d: the file holds %.6f, neither %.6f before nor %.6f after", kill, held,
                 before, changed)) {
        break;
      }
      isAfter ? ++heldAfter : ++heldBefore;
      before = held;
      harness_->StopService();
      const bool restarted = harness_->StartService();
      if (!Check(restarted, "kill %d: the service did not start again: %s", kill, harness_->error.c_str()) ||
          !Sim("wait-read studio_m 60000")) {
        break;
      }
    }
    // And the last restart draws.
    soak::TraceReader reader(harness_->TraceFile());
    const uint64_t pensBefore = reader.Update().AllPens();
    if (Sim(Stroke("studio_m", kStrokeSamples)) && Sim("wait-read studio_m 60000")) {
      uint64_t pens = 0;
      e2e::WaitFor([&] { return (pens = reader.Update().AllPens() - pensBefore) >= kStrokeSamples + 3; }, 10000);
      Check(pens == kStrokeSamples + 3, "after the kills the tablet drew %llu of %d samples",
            static_cast<unsigned long long>(pens), kStrokeSamples + 3);
    }
    Say("  %d of %d kills survived in %.1f s: the file parsed every time and held the value after the change %d "
        "times, the one before %d times\n",
        heldAfter + heldBefore, options_.kills, (soak::NowMs() - start) / 1000.0, heldAfter, heldBefore);
    Check(killed == options_.kills && heldAfter + heldBefore == killed, "not every kill was survived");
    // Every restarted service could save again (nothing of a killed save
    // stood in the way).
    Check(harness_->ServiceOutput().find("not written") == std::string::npos, "a restarted service could not save");
    harness_.reset();
  }

  Options options_;
  std::mt19937 rng_;
  std::wstring modelsDir_;
  std::unique_ptr<ServiceHarness> harness_;
  std::unique_ptr<soak::TraceReader> trace_;
  std::map<std::string, long long> handles_;
  long long knownLatest_ = -1;
  HANDLE saidEndOf_ = nullptr;  // the service whose end was shown
  uintmax_t wineStderrStart_ = 0;
};

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--short") {
      options.cycles = 30;
      options.randomReports = 3000;
      options.flood = 10000;
      options.sustainSeconds = 5;
      options.models = 12;
      options.kills = 5;
      options.fresh = 3;
      continue;
    }
    if (arg == "--only-kills") {
      options.onlyKills = true;
      continue;
    }
    if (arg == "--only-fresh") {
      options.onlyFresh = true;
      continue;
    }
    if (i + 1 >= argc) break;
    const int value = std::atoi(argv[++i]);
    if (arg == "--seed") options.seed = static_cast<uint32_t>(value);
    if (arg == "--cycles") options.cycles = value;
    if (arg == "--random") options.randomReports = value;
    if (arg == "--flood") options.flood = value;
    if (arg == "--sustain") options.sustainSeconds = value;
    if (arg == "--models") options.models = value;
    if (arg == "--kills") options.kills = value;
    if (arg == "--fresh") options.fresh = value;
    if (arg == "--cycle-model") options.cycleModel = argv[i];
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) { return Soak(Parse(argc, argv)).Run(); }
