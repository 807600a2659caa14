/*
 * Summarizes the service's trace per tablet handle and reads counters of the service's host
 * process. Accumulate sorts each parsed trace line into TraceSummary's maps and totals.
 * SummarizeTrace applies it to a whole vector. TraceReader::Update instead reopens the file on
 * each call, seeks to its saved offset and feeds only complete new lines, keeping an unfinished
 * tail for the next call. ReadHostCounters finds the host process through Z:\proc and reads its
 * CPU ticks and the context switches of all its threads.
 */
#include "tools/soak/soak_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace soak {
namespace {

// Parses "a,b" as two base-10 numbers: a must end exactly at the comma and b at the end of the
// text, so "3,4" gives 3 and 4 while "3x,4" and "3,4 " fail.
bool Pair(const std::string& text, long long& a, long long& b) {
  const size_t comma = text.find(',');
  if (text.empty() || comma == std::string::npos) return false;
  char* end = nullptr;
  a = std::strtoll(text.c_str(), &end, 10);
  if (end != text.c_str() + comma) return false;
  b = std::strtoll(text.c_str() + comma + 1, &end, 10);
  return *end == '\0';
}

bool InRange(long long value, long long low, long long high) { return value >= low && value <= high; }

// The counters of one /proc/<pid>/task/<tid>/status text.
uint64_t SwitchesIn(const std::string& status) {
  uint64_t total = 0;
  // Both kinds of switch count as wake-ups; a missing key adds nothing, so an empty status gives
  // 0.
  for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
    size_t at = status.find(key);
    if (at != std::string::npos) total += std::strtoull(status.c_str() + at + strlen(key), nullptr, 10);
  }
  return total;
}

// The host process id of the service started from serviceFolder: its
// command line names Doskary.exe in that folder.
bool FindHostProcess(const std::wstring& serviceFolder, std::wstring& pid) {
  // With no backslash, npos + 1 wraps to 0 and the whole folder string becomes the needle.
  const std::wstring leaf = serviceFolder.substr(serviceFolder.find_last_of(L'\\') + 1);
  const std::string needle = e2e::Narrow(leaf);
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    const std::wstring name = entry.cFileName;
    // Only all-digit entries are process ids; "self" and other entries are skipped.
    if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    const std::string commandLine = e2e::ReadShared(L"Z:\\proc\\" + name + L"\\cmdline");
    if (commandLine.find("Doskary.exe") != std::string::npos &&
        commandLine.find(needle) != std::string::npos) {
      pid = name;
      found = true;
    }
  } while (!found && FindNextFileW(find, &entry));
  FindClose(find);
  return found;
}

}  // namespace

uint64_t TraceSummary::PensOf(long long handle) const {
  auto found = pens.find(handle);
  // A handle with no pen lines counts 0.
  return found == pens.end() ? 0 : found->second;
}

uint64_t TraceSummary::AllPens() const {
  uint64_t total = 0;
  for (const auto& [handle, count] : pens) total += count;
  return total;
}

void Accumulate(TraceSummary& summary, const e2e::TraceLine& line) {
  ++summary.lines;
  const long long handle = line.Number("handle");
  if (line.keyword == "tablet") {
    summary.tablets[handle] = line.raw;
    // Keeps the largest handle seen so far, not the handle of the most recent line.
    summary.latestHandle = std::max(summary.latestHandle, handle);
    return;
  }
  if (line.keyword == "exec") {
    ++summary.execs[handle];
    return;
  }
  if (line.keyword != "pen") {
    // What the service injected or started for a sample or a key.
    static const char* const kOthers[] = {"command", "capture", "mouse", "key", "vhid", "open", "show", "opensettings"};
    // Known keywords other than "pen" only count as lines; an unknown keyword counts as malformed.
    if (std::find(std::begin(kOthers), std::end(kOthers), line.keyword) == std::end(kOthers)) ++summary.malformed;
    return;
  }
  long long tx, ty, ax, ay, dx, dy, wx, wy;
  const std::string pressureText = line.Field("pressure");
  // A pen line needs a non-negative handle, a 4-character status, four "x,y" pairs and a decimal
  // pressure; any failure counts only as malformed and records nothing for the handle.
  if (handle < 0 || line.Field("status").size() != 4 || !Pair(line.Field("tablet"), tx, ty) ||
      !Pair(line.Field("absolute"), ax, ay) || !Pair(line.Field("device"), dx, dy) ||
      !Pair(line.Field("wintab"), wx, wy) || pressureText.empty() ||
      pressureText.find_first_not_of("0123456789") != std::string::npos) {
    ++summary.malformed;
    return;
  }
  ++summary.pens[handle];
  // The status is hexadecimal: "0001" gives 1, and bit 0 is the tip-down bit tested below.
  const int status = static_cast<int>(std::strtol(line.Field("status").c_str(), nullptr, 16));
  summary.lastStatus[handle] = status;
  const long long pressure = line.Number("pressure");
  if ((status & 0x01) != 0 && pressure == 0) ++summary.tipDownWithoutPressure[handle];
  // The test desktop is one screen at (0, 0), so the primary screen is the
  // whole desktop and every consumer's range applies.
  if (!InRange(ax, 0, 65535) || !InRange(ay, 0, 65535) || !InRange(dx, 0, 32767) ||
      !InRange(dy, 0, 32767) || !InRange(wx, 0, 50000) || !InRange(wy, 0, 30000) ||
      !InRange(pressure, 0, 8191)) {
    // The post-increment keeps only the first offending line while the count keeps growing.
    if (summary.outOfRange++ == 0) summary.firstOutOfRange = line.raw;
  }
}

