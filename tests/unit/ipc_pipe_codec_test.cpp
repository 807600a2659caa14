// The settings pipe's plain functions: the set-work-mode rule, the
// fine-mode placement, the default-list copy, the model-name substitution
// and the checks of list records against the bytes received.
#include <gmock/gmock.h>

#include <cstring>

#include "common/pipe_lists.h"
#include "common/pipe_text.h"
#include "service/ipc/pipe_codec.h"

namespace {

using corvex::WireAssignment;
using settings::AssignmentListKind;

// Only the maxima and the third argument are set; the third goes into newGeneration, which the
// pen-display test below passes as 1 to get the whole-tablet behaviour.
DeviceInfo Tablet(uint32_t maxX, uint32_t maxY, uint8_t penDisplay = 0) {
  DeviceInfo info;
  info.maxX = maxX;
  info.maxY = maxY;
  info.newGeneration = penDisplay;
  return info;
}

TEST(PipeWorkMode, RightAndBottomOutsideTheTabletBecomeItsMaximum) {
  struct Case {
    int32_t right, bottom;
    int32_t storedRight, storedBottom;
  };
  // A right or bottom of 0 stands for the whole tablet, and any value above the maximum is clamped
  // to it. -1 and -5 become huge once read unsigned, so they clamp like 15201 does.
  const Case cases[] = {
      {0, 0, 15200, 9500},          // 0: the whole tablet
      {-1, -5, 15200, 9500},        // negative, compared unsigned: beyond the maximum
      {15201, 9501, 15200, 9500},   // one past
      {15200, 9500, 15200, 9500},   // the maximum itself stays
      {7600, 4750, 7600, 4750},
  };
  for (const Case& c : cases) {
    TabletSettings settings;
    // Only some fields are checked below: left 10, orientation 2, tablet work mode 0 and mouse
    // rate 9. StoreWorkMode takes the record by reference and writes the clamped right and bottom
    // back into it.
    corvex::WorkModeRecord record{7, 10, 20, c.right, c.bottom, 2, 0, 1, 9, 1, 1};
    ipc::StoreWorkMode(record, Tablet(15200, 9500), settings);
    EXPECT_EQ(settings.workArea.right, c.storedRight) << c.right;
    EXPECT_EQ(settings.workArea.bottom, c.storedBottom) << c.bottom;
    EXPECT_EQ(record.workAreaRight, c.storedRight) << "the reply carries the stored value";
    EXPECT_EQ(record.workAreaBottom, c.storedBottom);
    EXPECT_EQ(settings.workArea.left, 10);
    EXPECT_EQ(settings.workOrientation, 2);
    EXPECT_EQ(settings.tabletWorkMode, 0);
    EXPECT_EQ(settings.mouseRate, 9);
  }
}

TEST(PipeWorkMode, APenDisplayWorksOnTheWholeTabletWhateverTheRecordSays) {
  TabletSettings settings;
  // Bottom 0 would clamp to 16524 on any tablet. Right 3000 is inside the maximum and left 10 is
  // kept, so the record shows the clamp while the settings show the whole pen display.
  corvex::WorkModeRecord record{7, 10, 20, 3000, 0, 0, 1, 1, 4, 0, 0};
  ipc::StoreWorkMode(record, Tablet(29376, 16524, 1), settings);
  EXPECT_EQ(settings.workArea.left, 0);
  EXPECT_EQ(settings.workArea.top, 0);
  EXPECT_EQ(settings.workArea.right, 29376);
  EXPECT_EQ(settings.workArea.bottom, 16524);
  // The record keeps the values of the clamp.
  EXPECT_EQ(record.workAreaLeft, 10);
  EXPECT_EQ(record.workAreaRight, 3000);
  EXPECT_EQ(record.workAreaBottom, 16524);
}

TEST(PipeCalibration, WithoutAResultOnlyTheCalibrationEnds) {
  TabletSettings settings;
  settings.calibrated = 1;
  settings.kX = 1.5f;
  settings.calibrationSuspended = 1;
  // The second field 0 means no result: only calibrationSuspended is cleared, and the 9.0 factors
  // are ignored. With 3, the four factors are stored in order, so kX takes the first (2.0) and
  // kcLY the last (0.75).
  ipc::StoreCalibration({1, 0, 9.0f, 9.0f, 9.0f, 9.0f}, settings);
  EXPECT_EQ(settings.calibrationSuspended, 0);
  EXPECT_EQ(settings.calibrated, 1);
  EXPECT_EQ(settings.kX, 1.5f);
  ipc::StoreCalibration({1, 3, 2.0f, 0.5f, 1.25f, 0.75f}, settings);
  EXPECT_EQ(settings.kX, 2.0f);
  EXPECT_EQ(settings.kcLY, 0.75f);
}

TEST(PipeScreenMap, ANameWithoutTerminatorIsRefusedAndTheMonitorNumberNeverStored) {
  TabletSettings settings;
  settings.tabletMonitorNumber = 473;
  corvex::ScreenMapRecord record{};
  record.screenId = 1;
  record.screenMapRight = 960;
  record.tabletMonitorNumber = 5;
  corvex::PutRecordText(record.screenName, L"\\\\.\\DISPLAY2");
  // The record's monitor number 5 is never taken, so the 473 set above stays.
  ASSERT_TRUE(ipc::StoreScreenMap(record, settings));
  EXPECT_EQ(settings.screenMap.right, 960);
  EXPECT_STREQ(settings.screenName, L"\\\\.\\DISPLAY2");
  EXPECT_EQ(settings.tabletMonitorNumber, 473);

  // Every unit of the name is overwritten, so no terminating zero remains anywhere in the field.
  // The whole record is then refused, and the new right of 1 never reaches the settings.
  for (wchar_t& unit : record.screenName) unit = L'X';
  record.screenMapRight = 1;
  EXPECT_FALSE(ipc::StoreScreenMap(record, settings));
  EXPECT_EQ(settings.screenMap.right, 960) << "nothing of a refused record is stored";
}

TEST(PipeModelName, ThreeModelsGetTheirOwnNamesAndOneItsFourKeys) {
  struct Case {
    uint16_t vendor, product;
    const char* name;
    uint8_t hotkeys;
  };
  // Only vendor 0x3A17 with products 0x0005, 0x0008 and 0x1002 gets a substituted name, and only
  // 0x0005 gets four keys. Product 0x0007, or the same product from vendor 0x3E15, keeps the
  // reported name and a count of 0.
  const Case cases[] = {
      {0x3A17, 0x0005, "Corvex Sketch M", 4},
      {0x3A17, 0x0008, "Corvex Studio L", 0},
      {0x3A17, 0x1002, "Corvex Display 16", 0},
      {0x3A17, 0x0007, "as reported", 0},
      {0x3E15, 0x0005, "as reported", 0},
  };
  for (const Case& c : cases) {
    DeviceInfo info;
    info.vendorId = c.vendor;
    info.productId = c.product;
    std::strcpy(info.modelName, "as reported");
    ipc::SubstituteModelName(info);
    EXPECT_STREQ(info.modelName, c.name) << std::hex << c.product;
    EXPECT_EQ(info.hotkeyCount, c.hotkeys) << std::hex << c.product;
    const auto record = ipc::DeviceInfoOf(3, info);
    // The field is read at its full fixed size, so the read stays inside it. STREQ then compares
    // up to the first zero, which holds whether or not the name fills the field.
    EXPECT_STREQ(std::string(record.modelName, sizeof record.modelName).c_str(), c.name);
  }
}

// The off-monitor test treats index 0 as the desktop and index 1 as the monitor. Both get the same
// rects here, so either choice gives the same geometry.
MonitorTables OneMonitor(RECT logical, RECT physical) {
  MonitorTables tables;
  tables.count = 1;
  tables.logical[0].rect = logical;
  tables.physical[0].rect = physical;
  tables.logical[1].rect = logical;
  tables.physical[1].rect = physical;
  return tables;
}

// A field-by-field comparison of RECTs. Tests use it through EXPECT_TRUE and print the fields
// themselves on failure.
bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(PipeFineMode, TheFrameIs320By210PhysicalPixelsKeptOnTheMonitor) {
  struct Case {
    const char* what;
    MonitorTables monitors;
    POINT cursor;
    RECT placed;
  };
  const RECT screen{0, 0, 1920, 1080};
  // Centre case: 960 ± 160 gives 800..1120 and 540 ± 105 gives 435..645. At an edge or corner the
  // frame is shifted back inside the monitor, not shrunk: the cursor at (1919, 1079) gives
  // 1600..1920 by 870..1080.
  const Case cases[] = {
      {"centre", OneMonitor(screen, screen), {960, 540}, {800, 435, 1120, 645}},
      {"left edge", OneMonitor(screen, screen), {0, 540}, {0, 435, 320, 645}},
      {"top edge", OneMonitor(screen, screen), {960, 0}, {800, 0, 1120, 210}},
      {"far corner", OneMonitor(screen, screen), {1919, 1079}, {1600, 870, 1920, 1080}},
      // Scaled 200 %: 1920 logical pixels are 3840 physical ones.
      {"scaled", OneMonitor(screen, {0, 0, 3840, 2160}), {960, 540}, {880, 488, 1040, 592}},
      // Display settings unreadable: taken as unscaled, no division by zero.
      {"empty physical", OneMonitor(screen, {0, 0, 0, 0}), {960, 540}, {800, 435, 1120, 645}},
  };
  for (const Case& c : cases) {
    const ipc::FineModePlacement placement = ipc::PlaceFineModeFrame(c.cursor, c.monitors);
    EXPECT_TRUE(placement.placed == c.placed)
        << c.what << ": " << placement.placed.left << "," << placement.placed.top << ","
        << placement.placed.right << "," << placement.placed.bottom;
    // The physical rect returned is that of the monitor chosen for the cursor, here index 1.
    EXPECT_TRUE(placement.physical == c.monitors.physical[1].rect) << c.what;
  }
}

TEST(PipeFineMode, ACursorOffEveryMonitorTakesTheDesktop) {
  MonitorTables monitors = OneMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1080});
  monitors.logical[0].rect = {-1920, 0, 1920, 1080};
  monitors.physical[0].rect = {-1920, 0, 1920, 1080};
  // At x = -100 the cursor lies left of the one monitor at 0..1920, so the desktop entry at index
  // 0 is chosen. The frame is centred as usual: -100 ± 160 and 500 ± 105.
  const auto placement = ipc::PlaceFineModeFrame({-100, 500}, monitors);
  EXPECT_TRUE(placement.physical == monitors.physical[0].rect);
  EXPECT_TRUE(placement.placed == (RECT{-260, 395, 60, 605}));
}

