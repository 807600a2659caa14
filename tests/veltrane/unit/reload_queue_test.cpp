// The window's waiting reloads: what a sequence of the service's events
// leaves to read once the user's dialog closes, or the burst is over.

#include "settings_app/main/reload_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Plug = app::PendingReloads::Plug;

// One service event; handle is read only by arrivals, removals and settings changes.
struct Step {
  enum Kind { kArrive, kRemove, kSettings, kReconnect, kDisplays } kind;
  uint64_t handle;
};

// The taken reloads flattened for comparison, with plugs as handle and arrived pairs in queue
// order.
struct Expected {
  bool wholeList;
  std::vector<std::pair<uint64_t, bool>> plugs;
  bool allSettings;
  std::vector<uint64_t> settings;
  bool displays;
};

// Replays the events in order into a fresh queue and takes the result. Take must leave the queue
// empty, so one burst never spills into the next.
app::PendingReloads Feed(const std::vector<Step>& steps) {
  app::CReloadQueue queue;
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::kArrive: queue.Arrived(step.handle); break;
      case Step::kRemove: queue.Removed(step.handle); break;
      case Step::kSettings: queue.SettingsChanged(step.handle); break;
      case Step::kReconnect: queue.Reconnected(); break;
      case Step::kDisplays: queue.DisplaysChanged(); break;
    }
  }
  app::PendingReloads taken = queue.Take();
  EXPECT_TRUE(queue.empty());
  return taken;
}

TEST(ReloadQueue, ABurstOfEventsGivesOneReadOfEachTablet) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Expected expected;
  };
  // Handle 0 in a settings event stands for every tablet and replaces the per-tablet reads. An
  // arrival or removal drops that tablet's settings read. Only a tablet's last plug event is kept,
  // placed where that event came: 5 removed, then 6 and 5 arriving, yields 6 then 5. A reconnect
  // discards plugs and settings, even those queued after it, but the displays flag survives
  // alongside it.
  const Case cases[] = {
      {"ninety settings events of one tablet: one read",
       std::vector<Step>(90, Step{Step::kSettings, 5}), {false, {}, false, {5}, false}},
      {"two tablets' events interleaved", {{Step::kSettings, 5}, {Step::kSettings, 6}, {Step::kSettings, 5}},
       {false, {}, false, {5, 6}, false}},
      {"every tablet covers each one", {{Step::kSettings, 5}, {Step::kSettings, 0}, {Step::kSettings, 6}},
       {false, {}, true, {}, false}},
      {"an arrival reads the tablet whole", {{Step::kArrive, 5}, {Step::kSettings, 5}},
       {false, {{5, true}}, false, {}, false}},
      {"a removal drops its settings read", {{Step::kSettings, 5}, {Step::kRemove, 5}},
       {false, {{5, false}}, false, {}, false}},
      {"unplugged and plugged again: the last one counts, in its order",
       {{Step::kRemove, 5}, {Step::kArrive, 6}, {Step::kArrive, 5}},
       {false, {{6, true}, {5, true}}, false, {}, false}},
      {"a reconnect reads the list whole, whatever came before or after",
       {{Step::kArrive, 5}, {Step::kReconnect, 0}, {Step::kRemove, 6}, {Step::kSettings, 7}},
       {true, {}, false, {}, false}},
      {"the displays are read after either", {{Step::kDisplays, 0}, {Step::kReconnect, 0}},
       {true, {}, false, {}, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const app::PendingReloads got = Feed(c.steps);
    EXPECT_EQ(got.wholeList, c.expected.wholeList);
    std::vector<std::pair<uint64_t, bool>> plugs;
    for (const Plug& plug : got.plugs) plugs.emplace_back(plug.handle, plug.arrived);
    EXPECT_EQ(plugs, c.expected.plugs);
    EXPECT_EQ(got.allSettings, c.expected.allSettings);
    EXPECT_EQ(got.settings, c.expected.settings);
    EXPECT_EQ(got.displays, c.expected.displays);
  }
}

// OnlySettings is false on an empty queue, and true only while settings reads are all the queue
// holds, whether for one tablet or for all. An arrival or a displays change turns it off.
TEST(ReloadQueue, OnlySettingsReloadsWaitForTheRestOfABurst) {
  app::CReloadQueue queue;
  EXPECT_FALSE(queue.OnlySettings());
  queue.SettingsChanged(5);
  EXPECT_TRUE(queue.OnlySettings());
  queue.Arrived(6);
  EXPECT_FALSE(queue.OnlySettings());
  queue.Take();
  queue.SettingsChanged(0);
  EXPECT_TRUE(queue.OnlySettings());
  queue.DisplaysChanged();
  EXPECT_FALSE(queue.OnlySettings());
}

// Touches holds for a tablet with a settings read or plug event waiting, and for every tablet once
// a reconnect is queued. A displays change alone touches no tablet, and Take clears everything.
TEST(ReloadQueue, SaysWhichTabletsAChangeWouldFindStale) {
  app::CReloadQueue queue;
  EXPECT_FALSE(queue.Touches(5));
  queue.SettingsChanged(5);
  EXPECT_TRUE(queue.Touches(5));
  EXPECT_FALSE(queue.Touches(6));
  queue.Removed(6);
  EXPECT_TRUE(queue.Touches(6));
  queue.DisplaysChanged();
  EXPECT_FALSE(queue.Touches(7));
  queue.Reconnected();
  EXPECT_TRUE(queue.Touches(7));
  queue.Take();
  EXPECT_FALSE(queue.Touches(5));
}

}  // namespace
