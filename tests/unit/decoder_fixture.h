#pragma once
// A tablet's plain records and an ITabletActions double that
// writes every call it receives as one short line, so tests compare what the
// decoder did with a readable list.

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "service/tablet/decoder.h"
#include "tests/unit/fake_clock.h"

namespace decoder_test {

// Assignment function codes tell the entries apart: list base + index.
constexpr int32_t kPenBase = 100, kHotkeyBase = 200, kSoftkeyBase = 300, kDialBase = 400,
                  kTouchBase = 500;

inline AssignmentList MakeList(size_t count, int32_t base) {
  AssignmentList list;
  for (size_t i = 0; i < count; ++i) {
    auto entry = std::make_unique<ButtonAssignment>();
    entry->function = base + static_cast<int32_t>(i);
    list.push_back(std::move(entry));
  }
  return list;
}

struct ProfileSize {
  size_t pen = 3, hotkeys = 12, softkeys = 8, dial = 8, touch = 8;
};

inline std::unique_ptr<AppProfile> MakeProfile(ProfileSize size = {}) {
  auto profile = std::make_unique<AppProfile>();
  profile->penButtons = MakeList(size.pen, kPenBase);
  profile->hotkeys = MakeList(size.hotkeys, kHotkeyBase);
  profile->softkeys = MakeList(size.softkeys, kSoftkeyBase);
  profile->dial = MakeList(size.dial, kDialBase);
  profile->touch = MakeList(size.touch, kTouchBase);
  return profile;
}

inline const char* ListName(AssignmentKind kind) {
  switch (kind) {
    case AssignmentKind::PenButton: return "pen";
    case AssignmentKind::Hotkey: return "hotkey";
    case AssignmentKind::Softkey: return "softkey";
    case AssignmentKind::Dial: return "dial";
    case AssignmentKind::Touch: return "touch";
  }
  return "?";
}

// Records, in order:
//   "classify"                        ClassifyForegroundApp
//   "map A1 x,y"                      MapSample, with the sample it was given
//   "mouse" / "ink"                   InjectMouse / InjectPen
//   "exec p0 hotkey[2] 1"             ExecuteFunction: owning profile, list, index, argument
//   "publish A1"                      PublishSample with its WinTab status
//   "command 01 05"                   SendCommand: bytes 1 and 2 (the rest checked zero)
//   "post 7 0"                        PostSettingsEvent
class RecordingActions final : public ITabletActions {
 public:
  // Behaviour the tests choose.
  int activeProfile = 0;   // index into settings.apps; -1 none
  AppClass appClass = AppClass::None;
  bool istylepdf = false;
  bool desktop = true;
  int mapResult = 0;
  bool virtualHid = true;
  // While a call is made, whether the tablet's settings lock was held.
  bool lockFreeDuringCall = false;

