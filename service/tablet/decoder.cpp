/*
 * Turns each raw input record of a tablet into actions: pen samples, express keys, soft keys, the
 * dial, touch areas and report-mode announcements. DecodeReport tells the legacy report 7 from the
 * vendor report 9 under the tablet's shared settings lock, first noting whether the next queued
 * record carries the same pen status. Pen samples go through RunPenPipeline, which smooths,
 * classifies the foreground app, maps, thins, runs barrel-button assignments, injects mouse or pen
 * input and publishes the WinTab sample. Key, dial and touch events fetch an assignment from the
 * active profile by index and run it through ITabletActions. The counters and flags in
 * DecoderEnv's globals are shared by every tablet; LeaveWithTablet sends one final leaving sample.
 */
#include "service/tablet/decoder.h"

#include <bit>
#include <optional>

#include "common/function_codes.h"
#include "common/messages.h"
#include "common/srw_lock.h"
#include "common/vendor_ids.h"
#include "service/core/report_modes.h"
#include "service/device/tablet_info.h"

namespace decode {
namespace {

// For this product the key code is shifted right by one before its bit index is taken.
constexpr uint16_t kProductShiftedKeys = 0x0005;
// For this product no express-key entry runs, though the dial centre key still runs entry 0.
constexpr uint16_t kProductNoExpressKeys = 0x1005;
constexpr uint16_t kProductRingKeysLow = 0x0007;  // keys 0x40 / 0x80 pick the ring half
constexpr uint16_t kProductRingKeysHigh = 0x1006; // keys 0x100 / 0x200 pick the ring half

// Little-endian: bytes 0x34 0x12 read 0x1234; Le24 adds a third byte as bits 16 to 23.
uint32_t Le16(const uint8_t* r, size_t at) { return r[at] | (r[at + 1] << 8); }
uint32_t Le24(const uint8_t* r, size_t at) { return Le16(r, at) | (r[at + 2] << 16); }

bool IsSingleBit(uint32_t v) { return std::has_single_bit(v); }

// The profile may hold fewer entries than the device counts promise (or be
// missing): such an event runs nothing.
ButtonAssignment* Entry(AppProfile* profile, AssignmentKind kind, uint32_t index) {
  if (profile == nullptr) return nullptr;
  AssignmentList& list = AssignmentsOf(*profile, kind);
  // An index past the end of the list gives null instead of reading beyond it.
  return index < list.size() ? list[index].get() : nullptr;
}

void RunAssignment(TabletView& tablet, DecoderEnv& env, AppProfile* profile, AssignmentKind kind,
                   uint32_t index, uint8_t argument) {
  if (ButtonAssignment* assignment = Entry(profile, kind, index)) {
    env.actions.ExecuteFunction(tablet, kind, index, *assignment, argument);
  }
}

AppProfile* GlobalProfile(TabletSettings& settings) {
  return settings.apps.empty() ? nullptr : settings.apps.front().get();
}

int32_t FunctionOf(AppProfile* profile, AssignmentKind kind, uint32_t index) {
  const ButtonAssignment* assignment = Entry(profile, kind, index);
  return assignment != nullptr ? assignment->function : -1;
}

void CapturePoint(TabletView& tablet, DecoderEnv& env, uint32_t x, uint32_t y) {
  TabletRunState& state = tablet.state;
  const CapturedPoint point{static_cast<int32_t>(x), static_cast<int32_t>(y)};
  // The first capture fills point1 and every later one overwrites point2, while the count keeps
  // rising.
  if (state.capturedCount == 0) {
    state.point1 = point;
  } else {
    state.point2 = point;
  }
  state.capturedCount = state.capturedCount + 1;
  env.actions.PostSettingsEvent(tablet, corvex::kEventCapturedPoint, 0);
}

void ResetWindow(SmoothingWindow& window) {
  window.count = 0;
  window.head = 0;
  window.sumX = window.sumY = window.sumPressure = 0;
}

// Moving average of the last ten samples of one steady tip-down stroke.
void Smooth(SmoothingWindow& window, PenSample& sample, bool steadyStroke) {
  // Any break in the stroke (tip up or a status change) empties the window, so an average never
  // spans two strokes.
  if (!steadyStroke) {
    ResetWindow(window);
    return;
  }
  // Full window: the oldest sample leaves the sums, head moves on and count drops by one, so with
  // ten slots, head 0 becomes 1 and the new sample lands in (1 + 9) % 10 = 0.
  if (window.count >= kSmoothingWindow) {
    window.sumX -= window.x[window.head];
    window.sumY -= window.y[window.head];
    window.sumPressure -= window.pressure[window.head];
    window.head = (window.head + 1) % kSmoothingWindow;
    window.count = kSmoothingWindow - 1;
  }
  const uint32_t slot = (window.head + window.count) % kSmoothingWindow;
  window.x[slot] = sample.x;
  window.y[slot] = sample.y;
  window.pressure[slot] = sample.pressure;
  window.sumX += sample.x;
  window.sumY += sample.y;
  window.sumPressure += sample.pressure;
  ++window.count;
  // Only x and y are replaced by the average; pressure is summed, but the sample keeps its raw
  // value.
  sample.x = static_cast<uint32_t>(window.sumX / window.count);
  sample.y = static_cast<uint32_t>(window.sumY / window.count);
}

// The counter is shared by every tablet, so it may have run past the rate
// when this tablet looks at it: "reached" is taken as at least.
bool PassesThinning(float reportRate, std::atomic<uint8_t>& shared) {
  // fetch_add returns the old value, so counter includes this call; as a uint8_t it wraps after
  // 255.
  const uint8_t counter = static_cast<uint8_t>(shared.fetch_add(1, std::memory_order_relaxed) + 1);
  // Rate 2 passes every odd count, so every other sample, with no reset.
  if (reportRate == 2.0f) return (counter & 1) != 0;
  uint8_t every = 0;
  if (reportRate == 3.0f) every = 3;
  if (reportRate == 4.0f) every = 4;
  if (every == 0) return true;
  // Rates 3 and 4 pass once the count reaches every and then reset it: at rate 3, counts 1 and 2
  // are dropped and 3 passes. Any other rate passes every sample.
  if (counter < every) return false;
  shared.store(0, std::memory_order_relaxed);
  return true;
}

bool UsesMousePath(int32_t windowsInk, AppClass appClass, int32_t fpsGameMode) {
  // The mouse path is taken with ink off for a class that doesn't want ink, for a class that wants
  // the mouse, or in FPS game mode.
  return (windowsInk == 0 && !appclass::WantsInk(appClass)) || appclass::WantsMouse(appClass) || fpsGameMode != 0;
}

uint8_t WinTabStatus(const TabletView& tablet) {
  const uint8_t status = tablet.state.sample.status;
  const DeviceInfo& info = tablet.info;
  if (info.vendorId == kWinUsbVendor) {
    // The WinUSB status is turned into its HID form; when there is none, the status published last
    // is used again.
    return dev::HidFormOfWinUsbStatus(info, status).value_or(tablet.state.winTabStatus);
  }
  if (tablet.state.appClass != AppClass::Krita) return status;
  // Krita gets no barrel bits of its own; a barrel button assigned to the
  // right button reaches it as the first barrel button, without the tip.
  AppProfile* global = GlobalProfile(tablet.settings);
  const bool rightOnFirst = FunctionOf(global, AssignmentKind::PenButton, 1) == corvex::kFunctionRightButton &&
                            (status & kStatusBarrel1) != 0;
  const bool rightOnSecond = FunctionOf(global, AssignmentKind::PenButton, 2) == corvex::kFunctionRightButton &&
                             (status & kStatusBarrel2) != 0;
  if (rightOnFirst || rightOnSecond) return static_cast<uint8_t>((status & 0xFE) | kStatusBarrel1);
  return static_cast<uint8_t>(status & 0xF1);
}

// The status byte of a pen sample record (report 7 other than its keys, or
// report 9's pen sub-report).
bool PenStatusOf(const uint8_t* r, uint8_t& status) {
  // A legacy record with the key status byte is a key event and carries no pen status.
  if (r[0] == kReportLegacy && r[1] != kLegacyKeyStatus) {
    status = r[1];
    return true;
  }
  if (r[0] == kReportVendor && r[1] == kSubPen) {
    status = r[2];
    return true;
  }
  return false;
}

// A sample whose absolute mouse move the next queued sample supersedes: no
// button changes with it or with the next, and the mouse follows the pen
// absolutely (relative motion must add up, so it is never left out).
bool SupersededMove(const TabletView& tablet, bool statusChanged) {
  return tablet.state.motionContinues && !statusChanged && tablet.settings.tabletWorkMode != 0 &&
         tablet.settings.fpsGameMode == 0;
}

void RunPenPipeline(TabletView& tablet, DecoderEnv& env, bool thin = true) {
  TabletRunState& state = tablet.state;
  PenSample& sample = state.sample;
  TabletSettings& settings = tablet.settings;
  DecoderGlobals& globals = env.globals;
  ITabletActions& actions = env.actions;
  const uint8_t status = sample.status;
  const bool statusChanged = status != state.previousStatus;

  if (settings.antiAliasing != 0) {
    Smooth(state.smoothing, sample, !statusChanged && (status & kStatusTip) != 0);
  }

  // Classification is costly: run it on a status change and for a short
  // while after, so a window switch right after a pen event is still seen.
  const int32_t streak = globals.detectionStreak.load(std::memory_order_relaxed);
  // A status change restarts the streak at 1; later samples classify again while it is between 1
  // and kDetectionSamples, the first past that sets it to 0, and none classify until the next
  // change. One streak serves every tablet.
  if (statusChanged) {
    state.appClass = actions.ClassifyForegroundApp(tablet);
    globals.detectionStreak.store(1, std::memory_order_relaxed);
  } else if (streak >= 1 && streak <= kDetectionSamples) {
    state.appClass = actions.ClassifyForegroundApp(tablet);
    globals.detectionStreak.store(streak + 1, std::memory_order_relaxed);
  } else {
    globals.detectionStreak.store(0, std::memory_order_relaxed);
  }

  // A nonzero result ends the sample before previousStatus is updated, so the next sample still
  // sees this status change.
  if (actions.MapSample(tablet) != 0) return;

  // Without the virtual device a WinUSB tablet has no way to ink.
  if (tablet.info.winUsb != 0 && settings.windowsInk != 0 && !actions.HasVirtualHid()) {
    // The shared hold taken by DecodeReport is dropped, windowsInk is cleared under an exclusive
    // hold, and the shared hold is taken back so the caller's release stays balanced.
    if (tablet.settingsLock != nullptr) {
      ReleaseSRWLockShared(tablet.settingsLock);
      AcquireSRWLockExclusive(tablet.settingsLock);
      settings.windowsInk = 0;
      ReleaseSRWLockExclusive(tablet.settingsLock);
      AcquireSRWLockShared(tablet.settingsLock);
    } else {
      settings.windowsInk = 0;
    }
  }

  // A thinned sample also leaves previousStatus unchanged, so its button change is handled by the
  // next sample that passes.
  if (thin && !PassesThinning(settings.reportRate, globals.thinningCounter)) return;

  AppProfile* global = GlobalProfile(settings);
  // XOR gives the bits changed since the last handled sample; each barrel bit runs pen-button
  // entry 1 or 2, with 1 on press and 0 on release.
  const uint8_t changed = status ^ state.previousStatus;
  if ((changed & kStatusBarrel1) != 0) {
    RunAssignment(tablet, env, global, AssignmentKind::PenButton, 1,
                  (status & kStatusBarrel1) != 0 ? 1 : 0);
  }
  if ((changed & kStatusBarrel2) != 0) {
    RunAssignment(tablet, env, global, AssignmentKind::PenButton, 2,
                  (status & kStatusBarrel2) != 0 ? 1 : 0);
  }

  const AppClass appClass = state.appClass;
  // One probe serves injection and publishing of the sample.
  const bool desktop = actions.ProbeDefaultDesktop();
  // A move that the next queued sample supersedes is kept from the mouse only; pen injection below
  // doesn't look at it.
  const bool injectMouse = desktop && !SupersededMove(tablet, statusChanged);
  if (UsesMousePath(settings.windowsInk, appClass, settings.fpsGameMode)) {
    if (injectMouse) actions.InjectMouse(tablet);
    // Keep asking a HID tablet to leave digitizer mode until it reports so.
    const uint8_t mode = tablet.info.reportMode;
    // Only a HID tablet still reporting digitizer mode is asked, and only when modes::MayAsk
    // allows it at the current tick count.
    if (tablet.info.winUsb == 0 && (mode & modes::kDigitizer) != 0 &&
        modes::MayAsk(state.modeRequest, mode, env.clock.TickCount())) {
      const uint8_t command[kCommandReportSize] = {
          kReportVendor, modes::kCommandReportMode, static_cast<uint8_t>(mode & modes::kKeepForInkPath)};
      actions.SendCommand(tablet, command);
    }
  } else if (desktop) {
    if (appClass == AppClass::NuiDialog) {
      if (injectMouse) actions.InjectMouse(tablet);
    } else {
      actions.InjectPen(tablet);
    }
  }

  const bool inkSuppressesWinTab = appClass == AppClass::SflRoot && settings.windowsInk != 0;
  // Publishing needs the default desktop and is skipped for the IStylePdf class, while an
  // istylepdf window is present, and for SflRoot with Windows Ink on.
  if (!inkSuppressesWinTab && desktop && appClass != AppClass::IStylePdf && !actions.IstylepdfWindowPresent()) {
    state.winTabStatus = WinTabStatus(tablet);
    actions.PublishSample(tablet, state.winTabStatus, tablet.mapped);
  }

  // Reached only by a sample that got through mapping and thinning.
  state.previousStatus = status;
}

void TurnDial(TabletView& tablet, DecoderEnv& env, uint8_t direction) {
  DecoderGlobals& globals = env.globals;
  // Before the first run there is nothing to keep apart from, so the first
  // turn after start runs.
  if (globals.ringTimeSet.load(std::memory_order_relaxed) &&
      env.clock.TickCount() - globals.ringTime.load(std::memory_order_relaxed) < kDialGuardMs) {
    return;
  }

  if (AppProfile* profile = env.actions.ActiveProfile(tablet.settings)) {
    // Each ring half keeps its own current index; half 1's entries follow half 0's, so half 1 at
    // index 2 runs entry kDialEntriesPerGroup + 2.
    const int half = tablet.state.ringMode == 0 ? 0 : 1;
    const int32_t current = profile->currentDialIndex[half];
    if (current >= 0 && current < kDialEntriesPerGroup) {
      RunAssignment(tablet, env, profile, AssignmentKind::Dial,
                    static_cast<uint32_t>(current + half * kDialEntriesPerGroup), direction);
    }
  }
  // The guard time is refreshed even when nothing ran, and it is shared by every tablet.
  globals.ringTime.store(env.clock.TickCount(), std::memory_order_relaxed);
  globals.ringTimeSet.store(true, std::memory_order_relaxed);
}

void ExpressKeys(TabletView& tablet, DecoderEnv& env, uint32_t code, uint8_t pressed) {
  const DeviceInfo& info = tablet.info;
  TabletRunState& state = tablet.state;
  const bool hasDial = info.dialCount != 0;
  if (hasDial) {
    // These keys pick the ring half and are still dispatched below.
    if (info.productId == kProductRingKeysLow) {
      if (code == 0x40) state.ringMode = 0;
      if (code == 0x80) state.ringMode = 1;
    } else if (info.productId == kProductRingKeysHigh) {
      if (code == 0x100) state.ringMode = 0;
      if (code == 0x200) state.ringMode = 1;
    }
  }
  uint32_t hotkeyCount = info.hotkeyCount;
  if (info.vendorId == kTabletVendor) {
    // For example 0x04 becomes 0x02, which names key 1.
    if (info.productId == kProductShiftedKeys) code >>= 1;
    if (info.productId == kProductNoExpressKeys) hotkeyCount = 0;
  }

  AppProfile* profile = nullptr;
  bool profileChosen = false;
  // The active profile is looked up at most once per call, and only when an entry is about to run.
  auto current = [&]() {
    if (!profileChosen) {
      profile = env.actions.ActiveProfile(tablet.settings);
      profileChosen = true;
    }
    return profile;
  };
  // Only a code with exactly one bit set names a key, its bit index being the key: 0x08 runs
  // hotkey 3; zero or several bits run none.
  if (IsSingleBit(code)) {
    const uint32_t n = static_cast<uint32_t>(std::countr_zero(code));
    if (n < hotkeyCount) RunAssignment(tablet, env, current(), AssignmentKind::Hotkey, n, pressed);
  }
  if (hasDial && (code & kDialCentreKey) != 0) {
    // The centre key's entry follows the last express key's.
    RunAssignment(tablet, env, current(), AssignmentKind::Hotkey, hotkeyCount, pressed);
  }
  // Keeps the key last pressed so report 7's codeless release can replay it.
  state.previousHotkey = state.pressedHotkey;
}

void Softkeys(TabletView& tablet, DecoderEnv& env, uint32_t code, uint8_t state) {
  if (!IsSingleBit(code)) return;
  const uint32_t n = static_cast<uint32_t>(std::countr_zero(code));
  if (n >= tablet.info.softkeyCount) return;
  RunAssignment(tablet, env, env.actions.ActiveProfile(tablet.settings), AssignmentKind::Softkey, n,
                state);
}

void DialReport(TabletView& tablet, DecoderEnv& env, uint8_t turned, uint8_t code) {
  // Codes 1 to 4 set the ring half and the direction; any other code keeps the half and turns in
  // direction 1. Nothing turns when turned is 0.
  uint8_t direction = 1;
  switch (code) {
    case 1: tablet.state.ringMode = 0; direction = 0; break;
    case 2: tablet.state.ringMode = 0; direction = 1; break;
    case 3: tablet.state.ringMode = 1; direction = 0; break;
    case 4: tablet.state.ringMode = 1; direction = 1; break;
    default: break;
  }
  if (turned != 0) TurnDial(tablet, env, direction);
}

void Touch(TabletView& tablet, DecoderEnv& env, uint8_t state, uint8_t area) {
  // A single-bit area picks the touch index; any other area reuses the index picked last.
  if (IsSingleBit(area)) tablet.state.touchIndex = static_cast<uint8_t>(std::countr_zero(area));
  RunAssignment(tablet, env, env.actions.ActiveProfile(tablet.settings), AssignmentKind::Touch,
                tablet.state.touchIndex, state);
}

void PenSample9(TabletView& tablet, DecoderEnv& env, const uint8_t (&r)[kRecordSize]) {
  TabletRunState& state = tablet.state;
  if (state.penInputDisabled != 0) return;
  const uint8_t status = r[2];
  const bool wide = tablet.info.wideCoordinates != 0;
  const uint32_t x = wide ? Le24(r, 3) : Le16(r, 3);
  // Narrow: x in bytes 3-4, y in 5-6, pressure in 7-8; wide: x in 3-5, y in 6-8, and pressure and
  // tilt move two bytes on.
  const uint32_t y = wide ? Le24(r, 6) : Le16(r, 5);

  std::atomic<uint8_t>& tipSeen = env.globals.tipSeen;
  // While capturing, samples feed only the capture; tipSeen is one flag for every tablet.
  if (state.captureActive != 0) {
    // A calibration point is taken where the tip lifts after touching.
    if ((status & kStatusTip) != 0) {
      tipSeen.store(1, std::memory_order_relaxed);
    } else if (tipSeen.load(std::memory_order_relaxed) != 0) {
      CapturePoint(tablet, env, x, y);
      tipSeen.store(0, std::memory_order_relaxed);
    }
    return;
  }
  tipSeen.store(0, std::memory_order_relaxed);
  if ((status & kStatusInRange) == 0) return;

  PenSample& sample = state.sample;
  sample.status = status;
  sample.x = x;
  sample.y = y;
  sample.pressure = static_cast<uint16_t>(wide ? Le16(r, 9) : Le16(r, 7));
  // Without tilt the sample keeps the tilt it had.
  if (tablet.info.tilt != 0) {
    sample.tiltX = static_cast<int8_t>(wide ? r[11] : r[9]);
    sample.tiltY = static_cast<int8_t>(wide ? r[12] : r[10]);
  }
  // Points outside the device's range don't reach the pipeline.
  if (x > tablet.info.maxX || y > tablet.info.maxY) return;
  RunPenPipeline(tablet, env);
}

void DecodeReport7(TabletView& tablet, DecoderEnv& env, const uint8_t (&r)[kRecordSize]) {
  TabletRunState& state = tablet.state;
  const uint8_t status = r[1];
  if (status == kLegacyKeyStatus) {
    if (r[3] == kLegacyKeyExpress) {
      if (r[4] != 0) {
        state.pressedHotkey = r[4];
        ExpressKeys(tablet, env, r[4], 1);
      } else {
        // The release carries no code: it releases the last key pressed.
        ExpressKeys(tablet, env, state.previousHotkey, 0);
      }
    } else if (r[3] == kLegacyKeyDial && r[4] != 0) {
      state.ringMode = 0;
      // A value of 1 turns in direction 1, any other nonzero value in direction 0, always on ring
      // half 0.
      TurnDial(tablet, env, r[4] == 1 ? 1 : 0);
    }
    return;
  }
  if ((status & kStatusInRange) == 0) return;
  if (state.captureActive != 0) {
    // Report 7 takes a point only when the status equals the device's penStatusHigh.
    if (status == tablet.info.penStatusHigh) CapturePoint(tablet, env, Le16(r, 2), Le16(r, 4));
    return;
  }
  PenSample& sample = state.sample;
  sample.status = status;
  sample.x = Le16(r, 2);
  sample.y = Le16(r, 4);
  sample.pressure = static_cast<uint16_t>(Le16(r, 6));
  RunPenPipeline(tablet, env);
}

void DecodeReport9(TabletView& tablet, DecoderEnv& env, const uint8_t (&r)[kRecordSize]) {
  switch (r[1]) {
    case kSubPen:
      PenSample9(tablet, env, r);
      break;
    case kSubKeys:
      if (r[2] == kGroupExpressKeys) {
        // r[3] carries the press state, r[4] to r[6] the 24-bit key code.
        ExpressKeys(tablet, env, Le24(r, 4), r[3]);
      } else if (r[2] == kGroupSoftkeys) {
        Softkeys(tablet, env, Le24(r, 4), r[3]);
      } else if (r[2] == kGroupDial) {
        DialReport(tablet, env, r[3], r[4]);
      }
      break;
    case kSubTouch:
      Touch(tablet, env, r[2], r[3]);
      break;
    case kSubReportMode:
      // Stored in the device information, where the pen pipeline reads it to decide whether to
      // keep asking for a mode change.
      tablet.info.reportMode = r[2];
      modes::Announced(tablet.state.modeRequest, r[2]);
      break;
    default:
      break;
  }
}

}  // namespace

void DecodeReport(TabletView& tablet, DecoderEnv& env, const uint8_t (&record)[kRecordSize],
                  const uint8_t* next) {
  if (record[0] != kReportLegacy && record[0] != kReportVendor) return;
  uint8_t status = 0, nextStatus = 0;
  // True only when this and the next record are pen samples of the same report with the same
  // status; SupersededMove reads it.
  tablet.state.motionContinues = next != nullptr && PenStatusOf(record, status) && PenStatusOf(next, nextStatus) &&
                                 next[0] == record[0] && nextStatus == status;
  // Held for the handling of the whole record; a tablet without a lock (a
  // test's) is handled as it is.
  std::optional<corvex::SharedHold> hold;
  // The hold lasts until the function returns, after the whole record has been handled.
  if (tablet.settingsLock != nullptr) hold.emplace(*tablet.settingsLock);
  if (record[0] == kReportLegacy) {
    DecodeReport7(tablet, env, record);
  } else {
    DecodeReport9(tablet, env, record);
  }
}

void LeaveWithTablet(TabletView& tablet, DecoderEnv& env) {
  std::optional<corvex::SharedHold> hold;
  if (tablet.settingsLock != nullptr) hold.emplace(*tablet.settingsLock);
  TabletRunState& state = tablet.state;
  // The leaving status is penStatusHigh for the WinUSB vendor and kStatusLeaving for any other.
  const uint8_t leaving = tablet.info.vendorId == kWinUsbVendor ? tablet.info.penStatusHigh : kStatusLeaving;
  const uint8_t last = state.previousStatus;
  // Nothing is sent when the last status was out of range or its high nibble already equals the
  // leaving status, so a pen that has left is not reported twice.
  if ((last & kStatusInRange) == 0 || (last & 0xF0) == leaving) return;
  PenSample& sample = state.sample;
  sample.status = leaving;
  sample.pressure = 0;
  state.motionContinues = false;
  // Zero pressure at the last position, with thinning off so the counter cannot drop it.
  RunPenPipeline(tablet, env, false);
}

}  // namespace decode
