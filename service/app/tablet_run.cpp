// The tablet thread's body: where the tablet's decoder meets the service's
// consumers (injection, functions, the WinTab publisher), so it sits above
// every layer it wires together.
#include <optional>

#include "service/core/service_context.h"
#include "service/settings/app_profiles.h"
#include "service/tablet/decoder.h"
#include "service/tablet/desktop_shell.h"
#include "service/tablet/input_system.h"
#include "service/tablet/input_thread.h"
#include "service/app/service_actions.h"
#include "service/tablet/tablet.h"

void CTablet::Run() {
  // The service's own consumers, on this machine, unless the context brings
  // others. This thread never calls the display driver itself: what
  // injection asks of the machine goes to the input thread.
  input::QueuedInput queued(context.inputThread != nullptr ? *context.inputThread : input::SystemInputThread(),
                            context.virtualHid.get());
  std::optional<ServiceTabletActions> own;
  ITabletActions* actions = context.actions;
  if (actions == nullptr) {
    const ServiceTabletActions::Seams seams{queued, shell::SystemShell(), context.clock,
                                            profiles::SystemDesktopQuery(),
                                            &ServiceTabletActions::SystemDesktopGate};
    actions = &own.emplace(context, this, seams, DecoderTrace::PathFromEnvironment().c_str());
  }

  TabletView view{this, info, settings, state, mapped, &settingsLock};
  decode::DecoderEnv env{*actions, context.clock, context.decoderGlobals};
  uint8_t next[decode::kRecordSize];
  decode::RunReportLoop(queue, stop, context.clock, [&](const uint8_t (&record)[decode::kRecordSize]) {
    decode::DecodeReport(view, env, record, queue.Peek(next) ? next : nullptr);
  });
  decode::LeaveWithTablet(view, env);
}
