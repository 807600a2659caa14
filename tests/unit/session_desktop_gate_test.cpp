// The tablet threads ask the desktop gate for every pen packet; the desktop
// itself is probed only when a switch was announced, once a second besides,
// and for every packet while no announcements can arrive. The fault to catch
// is injection on the secure desktop: a stale "yes" after a switch.
#include <gtest/gtest.h>

#include <vector>

#include "service/core/session.h"
#include "tests/unit/fake_clock.h"

namespace {

int g_probes = 0;
BOOL g_desktopAnswer = TRUE;
svc::DesktopGate* g_gate = nullptr;
bool g_switchDuringProbe = false;

BOOL CountingProbe() {
  ++g_probes;
  const BOOL answer = g_desktopAnswer;
  // The switch happens while the probe runs: its answer is already old.
  if (g_switchDuringProbe) {
    g_switchDuringProbe = false;
    g_desktopAnswer = !g_desktopAnswer;
    g_gate->SwitchAnnounced();
  }
  return answer;
}

class DesktopGateTest : public ::testing::Test {
 protected:
  DesktopGateTest() {
    g_probes = 0;
    g_desktopAnswer = TRUE;
    g_switchDuringProbe = false;
    g_gate = &gate;
  }
  ~DesktopGateTest() override { g_gate = nullptr; }

  testclock::FakeClock clock;
  svc::DesktopGate gate{CountingProbe, clock};
};

TEST_F(DesktopGateTest, UnwatchedEveryPacketIsProbed) {
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(gate.InjectionAllowed());
  g_desktopAnswer = FALSE;
  EXPECT_FALSE(gate.InjectionAllowed());
  EXPECT_EQ(g_probes, 6);

  // A watch that ends hands the gate back to probing every packet.
  gate.SetWatched(true);
  gate.InjectionAllowed();
  gate.InjectionAllowed();
  gate.SetWatched(false);
  g_probes = 0;
  gate.InjectionAllowed();
  gate.InjectionAllowed();
  EXPECT_EQ(g_probes, 2);
}

// Each step: the clock moves on, maybe the desktop changes and maybe that is
// announced; then a packet asks. `probed`: whether that packet probed.
struct Step {
  const char* what;
  DWORD after;
  BOOL desktop;
  bool announced;
  bool allowed;
  bool probed;
};

TEST_F(DesktopGateTest, WatchedTheDesktopIsProbedOnlyAfterAnAnnouncementOrASecond) {
  constexpr DWORD kRefresh = svc::DesktopGate::kRefreshMs;
  const Step steps[] = {
      {"the first packet probes", 0, TRUE, false, true, true},
      {"the next ones do not", 1, TRUE, false, true, false},
      {"nor within the second", kRefresh - 2, TRUE, false, true, false},
      {"the lock screen comes up, announced", 0, FALSE, true, false, true},
      {"nothing is injected while it stays", 5, FALSE, false, false, false},
      {"a second later it is probed again", kRefresh, FALSE, false, false, true},
      {"unlocked, announced", 1, TRUE, true, true, true},
      {"an announcement with no change probes once", 1, TRUE, true, true, true},
      {"then the answer is kept", 1, TRUE, false, true, false},
      {"a switch that was never announced: caught within the second", 0, FALSE, false, true, false},
      {"", kRefresh - 2, FALSE, false, true, false},
      {"", 1, FALSE, false, false, true},
  };
  gate.SetWatched(true);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    clock.Advance(step.after);
    g_desktopAnswer = step.desktop;
    if (step.announced) gate.SwitchAnnounced();
    const int before = g_probes;
    EXPECT_EQ(gate.InjectionAllowed(), step.allowed);
    EXPECT_EQ(g_probes - before, step.probed ? 1 : 0);
  }
}

TEST_F(DesktopGateTest, ASwitchDuringTheProbeMakesTheNextPacketProbeAgain) {
  gate.SetWatched(true);
  EXPECT_TRUE(gate.InjectionAllowed());
  gate.SwitchAnnounced();
  g_switchDuringProbe = true;  // the secure desktop comes up while it is probed
  EXPECT_TRUE(gate.InjectionAllowed());
  EXPECT_FALSE(gate.InjectionAllowed()) << "the answer from before the switch was kept";
  EXPECT_EQ(g_probes, 3);
}

TEST_F(DesktopGateTest, TheTickCountsWrapChangesNothing) {
  testclock::FakeClock late(0xFFFFFFFFu - 100);
  svc::DesktopGate wrapping(CountingProbe, late);
  wrapping.SetWatched(true);
  wrapping.InjectionAllowed();
  late.Advance(200);  // past the wrap, well within the second
  wrapping.InjectionAllowed();
  EXPECT_EQ(g_probes, 1);
  late.Advance(svc::DesktopGate::kRefreshMs);
  wrapping.InjectionAllowed();
  EXPECT_EQ(g_probes, 2);
}

}  // namespace
