/*
 * A real IClock over GetTickCount and Sleep, handed out as one function-static instance built on
 * first use.
 */
#include "service/app/clock.h"

namespace svc {
namespace {
class SystemClockImpl final : public IClock {
 public:
  DWORD TickCount() override { return GetTickCount(); }
  void Sleep(DWORD ms) override { ::Sleep(ms); }
};
}  // namespace

IClock& SystemClock() {
  static SystemClockImpl clock;
  return clock;
}
}  // namespace svc
