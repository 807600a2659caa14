/*
 * Connects one tablet's processing to the shared CServiceContext. It maps pen samples against the
 * monitor table under monitorsLock, injects input, runs assigned functions, publishes samples to
 * the drawing section and writes commands to the tablet's connection. Input and shell calls pass
 * through TracedInput and TracedShell, which record each call in trace_ before forwarding it to
 * the seam given at construction.
 */
#include "service/app/service_actions.h"

#include "common/messages.h"
#include "common/srw_lock.h"
#include "service/core/service_context.h"
#include "service/core/session.h"
#include "service/device/usb_connection.h"
#include "service/ipc/wintab_publisher.h"
#include "service/tablet/mapping.h"
#include "service/tablet/tablet.h"

// Members are built in declaration order, not list order. trace_ must come before input_ and
// shell_, those before injection_, and injection_ before functions_, or references would bind to
// unbuilt members. injection_ also holds *this, so the injection code calls back into these
// actions.
ServiceTabletActions::ServiceTabletActions(CServiceContext& context, CTablet* tablet,
                                           const Seams& seams, const wchar_t* tracePath)
    : context_(context),
      tablet_(tablet),
      desktop_(seams.desktop),
      probeDefaultDesktop_(seams.probeDefaultDesktop),
      trace_(tracePath),
      input_(seams.input, trace_),
      shell_(seams.shell, trace_),
      injection_{input_,           seams.clock,          context.injection,
                 *this,            context.monitors,     &context.monitorsLock,
                 context.elevated, context.detection.sflWindowPresent},
      functions_{injection_, shell_, context.fineMode, context.displayMessagesEnabled,
                 context.detection.photoshopModern},
      rejections_(seams.clock) {
  // A null tablet is allowed: no identity is traced, and SendCommand then never writes.
  if (tablet != nullptr) {
    trace_.Identify(tablet->deviceHandle);
    trace_.Connected(tablet->info);
  }
}

AppProfile* ServiceTabletActions::ActiveProfile(TabletSettings& settings) {
  return profiles::ActiveProfile(settings, desktop_);
}

AppClass ServiceTabletActions::ClassifyForegroundApp(const TabletView& tablet) {
  ScreenMetrics primary;
  {
    // The primary monitor is copied under the shared hold, so a display change, which takes the
    // lock exclusively, cannot tear it. Classification then runs without the lock.
    corvex::SharedHold monitors(context_.monitorsLock);
    primary = context_.monitors.primary;
  }
  return profiles::ClassifyForegroundApp(desktop_, context_.detection, PenScreenPoint(tablet.mapped, primary));
}

bool ServiceTabletActions::IstylepdfWindowPresent() {
  // A relaxed load: the flag is read on its own, with no ordering against other data.
  return context_.detection.istylepdfWindowPresent.load(std::memory_order_relaxed) != 0;
}

bool ServiceTabletActions::SystemDesktopProbe() { return svc::ProbeDefaultDesktop() != 0; }

bool ServiceTabletActions::SystemDesktopGate() { return svc::SessionDesktopGate().InjectionAllowed(); }

// Unlike SystemDesktopProbe, this goes through the seam given at construction instead of
// svc::ProbeDefaultDesktop.
bool ServiceTabletActions::ProbeDefaultDesktop() { return probeDefaultDesktop_(); }

int ServiceTabletActions::MapSample(TabletView& tablet) {
  // Copied first so the trace can show the sample as decoded beside its mapped result.
  const PenSample decoded = tablet.state.sample;
  MapRejection result;
  {
    corvex::SharedHold monitors(context_.monitorsLock);
    // The monitor table and the primary monitor are read under one shared hold, so mapping sees
    // one consistent layout.
    MappingContext mapping{context_.monitors, context_.fineMode, context_.monitors.primary};
    result = ::MapSample(tablet.info, tablet.settings, tablet.state.appClass, tablet.state.sample,
                         mapping, tablet.mapped);
  }
  // Any rejection reason gives -1 and goes to rejections_. Only accepted samples reach the pen
  // trace.
  if (result != MapRejection::kNone) {
    rejections_.Report(result);
    return -1;
  }
  trace_.Pen(decoded, tablet.mapped);
  return 0;
}

bool ServiceTabletActions::HasVirtualHid() { return input_.HasVirtualHid(); }

void ServiceTabletActions::InjectMouse(TabletView& tablet) { inject::InjectMouse(tablet, injection_); }

void ServiceTabletActions::InjectPen(TabletView& tablet) { inject::InjectPen(tablet, injection_); }

void ServiceTabletActions::ExecuteFunction(TabletView& tablet, AssignmentKind kind, uint32_t index,
                                           ButtonAssignment& assignment, uint8_t argument) {
  trace_.Exec(kind, index, assignment.function, argument);
  functions::ExecuteFunction(tablet, functions_, kind, index, assignment, argument);
}

// The view is unused; only the WinTab fields of the mapped sample are published.
void ServiceTabletActions::PublishSample(TabletView&, uint8_t winTabStatus, const MappedSample& sample) {
  ipc::PublishDrawSample(winTabStatus, sample.winTabX, sample.winTabY, sample.winTabPressure,
                         sample.winTabTiltX, sample.winTabTiltY);
}

void ServiceTabletActions::SendCommand(TabletView&, const uint8_t (&command)[kCommandReportSize]) {
  // Forwards to the overload below, so both paths share the stop check.
  SendCommand(command);
}

void ServiceTabletActions::SendCommand(const uint8_t (&command)[kCommandReportSize]) {
  // A tablet on its way out (the made-up leave of the pen it took along) is
  // not written to: the device is gone, and a write would only hold up its
  // removal.
  if (tablet_ != nullptr && tablet_->stop.load() != 0) return;
  // Traced only after the stop check, so skipped writes leave no trace. A missing connection is
  // still traced, but nothing is written.
  trace_.Command(command);
  if (tablet_ != nullptr && tablet_->connection != nullptr) tablet_->connection->WriteCommand(command);
}

void ServiceTabletActions::PostSettingsEvent(TabletView& tablet, uintptr_t wParam, intptr_t lParam) {
  // The first capture (count 0 or 1) traces point1. Later ones trace point2: a count of 2 records
  // point2.
  if (wParam == corvex::kEventCapturedPoint) {
    const TabletRunState& state = tablet.state;
    const int32_t count = state.capturedCount;
    trace_.Capture(count, count <= 1 ? state.point1 : state.point2);
  }
  shell_.PostSettingsEvent(wParam, lParam);
}

void ServiceTabletActions::TracedInput::Send(const INPUT& input) {
  // Only mouse and keyboard inputs are traced; every input is still forwarded unchanged.
  if (input.type == INPUT_MOUSE) trace_.Mouse(input.mi);
  if (input.type == INPUT_KEYBOARD) trace_.Key(input.ki);
  inner_.Send(input);
}

void ServiceTabletActions::TracedInput::WriteVirtualHid(const input::OutputReport& report) {
  trace_.VirtualHid(report);
  inner_.WriteVirtualHid(report);
}

void ServiceTabletActions::TracedShell::Open(const std::wstring& file) {
  // The same pattern as TracedInput: the trace is recorded first, then the wrapped shell is
  // called.
  trace_.Open(file);
  inner_.Open(file);
}

void ServiceTabletActions::TracedShell::ShowMessage(const std::wstring& text) {
  trace_.Show(text);
  inner_.ShowMessage(text);
}

void ServiceTabletActions::TracedShell::OpenSettings() {
  trace_.OpenSettings();
  inner_.OpenSettings();
}
