// The mapping page's arithmetic: the preview's rectangles, the monitor a
// stored choice names, the display commands and the picture table.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings_app/pages/map/map_geometry.h"

namespace {

using mapping::Fractions;

// RECT has no operator== or stream output, so its edges are copied into this struct, letting
// EXPECT_EQ compare two rectangles and print both when they differ.
struct Edges {
  LONG left, top, right, bottom;
  bool operator==(const Edges& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};
Edges EdgesOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
std::ostream& operator<<(std::ostream& out, const Edges& e) {
  return out << "(" << e.left << ", " << e.top << ", " << e.right << ", " << e.bottom << ")";
}

void ExpectFractions(const Fractions& got, const Fractions& want) {
  EXPECT_DOUBLE_EQ(got.x0, want.x0);
  EXPECT_DOUBLE_EQ(got.y0, want.y0);
  EXPECT_DOUBLE_EQ(got.w, want.w);
  EXPECT_DOUBLE_EQ(got.h, want.h);
}

// Value-initialised, so every field other than the work area and orientation is zero in each
// record built here.
corvex::WorkModeRecord Mode(int l, int t, int r, int b, uint16_t orientation) {
  corvex::WorkModeRecord mode{};
  mode.workAreaLeft = l;
  mode.workAreaTop = t;
  mode.workAreaRight = r;
  mode.workAreaBottom = b;
  mode.workOrientation = orientation;
  return mode;
}

// Orientation 1 traced: the portrait frame is 500 wide and 1000 high, so x0 = (500 - 300) / 500 =
// 0.4 and y0 = 100 / 1000 = 0.1, with w and h swapped to 250 / 500 and 500 / 1000.
TEST(MapPreview, WorkAreaInEveryOrientation) {
  // A 1000 x 500 tablet, area (100, 50) - (600, 300): w 500, h 250.
  struct Case {
    uint16_t orientation;
    Fractions want;
  };
  const Case cases[] = {
      {0, {0.1, 0.1, 0.5, 0.5}},
      {1, {(500 - 300) / 500.0, 100 / 1000.0, 250 / 500.0, 500 / 1000.0}},
      {2, {(1000 - 600) / 1000.0, (500 - 300) / 500.0, 0.5, 0.5}},
      {3, {50 / 500.0, (1000 - 600) / 1000.0, 250 / 500.0, 500 / 1000.0}},
      {7, {0.1, 0.1, 0.5, 0.5}},  // an unknown turn is drawn unturned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    ExpectFractions(mapping::WorkAreaFractions(Mode(100, 50, 600, 300, c.orientation), 1000, 500), c.want);
  }
  // Turned a quarter, the left half of the tablet is the upper half of the
  // portrait frame, over its full width.
  ExpectFractions(mapping::WorkAreaFractions(Mode(0, 0, 500, 500, 1), 1000, 500), {0, 0, 1, 0.5});
  // A tablet that reported no range is drawn whole.
  ExpectFractions(mapping::WorkAreaFractions(Mode(0, 0, 500, 500, 0), 0, 0), mapping::kWhole);
}

// The union is 3840 wide, so the first area is a third of it: 200 / 3 = 66.67 gives a right edge
// of 86. The expected numbers fit the offset and the size each being cut to whole pixels: the
// second area starts at 20 + 66 = 86 and is 133 wide, ending at 219 rather than 220.
TEST(MapPreview, ScreenAreaByProportionOfTheUnion) {
  const RECT frame{20, 35, 220, 135};  // 200 x 100
  struct Case {
    RECT area;
    RECT all;
    Edges want;
  };
  const Case cases[] = {
      // Left third of a desk from -1280 to 2560.
      {{-1280, 0, 0, 1024}, {-1280, 0, 2560, 1024}, {20, 35, 86, 135}},
      {{0, 0, 2560, 512}, {-1280, 0, 2560, 1024}, {86, 35, 219, 85}},
      {{-1280, 0, 2560, 1024}, {-1280, 0, 2560, 1024}, {20, 35, 220, 135}},
      // No union (a failed read): the whole preview, never a division by zero.
      {{0, 0, 100, 100}, {0, 0, 0, 0}, {20, 35, 220, 135}},
      {{0, 0, 100, 100}, {0, 0, 1920, 0}, {20, 35, 220, 135}},
  };
  // Each area is first turned into fractions of the union, then those fractions are placed in the
  // frame, so both steps are checked together.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << EdgesOf(c.area) << " in " << EdgesOf(c.all));
    EXPECT_EQ(EdgesOf(mapping::PlaceInFrame(frame, mapping::FractionsOf(c.area, c.all))), c.want);
  }
}

TEST(MapPreview, WholeSurface) {
  // Only the exact rectangle (0, 0) - (1000, 500) counts as whole; moving any one edge in by a
  // single unit makes it a part.
  EXPECT_TRUE(mapping::IsWholeSurface(Mode(0, 0, 1000, 500, 0), 1000, 500));
  for (const corvex::WorkModeRecord& part : {Mode(1, 0, 1000, 500, 0), Mode(0, 1, 1000, 500, 0),
                                             Mode(0, 0, 999, 500, 0), Mode(0, 0, 1000, 499, 0)}) {
    EXPECT_FALSE(mapping::IsWholeSurface(part, 1000, 500));
  }
}

// A desk of `count` monitors 1000 pixels wide side by side from x = -1000,
// ids 100 + i, names \\.\DISPLAYi.
app::MonitorTables Desk(int count) {
  // Index 0 holds the union of the whole desk, and indices 1 to count hold each monitor. The
  // physical and logical tables start identical.
  app::MonitorTables tables;
  tables.count = count;
  tables.physical[0].rect = {-1000, 0, -1000 + 1000 * count, 800};
  tables.logical[0].rect = tables.physical[0].rect;
  for (int i = 1; i <= count; ++i) {
    for (app::MonitorEntry* e : {&tables.physical[i], &tables.logical[i]}) {
      e->rect = {-1000 + 1000 * (i - 1), 0, 1000 * (i - 1), 800};
      e->monitorId = 100 + static_cast<uint32_t>(i);
      wcscpy(e->deviceName, (L"\\\\.\\DISPLAY" + std::to_wstring(i)).c_str());
    }
  }
  return tables;
}

TEST(MapMonitors, ExactMatchesFirstThenOneAbove) {
  app::MonitorTables tables = Desk(4);
  // Monitor 2 (id 102) is one above 101; monitor 3 is given id 101 too.
  tables.physical[3].monitorId = 101;
  // Only physical ids are changed, giving 50, 102, 101 and 104, while the logical table keeps 101
  // to 104. Case 103 expects monitor 4 rather than 3, which shows the search goes by the physical
  // ids.
  tables.physical[1].monitorId = 50;
  struct Case {
    uint32_t id;
    const wchar_t* name;
    int want;
  };
  // With a name given, the name decides between the exact and the one-above match. A name that
  // matches neither monitor gives 0, even when an id does match.
  const Case cases[] = {
      {101, nullptr, 3},               // exact (monitor 3) beats one-above (monitor 2)
      {101, L"", 3},
      {101, L"\\\\.\\DISPLAY2", 2},    // the name picks the tolerated one
      {101, L"\\\\.\\DISPLAY9", 0},
      {103, nullptr, 4},               // no 103 any more: 104 is one above it
      {104, nullptr, 4},
      {105, nullptr, 0},
      {49, nullptr, 1},                // stored one below the computed id
      {50, L"\\\\.\\display1", 0},     // names compare case-sensitively
  };
  // A copy taken before the searches, so the loop below can show that FindMonitor changed no id.
  const app::MonitorTables before = tables;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << (c.name ? c.name : L"(null)"));
    EXPECT_EQ(mapping::FindMonitor(tables, c.id, c.name), c.want);
  }
  // The search leaves every id as it was.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(tables.physical[i].monitorId, before.physical[i].monitorId);
}