AssignmentList Assignments(std::initializer_list<int32_t> functions) {
  AssignmentList list;
  for (int32_t function : functions) {
    auto assignment = std::make_unique<ButtonAssignment>();
    assignment->function = function;
    // Every entry starts as "user" so the test can tell kept entries from copied ones.
    assignment->keyStroke = L"user";
    list.push_back(std::move(assignment));
  }
  return list;
}

std::vector<int32_t> Functions(const AssignmentList& list) {
  std::vector<int32_t> functions;
  for (const auto& assignment : list) functions.push_back(assignment->function);
  return functions;
}

TEST(PipeDefaultList, EveryEntryOrOneEntryComesFromTheWorkRecord) {
  const std::vector<ipc::FactoryEntry> work = {{1, L"a", L"", L""}, {2, L"b", L"", L""}, {3, L"", L"", L""}};
  struct Case {
    int32_t entryIndex;
    std::initializer_list<int32_t> before;
    std::vector<int32_t> after;
  };
  // An index of -1 copies every work entry over the list by position, and an index of 1 copies
  // only entry 1. A longer list keeps its extra tail, while a shorter one is not extended: {7}
  // becomes {1}, not {1, 2, 3}.
  const Case cases[] = {
      {-1, {7, 8, 9}, {1, 2, 3}},
      {1, {7, 8, 9}, {7, 2, 9}},
      // A list longer than the work record keeps what the record lacks.
      {-1, {7, 8, 9, 10}, {1, 2, 3, 10}},
      {-1, {7}, {1}},
  };
  for (const Case& c : cases) {
    AssignmentList list = Assignments(c.before);
    ipc::ApplyFactoryEntries(work, c.entryIndex, AssignmentListKind::kHotkeys, list);
    EXPECT_EQ(Functions(list), c.after) << c.entryIndex;
  }
  AssignmentList one = Assignments({7, 8});
  ipc::ApplyFactoryEntries(work, 1, AssignmentListKind::kHotkeys, one);
  EXPECT_EQ(one[0]->keyStroke, L"user");
  // The copy takes the key stroke along with the function, and the untouched entry 0 keeps "user".
  EXPECT_EQ(one[1]->keyStroke, L"b");
}

