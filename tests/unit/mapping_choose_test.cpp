// ChooseScreen: which screen a tablet or a pen display maps to after the
// monitors changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/mapping_fixture.h"

namespace {

using maptest::DeskBuilder;
using maptest::Edges;
using maptest::EdgesOf;

const wchar_t kDisplay1[] = L"\\\\.\\DISPLAY1";
const wchar_t kDisplay2[] = L"\\\\.\\DISPLAY2";

// Logical and physical rectangles differ, so it shows which table a
// rectangle was taken from: logical record 0 (0, 0, 3200, 1080), physical
// record 0 (0, 0, 3840, 1080).
MonitorTables Scaled() {
  return DeskBuilder()
      .Add({0, 0, 1280, 720}, {0, 0, 1920, 1080}, 500, kDisplay1)
      .Add({1280, 0, 3200, 1080}, {1920, 0, 3840, 1080}, 600, kDisplay2)
      .Build();
}

struct ChoiceCase {
  const char* what;
  uint32_t screenId;
  const wchar_t* screenName;
  Edges screenMap;
  uint32_t expectedId;
  const wchar_t* expectedName;
  Edges expectedMap;
  int32_t logicalIdAfter;   // second monitor, logical table
};

const Edges kWholeDesktop = {0, 0, 3840, 1080};   // physical record 0
const Edges kVirtualScreen = {0, 0, 3200, 1080};  // logical record 0
const Edges kSecondPhysical = {1920, 0, 3840, 1080};

TEST(ChooseScreen, PenTabletFollowsTheMonitors) {
  const ChoiceCase cases[] = {
      {"whole desktop", 0, L"", {1, 2, 3, 4}, 0, L"", kWholeDesktop, 600},
      {"custom area kept", 1, L"mine", {10, 20, 30, 40}, 1, L"mine", {10, 20, 30, 40}, 600},
      {"monitor by ID, name learned", 600, L"", {1, 2, 3, 4}, 600, kDisplay2, kSecondPhysical, 600},
      {"monitor by ID and name", 600, kDisplay2, {1, 2, 3, 4}, 600, kDisplay2, kSecondPhysical, 600},
      // A stored ID one below the monitor's: the monitor's logical ID is
      // lowered to match.
      {"stored ID one below", 599, L"", {1, 2, 3, 4}, 599, kDisplay2, kSecondPhysical, 599},
      // The ID matches but the name belongs to another monitor: gone, back
      // to the whole desktop as the logical table has it. The tolerance has
      // already lowered the ID by then.
      {"other monitor's name", 599, kDisplay1, {1, 2, 3, 4}, 0, kDisplay1, kVirtualScreen, 599},
      {"monitor unplugged", 700, kDisplay2, {1, 2, 3, 4}, 0, kDisplay2, kVirtualScreen, 600},
      {"ID two below is another monitor", 598, L"", {1, 2, 3, 4}, 0, L"", kVirtualScreen, 600},
  };
  const DeviceInfo info = maptest::Tablet(50800, 31750);
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    MonitorTables monitors = Scaled();
    TabletSettings s;
    s.screenId = c.screenId;
    maptest::SetName(s.screenName, std::size(s.screenName), c.screenName);
    maptest::SetScreenMap(s, {c.screenMap[0], c.screenMap[1], c.screenMap[2], c.screenMap[3]});
    s.workArea = {5, 6, 7, 8};
    ChooseScreen(info, s, monitors);
    EXPECT_EQ(s.screenId, c.expectedId);
    EXPECT_EQ(std::wstring(s.screenName), std::wstring(c.expectedName));
    EXPECT_EQ(maptest::ScreenMapOf(s), c.expectedMap);
    EXPECT_EQ(monitors.logical[2].id, c.logicalIdAfter);
    EXPECT_EQ(monitors.physical[2].id, 600);
    // A pen tablet keeps its work area.
    EXPECT_EQ(s.workArea.left, 5);
    EXPECT_EQ(s.workArea.bottom, 8);
  }
}

TEST(ChooseScreen, TwinMonitorsAreToldApartByName) {
  MonitorTables monitors = DeskBuilder()
                               .Add({0, 0, 1920, 1080}, 700, kDisplay1)
                               .Add({1920, 0, 3840, 1080}, 700, kDisplay2)
                               .Build();
  const DeviceInfo info = maptest::Tablet(50800, 31750);
  TabletSettings s;
  s.screenId = 700;
  maptest::SetName(s.screenName, std::size(s.screenName), kDisplay2);
  ChooseScreen(info, s, monitors);
  EXPECT_EQ(maptest::ScreenMapOf(s), kSecondPhysical);

  // Without a name the first one is taken and named.
  TabletSettings unnamed;
  unnamed.screenId = 700;
  ChooseScreen(info, unnamed, monitors);
  EXPECT_EQ(std::wstring(unnamed.screenName), kDisplay1);
  EXPECT_EQ(maptest::ScreenMapOf(unnamed), (Edges{0, 0, 1920, 1080}));
}

