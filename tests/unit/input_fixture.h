#pragma once
// Doubles for injection and the button functions: an input system, the
// clock's sleeps, a desktop shell and a command sink that all write into one list of short
// lines, so a test reads the exact order of keys, mouse records, reports,
// waits and shell requests:
//   "down 11" / "up 43" / "down 25 ext"   keyboard records (virtual key in hex)
//   "mouse 8002 32733,32706"              mouse record: flags, dx, dy
//   "mouse 800 0,0 data=120"              ... with its mouseData
//   "vhid pen A1 617,308 p=4095 t=-3,4"   pen report: status, device X, Y, pressure, tilt
//   "vhid abs 01 617,308 w=0"             absolute mouse report
//   "vhid rel 01 2,-1 w=0"                relative mouse report
//   "sleep 5"
//   "open <file>" / "show <text>" / "settings" / "post 6 1"
//   "command 01 06"                       command report bytes 1 and 2

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "service/core/clock.h"
#include "service/tablet/desktop_shell.h"
#include "service/tablet/functions.h"
#include "service/tablet/injection.h"
#include "service/tablet/input_system.h"
#include "tests/unit/fake_clock.h"

namespace inputtest {

using Log = std::vector<std::string>;

template <class... Args>
std::string Format(const char* format, Args... args) {
  char text[160];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

inline std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Every sleep of the clock goes into the log, in order with what was sent.
inline std::function<void(DWORD)> SleepsInto(Log& log) {
  return [&log](DWORD ms) { log.push_back(Format("sleep %lu", static_cast<unsigned long>(ms))); };
}

// A US keyboard: letters and digits on their keys, capitals with Shift, and
// the punctuation the functions look up.
class RecordingInput final : public input::IInputSystem {
 public:
  explicit RecordingInput(Log& log) : log_(log) {}

  bool virtualHid = false;
  bool swapped = false;
  POINT cursor{960, 540};
  std::map<wchar_t, SHORT> layoutOverrides;  // -1: no key for it
  std::vector<std::vector<uint8_t>> reports;  // every output report, whole

  void Send(const INPUT& input) override {
    if (input.type == INPUT_KEYBOARD) {
      const KEYBDINPUT& k = input.ki;
      EXPECT_EQ(k.wScan, ScanCode(k.wVk)) << "scan code of key " << k.wVk;
      log_.push_back(Format("%s %02X%s", (k.dwFlags & KEYEVENTF_KEYUP) ? "up" : "down",
                            static_cast<unsigned>(k.wVk),
                            (k.dwFlags & KEYEVENTF_EXTENDEDKEY) ? " ext" : ""));
      return;
    }
    ASSERT_EQ(input.type, static_cast<DWORD>(INPUT_MOUSE));
    const MOUSEINPUT& m = input.mi;
    std::string line = Format("mouse %lX %ld,%ld", static_cast<unsigned long>(m.dwFlags),
                              static_cast<long>(m.dx), static_cast<long>(m.dy));
    if (m.mouseData != 0) line += Format(" data=%ld", static_cast<long>(static_cast<int32_t>(m.mouseData)));
    log_.push_back(line);
  }
  bool HasVirtualHid() override { return virtualHid; }
  void WriteVirtualHid(const input::OutputReport& r) override {
    reports.emplace_back(r, r + input::kOutputReportSize);
    const auto le16 = [&](int at) { return static_cast<int>(r[at] | (r[at + 1] << 8)); };
    if (r[1] == 0x0A) {
      log_.push_back(Format("vhid pen %02X %d,%d p=%d t=%d,%d", r[3], le16(4), le16(6), le16(8),
                            static_cast<int8_t>(r[10]), static_cast<int8_t>(r[11])));
    } else if (r[1] == 0x07) {
      log_.push_back(Format("vhid abs %02X %d,%d w=%d", r[3], le16(4), le16(6), static_cast<int8_t>(r[8])));
    } else {
      log_.push_back(Format("vhid rel %02X %d,%d w=%d", r[3], static_cast<int8_t>(r[4]),
                            static_cast<int8_t>(r[5]), static_cast<int8_t>(r[6])));
    }
  }
  bool SwappedButtons() override { return swapped; }
  POINT CursorPosition() override { return cursor; }
  WORD ScanCode(UINT virtualKey) override { return static_cast<WORD>(0x100 + virtualKey); }
  SHORT LayoutKey(wchar_t c) override {
    auto found = layoutOverrides.find(c);
    if (found != layoutOverrides.end()) return found->second;
    if (c >= L'a' && c <= L'z') return static_cast<SHORT>(c - L'a' + 'A');
    if (c >= L'A' && c <= L'Z') return static_cast<SHORT>(0x100 | c);
    if (c >= L'0' && c <= L'9') return static_cast<SHORT>(c);
    switch (c) {
      case L' ': return 0x20;
      case L'-': return 0xBD;
      case L'_': return 0x1BD;
      case L'=': return 0xBB;
      case L'+': return 0x1BB;
      case L'[': return 0xDB;
      case L'{': return 0x1DB;
      case L']': return 0xDD;
      case L'}': return 0x1DD;
      case L'/': return 0xBF;
      case L'&': return 0x137;
      case L'*': return 0x138;
      default: return -1;
    }
  }

 private:
  Log& log_;
};

class RecordingShell final : public shell::IDesktopShell {
 public:
  explicit RecordingShell(Log& log) : log_(log) {}
  void Open(const std::wstring& file) override { log_.push_back("open " + Narrow(file)); }
  void ShowMessage(const std::wstring& text) override { log_.push_back("show " + Narrow(text)); }
  void OpenSettings() override { log_.push_back("settings"); }
  void PostSettingsEvent(uintptr_t wParam, intptr_t lParam) override {
    log_.push_back(Format("post %lu %ld", static_cast<unsigned long>(wParam), static_cast<long>(lParam)));
  }

 private:
  Log& log_;
};

class RecordingCommands final : public inject::ICommandSink {
 public:
  explicit RecordingCommands(Log& log) : log_(log) {}
  void SendCommand(const uint8_t (&command)[kCommandReportSize]) override {
    EXPECT_EQ(command[0], 0x09);
    log_.push_back(Format("command %02X %02X", command[1], command[2]));
  }

 private:
  Log& log_;
};

// One HID tablet of 20000 x 10000 in pen mode over one 1920 x 1080 monitor,
// no virtual HID device, with the doubles above.
class InputTest : public ::testing::Test {
 protected:
  InputTest() {
    info.vendorId = 0x3A17;
    info.productId = 0x0007;
    info.maxX = 20000;
    info.maxY = 10000;
    info.maxPressure = 8191;
    info.penStatusLow = 0xA0;
    info.penStatusHigh = 0xC0;
    info.reportMode = 0x04;
    settings.tabletWorkMode = 1;
    settings.mouseRate = 4;
    monitors.count = 1;
    monitors.physical[0].rect = monitors.logical[0].rect = {0, 0, 1920, 1080};
    monitors.physical[1].rect = monitors.logical[1].rect = {0, 0, 1920, 1080};
  }

  // Sets the current sample and its mapped form as mapping would leave them.
  void Sample(uint8_t status, uint32_t x, uint32_t y, uint32_t pressure = 0) {
    state.sample.status = status;
    state.sample.x = x;
    state.sample.y = y;
    mapped.deviceX = static_cast<int32_t>(x * 32767ull / info.maxX);
    mapped.deviceY = static_cast<int32_t>(y * 32767ull / info.maxY);
    mapped.absoluteX = static_cast<int32_t>(x * 65535ull / info.maxX);
    mapped.absoluteY = static_cast<int32_t>(y * 65535ull / info.maxY);
    mapped.pressure = pressure;
  }
  // What the decoder does after injecting a sample.
  void Next() { state.previousStatus = state.sample.status; }

  Log Take() {
    Log taken;
    taken.swap(log);
    return taken;
  }

  Log log;
  testclock::FakeClock clock{testclock::FakeClock::kStart, SleepsInto(log)};
  RecordingInput input{log};
  RecordingShell shell{log};
  RecordingCommands commands{log};
  DeviceInfo info;
  TabletSettings settings;
  TabletRunState state;
  MappedSample mapped;
  TabletView view{nullptr, info, settings, state, mapped, nullptr};
  MonitorTables monitors;
  inject::InjectionShared shared;
  std::atomic<int32_t> sflWindowPresent{0};
  inject::InjectionEnv injection{input, clock, shared, commands, monitors, nullptr, 0, sflWindowPresent};
  FineModeState fineMode;
  int32_t displayMessages = 1;
  std::atomic<int32_t> photoshopModern{0};
  functions::FunctionEnv functionEnv{injection, shell, fineMode, displayMessages, photoshopModern};
};

}  // namespace inputtest
