// The tablet thread and its queue's producer side.
#include <optional>

#include "service/app/service_context.h"
#include "service/tablet/decoder.h"
#include "service/tablet/neutral_actions.h"
#include "service/tablet/tablet.h"

int CTablet::PushReport(const uint8_t* bytes, uint8_t length) {
  if (bytes == nullptr || stop.load() != 0) return -1;
  queue.Push(bytes, length);
  return 0;
}

void CTablet::Run() {
  // A service that wired no consumers still decodes, with the neutral ones.
  std::optional<NeutralTabletActions> neutral;
  ITabletActions* actions = context.actions;
  if (actions == nullptr) actions = &neutral.emplace(context, this);

  TabletView view{this, info, settings, state, mapped, &settingsLock};
  decode::DecoderEnv env{*actions, context.clock, context.decoderGlobals};
  decode::RunReportLoop(queue, stop, context.clock, [&](const uint8_t (&record)[decode::kRecordSize]) {
    decode::DecodeReport(view, env, record);
  });
}
