#pragma once
// What the soak and the service benchmark share: counting what came out of
// the service's trace per tablet, and how often the service's threads woke.

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/harness/service_harness.h"

namespace soak {

// What the service's trace says: the tablets it named (handle -> the line
// with its device information) and, per handle, its pen samples and
// functions run.
struct TraceSummary {
  std::map<long long, std::string> tablets;    // handle -> its "tablet" line
  std::map<long long, uint64_t> pens;          // handle -> pen lines
  std::map<long long, int> lastStatus;         // handle -> status of its last pen line
  std::map<long long, uint64_t> tipDownWithoutPressure;  // handle -> tip down, pressure 0
  std::map<long long, uint64_t> execs;         // handle -> functions run
  long long latestHandle = -1;                 // the tablet named last
  uint64_t lines = 0;
  uint64_t malformed = 0;  // lines that are not in the trace's format
  // Mapped values outside the ranges their consumers document.
  uint64_t outOfRange = 0;
  std::string firstOutOfRange;

  uint64_t PensOf(long long handle) const;
  uint64_t AllPens() const;
};
void Accumulate(TraceSummary& summary, const e2e::TraceLine& line);
TraceSummary SummarizeTrace(const std::vector<e2e::TraceLine>& lines);

// Follows a trace file as it grows, reading only what was appended since
// the last look: a soak's trace runs to millions of lines.
class TraceReader {
 public:
  explicit TraceReader(std::wstring path) : path_(std::move(path)) {}
  const TraceSummary& Update();
  const TraceSummary& summary() const { return summary_; }

 private:
  std::wstring path_;
  uint64_t offset_ = 0;
  std::string partial_;
  TraceSummary summary_;
};

// The handle of the last tablet the trace named with this product id, or -1.
long long HandleOfProduct(const TraceSummary& trace, unsigned productId);

// What the host knows of the service process, read from its /proc through
// Wine's Z: drive (Wine answers the CPU times of another process with 0):
// the context switches of all its threads so far, a count of wake-ups that
// needs nothing from the service itself, and its CPU time. False when the
// host process cannot be found (not under Wine, or /proc unreadable).
struct HostCounters {
  uint64_t wakeUps = 0;
  uint64_t cpuMs = 0;
};
bool ReadHostCounters(const std::wstring& serviceFolder, HostCounters& counters);

// Milliseconds since an arbitrary start, for reports.
inline double NowMs() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace soak