// By default a record has an empty rectangle and an empty name, which stands for no stored name.
corvex::ScreenMapRecord Record(uint32_t id, RECT r = {0, 0, 0, 0}, const wchar_t* name = L"") {
  corvex::ScreenMapRecord record{};
  record.screenId = id;
  record.screenMapLeft = r.left;
  record.screenMapTop = r.top;
  record.screenMapRight = r.right;
  record.screenMapBottom = r.bottom;
  wcscpy(record.screenName, name);
  return record;
}

// Ids 0 and 1 are not monitors here: 0 gives the all-screens command, and 1 gives the part command
// for the stored rectangle. With a union of 3000 by 800, the rectangle -1000..500 by 0..400 is
// half of each. A name of DISPLAY3 picks monitor 3, one above 102, over the exact id of monitor 2.
TEST(MapMonitors, WhatTheScreenButtonAndPreviewShow) {
  const app::MonitorTables tables = Desk(3);  // union -1000 .. 2000 x 800
  struct Case {
    corvex::ScreenMapRecord record;
    bool clone;
    UINT command;
    int display;
    Fractions part;
  };
  const Case cases[] = {
      {Record(0), false, mapping::kScreenAll, 0, mapping::kWhole},
      {Record(1, {-1000, 0, 500, 400}), false, mapping::kScreenPart, 0, {0, 0, 0.5, 0.5}},
      {Record(103), false, mapping::kScreenPart + 3, 3, {2 / 3.0, 0, 1 / 3.0, 1}},
      {Record(102, {}, L"\\\\.\\DISPLAY3"), false, mapping::kScreenPart + 3, 3, {2 / 3.0, 0, 1 / 3.0, 1}},
      {Record(77), false, 0, 0, mapping::kWhole},  // no such monitor: the button keeps its text
      // Cloned desktops show monitor 1 whatever is stored.
      {Record(103), true, mapping::kScreenPart + 1, 1, {0, 0, 1 / 3.0, 1}},
      {Record(0), true, mapping::kScreenPart + 1, 1, {0, 0, 1 / 3.0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    const mapping::ScreenView view = mapping::ViewOfScreenMap(c.record, tables, c.clone);
    EXPECT_EQ(view.command, c.command);
    EXPECT_EQ(view.display, c.display);
    ExpectFractions(view.part, c.part);
  }
}

// Choosing a monitor copies its id, its rectangle and its device name into the record. Reading the
// record back must then name the same monitor.
TEST(MapMonitors, EveryDisplayCanBeChosenAndNoneBeyond) {
  const app::MonitorTables tables = Desk(9);
  for (int i = 1; i <= 9; ++i) {
    SCOPED_TRACE(i);
    corvex::ScreenMapRecord record = Record(0);
    ASSERT_TRUE(mapping::ChooseDisplay(record, tables, i));
    EXPECT_EQ(record.screenId, 100u + i);
    EXPECT_EQ(record.screenMapLeft, -1000 + 1000 * (i - 1));
    EXPECT_EQ(record.screenMapRight, 1000 * (i - 1));
    EXPECT_EQ(std::wstring(record.screenName), L"\\\\.\\DISPLAY" + std::to_wstring(i));
    EXPECT_EQ(mapping::ViewOfScreenMap(record, tables, false).display, i);
  }
  const app::MonitorTables three = Desk(3);
  // Indices 0, -1 and anything above the count are refused, and memcmp shows that not a single
  // byte of the record changed.
  for (int beyond : {0, 4, 9, -1}) {
    SCOPED_TRACE(beyond);
    corvex::ScreenMapRecord record = Record(102, {1, 2, 3, 4}, L"\\\\.\\DISPLAY2");
    const corvex::ScreenMapRecord before = record;
    EXPECT_FALSE(mapping::ChooseDisplay(record, three, beyond));
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
  }
}

TEST(MapMonitors, AllScreensAndAnEmptyNameFilledFromTheMatch) {
  const app::MonitorTables tables = Desk(2);
  corvex::ScreenMapRecord record = Record(102, {5, 5, 6, 6});
  // Choosing all screens sets id 0 and copies the union from index 0, whatever the record held
  // before.
  mapping::ChooseAllScreens(record, tables);
  EXPECT_EQ(record.screenId, 0u);
  EXPECT_EQ(record.screenMapLeft, -1000);
  EXPECT_EQ(record.screenMapRight, 1000);
  EXPECT_EQ(record.screenMapBottom, 800);

  corvex::ScreenMapRecord named = Record(102);
  mapping::FillScreenName(named, tables, 2);
  EXPECT_EQ(std::wstring(named.screenName), L"\\\\.\\DISPLAY2");
  mapping::FillScreenName(named, tables, 1);  // a name is never replaced
  EXPECT_EQ(std::wstring(named.screenName), L"\\\\.\\DISPLAY2");
}

// Physical ids are 101, 102 and 435, so monitor 3 is one above the pen display's number 434. A
// match needs either the id or the number to lead to the monitor, and any stored name must agree
// with it.
TEST(MapMonitors, APenDisplayCalibratesOnlyOnItsOwnMonitor) {
  app::MonitorTables tables = Desk(3);
  tables.physical[3].monitorId = 435;  // the pen display's, one above its number
  struct Case {
    const char* what;
    uint32_t screenId;
    int32_t number;  // tabletMonitorNumber
    const wchar_t* name;
    int want;
  };
  const Case cases[] = {
      {"its own monitor, as chosen from the menu", 435, 434, L"\\\\.\\DISPLAY3", 3},
      {"its own monitor by its number", 434, 434, L"", 3},
      {"its own monitor, the ids equal", 435, 435, L"", 3},
      {"another monitor", 102, 434, L"", 0},
      {"its id, another monitor's name", 435, 434, L"\\\\.\\DISPLAY2", 0},
      {"all screens", 0, 434, L"", 0},
      {"a part of the screens", 1, 434, L"", 0},
      {"its monitor not on the desk", 435, 500, L"", 0},
      // One whose id is the number itself is the display's own, before the
      // one above it.
      {"the monitor one above when another has the number", 102, 101, L"", 0},
  };
  // Each case keeps its own description, because the expected value alone does not say which rule
  // gave 0.
  for (const Case& c : cases) {
    corvex::ScreenMapRecord record = Record(c.screenId, {}, c.name);
    record.tabletMonitorNumber = c.number;
    EXPECT_EQ(mapping::CalibrationMonitor(record, tables), c.want) << c.what;
  }
}

TEST(MapMonitors, TheDisplaySwitchCyclesThroughEveryMonitor) {
  std::vector<int> seen;
  int current = 0;
  // Starting from 0 the switch goes to 1, counts up to the count and wraps back to 1.
  for (int step = 0; step < 8; ++step) seen.push_back(current = mapping::NextDisplay(current, 7));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 1}));
  // A current monitor beyond the count restarts at 1, and with no monitors the result stays 0.
  EXPECT_EQ(mapping::NextDisplay(5, 3), 1);  // monitors went away since
  EXPECT_EQ(mapping::NextDisplay(2, 0), 0);
}