  std::vector<std::string> calls;
  std::vector<PenSample> mappedSamples;  // sample as handed to MapSample

  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& call : calls) {
      if (call.compare(0, prefix.size(), prefix) == 0) out.push_back(call);
    }
    return out;
  }

  AppProfile* ActiveProfile(TabletSettings& settings) override {
    if (activeProfile < 0 || static_cast<size_t>(activeProfile) >= settings.apps.size()) {
      return nullptr;
    }
    return settings.apps[activeProfile].get();
  }
  AppClass ClassifyForegroundApp(const TabletView&) override {
    calls.push_back("classify");
    return appClass;
  }
  bool IstylepdfWindowPresent() override { return istylepdf; }
  bool ProbeDefaultDesktop() override { return desktop; }
  int MapSample(TabletView& tablet) override {
    CheckLock(tablet);
    const PenSample& s = tablet.state.sample;
    mappedSamples.push_back(s);
    calls.push_back(Format("map %02X %lu,%lu", s.status, static_cast<unsigned long>(s.x),
                           static_cast<unsigned long>(s.y)));
    return mapResult;
  }
  bool HasVirtualHid() override { return virtualHid; }
  void InjectMouse(TabletView& tablet) override {
    CheckLock(tablet);
    calls.push_back("mouse");
  }
  void InjectPen(TabletView& tablet) override {
    CheckLock(tablet);
    calls.push_back("ink");
  }
  void ExecuteFunction(TabletView& tablet, AssignmentKind kind, uint32_t index,
                       ButtonAssignment& assignment, uint8_t argument) override {
    CheckLock(tablet);
    // The assignment handed over must be the entry the call names.
    int owner = -1;
    for (size_t p = 0; p < tablet.settings.apps.size(); ++p) {
      const AssignmentList& list = ListOf(*tablet.settings.apps[p], kind);
      if (index < list.size() && list[index].get() == &assignment) owner = static_cast<int>(p);
    }
    EXPECT_NE(owner, -1) << "assignment is not entry " << index << " of a profile's list";
    calls.push_back(Format("exec p%d %s[%lu] %u", owner, ListName(kind),
                           static_cast<unsigned long>(index), argument));
  }
  void PublishSample(TabletView& tablet, uint8_t winTabStatus, const MappedSample& sample) override {
    CheckLock(tablet);
    EXPECT_EQ(&sample, &tablet.mapped);
    calls.push_back(Format("publish %02X", winTabStatus));
  }
  void SendCommand(TabletView&, const uint8_t (&command)[kCommandReportSize]) override {
    EXPECT_EQ(command[0], 0x09);
    for (size_t i = 3; i < kCommandReportSize; ++i) EXPECT_EQ(command[i], 0) << "byte " << i;
    calls.push_back(Format("command %02X %02X", command[1], command[2]));
  }
  void PostSettingsEvent(TabletView&, uintptr_t wParam, intptr_t lParam) override {
    calls.push_back(Format("post %lu %ld", static_cast<unsigned long>(wParam),
                           static_cast<long>(lParam)));
  }

 private:
  static const AssignmentList& ListOf(const AppProfile& p, AssignmentKind kind) {
    switch (kind) {
      case AssignmentKind::PenButton: return p.penButtons;
      case AssignmentKind::Hotkey: return p.hotkeys;
      case AssignmentKind::Softkey: return p.softkeys;
      case AssignmentKind::Dial: return p.dial;
      case AssignmentKind::Touch: return p.touch;
    }
    return p.touch;
  }
  template <class... Args>
  static std::string Format(const char* format, Args... args) {
    char text[96];
    std::snprintf(text, sizeof text, format, args...);
    return text;
  }
  void CheckLock(TabletView& tablet) {
    if (tablet.settingsLock == nullptr) return;
    // Held shared by the decoder: an exclusive try must fail.
    if (TryAcquireSRWLockExclusive(tablet.settingsLock)) {
      lockFreeDuringCall = true;
      ReleaseSRWLockExclusive(tablet.settingsLock);
    }
  }
};

using Bytes = std::initializer_list<uint8_t>;

// One tablet with a full default profile, HID mode, narrow coordinates.
class DecoderTest : public ::testing::Test {
 protected:
  DecoderTest() {
    info.vendorId = corvex::kTabletVendor;
    info.productId = 0x0101;
    info.maxX = 40000;
    info.maxY = 25000;
    info.maxPressure = 8191;
    info.hotkeyCount = 8;
    info.softkeyCount = 8;
    info.dialCount = 1;
    info.touchCount = 8;
    info.penStatusLow = 0xA0;
    info.penStatusHigh = 0xC0;
    info.reportMode = 0x01;
    settings.apps.push_back(MakeProfile());
  }

  void Send(Bytes bytes) {
    uint8_t record[decode::kRecordSize] = {};
    size_t i = 0;
    for (uint8_t b : bytes) {
      if (i < decode::kRecordSize) record[i++] = b;
    }
    decode::DecodeReport(view, env, record);
  }
  // Report 9 pen sample in the narrow layout.
  void Pen9(uint8_t status, uint16_t x, uint16_t y, uint16_t pressure = 0) {
    Send({0x09, 0x41, status, Lo(x), Hi(x), Lo(y), Hi(y), Lo(pressure), Hi(pressure)});
  }
  static uint8_t Lo(uint32_t v) { return static_cast<uint8_t>(v); }
  static uint8_t Hi(uint32_t v) { return static_cast<uint8_t>(v >> 8); }
  static uint8_t Top(uint32_t v) { return static_cast<uint8_t>(v >> 16); }

  DeviceInfo info;
  TabletSettings settings;
  TabletRunState state;
  MappedSample mapped;
  SRWLOCK lock = SRWLOCK_INIT;
  TabletView view{nullptr, info, settings, state, mapped, &lock};
  DecoderGlobals globals;
  testclock::FakeClock clock;
  RecordingActions actions;
  decode::DecoderEnv env{actions, clock, globals};
};

}  // namespace decoder_test
