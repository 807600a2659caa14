#pragma once
// Talking to a monitor over DDC/CI: VCP codes read and written on the
// physical monitors behind one display. The real path is the system's
// monitor configuration functions; the simulated monitor keeps a VCP table,
// records every write, can be told to fail reads (Wine has no DDC/CI) and
// to carry out presets and factory resets late, as real monitors do.

#include <windows.h>

#include <cstdint>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace display {

// VCP codes of the monitor control command set that the colour dialog uses.
constexpr uint8_t kVcpBrightness = 0x10;
constexpr uint8_t kVcpContrast = 0x12;
constexpr uint8_t kVcpColourPreset = 0x14;
constexpr uint8_t kVcpRedGain = 0x16;
constexpr uint8_t kVcpGreenGain = 0x18;
constexpr uint8_t kVcpBlueGain = 0x1A;

class IMonitorControl {
 public:
  virtual ~IMonitorControl() = default;
  // Takes the physical monitors of the display holding `area`; false when
  // it has none. Releases what an earlier Open took.
  virtual bool Open(const RECT& area) = 0;
  // Releases the physical monitors (also when nothing is open).
  virtual void Close() = 0;
  virtual bool Read(uint8_t code, uint32_t* current, uint32_t* maximum) = 0;
  virtual bool Write(uint8_t code, uint32_t value) = 0;
  virtual bool RestoreFactoryDefaults() = 0;
};

// The system's monitors; or, when the environment variable
// VELTRANE_SIMULATED_MONITOR names a file, a simulated monitor that appends
// every write to it (for the end-to-end tests).
std::unique_ptr<IMonitorControl> MakeMonitorControl();

class SimulatedMonitor final : public IMonitorControl {
 public:
  SimulatedMonitor();
  // Writes are also appended to this file, one "code value" line each.
  explicit SimulatedMonitor(std::wstring logFile) : SimulatedMonitor() { logFile_ = std::move(logFile); }

  bool Open(const RECT&) override;
  void Close() override { open_ = false; }
  bool Read(uint8_t code, uint32_t* current, uint32_t* maximum) override;
  bool Write(uint8_t code, uint32_t value) override;
  bool RestoreFactoryDefaults() override;

  struct Vcp {
    uint32_t current;
    uint32_t maximum;
  };
  std::map<uint8_t, Vcp> table;
  // Every write sent, also those a busy monitor let fall.
  std::vector<std::pair<uint8_t, uint32_t>> writes;
  // What a factory reset brings back (at first the table as shipped).
  std::map<uint8_t, Vcp> factory;
  // The red, green and blue gains a colour preset value sets.
  std::map<uint32_t, std::array<uint32_t, 3>> presetGains;
  // How long the monitor takes to carry out a preset or a factory reset:
  // until then reads give the values before, and after a reset it is busy
  // and lets writes fall. 0: at once.
  int settleMs = 0;
  std::set<uint8_t> failingReads;
  bool present = true;  // false: the display has no physical monitor
  bool open() const { return open_; }
  int opens = 0;
  int factoryResets = 0;

 private:
  void CarryOutDue();
  void Later(std::map<uint8_t, Vcp> changes, bool busy);

  std::wstring logFile_;
  bool open_ = false;
  std::map<uint8_t, Vcp> pending_;
  ULONGLONG dueAt_ = 0;
  bool busy_ = false;
};

}  // namespace display