TEST(PipeLists, TheDialTravelsInWholeGroupsAndTouchWithItsGestureNames) {
  // The dial travels in groups of four. Six entries make one whole group; entries 5 and 6 are left
  // out, and the head's count is the number of groups, 1.
  AssignmentList dial = Assignments({1, 2, 3, 4, 5, 6});  // one group and a half
  const auto record = ipc::EncodeList(9, 0, AssignmentListKind::kDial, dial);
  ASSERT_EQ(record.size(), corvex::AssignmentListRecordSize(4));
  corvex::AssignmentListRecord head;
  std::memcpy(&head, record.data(), sizeof head);
  EXPECT_EQ(head.deviceHandle, 9u);
  EXPECT_EQ(head.count, 1u);

  ipc::Refusal refusal;
  const auto back = ipc::DecodeList(AssignmentListKind::kDial, record, nullptr, refusal);
  ASSERT_TRUE(back) << refusal.reason;
  EXPECT_EQ(Functions(*back), (std::vector<int32_t>{1, 2, 3, 4}));

  AssignmentList touch = Assignments({5, 6});
  touch[1]->gestureName = L"ZoomIn";
  const auto touchRecord = ipc::EncodeList(9, 2, AssignmentListKind::kTouch, touch);
  EXPECT_EQ(touchRecord.size(), corvex::TouchListRecordSize(2));
  // A made-up pointer that the test only compares. Each decoded entry is expected to carry it as
  // its owner.
  CTabletRecord* const owner = reinterpret_cast<CTabletRecord*>(0x1234);
  const auto touchBack = ipc::DecodeList(AssignmentListKind::kTouch, touchRecord, owner, refusal);
  ASSERT_TRUE(touchBack) << refusal.reason;
  EXPECT_EQ((*touchBack)[1]->gestureName, L"ZoomIn");
  EXPECT_EQ((*touchBack)[1]->keyStroke, L"user");
  EXPECT_EQ((*touchBack)[1]->owner, owner);
}

