#pragma once
// Input injection: the mapped pen sample as mouse input (absolute in pen
// mode, relative in mouse and game mode) or as pen input through the virtual
// HID device, and the three mouse-button primitives of the button functions.
// Plain functions over the tablet's records; the machine is reached only
// through input::IInputSystem, time through the clock and the tablet through
// ICommandSink, so every flag rule is tested against a recording double.
//
// The output reports are built on the caller's stack, one whole report per
// write, so two tablets injecting at once never mix their bytes; the mouse
// mode's shared position and remainders are taken and updated under
// InjectionShared::lock.

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "service/core/clock.h"
#include "service/core/shared_pen_state.h"
#include "service/tablet/input_system.h"
#include "service/core/monitors.h"
#include "service/tablet/tablet_actions.h"
#include "service/core/tablet_types.h"

namespace inject {

// Output report layouts of the virtual HID device.
constexpr uint8_t kReportId = 0x09;
constexpr uint8_t kPenReport[2] = {0x0A, 0x02};
constexpr uint8_t kAbsoluteMouseReport[2] = {0x07, 0x01};
constexpr uint8_t kRelativeMouseReport[2] = {0x05, 0x03};

// Pressure of an emulated click.
constexpr uint32_t kClickPressure = 2047;
// Commands to the tablet whose sample is injected.
class ICommandSink {
 public:
  virtual ~ICommandSink() = default;
  virtual void SendCommand(const uint8_t (&command)[kCommandReportSize]) = 0;
};

// What injection needs besides the tablet's records.
struct InjectionEnv {
  input::IInputSystem& input;
  svc::IClock& clock;
  InjectionShared& shared;
  ICommandSink& commands;
  const MonitorTables& monitors;
  SRWLOCK* monitorsLock;  // held shared around reads of the tables; null: unshared
  int32_t elevated;
  // A top-level "sfl_window_class" window was seen by the last classification.
  const std::atomic<int32_t>& sflWindowPresent;
};

// The mouse path and the ink path of one mapped sample (tablet.state.sample,
// tablet.mapped). Both compare with tablet.state.previousStatus.
void InjectMouse(TabletView& tablet, InjectionEnv& env);
void InjectPen(TabletView& tablet, InjectionEnv& env);

// Mouse buttons for the button functions.
void LeftButton(TabletView& tablet, InjectionEnv& env, bool pressed);
void RightButton(TabletView& tablet, InjectionEnv& env, bool pressed);
void MiddleButton(TabletView& tablet, InjectionEnv& env, bool pressed);

// One wheel notch (+120 up, -120 down) through SendInput.
void Wheel(InjectionEnv& env, int32_t delta);

// The three output reports; bytes not listed stay 0.
void BuildPenReport(input::OutputReport& report, uint8_t status, int32_t x, int32_t y,
                    uint32_t pressure, int8_t tiltX, int8_t tiltY);
void BuildAbsoluteMouseReport(input::OutputReport& report, uint8_t buttons, int32_t x, int32_t y,
                              int8_t wheel);
void BuildRelativeMouseReport(input::OutputReport& report, uint8_t buttons, int32_t dx, int32_t dy,
                              int32_t wheel);

// The divisor of mouse mode for a MouseRate, the rate held to 1..50.
double MouseDivisor(uint8_t mouseRate);

}  // namespace inject