struct PenDisplayChoice {
  const char* what;
  uint32_t screenId;
  int32_t ownScreen;
  uint32_t expectedId;
  const wchar_t* expectedName;
  Edges expectedMap;
};

TEST(ChooseScreen, PenDisplayDefaultsToItsOwnScreen) {
  const PenDisplayChoice cases[] = {
      {"whole desktop becomes the own screen", 0, 600, 600, kDisplay2, kSecondPhysical},
      {"custom area becomes the own screen", 1, 500, 500, kDisplay1, {0, 0, 1920, 1080}},
      {"another monitor chosen", 600, 500, 600, kDisplay2, kSecondPhysical},
      // Own screen not attached: the first monitor, as the logical table has it.
      {"own screen gone", 0, 800, 500, L"", {0, 0, 1280, 720}},
  };
  const DeviceInfo info = maptest::PenDisplay(32768, 16384);
  for (const PenDisplayChoice& c : cases) {
    SCOPED_TRACE(c.what);
    MonitorTables monitors = Scaled();
    TabletSettings s;
    s.screenId = c.screenId;
    s.tabletMonitorNumber = c.ownScreen;
    s.workArea = {100, 200, 300, 400};
    ChooseScreen(info, s, monitors);
    EXPECT_EQ(s.screenId, c.expectedId);
    EXPECT_EQ(std::wstring(s.screenName), std::wstring(c.expectedName));
    EXPECT_EQ(maptest::ScreenMapOf(s), c.expectedMap);
    EXPECT_EQ(s.workArea.left, 0);
    EXPECT_EQ(s.workArea.top, 0);
    EXPECT_EQ(s.workArea.right, 32768);
    EXPECT_EQ(s.workArea.bottom, 16384);
  }
}

TEST(ChooseScreen, PenDisplayWithoutMonitorsFallsBackToAnEmptyRecord) {
  MonitorTables monitors;  // desktop only
  monitors.logical[0].rect = monitors.physical[0].rect = {0, 0, 1920, 1080};
  const DeviceInfo info = maptest::PenDisplay(32768, 16384);
  TabletSettings s;
  s.tabletMonitorNumber = 473;
  ChooseScreen(info, s, monitors);
  EXPECT_EQ(s.screenId, 0u);
  EXPECT_EQ(maptest::ScreenMapOf(s), (Edges{0, 0, 0, 0}));
}

struct ModelRuleCase {
  uint16_t vendor, product;
  std::vector<int32_t> monitorIds;
  int32_t ownScreenIn;
  int32_t ownScreenOut;
  uint32_t screenIdOut;  // from screen ID 0
};

TEST(ChooseScreen, ModelsThatAnnounce473TakeTheirMonitorsNumber) {
  const ModelRuleCase cases[] = {
      {0x3E15, 0x004D, {431}, 473, 431, 431},
      {0x3E15, 0x004D, {435}, 473, 473, 435},  // not its monitor: 473 stays, first monitor taken
      {0x3A17, 0x1001, {500, 435}, 473, 435, 435},
      {0x3A17, 0x1001, {431}, 473, 431, 431},
      {0x3A17, 0x1001, {431, 435}, 473, 431, 431},  // the first one wins
      {0x3A17, 0x1008, {435}, 473, 435, 435},
      {0x3A17, 0x1008, {431}, 473, 473, 431},
      {0x3A17, 0x1001, {431}, 480, 480, 431},       // only 473 is corrected
      {0x3A17, 0x1002, {431}, 473, 473, 431},       // another model
  };
  for (const ModelRuleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.product << std::dec << " first "
                                    << c.monitorIds.front() << " own " << c.ownScreenIn);
    DeskBuilder desk;
    LONG left = 0;
    for (int32_t id : c.monitorIds) {
      desk.Add({left, 0, left + 1920, 1080}, id, left == 0 ? kDisplay1 : kDisplay2);
      left += 1920;
    }
    MonitorTables monitors = desk.Build();
    const DeviceInfo info = maptest::PenDisplay(32768, 16384, c.vendor, c.product);
    TabletSettings s;
    s.tabletMonitorNumber = c.ownScreenIn;
    ChooseScreen(info, s, monitors);
    EXPECT_EQ(s.tabletMonitorNumber, c.ownScreenOut);
    EXPECT_EQ(s.screenId, c.screenIdOut);
  }
}

}  // namespace
