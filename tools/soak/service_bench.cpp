// How much one tablet's report path takes end to end, what a steady 1000
// reports per second costs, and what an idle service costs: the real
// Doskary.exe against the simulator.
//
//   DoskaryBench.exe [--seconds 60] [--bursts 30] [--flood 9000] [--idle 10] [--repeat 3]
//
// Throughput, trace off: bursts that fit the service's report queue, each
//   timed until its closing sample comes through (see BurstThroughput).
// Flood, trace on: many reports queued at once (the simulator keeps at most
//   10000 per tablet); what the trace shows, how fast, and what it never shows.
// Steady rate: one tablet, then two, at 1000 reports per second each for
//   --seconds, trace on, each tablet the digitizer itself; then one tablet
//   on the mouse path, through SendInput; what the trace shows against what
//   was sent.
// Idle: two tablets plugged and silent for --idle seconds: the service's
//   CPU time and its threads' wake-ups (context switches, read from the
//   host's /proc).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/harness/service_harness.h"
#include "tools/soak/soak_support.h"

namespace {

using e2e::HarnessOptions;
using e2e::ServiceHarness;
using e2e::Say;

struct Options {
  int seconds = 60;
  int bursts = 30;
  int flood = 9000;
  int idleSeconds = 10;
  int repeat = 3;
};

bool Ok(ServiceHarness& harness, const std::string& command) {
  simctl::Reply reply = harness.Sim(command);
  if (!reply.ok) Say("  !! %s: %s\n", command.c_str(), reply.text.c_str());
  return reply.ok;
}

// Where the tablets' pens go. The mouse path injects the samples through
// SendInput (under Wine a round trip to the X server, some 0.4 ms); on the
// ink path without a virtual device the tablet is the digitizer itself, as
// each one says once the service asks, and the service's own work is what
// is measured.
enum class Path { Mouse, Ink };

// A harness with the given tablets plugged and a service reading them.
// On the mouse path the Sketch S draws through SendInput, and a sample in
// digitizer mode makes the service send a command (the throughput markers).
std::unique_ptr<ServiceHarness> Start(const std::vector<std::string>& tablets, bool trace, Path path = Path::Mouse) {
  HarnessOptions options;
  options.trace = trace;
  auto harness = std::make_unique<ServiceHarness>(options);
  if (!harness->error.empty() || !harness->StartSimulator() ||
      (path == Path::Mouse && !harness->SeedSetting("PX_3A17_0001", {"WindowsInk"}, "0"))) {
    Say("  !! %s\n", harness->error.c_str());
    return nullptr;
  }
  for (const std::string& tablet : tablets) {
    if (!Ok(*harness, "plug " + tablet)) return nullptr;
    if (path == Path::Ink && !Ok(*harness, "mode " + tablet + " 6")) return nullptr;
  }
  if (!harness->StartService()) {
    Say("  !! %s\n", harness->error.c_str());
    return nullptr;
  }
  for (const std::string& tablet : tablets) {
    if (!Ok(*harness, "wait-read " + tablet + " 60000")) return nullptr;
  }
  return harness;
}

// Times of the commands the service sent to the Sketch S so far that ask it
// to leave digitizer mode (09 01 ..), the bench's markers.
std::vector<uint64_t> MarkerTimes(ServiceHarness& harness) {
  std::vector<uint64_t> times;
  std::vector<sim::RecordEntry> record;
  harness.Record(record);
  for (const sim::RecordEntry& entry : record) {
    if (entry.id == "sketch_s" && entry.kind == sim::RecordKind::Command && entry.bytes.size() > 1 &&
        entry.bytes[0] == 0x09 && entry.bytes[1] == 0x01) {
      times.push_back(entry.ms);
    }
  }
  return times;
}

// Reports per second through one tablet's whole path with the trace off, or
// a negative value. Each burst is timed from just before it is queued to the
// moment its closing sample (taken in digitizer mode, so the service answers
// it with a command the simulator records) has come through. A burst fits
// the service's report queue (300 records), so none can be dropped on the
// way and every report counted was decoded; the time includes the closing
// command and the polling for it, so the figure is a lower bound.
double BurstThroughput(int bursts) {
  constexpr int kSamples = 280;                // a stroke of 283 reports
  constexpr int kReports = (kSamples + 3) + 2;  // the stroke, mode 2, the closing sample
  auto harness = Start({"sketch_s"}, false);
  if (!harness) return -1;
  double totalMs = 0;
  for (int burst = 0; burst < bursts; ++burst) {
    const size_t before = MarkerTimes(*harness).size();
    const double start = soak::NowMs();
    if (!Ok(*harness, "stroke sketch_s 0 0 15200 9500 " + std::to_string(kSamples) + " 4000") ||
        !Ok(*harness, "mode sketch_s 2") || !Ok(*harness, "pen sketch_s 0xA0 200 200 0")) {
      return -1;
    }
    // Polled closely: e2e::WaitFor's 20 ms steps would swamp the figure.
    const double deadline = start + 60000;
    while (MarkerTimes(*harness).size() <= before) {
      if (soak::NowMs() > deadline) {
        Say("  !! burst %d: the closing sample never came through\n", burst + 1);
        return -1;
      }
      Sleep(1);
    }
    totalMs += soak::NowMs() - start;
    if (!Ok(*harness, "mode sketch_s 0") || !Ok(*harness, "wait-read sketch_s 60000")) return -1;
  }
  return totalMs > 0 ? kReports * bursts * 1000.0 / totalMs : -1;
}

struct FloodResult {
  uint64_t sent = 0;
  uint64_t decoded = 0;
  double seconds = 0;
};

// A flood of pen reports queued at once with the trace on: how fast the
// trace shows them and how many it never shows.
bool Flood(int samples, FloodResult& result) {
  auto harness = Start({"sketch_s"}, true, Path::Ink);
  if (!harness) return false;
  const double start = soak::NowMs();
  if (!Ok(*harness, "stroke sketch_s 0 0 15200 9500 " + std::to_string(samples) + " 4000") ||
      !Ok(*harness, "wait-read sketch_s 600000")) {
    return false;
  }
  result.sent = static_cast<uint64_t>(samples) + 3;
  // Done when the leaving sample has been traced, or when the count stops growing.
  soak::TraceReader reader(harness->TraceFile());
  uint64_t previous = ~0ull;
  for (;;) {
    const soak::TraceSummary& trace = reader.Update();
    const long long handle = soak::HandleOfProduct(trace, 0x0001);
    result.decoded = trace.PensOf(handle);
    result.seconds = (soak::NowMs() - start) / 1000.0;
    if (handle >= 0 && trace.lastStatus.count(handle) && trace.lastStatus.at(handle) == 0xC0) break;
    if (result.decoded == previous) break;
    previous = result.decoded;
    Sleep(100);
  }
  return true;
}

struct RateResult {
  uint64_t sent = 0;
  uint64_t decoded = 0;
  double seconds = 0;
  bool ok = false;
};

// Every tablet draws strokes at 1000 reports per second for `seconds`; the
// strokes are queued a chunk ahead so the simulator's queue never runs dry
// nor overflows.
std::vector<RateResult> SteadyRate(const std::vector<std::pair<std::string, unsigned>>& tablets,
                                   int seconds, Path path) {
  std::vector<std::string> names;
  for (const auto& tablet : tablets) names.push_back(tablet.first);
  std::vector<RateResult> results(tablets.size());
  auto harness = Start(names, true, path);
  if (!harness || !Ok(*harness, "rate 1000")) return results;
  constexpr int kChunk = 4997;  // a stroke of this many samples is 5000 reports
  const int chunks = (seconds * 1000 + 4999) / 5000;
  const double start = soak::NowMs();
  for (int c = 0; c < chunks; ++c) {
    // Queue each chunk half-way through the one before.
    while (soak::NowMs() - start < c * 5000.0 - 2500.0) Sleep(50);
    for (size_t t = 0; t < tablets.size(); ++t) {
      if (!Ok(*harness, "stroke " + tablets[t].first + " 100 100 8000 5000 " + std::to_string(kChunk) +
                            " 3000")) {
        return results;
      }
      results[t].sent += kChunk + 3;
    }
  }
  for (size_t t = 0; t < tablets.size(); ++t) {
    if (!Ok(*harness, "wait-read " + tablets[t].first + " 600000")) return results;
  }
  const double took = (soak::NowMs() - start) / 1000.0;
  // The last reports read may still be on their way through the tablet thread.
  soak::TraceReader reader(harness->TraceFile());
  uint64_t previous = ~0ull;
  for (int settle = 0; settle < 50; ++settle) {
    const uint64_t total = reader.Update().AllPens();
    if (total == previous) break;
    previous = total;
    Sleep(200);
  }
  const soak::TraceSummary& trace = reader.summary();
  for (size_t t = 0; t < tablets.size(); ++t) {
    const long long handle = soak::HandleOfProduct(trace, tablets[t].second);
    results[t].decoded = trace.PensOf(handle);
    results[t].seconds = took;
    results[t].ok = true;
  }
  if (trace.malformed != 0) Say("  !! %llu malformed trace lines\n", static_cast<unsigned long long>(trace.malformed));
  return results;
}

void Idle(int seconds) {
  auto harness = Start({"sketch_s", "studio_m"}, false);
  if (!harness) return;
  Sleep(2000);  // past the start-up
  soak::HostCounters before, after;
  if (!soak::ReadHostCounters(harness->folder(), before)) {
    Say("  not measurable here: the service's host process cannot be read\n");
    return;
  }
  const double start = soak::NowMs();
  Sleep(static_cast<DWORD>(seconds) * 1000);
  const double elapsed = (soak::NowMs() - start) / 1000.0;
  if (!soak::ReadHostCounters(harness->folder(), after)) return;
  const double cpuMs = static_cast<double>(after.cpuMs - before.cpuMs);
  Say("  service CPU: %.1f ms per second (%.2f %% of a core)\n", cpuMs / elapsed, cpuMs / elapsed / 10.0);
  Say("  service thread wake-ups: %.1f per second\n",
      static_cast<double>(after.wakeUps - before.wakeUps) / elapsed);
}

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const int value = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seconds") == 0) options.seconds = value;
    if (std::strcmp(argv[i], "--bursts") == 0) options.bursts = value;
    if (std::strcmp(argv[i], "--flood") == 0) options.flood = value;
    if (std::strcmp(argv[i], "--idle") == 0) options.idleSeconds = value;
    if (std::strcmp(argv[i], "--repeat") == 0) options.repeat = value;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  Say("== throughput, one tablet, %d bursts of 285 reports, trace off ==\n", options.bursts);
  for (int run = 0; run < options.repeat; ++run) {
    const double rate = BurstThroughput(options.bursts);
    if (rate < 0) {
      Say("  run %d: failed\n", run + 1);
    } else {
      Say("  run %d: %.0f reports per second\n", run + 1, rate);
    }
  }
  Say("== flood of %d reports at once, one tablet, trace on ==\n", options.flood + 3);
  for (int run = 0; run < options.repeat; ++run) {
    FloodResult flood;
    if (!Flood(options.flood, flood)) {
      Say("  run %d: failed\n", run + 1);
      continue;
    }
    Say("  run %d: %llu of %llu decoded (%lld lost) in %.2f s: %.0f reports per second\n", run + 1,
        static_cast<unsigned long long>(flood.decoded), static_cast<unsigned long long>(flood.sent),
        static_cast<long long>(flood.sent) - static_cast<long long>(flood.decoded), flood.seconds,
        static_cast<double>(flood.decoded) / flood.seconds);
  }
  using Set = std::vector<std::pair<std::string, unsigned>>;
  const struct {
    Set tablets;
    Path path;
  } sets[] = {{{{"sketch_s", 0x0001}}, Path::Ink},
              {{{"sketch_s", 0x0001}, {"pro_l", 0x000F}}, Path::Ink},
              {{{"sketch_s", 0x0001}}, Path::Mouse}};
  for (const auto& [set, path] : sets) {
    Say("== %u tablet(s) at 1000 reports per second each for %d s, trace on, %s ==\n",
        static_cast<unsigned>(set.size()), options.seconds,
        path == Path::Ink ? "the tablet as the digitizer" : "the mouse path through SendInput");
    const std::vector<RateResult> results = SteadyRate(set, options.seconds, path);
    for (size_t t = 0; t < set.size(); ++t) {
      const RateResult& r = results[t];
      if (!r.ok) {
        Say("  %s: failed\n", set[t].first.c_str());
        continue;
      }
      Say("  %s: sent %llu, decoded %llu, lost %lld, took %.1f s\n", set[t].first.c_str(),
          static_cast<unsigned long long>(r.sent), static_cast<unsigned long long>(r.decoded),
          static_cast<long long>(r.sent) - static_cast<long long>(r.decoded), r.seconds);
    }
  }
  Say("== idle, two tablets, %d s ==\n", options.idleSeconds);
  Idle(options.idleSeconds);
  return 0;
}
