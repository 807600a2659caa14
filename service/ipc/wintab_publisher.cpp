// The WinTab publisher is not built yet: there is no section and no notice
// pipe, and every operation says it failed.
#include "service/ipc/wintab_publisher.h"

#include "common/diag.h"

namespace ipc {

bool CreateDrawingSection() {
  diag::Print("WinTab publisher not available: no section, no notice pipe\n");
  return false;
}

bool StartDrawingPublisher() { return false; }

int SwitchToGlobalSection() { return -1; }

}  // namespace ipc