TraceSummary SummarizeTrace(const std::vector<e2e::TraceLine>& lines) {
  TraceSummary summary;
  for (const e2e::TraceLine& line : lines) Accumulate(summary, line);
  return summary;
}

const TraceSummary& TraceReader::Update() {
  // Reopened on every call with full sharing, so the writer is never blocked; a missing file
  // leaves the summary as it was.
  HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return summary_;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset_);
  SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
  char buffer[64 * 1024];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    offset_ += read;
    partial_.append(buffer, read);
    size_t start = 0;
    for (size_t end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n', start)) {
      std::string text = partial_.substr(start, end - start);
      // CRLF lines are trimmed to match LF lines.
      if (!text.empty() && text.back() == '\r') text.pop_back();
      Accumulate(summary_, e2e::ParseTraceLine(text));
      start = end + 1;
    }
    partial_.erase(0, start);  // a line still being written waits for its end
  }
  CloseHandle(file);
  return summary_;
}

long long HandleOfProduct(const TraceSummary& trace, unsigned productId) {
  char product[24];
  // The id is written as four uppercase hex digits between blanks, so 0x1A gives " product=0x001A
  // ", which cannot match inside a longer field.
  std::snprintf(product, sizeof product, " product=0x%04X ", productId);
  long long handle = -1;
  for (const auto& [h, text] : trace.tablets) {
    // The map is ordered by handle, so the largest matching handle wins.
    if (text.find(product) != std::string::npos) handle = h;
  }
  return handle;
}

bool ReadHostCounters(const std::wstring& serviceFolder, HostCounters& counters) {
  std::wstring pid;
  if (!FindHostProcess(serviceFolder, pid)) return false;
  // utime and stime are the 14th and 15th fields, in clock ticks of 10 ms;
  // the name in parentheses before them may hold blanks.
  const std::string stat = e2e::ReadShared(L"Z:\\proc\\" + pid + L"\\stat");
  // The last ')' is used because the name in parentheses may itself hold one.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  const char* at = stat.c_str() + close + 1;
  // Fields after ')' start with the 3rd (state); skipping 11 of them leaves `at` on the 14th,
  // utime.
  for (int skipped = 0; skipped < 11; ++skipped) {  // state, ppid, ... up to cmajflt
    while (*at == ' ') ++at;
    while (*at != ' ' && *at != '\0') ++at;
  }
  char* end = nullptr;
  const uint64_t user = std::strtoull(at, &end, 10);
  const uint64_t system = std::strtoull(end, nullptr, 10);
  // For example, 150 user and 50 system ticks give 2000 ms.
  counters.cpuMs = (user + system) * 10;
  WIN32_FIND_DATAW entry;
  const std::wstring tasks = L"Z:\\proc\\" + pid + L"\\task\\";
  HANDLE find = FindFirstFileW((tasks + L"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  // The total is reset only once the task listing opened; when the listing fails, cpuMs is already
  // updated but false is returned.
  counters.wakeUps = 0;
  do {
    const std::wstring name = entry.cFileName;
    if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    counters.wakeUps += SwitchesIn(e2e::ReadShared(tasks + name + L"\\status"));
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return true;
}

}  // namespace soak
