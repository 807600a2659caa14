/*
 * Implements the decoder's actions for a single tablet. Mapping, WinTab publishing, tablet
 * commands and settings-window posts are real; class, window and injection calls return fixed
 * values or do nothing. Each instance owns a DecoderTrace opened from the environment. Mapped
 * samples, assignments that would run, commands and captured points are written to that trace.
 * MapSample maps onto the service's shared monitor tables and fine mode state, and reads the
 * primary screen size again on every call.
 */
#include "service/tablet/neutral_actions.h"

#include "common/messages.h"
#include "common/srw_lock.h"
#include "service/app/service_context.h"
#include "service/app/session.h"
#include "service/device/device_platform.h"
#include "service/device/usb_connection.h"
#include "service/ipc/wintab_publisher.h"
#include "service/tablet/mapping.h"
#include "service/tablet/tablet.h"

NeutralTabletActions::NeutralTabletActions(CServiceContext& context, const CTablet* tablet)
    : context_(context), trace_(DecoderTrace::PathFromEnvironment().c_str()) {
  if (tablet != nullptr) {
    trace_.Identify(tablet->deviceHandle);
    trace_.Connected(tablet->info);
  }
}

AppProfile* NeutralTabletActions::ActiveProfile(TabletSettings& settings) {
  // Every event uses the first profile; a tablet with no profiles gets null.
  return settings.apps.empty() ? nullptr : settings.apps.front().get();
}

bool NeutralTabletActions::ProbeDefaultDesktop() { return svc::ProbeDefaultDesktop() != 0; }

int NeutralTabletActions::MapSample(TabletView& tablet) {
  // The sample is copied before mapping because MapSample changes it in place, and the trace wants
  // it as decoded.
  const PenSample decoded = tablet.state.sample;
  MappingContext mapping{context_.monitors, context_.fineMode, CurrentScreenMetrics()};
  int result;
  {
    // Only the mapping runs under the shared monitor lock; the trace write below happens after the
    // lock is released.
    corvex::SharedHold monitors(context_.monitorsLock);
    result = ::MapSample(tablet.info, tablet.settings, tablet.state.appClass, tablet.state.sample,
                         mapping, tablet.mapped);
  }
  if (result == 0) trace_.Pen(decoded, tablet.mapped);
  return result;
}

bool NeutralTabletActions::HasVirtualHid() { return context_.virtualHid != nullptr; }

void NeutralTabletActions::ExecuteFunction(TabletView&, AssignmentKind kind, uint32_t index,
                                           ButtonAssignment& assignment, uint8_t argument) {
  // Nothing is executed; the assignment is only traced.
  trace_.Exec(kind, index, assignment.function, argument);
}

void NeutralTabletActions::PublishSample(TabletView&, uint8_t winTabStatus,
                                         const MappedSample& sample) {
  ipc::PublishDrawSample(winTabStatus, sample.winTabX, sample.winTabY, sample.winTabPressure,
                         sample.winTabTiltX, sample.winTabTiltY);
}

void NeutralTabletActions::SendCommand(TabletView& tablet,
                                       const uint8_t (&command)[kCommandReportSize]) {
  trace_.Command(command);
  // The command is traced even when there is no tablet or no connection to write it to, as with
  // test views.
  if (tablet.tablet != nullptr && tablet.tablet->connection != nullptr) {
    tablet.tablet->connection->WriteCommand(command);
  }
}

void NeutralTabletActions::PostSettingsEvent(TabletView& tablet, uintptr_t wParam,
                                             intptr_t lParam) {
  if (wParam == corvex::kEventCapturedPoint) {
    const TabletRunState& state = tablet.state;
    const int32_t count = state.capturedCount;
    // A count of 0 or 1 traces the first captured point; 2 or more traces the second.
    trace_.Capture(count, count <= 1 ? state.point1 : state.point2);
  }
  // The message is posted rather than sent, so the tablet thread never waits on the settings
  // window. With no such window the event is dropped.
  if (HWND window = FindWindowW(corvex::kSettingsWindowClass, L"")) {
    PostMessageW(window, corvex::WM_SETTINGS_EVENT, static_cast<WPARAM>(wParam),
                 static_cast<LPARAM>(lParam));
  }
}
