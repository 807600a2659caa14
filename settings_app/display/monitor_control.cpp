/*
 * Reads and writes VCP codes over DDC/CI, either through the physical-monitor handles of the
 * display holding a rectangle or through an in-memory simulated monitor chosen by an environment
 * variable. Reads, writes and factory resets act on the first physical monitor and fail until Open
 * has taken one. The simulated monitor keeps a code table, and a colour preset or factory reset
 * can be queued as pending changes that land once a settle time has passed, checked on the next
 * call.
 */
#include "settings_app/display/monitor_control.h"

#include <physicalmonitorenumerationapi.h>

#include <cstdio>
#include <cstdlib>

// The low-level VCP calls of dxva2, which MinGW declares nowhere.
extern "C" {
BOOL WINAPI GetVCPFeatureAndVCPFeatureReply(HANDLE monitor, BYTE code, LPDWORD type, LPDWORD current,
                                            LPDWORD maximum);
BOOL WINAPI SetVCPFeature(HANDLE monitor, BYTE code, DWORD value);
BOOL WINAPI RestoreMonitorFactoryDefaults(HANDLE monitor);
}

namespace display {
namespace {

class SystemMonitorControl final : public IMonitorControl {
 public:
  ~SystemMonitorControl() override { Close(); }

  bool Open(const RECT& area) override {
    // Opening again first releases the handles an earlier Open took.
    Close();
    HMONITOR monitor = MonitorFromRect(&area, MONITOR_DEFAULTTONULL);
    DWORD count = 0;
    if (monitor == nullptr || !GetNumberOfPhysicalMonitorsFromHMONITOR(monitor, &count) || count == 0) return false;
    physical_.resize(count);
    if (!GetPhysicalMonitorsFromHMONITOR(monitor, count, physical_.data())) {
      // Emptied on failure so Close does not pass unfilled handles to DestroyPhysicalMonitors.
      physical_.clear();
      return false;
    }
    return true;
  }

  void Close() override {
    if (!physical_.empty()) DestroyPhysicalMonitors(static_cast<DWORD>(physical_.size()), physical_.data());
    physical_.clear();
  }

  // The first physical monitor of the display is the one adjusted.
  bool Read(uint8_t code, uint32_t* current, uint32_t* maximum) override {
    if (physical_.empty()) return false;
    DWORD now = 0, most = 0;
    // The code type is not wanted, so null is passed for it.
    if (!GetVCPFeatureAndVCPFeatureReply(physical_[0].hPhysicalMonitor, code, nullptr, &now, &most)) return false;
    *current = now;
    *maximum = most;
    return true;
  }

  bool Write(uint8_t code, uint32_t value) override {
    return !physical_.empty() && SetVCPFeature(physical_[0].hPhysicalMonitor, code, value) != FALSE;
  }

  bool RestoreFactoryDefaults() override {
    return !physical_.empty() && RestoreMonitorFactoryDefaults(physical_[0].hPhysicalMonitor) != FALSE;
  }

 private:
  std::vector<PHYSICAL_MONITOR> physical_;
};

}  // namespace

std::unique_ptr<IMonitorControl> MakeMonitorControl() {
  const wchar_t* log = _wgetenv(L"VELTRANE_SIMULATED_MONITOR");
  // An empty value counts as unset; only a named file selects the simulated monitor.
  if (log != nullptr && log[0] != L'\0') return std::make_unique<SimulatedMonitor>(log);
  return std::make_unique<SystemMonitorControl>();
}

// A monitor as shipped: 6500 K, gains, brightness and contrast in the middle.
SimulatedMonitor::SimulatedMonitor() {
  table = {{kVcpBrightness, {50, 100}}, {kVcpContrast, {50, 100}}, {kVcpColourPreset, {5, 13}},
           {kVcpRedGain, {50, 100}},    {kVcpGreenGain, {50, 100}}, {kVcpBlueGain, {50, 100}}};
  // A copy, so later writes to table leave what a reset restores unchanged.
  factory = table;
}

// Nothing happens before dueAt_; after it the pending values replace the table's and the busy
// state ends, so a read just before the settle time still sees the old values.
void SimulatedMonitor::CarryOutDue() {
  if (pending_.empty() && !busy_) return;
  if (GetTickCount64() < dueAt_) return;
  for (const auto& [code, vcp] : pending_) table[code] = vcp;
  pending_.clear();
  busy_ = false;
}

// With settleMs at 0 the changes land at once and busy stays unset; otherwise they replace any
// batch still pending. Example: settleMs 300 at tick 1000 makes them due at tick 1300.
void SimulatedMonitor::Later(std::map<uint8_t, Vcp> changes, bool busy) {
  if (settleMs <= 0) {
    for (const auto& [code, vcp] : changes) table[code] = vcp;
    return;
  }
  pending_ = std::move(changes);
  dueAt_ = GetTickCount64() + static_cast<ULONGLONG>(settleMs);
  busy_ = busy;
}

bool SimulatedMonitor::Open(const RECT&) {
  ++opens;
  // With present false every later Read, Write and reset fails until an Open with it true.
  open_ = present;
  return open_;
}

bool SimulatedMonitor::Read(uint8_t code, uint32_t* current, uint32_t* maximum) {
  if (!open_ || failingReads.count(code) != 0) return false;
  CarryOutDue();
  const auto it = table.find(code);
  if (it == table.end()) return false;
  *current = it->second.current;
  *maximum = it->second.maximum;
  return true;
}

bool SimulatedMonitor::Write(uint8_t code, uint32_t value) {
  if (!open_) return false;
  CarryOutDue();
  // Recorded and logged before the busy check, so writes also lists what a busy monitor drops.
  writes.emplace_back(code, value);
  if (!logFile_.empty()) {
    if (FILE* file = _wfopen(logFile_.c_str(), L"ab")) {
      // One line per write, the code as two hex digits and the value in decimal, for example "0x14
      // 5".
      std::fprintf(file, "0x%02X %u\n", code, value);
      std::fclose(file);
    }
  }
  if (busy_) return true;  // DDC/CI has no answer to a write: it falls unseen
  table[code].current = value;
  // A preset value with known gains queues the three gain changes, each keeping its gain's
  // maximum; any other value sets only the preset code.
  const auto gains = presetGains.find(value);
  if (code == kVcpColourPreset && gains != presetGains.end()) {
    std::map<uint8_t, Vcp> changes;
    const uint8_t codes[3] = {kVcpRedGain, kVcpGreenGain, kVcpBlueGain};
    for (size_t i = 0; i < 3; ++i) changes[codes[i]] = {gains->second[i], table[codes[i]].maximum};
    Later(std::move(changes), false);
  }
  return true;
}

bool SimulatedMonitor::RestoreFactoryDefaults() {
  if (!open_) return false;
  CarryOutDue();
  ++factoryResets;
  // The factory table arrives late and busy, so writes before it settles are recorded but change
  // nothing.
  Later(factory, true);
  return true;
}

}  // namespace display
