#include "service/tablet/injection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "common/setting_limits.h"
#include "common/srw_lock.h"
#include "common/vendor_ids.h"
#include "service/core/report_modes.h"
#include "service/device/tablet_info.h"
#include "service/tablet/mapping.h"

namespace inject {
namespace {

constexpr uint8_t kEraserNoPressure = 0x24;
constexpr uint8_t kEraserPressure = 0x28;
constexpr int32_t kRelativeLimit = 127;

constexpr DWORD kAbsolute = MOUSEEVENTF_ABSOLUTE;

// Asks the tablet for a report mode, unless it was asked a moment ago and
// has not answered yet.
void SendModeCommand(TabletView& tablet, InjectionEnv& env, uint8_t argument) {
  if (!modes::MayAsk(tablet.state.modeRequest, tablet.info.reportMode, env.clock.TickCount())) return;
  const uint8_t command[kCommandReportSize] = {modes::kCommandReport, modes::kCommandReportMode, argument};
  env.commands.SendCommand(command);
}

void Put16(input::OutputReport& report, size_t at, int32_t value) {
  report[at] = static_cast<uint8_t>(value & 0xFF);
  report[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void StartReport(input::OutputReport& report, const uint8_t (&kind)[2]) {
  std::memset(report, 0, sizeof report);
  report[0] = kReportId;
  report[1] = kind[0];
  report[2] = kind[1];
}

uint8_t RelativeByte(int32_t value) {
  return static_cast<uint8_t>(static_cast<int8_t>(std::clamp(value, -kRelativeLimit, kRelativeLimit)));
}

// Which physical button is the primary one: the right one when the user
// swapped them (Windows swaps injected buttons back).
struct Buttons {
  DWORD down, up;
};
Buttons Primary(bool swap) {
  return swap ? Buttons{MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP}
              : Buttons{MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
}
Buttons Secondary(bool swap) { return Primary(!swap); }

// A primary down marks the button down; a primary up goes out only while it
// is down, so no up reaches Windows that no down of ours began. An event
// that carries a position still moves the cursor without its up; one that
// carries only the up is not sent. False: nothing to send.
bool LeftDownRule(InjectionState& state, DWORD& flags, bool swap, bool positioned) {
  const Buttons primary = Primary(swap);
  if ((flags & primary.down) != 0) state.leftDown = 1;
  if ((flags & primary.up) != 0) {
    if (state.leftDown != 0) {
      state.leftDown = 0;
    } else {
      flags &= ~primary.up;
      if (!positioned) return (flags & ~kAbsolute) != 0;
      flags |= MOUSEEVENTF_MOVE;
    }
  }
  return true;
}

void SendMouse(InjectionEnv& env, DWORD flags, LONG dx, LONG dy, DWORD data = 0) {
  INPUT record{};
  record.type = INPUT_MOUSE;
  record.mi.dx = dx;
  record.mi.dy = dy;
  record.mi.mouseData = data;
  record.mi.dwFlags = flags;
  env.input.Send(record);
}

void WriteRelative(InjectionEnv& env, uint8_t buttons, int32_t dx, int32_t dy, int32_t wheel) {
  input::OutputReport report;
  BuildRelativeMouseReport(report, buttons, dx, dy, wheel);
  env.input.WriteVirtualHid(report);
}

void WritePen(InjectionEnv& env, uint8_t status, int32_t x, int32_t y, uint32_t pressure,
              const MappedSample& mapped) {
  input::OutputReport report;
  BuildPenReport(report, status, x, y, pressure, mapped.tiltX, mapped.tiltY);
  env.input.WriteVirtualHid(report);
}

void CursorToWinTab(TabletView& tablet, InjectionEnv& env) {
  const POINT cursor = env.input.CursorPosition();
  if (env.monitorsLock != nullptr) {
    corvex::SharedHold monitors(*env.monitorsLock);
    ::CursorToWinTab(cursor, env.monitors, tablet.state.appClass, tablet.mapped);
  } else {
    ::CursorToWinTab(cursor, env.monitors, tablet.state.appClass, tablet.mapped);
  }
}

int32_t MonitorCount(InjectionEnv& env) {
  if (env.monitorsLock == nullptr) return env.monitors.count;
  corvex::SharedHold monitors(*env.monitorsLock);
  return env.monitors.count;
}

bool VirtualHidPresent(InjectionEnv& env) { return env.input.HasVirtualHid(); }

// Relative and game mode: the pen's motion in tablet units, turned into
// mouse counts by the divisor, with what does not make a whole count kept
// for the next sample. The position and remainders are shared by every
// tablet, so they are read and updated in one step.
void RelativeMotion(TabletView& tablet, InjectionEnv& env, bool byteLimited, int32_t& dx,
                    int32_t& dy) {
  const PenSample& sample = tablet.state.sample;
  const double divisor = MouseDivisor(tablet.settings.mouseRate);
  InjectionShared& shared = env.shared;
  corvex::ExclusiveHold hold(shared.lock);
  if (!shared.positionKnown) {
    shared.lastX = sample.x;
    shared.lastY = sample.y;
    shared.positionKnown = true;
  }
  shared.remainderX += static_cast<double>(static_cast<int64_t>(sample.x) - shared.lastX);
  shared.remainderY += static_cast<double>(static_cast<int64_t>(sample.y) - shared.lastY);
  double countX = std::trunc(shared.remainderX / divisor);
  double countY = std::trunc(shared.remainderY / divisor);
  // A report byte holds at most 127 counts; a faster stroke sends the rest
  // with the next samples instead of wrapping round to the other direction.
  if (byteLimited) {
    countX = std::clamp(countX, -double(kRelativeLimit), double(kRelativeLimit));
    countY = std::clamp(countY, -double(kRelativeLimit), double(kRelativeLimit));
  }
  dx = static_cast<int32_t>(countX);
  dy = static_cast<int32_t>(countY);
  shared.remainderX -= countX * divisor;
  shared.remainderY -= countY * divisor;
  shared.lastX = sample.x;
  shared.lastY = sample.y;
}

void MouseMode(TabletView& tablet, InjectionEnv& env, bool swap) {
  TabletRunState& state = tablet.state;
  InjectionState& injection = state.injection;
  const TabletSettings& settings = tablet.settings;
  const uint8_t status = state.sample.status;
  const bool tip = (status & kStatusTip) != 0;
  const bool clickDisable = settings.clickDisable != 0;
  const bool virtualHid = VirtualHidPresent(env);

  injection.relative.buttons = tip && !clickDisable ? 1 : 0;
  int32_t dx = 0, dy = 0;
  RelativeMotion(tablet, env, virtualHid, dx, dy);
  // Coming into range or leaving it is no motion.
  if (state.previousStatus == 0 || state.previousStatus == tablet.info.penStatusHigh) dx = dy = 0;
  injection.relative.dx = dx;
  injection.relative.dy = dy;

  if (state.appClass == AppClass::SflWindow || env.sflWindowPresent.load(std::memory_order_relaxed) != 0) return;

  if (virtualHid) {
    WriteRelative(env, injection.relative.buttons, dx, dy, injection.relative.wheel);
    CursorToWinTab(tablet, env);
    return;
  }

  const bool tipBefore = (state.previousStatus & kStatusTip) != 0;
  DWORD flags = MOUSEEVENTF_MOVE;
  if (tip != tipBefore && !clickDisable) {
    flags = tip ? Primary(swap).down : Primary(swap).up;
  }
  const int64_t maxX = std::max<uint32_t>(tablet.info.maxX, 1);
  const int64_t maxY = std::max<uint32_t>(tablet.info.maxY, 1);
  const LONG sendX = static_cast<LONG>(int64_t{dx} * 65535 / maxX);
  const LONG sendY = static_cast<LONG>(int64_t{dy} * 65535 / maxY);
  if (injection.panState == 0 && LeftDownRule(injection, flags, swap, true)) {
    SendMouse(env, flags, sendX, sendY);
  }
  CursorToWinTab(tablet, env);
}

void PenMode(TabletView& tablet, InjectionEnv& env, bool swap) {
  TabletRunState& state = tablet.state;
  InjectionState& injection = state.injection;
  const MappedSample& mapped = tablet.mapped;
  const uint8_t status = state.sample.status;
  const bool tip = (status & kStatusTip) != 0;
  const bool tipBefore = (state.previousStatus & kStatusTip) != 0;
  const bool clickDisable = tablet.settings.clickDisable != 0;

  injection.buttons = 0;
  if (tip && !clickDisable) injection.buttons = swap ? 2 : 1;

  if (VirtualHidPresent(env) && MonitorCount(env) == 1) {
    if (state.appClass != AppClass::SflWindow) {
      input::OutputReport report;
      BuildAbsoluteMouseReport(report, injection.buttons, mapped.deviceX, mapped.deviceY, 0);
      env.input.WriteVirtualHid(report);
    }
    return;
  }
  if (state.appClass == AppClass::SflWindow) return;

  const Buttons primary = Primary(swap);
  DWORD flags;
  if (status == tablet.info.penStatusHigh) {
    flags = clickDisable ? MOUSEEVENTF_MOVE : primary.up;
  } else if (tip && !tipBefore) {
    flags = clickDisable ? MOUSEEVENTF_MOVE : primary.down;
  } else if ((!tip && tipBefore) || state.previousStatus == 0) {
    flags = clickDisable ? MOUSEEVENTF_MOVE : primary.up;
  } else if (status == 0) {
    return;
  } else {
    flags = MOUSEEVENTF_MOVE;
  }
  flags |= kAbsolute;
  if (injection.panState == 0 && LeftDownRule(injection, flags, swap, true)) {
    SendMouse(env, flags, mapped.absoluteX, mapped.absoluteY);
  }
}

uint8_t InkStatusFor(const TabletView& tablet, uint8_t status) {
  const DeviceInfo& info = tablet.info;
  if (info.vendorId != corvex::kWinUsbVendor) return status;
  const std::optional<uint8_t> hidForm = dev::HidFormOfWinUsbStatus(info, status);
  if (!hidForm) return tablet.state.injection.inkStatus;
  // A leaving pen reaches the virtual device without its buttons.
  return (*hidForm & kStatusLeaving) == kStatusLeaving ? kStatusLeaving : *hidForm;
}

// In game mode with the virtual device a button goes in a relative report
// with the last motion. False: not in that mode, nothing done.
bool GameModeButton(TabletView& tablet, InjectionEnv& env, uint8_t button, bool pressed) {
  if (tablet.settings.fpsGameMode == 0 || !VirtualHidPresent(env)) return false;
  InjectionState& injection = tablet.state.injection;
  injection.buttons = pressed ? button : 0;
  WriteRelative(env, injection.buttons, injection.relative.dx, injection.relative.dy, injection.relative.wheel);
  return true;
}

}  // namespace

double MouseDivisor(uint8_t mouseRate) {
  // A rate outside the limits would divide by zero.
  const int rate = std::clamp<int>(mouseRate, corvex::limits::kMinMouseRate, corvex::limits::kMaxMouseRate);
  return static_cast<double>(5080 / (rate * 100));
}

void BuildPenReport(input::OutputReport& report, uint8_t status, int32_t x, int32_t y,
                    uint32_t pressure, int8_t tiltX, int8_t tiltY) {
  StartReport(report, kPenReport);
  report[3] = status;
  Put16(report, 4, x);
  Put16(report, 6, y);
  Put16(report, 8, static_cast<int32_t>(pressure));
  report[10] = static_cast<uint8_t>(tiltX);
  report[11] = static_cast<uint8_t>(tiltY);
}

void BuildAbsoluteMouseReport(input::OutputReport& report, uint8_t buttons, int32_t x, int32_t y,
                              int8_t wheel) {
  StartReport(report, kAbsoluteMouseReport);
  report[3] = buttons;
  Put16(report, 4, x);
  Put16(report, 6, y);
  report[8] = static_cast<uint8_t>(wheel);
}

void BuildRelativeMouseReport(input::OutputReport& report, uint8_t buttons, int32_t dx, int32_t dy,
                              int32_t wheel) {
  StartReport(report, kRelativeMouseReport);
  report[3] = buttons;
  report[4] = RelativeByte(dx);
  report[5] = RelativeByte(dy);
  report[6] = RelativeByte(wheel);
}

void InjectMouse(TabletView& tablet, InjectionEnv& env) {
  const DeviceInfo& info = tablet.info;
  const uint8_t mode = info.reportMode;
  if (!VirtualHidPresent(env) && info.winUsb == 0) {
    // A HID tablet that still acts as a mouse itself is asked to stop, except
    // under Photoshop CS6, which only an elevated service can feed otherwise.
    if (tablet.state.appClass == AppClass::PhotoshopCs6) {
      if ((mode & modes::kMouse) != 0) return;
      if (env.elevated == 0) {
        SendModeCommand(tablet, env, static_cast<uint8_t>(mode | modes::kMouse));
        return;
      }
    } else if ((mode & modes::kMouse) != 0) {
      SendModeCommand(tablet, env, static_cast<uint8_t>(mode & modes::kKeepForMousePath));
    }
  }
  const bool swap = env.input.SwappedButtons();
  if (tablet.settings.tabletWorkMode == 0 || tablet.settings.fpsGameMode != 0) {
    MouseMode(tablet, env, swap);
  } else {
    PenMode(tablet, env, swap);
  }
}

void InjectPen(TabletView& tablet, InjectionEnv& env) {
  TabletRunState& state = tablet.state;
  InjectionState& injection = state.injection;
  const DeviceInfo& info = tablet.info;
  const TabletSettings& settings = tablet.settings;
  MappedSample& mapped = tablet.mapped;

  uint8_t status = state.sample.status;
  bool emulating = injection.emulatingLeft != 0 || injection.emulatingRight != 0;
  if (emulating) {
    status = injection.emulatedStatus;
    if (status == info.penStatusLow) {
      injection.emulatingLeft = injection.emulatingRight = 0;
      emulating = false;
    } else {
      mapped.pressure = kClickPressure;
    }
  }
  if (state.appClass == AppClass::SflWindow) return;

  if (!VirtualHidPresent(env)) {
    // Without the virtual device the tablet has to be the digitizer itself.
    if (info.winUsb == 0 && (info.reportMode & modes::kDigitizer) == 0) {
      SendModeCommand(tablet, env, modes::kDigitizerOnly);
    }
    return;
  }

  uint8_t ink = InkStatusFor(tablet, status);
  injection.inkStatus = ink;

  // A change of the second barrel button first takes the pen out of range,
  // so the button's new state starts a fresh contact.
  {
    InjectionShared& shared = env.shared;
    bool edge = false;
    {
      corvex::ExclusiveHold hold(shared.lock);
      if (!emulating && ((status ^ shared.lastInkStatus) & kStatusBarrel2) != 0) {
        shared.lastInkStatus = ink;
        edge = true;
      }
    }
    if (edge) {
      WritePen(env, info.penStatusHigh, mapped.deviceX, mapped.deviceY, 0, mapped);
      return;
    }
  }

  if (injection.eraserMode != 0 &&
      !appclass::HasOwnEraser(state.appClass)) {
    ink |= mapped.pressure == 0 ? kEraserNoPressure : kEraserPressure;
  }
  if (settings.clickDisable != 0) ink &= info.penStatusLow;
  if (!emulating) {
    if (settings.penFirstBtnReassigned != 0 && (ink & kStatusBarrel1) != 0) ink &= ~kStatusBarrel1;
    if (settings.penSecondBtnReassigned != 0 && (ink & kStatusBarrel2) != 0) ink &= ~kStatusBarrel2;
  }
  int32_t x = mapped.deviceX, y = mapped.deviceY;
  if ((ink & kStatusTip) == 0 && (injection.clickX != 0 || injection.clickY != 0)) {
    // The release of an emulated click goes where the click began.
    x = injection.clickX;
    y = injection.clickY;
    injection.clickX = injection.clickY = 0;
  }
  injection.inkStatus = ink;
  if (ink != info.penStatusHigh) WritePen(env, ink, x, y, mapped.pressure, mapped);
}

void LeftButton(TabletView& tablet, InjectionEnv& env, bool pressed) {
  InjectionState& injection = tablet.state.injection;
  if (GameModeButton(tablet, env, 1, pressed)) return;
  if (tablet.settings.windowsInk != 0 && VirtualHidPresent(env)) {
    const uint8_t hover = tablet.info.penStatusLow;
    if (pressed) {
      injection.emulatedStatus = static_cast<uint8_t>(hover | kStatusTip);
      injection.clickX = tablet.mapped.deviceX;
      injection.clickY = tablet.mapped.deviceY;
    } else {
      injection.emulatedStatus = hover;
    }
    injection.emulatingLeft = 1;
    InjectPen(tablet, env);
    return;
  }
  // Without the virtual device the button is a plain mouse button, whatever
  // the ink and game settings say: there is nothing else to press it with.
  const bool swap = env.input.SwappedButtons();
  DWORD flags;
  if (pressed && injection.leftDown == 0) {
    flags = Primary(swap).down;
  } else {
    flags = Primary(swap).up;
  }
  if (LeftDownRule(injection, flags, swap, false)) SendMouse(env, flags, 0, 0);
}

void RightButton(TabletView& tablet, InjectionEnv& env, bool pressed) {
  InjectionState& injection = tablet.state.injection;
  if (GameModeButton(tablet, env, 2, pressed)) return;
  if (tablet.settings.windowsInk != 0 && VirtualHidPresent(env)) {
    const uint8_t hover = tablet.info.penStatusLow;
    const MappedSample& mapped = tablet.mapped;
    if (pressed) {
      // While the button is held the pen hovers; an emulated status left
      // over from nothing would be sent with every later sample instead.
      injection.emulatingRight = 1;
      injection.emulatedStatus = hover;
      return;
    }
    WritePen(env, hover, mapped.deviceX, mapped.deviceY, 0, mapped);
    env.clock.Sleep(1);
    WritePen(env, static_cast<uint8_t>(hover | kStatusTip | kStatusBarrel1), mapped.deviceX,
             mapped.deviceY, kClickPressure, mapped);
    env.clock.Sleep(1);
    WritePen(env, hover, mapped.deviceX, mapped.deviceY, 0, mapped);
    injection.emulatingRight = 0;
    return;
  }
  const bool swap = env.input.SwappedButtons();
  SendMouse(env, pressed ? Secondary(swap).down : Secondary(swap).up, 0, 0);
}

void MiddleButton(TabletView& tablet, InjectionEnv& env, bool pressed) {
  if (GameModeButton(tablet, env, 4, pressed)) return;
  SendMouse(env, pressed ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP, 0, 0);
}

void Wheel(InjectionEnv& env, int32_t delta) {
  SendMouse(env, MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(delta));
}

}  // namespace inject