TEST(MapPictures, OneTableByProductModelAndOrientation) {
  struct Case {
    uint16_t product;
    const char* model;
    int orientation;
    UINT map;
    UINT editor;
  };
  // For product 1 the model string selects one of two picture sets. The editor picture does not
  // change with orientation, and some products expect 0 for it.
  const Case cases[] = {
      {1, "Corvex Sketch S", 0, 282, 288},     {1, "Corvex Sketch S", 1, 320, 288},
      {1, "Corvex Sketch S", 2, 283, 288},     {1, "Corvex Sketch S", 3, 321, 288},
      {1, mapping::kAlternativeModel, 0, 306, 308},
      {1, mapping::kAlternativeModel, 1, 318, 308},
      {1, mapping::kAlternativeModel, 3, 319, 308},
      {3, "", 0, 232, 233},                    {3, "", 2, 240, 233},
      {4, "", 3, 248, 249},                    {71, "", 1, 235, 236},
      {77, "", 0, 220, 230},                   {4097, "", 2, 220, 230},
      {4098, "", 1, 336, 254},                 {4100, "", 0, 229, 0},
      {4101, "", 3, 341, 0},                   {7, "Corvex Studio M", 0, 284, 0},
      {15, "", 9, 311, 315},                   // an unknown turn shows the unturned picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.product << " " << c.model << " " << c.orientation);
    EXPECT_EQ(mapping::MapPicture(c.product, c.model, c.orientation), c.map);
    EXPECT_EQ(mapping::WorkAreaPicture(c.product, c.model), c.editor);
  }
}

}  // namespace