TEST(PipeLists, AListTooLongForOneMessageIsCutToTheEntriesThatFit) {
  AssignmentList keys;
  for (int i = 0; i < 40; ++i) keys.push_back(std::make_unique<ButtonAssignment>());
  const auto record = ipc::EncodeList(1, 0, AssignmentListKind::kHotkeys, keys);
  // Forty entries are cut to kMaxListEntriesPerMessage so that the framed message, header
  // included, fits in 0xFFFF bytes. One hundred profiles are likewise cut to kMaxAppListProfiles.
  EXPECT_EQ(record.size(), corvex::AssignmentListRecordSize(corvex::kMaxListEntriesPerMessage));
  EXPECT_LE(record.size() + sizeof(corvex::PipeHeader), 0xFFFFu);

  TabletSettings settings;
  for (int i = 0; i < 100; ++i) settings.apps.push_back(std::make_unique<AppProfile>());
  const auto apps = ipc::EncodeAppList(1, settings);
  EXPECT_EQ(apps.size(), corvex::AppListRecordSize(corvex::kMaxAppListProfiles));
}

// Records the service must refuse, and why.
TEST(PipeLists, RecordsThatDoNotHoldWhatTheyClaimAreRefused) {
  using Bytes = std::vector<uint8_t>;
  // Builds a zeroed record sized for `entries` entries, with `count` written at offset 12 of the
  // 16-byte head. Entries begin at offset 16 and hold two-byte text units; only each unit's low
  // byte is set.
  const auto plain = [](uint32_t count, size_t entries) {
    Bytes record(corvex::AssignmentListRecordSize(static_cast<uint32_t>(entries)), 0);
    std::memcpy(record.data() + 12, &count, sizeof count);
    return record;
  };
  struct Case {
    const char* what;
    AssignmentListKind kind;
    Bytes record;
    const char* reason;
  };
  Bytes noKeyTerminator = plain(1, 1);
  // The key stroke begins 4 bytes into the entry and the program path 2084 bytes in. Filling every
  // unit leaves no terminator inside the field.
  for (size_t i = 0; i < corvex::kKeyStrokeUnits; ++i) noKeyTerminator[16 + 4 + 2 * i] = 'k';
  Bytes noPathTerminator = plain(1, 1);
  for (size_t i = 0; i < corvex::kAppPathUnits; ++i) noPathTerminator[16 + 2084 + 2 * i] = 'p';
  Bytes noGesture(corvex::TouchListRecordSize(1), 0);
  noGesture[12] = 1;
  for (size_t i = 0; i < corvex::kGestureNameUnits; ++i) noGesture[16 + 2 * i] = 'g';
  // The count 0xFFFFFFFF with a single entry checks that the size check does not wrap. A dial
  // count of 2 groups needs 8 entries, but only 7 are sent.
  const Case cases[] = {
      {"shorter than the head", AssignmentListKind::kHotkeys, Bytes(15, 0), "shorter than its head"},
      {"count beyond the bytes", AssignmentListKind::kHotkeys, plain(3, 2), "count 3"},
      {"a huge count", AssignmentListKind::kHotkeys, plain(0xFFFFFFFF, 1), "count 4294967295"},
      {"dial groups beyond the bytes", AssignmentListKind::kDial, plain(2, 7), "count 2"},
      {"key stroke without terminator", AssignmentListKind::kHotkeys, noKeyTerminator, "keyStroke of entry 0"},
      {"program path without terminator", AssignmentListKind::kPenButtons, noPathTerminator, "appPath of entry 0"},
      {"gesture without terminator", AssignmentListKind::kTouch, noGesture, "gestureName of entry 0"},
  };
  for (const Case& c : cases) {
    ipc::Refusal refusal;
    EXPECT_FALSE(ipc::DecodeList(c.kind, c.record, nullptr, refusal)) << c.what;
    EXPECT_THAT(refusal.reason, ::testing::HasSubstr(c.reason)) << c.what;
  }

  Bytes apps(corvex::AppListRecordSize(1), 0);
  // An app list keeps its profile count at offset 8, and the first profile's name starts at offset
  // 12.
  apps[8] = 2;  // two profiles claimed, one sent
  ipc::Refusal refusal;
  EXPECT_FALSE(ipc::DecodeAppList(apps, refusal));
  apps[8] = 1;
  for (size_t i = 0; i < corvex::kApplicationNameUnits; ++i) apps[12 + 2 * i] = 'n';
  EXPECT_FALSE(ipc::DecodeAppList(apps, refusal));
  EXPECT_THAT(refusal.reason, ::testing::HasSubstr("without terminating zero"));

  // No profile at all would leave every button dead.
  Bytes none(corvex::AppListRecordSize(0), 0);
  EXPECT_FALSE(ipc::DecodeAppList(none, refusal));
  EXPECT_THAT(refusal.reason, ::testing::HasSubstr("profile 0"));
}

}  // namespace
