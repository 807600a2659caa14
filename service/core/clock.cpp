#include "service/core/clock.h"

namespace svc {
namespace {
class SystemClockImpl final : public IClock {
 public:
  DWORD TickCount() override { return GetTickCount(); }
  void Sleep(DWORD ms) override { ::Sleep(ms); }
};
}  // namespace

IClock& SystemClock() {
  // Never destroyed: worker threads may still ask for the time while the
  // process ends.
  static IClock* const clock = new SystemClockImpl;
  return *clock;
}
}  // namespace svc
