// Factory values for the settings pipe's default commands, and the Tablet PC
// registry marks.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "service/settings/settings_core.h"
#include "tests/unit/settings_test_support.h"

namespace {

using settings::AssignmentListKind;
using settings_test::FixturePath;
using settings_test::Model;

// kDisplay is the pen display, as the work mode and screen cases below show, and kUnknown is a
// model the factory fixture has no element for.
const DeviceInfo kTablet = Model(0x3A17, 0x0007, 32767, 20000);
const DeviceInfo kDisplay = Model(0x3A17, 0x1001, 44000, 25000, true);
const DeviceInfo kUnknown = Model(0x3A17, 0x0001);

// Compares every byte, padding included, with a zeroed copy, so it shows a read cleared the whole
// record and not just its named fields.
template <class Record>
bool AllZero(const Record& record) {
  Record zero;
  std::memset(&zero, 0, sizeof zero);
  return std::memcmp(&record, &zero, sizeof record) == 0;
}

// Sets every byte to 0xAB, so a field a read leaves unwritten stays visibly non-zero.
template <class Record>
Record Filled() {
  Record record;
  std::memset(&record, 0xAB, sizeof record);
  return record;
}

class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(factory_.Open(FixturePath(L"factory.xml")), 0); }
  SettingsDocument factory_;
};

TEST_F(FactoryTest, PenInfo) {
  auto record = Filled<corvex::PenInfoRecord>();
  ASSERT_EQ(settings::ReadFactoryPenInfo(factory_, kTablet, record), 0);
  // deviceHandle started as 0xAB bytes, so 0 shows the read writes it too, not only the values
  // taken from the file.
  EXPECT_EQ(record.deviceHandle, 0u);
  EXPECT_EQ(record.pressureLeft, 0.05f);
  EXPECT_EQ(record.pressureMiddleX, 0.45f);
  EXPECT_EQ(record.pressureMiddleY, 0.55f);
  EXPECT_EQ(record.pressureRight, 0.95f);
  EXPECT_EQ(record.reportRate, 1.0f);
  EXPECT_EQ(record.penFirstBtnReassigned, 2);
  EXPECT_EQ(record.penSecondBtnReassigned, 3);
}

TEST_F(FactoryTest, WorkModeGivesAPenDisplayTheWholeTablet) {
  auto record = Filled<corvex::WorkModeRecord>();
  ASSERT_EQ(settings::ReadFactoryWorkMode(factory_, kTablet, record), 0);
  EXPECT_EQ(record.fpsGameMode, 1);
  EXPECT_EQ(record.windowsInk, 1);
  EXPECT_EQ(record.workOrientation, 2);
  EXPECT_EQ(record.mouseRate, 6);
  EXPECT_EQ(record.tabletWorkMode, 0);
  EXPECT_EQ(record.clickDisable, 1);
  EXPECT_EQ(record.workAreaLeft, 1);
  EXPECT_EQ(record.workAreaTop, 2);
  EXPECT_EQ(record.workAreaRight, 0);  // taken to the maximum by set-work-mode, not here
  EXPECT_EQ(record.workAreaBottom, 3000);

  // The record is read again without refilling; for the pen display the file's area is set aside
  // for the whole tablet, from 0,0 to the 44000 by 25000 given to kDisplay, and tabletWorkMode
  // becomes 1.
  ASSERT_EQ(settings::ReadFactoryWorkMode(factory_, kDisplay, record), 0);
  EXPECT_EQ(record.workAreaLeft, 0);
  EXPECT_EQ(record.workAreaTop, 0);
  EXPECT_EQ(record.workAreaRight, 44000);
  EXPECT_EQ(record.workAreaBottom, 25000);
  EXPECT_EQ(record.tabletWorkMode, 1);
}

// Index 0 is the whole desktop spanning both monitors; 1 and 2 are monitors with IDs 431 and 500.
// Monitor 1's physical rectangle is twice its logical one, 3840 by 2160 against 1920 by 1080,
// while monitor 2's are equal, so a case can tell which table its rectangle came from.
MonitorTables TwoMonitors() {
  MonitorTables tables;
  tables.count = 2;
  tables.logical[0].rect = {-1920, 0, 1920, 1080};
  tables.physical[0].rect = {-1920, 0, 3840, 2160};
  MonitorRecord* logical = tables.logical;
  MonitorRecord* physical = tables.physical;
  logical[1].id = physical[1].id = 431;
  logical[1].rect = {0, 0, 1920, 1080};
  physical[1].rect = {0, 0, 3840, 2160};
  logical[2].id = physical[2].id = 500;
  logical[2].rect = {-1920, 0, 0, 1080};
  physical[2].rect = {-1920, 0, 0, 1080};
  settings::CopyToField(logical[1].deviceName, L"\\\\.\\DISPLAY1");
  settings::CopyToField(physical[1].deviceName, L"\\\\.\\DISPLAY1");
  settings::CopyToField(logical[2].deviceName, L"\\\\.\\DISPLAY2");
  settings::CopyToField(physical[2].deviceName, L"\\\\.\\DISPLAY2");
  return tables;
}

bool SameRect(const corvex::ScreenMapRecord& record, const RECT& rect) {
  return record.screenMapLeft == rect.left && record.screenMapTop == rect.top &&
         record.screenMapRight == rect.right && record.screenMapBottom == rect.bottom;
}

TEST(FactoryScreen, ResolvesAgainstTheMonitorTables) {
  const MonitorTables tables = TwoMonitors();
  const RECT stored = {10, 20, 30, 40};
  // For a pen display whose own number is one below, 430, both tables' IDs become 430; when it
  // matches nothing, 999, the record gets monitor 431 with its logical rectangle and the settings'
  // screen name stays as it was.
  struct Case {
    const char* what;
    bool penDisplay;
    int32_t ownMonitor;
    const wchar_t* nameBefore;
    uint32_t factoryId;
    uint32_t expectedId;
    RECT expectedRect;
    const wchar_t* expectedName;
    int32_t logicalIds[2];   // monitors 1 and 2 afterwards
    int32_t physicalIds[2];
  } cases[] = {
      {"tablet, whole desktop", false, 0, L"", 0, 0, tables.logical[0].rect, L"", {431, 500}, {431, 500}},
      {"tablet, second monitor", false, 0, L"", 500, 500, tables.physical[2].rect, L"", {431, 500}, {431, 500}},
      {"tablet, ID one below", false, 0, L"", 499, 499, tables.physical[2].rect, L"", {431, 499}, {431, 500}},
      {"tablet, monitor gone", false, 0, L"", 777, 0, tables.logical[0].rect, L"", {431, 500}, {431, 500}},
      {"tablet, custom area", false, 0, L"", 1, 1, stored, L"", {431, 500}, {431, 500}},
      {"display, own monitor", true, 431, L"", 0, 431, tables.physical[1].rect, L"\\\\.\\DISPLAY1", {431, 500}, {431, 500}},
      {"display, custom means own", true, 431, L"", 1, 431, tables.physical[1].rect, L"\\\\.\\DISPLAY1", {431, 500}, {431, 500}},
      {"display, own ID one below", true, 430, L"", 0, 430, tables.physical[1].rect, L"\\\\.\\DISPLAY1", {430, 500}, {430, 500}},
      {"display, own monitor gone", true, 999, L"keep", 0, 431, tables.logical[1].rect, L"keep", {431, 500}, {431, 500}},
      {"display, other monitor", true, 431, L"", 500, 500, tables.physical[2].rect, L"\\\\.\\DISPLAY1", {431, 500}, {431, 500}},
  };
  // For a plain tablet, factory ID 0 gives the whole logical desktop and ID 1 the stored custom
  // area; a monitor's ID gives its physical rectangle, and an unknown ID falls back to 0 and the
  // whole desktop. An ID one below a monitor's also matches: 499 picks monitor 500 and rewrites
  // only its logical ID to 499. For a pen display, 0 and 1 both mean its own monitor, whose device
  // name goes into the settings and the record.
  for (const Case& c : cases) {
    // A fresh copy per case, because the resolve may rewrite monitor IDs in the tables it is
    // given.
    MonitorTables monitors = tables;
    TabletSettings s;
    s.tabletMonitorNumber = c.ownMonitor;
    settings::CopyToField(s.screenName, c.nameBefore);
    DeviceInfo info = c.penDisplay ? kDisplay : kTablet;
    corvex::ScreenMapRecord record{};
    // The braced pair gives the factory's screen ID and the rectangle a custom area uses.
    settings::ResolveFactoryScreen(info, s, monitors, {c.factoryId, stored}, record);
    EXPECT_EQ(record.screenId, c.expectedId) << c.what;
    EXPECT_TRUE(SameRect(record, c.expectedRect)) << c.what;
    // The own monitor number passes through unchanged, even when it names no monitor.
    EXPECT_EQ(record.tabletMonitorNumber, c.ownMonitor) << c.what;
    EXPECT_EQ(std::wstring(s.screenName), c.expectedName) << c.what;
    EXPECT_EQ(std::wstring(settings::FieldText(record.screenName)), c.expectedName) << c.what;
    EXPECT_EQ(monitors.logical[1].id, c.logicalIds[0]) << c.what;
    EXPECT_EQ(monitors.logical[2].id, c.logicalIds[1]) << c.what;
    EXPECT_EQ(monitors.physical[1].id, c.physicalIds[0]) << c.what;
    EXPECT_EQ(monitors.physical[2].id, c.physicalIds[1]) << c.what;
  }
}

TEST_F(FactoryTest, ScreenMapReadsTheFileAndResolvesIt) {
  MonitorTables monitors = TwoMonitors();
  TabletSettings s;
  auto record = Filled<corvex::ScreenMapRecord>();
  // The fixture's ID for this tablet resolves to monitor 500, so monitor 2's physical rectangle is
  // expected; antiAliasing and matchRation come from the file as they stand.
  ASSERT_EQ(settings::ReadFactoryScreenMap(factory_, kTablet, s, monitors, record), 0);
  EXPECT_EQ(record.deviceHandle, 0u);
  EXPECT_EQ(record.screenId, 500u);
  EXPECT_TRUE(SameRect(record, monitors.physical[2].rect));
  EXPECT_EQ(record.antiAliasing, 1);
  EXPECT_EQ(record.matchRation, 1);
}

// A model the file does not know: -1, and the record the caller sends on is
// all zero rather than whatever the buffer held.
struct UnknownModelCase {
  const char* what;
  // The read's result on a record filled with garbage, and whether the
  // record came back all zero.
  std::function<std::pair<int, bool>(SettingsDocument&)> read;
};

// Wraps a read in a type-erased function so reads of different record types fit one table: each
// call fills a fresh Record with 0xAB, runs the read, and returns its result with whether every
// byte came back zero.
template <class Record, class Read>
std::function<std::pair<int, bool>(SettingsDocument&)> ReadingInto(Read read) {
  return [read](SettingsDocument& factory) {
    auto record = Filled<Record>();
    const int result = read(factory, record);
    return std::make_pair(result, AllZero(record));
  };
}

TEST_F(FactoryTest, AnUnknownModelGivesMinusOneAndAClearedRecord) {
  const UnknownModelCase cases[] = {
      {"pen info", ReadingInto<corvex::PenInfoRecord>([](SettingsDocument& f, auto& r) {
         return settings::ReadFactoryPenInfo(f, kUnknown, r);
       })},
      {"work mode", ReadingInto<corvex::WorkModeRecord>([](SettingsDocument& f, auto& r) {
         return settings::ReadFactoryWorkMode(f, kUnknown, r);
       })},
      {"screen map", ReadingInto<corvex::ScreenMapRecord>([](SettingsDocument& f, auto& r) {
         // The screen map read takes settings and monitor tables even for a model that turns out
         // unknown.
         TabletSettings s;
         MonitorTables monitors = TwoMonitors();
         return settings::ReadFactoryScreenMap(f, kUnknown, s, monitors, r);
       })},
  };
  for (const UnknownModelCase& c : cases) {
    const auto [result, cleared] = c.read(factory_);
    EXPECT_EQ(result, -1) << c.what;
    EXPECT_TRUE(cleared) << c.what << ": the record was not cleared";
  }
}

TEST_F(FactoryTest, CalibrationGoesStraightIntoTheSettings) {
  TabletSettings display;
  // The pen display's calibration is written straight into TabletSettings, with no record in
  // between, and turns calibrated on.
  ASSERT_EQ(settings::ReadFactoryCalibration(factory_, kDisplay, display), 0);
  EXPECT_EQ(display.calibrated, 1);
  EXPECT_EQ(display.kX, 1.25f);
  EXPECT_EQ(display.kY, 0.75f);
  EXPECT_EQ(display.kcLX, 1.0f);
  EXPECT_EQ(display.kcLY, 1.5f);

  // No stored calibration, or no model: back to uncalibrated, never factors of 0.
  struct Case {
    const char* what;
    DeviceInfo info;
    int result;
  } cases[] = {{"no Calibration group", kTablet, 0}, {"no element", kUnknown, -1}};
  for (const Case& c : cases) {
    TabletSettings s;
    s.calibrated = 1;
    s.kX = s.kY = s.kcLX = s.kcLY = 3.0f;
    EXPECT_EQ(settings::ReadFactoryCalibration(factory_, c.info, s), c.result) << c.what;
    EXPECT_EQ(s.calibrated, 0) << c.what;
    EXPECT_EQ(s.kX, 1.0f) << c.what;
    EXPECT_EQ(s.kY, 1.0f) << c.what;
    EXPECT_EQ(s.kcLX, 1.0f) << c.what;
    EXPECT_EQ(s.kcLY, 1.0f) << c.what;
  }
}

TEST_F(FactoryTest, AssignmentListsOfProfileZero) {
  std::vector<corvex::AssignmentEntry> entries(4);
  // The result is the number of entries the list holds in profile zero; with three pen-button
  // entries and room for four, the fourth slot must be zeroed.
  ASSERT_EQ(settings::ReadFactoryAssignments(factory_, kTablet, AssignmentListKind::kPenButtons,
                                             entries.data(), 4),
            3);
  EXPECT_EQ(entries[0].function, 1);
  EXPECT_EQ(entries[2].function, 43);
  EXPECT_EQ(std::wstring(settings::FieldText(entries[2].appPath)), L"C:\\Windows\\notepad.exe");
  EXPECT_TRUE(AllZero(entries[3]));

  ASSERT_EQ(settings::ReadFactoryAssignments(factory_, kTablet, AssignmentListKind::kHotkeys,
                                             entries.data(), 4),
            1);
  EXPECT_EQ(entries[0].function, 7);
  EXPECT_EQ(std::wstring(settings::FieldText(entries[0].keyStroke)), L"{CTRL}z");

  // The dial list fills all four slots; its keystroke keeps & as a literal character.
  ASSERT_EQ(settings::ReadFactoryAssignments(factory_, kTablet, AssignmentListKind::kDial,
                                             entries.data(), 4),
            4);
  EXPECT_EQ(entries[3].function, 50);
  EXPECT_EQ(std::wstring(settings::FieldText(entries[3].keyStroke)), L"-&=");

  // 0 rather than -1: the model and its profile are there, only no softkey entry is read.
  EXPECT_EQ(settings::ReadFactoryAssignments(factory_, kTablet, AssignmentListKind::kSoftkeys,
                                             entries.data(), 4),
            0);
}

TEST_F(FactoryTest, AListLongerThanTheRecordIsCutNotOverrun) {
  std::vector<corvex::AssignmentEntry> entries(3);
  std::memset(&entries[2], 0xAB, sizeof entries[2]);
  // Capacity 2 against a dial list of four: the full count 4 is still returned, so a caller can
  // see the list was cut, while only two entries are written.
  EXPECT_EQ(settings::ReadFactoryAssignments(factory_, kTablet, AssignmentListKind::kDial,
                                             entries.data(), 2),
            4);
  EXPECT_EQ(entries[0].function, 52);
  EXPECT_EQ(entries[1].function, 53);
  // 0xABABABAB is the fill pattern read as int32_t; the third entry keeps it because it lies past
  // the capacity given.
  EXPECT_EQ(entries[2].function, static_cast<int32_t>(0xABABABAB));  // beyond capacity: untouched
}

TEST_F(FactoryTest, TouchEntriesCarryTheirGestureNames) {
  std::vector<corvex::TouchEntry> entries(2);
  ASSERT_EQ(settings::ReadFactoryTouch(factory_, kTablet, entries.data(), 2), 2);
  EXPECT_EQ(std::wstring(settings::FieldText(entries[0].gestureName)), L"ScrollUp");
  EXPECT_EQ(entries[0].assignment.function, 5);
  EXPECT_EQ(std::wstring(settings::FieldText(entries[1].gestureName)), L"ZoomIn");
  EXPECT_EQ(entries[1].assignment.function, 32);
}

TEST_F(FactoryTest, MissingModelOrListClearsTheEntries) {
  struct Case {
    const char* what;
    DeviceInfo info;
  } cases[] = {{"no element", kUnknown}, {"no AppID0", kDisplay}};
  // kUnknown has no element and kDisplay has one without AppID0; either way both reads return -1
  // and zero every entry up to the capacity given.
  for (const Case& c : cases) {
    std::vector<corvex::AssignmentEntry> entries(2);
    std::memset(entries.data(), 0xAB, entries.size() * sizeof entries[0]);
    EXPECT_EQ(settings::ReadFactoryAssignments(factory_, c.info, AssignmentListKind::kHotkeys,
                                               entries.data(), 2),
              -1)
        << c.what;
    EXPECT_TRUE(AllZero(entries[0])) << c.what;
    EXPECT_TRUE(AllZero(entries[1])) << c.what;
    std::vector<corvex::TouchEntry> touch(1);
    std::memset(touch.data(), 0xAB, sizeof touch[0]);
    EXPECT_EQ(settings::ReadFactoryTouch(factory_, c.info, touch.data(), 1), -1) << c.what;
    EXPECT_TRUE(AllZero(touch[0])) << c.what;
  }
}

// A registry key deleted with everything below it at the end of the test.
class ScratchKey {
 public:
  ScratchKey() {
    // The process ID keeps test processes running at once from sharing a key; deleting first drops
    // whatever an aborted run left there.
    path_ = L"Software\\DoskaryTests\\marks-" + std::to_wstring(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key_, nullptr);
  }
  ~ScratchKey() {
    RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  HKEY get() const { return key_; }

 private:
  std::wstring path_;
  HKEY key_ = nullptr;
};

// RRF_RT_REG_DWORD limits the read to DWORD values, so a value of another type counts as absent.
bool ReadDword(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD& value) {
  DWORD size = sizeof value;
  return RegGetValueW(root, subkey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) ==
         ERROR_SUCCESS;
}

bool KeyExists(HKEY root, const wchar_t* subkey) {
  HKEY key;
  if (RegOpenKeyExW(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Writes under the real HKEY_LOCAL_MACHINE and needs rights to it; existed lets the test remove
// the Tablet PC key only when the test created it.
TEST(TabletPcMarks, WrittenUnderTheMachineKeyOnWindowsSix) {
  constexpr wchar_t kKey[] = L"SOFTWARE\\Microsoft\\Windows\\Tablet PC";
  const bool existed = KeyExists(HKEY_LOCAL_MACHINE, kKey);
  settings::WriteTabletPcMarksUnder(HKEY_LOCAL_MACHINE, 6);
  DWORD kind = 0, isTabletPc = 0;
  EXPECT_TRUE(ReadDword(HKEY_LOCAL_MACHINE, kKey, L"DeviceKind", kind));
  EXPECT_TRUE(ReadDword(HKEY_LOCAL_MACHINE, kKey, L"IsTabletPC", isTabletPc));
  EXPECT_EQ(kind, 140u);
  EXPECT_EQ(isTabletPc, 396u);
  if (!existed) RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey);
}

TEST(TabletPcMarks, OnlyOnWindowsSixAndOnlyUnderAnExistingWindowsKey) {
  struct Case {
    const char* what;
    DWORD major;
    bool windowsKeyExists;
    bool written;
  } cases[] = {
      {"Windows 6", 6, true, true},
      {"Windows 5", 5, true, false},
      {"Windows 10", 10, true, false},
      {"no Windows key", 6, false, false},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh scratch key as its root, deleted again when the iteration ends.
    ScratchKey root;
    if (c.windowsKeyExists) {
      HKEY windows;
      ASSERT_EQ(RegCreateKeyExW(root.get(), L"SOFTWARE\\Microsoft\\Windows", 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &windows, nullptr),
                ERROR_SUCCESS);
      RegCloseKey(windows);
    }
    // The second argument is the Windows major version; of those tried, only 6 writes the marks.
    settings::WriteTabletPcMarksUnder(root.get(), c.major);
    DWORD kind = 0;
    EXPECT_EQ(ReadDword(root.get(), L"SOFTWARE\\Microsoft\\Windows\\Tablet PC", L"DeviceKind", kind),
              c.written)
        << c.what;
    // Without the Windows key not even SOFTWARE may be created: the marks go only below a key that
    // already exists.
    if (!c.windowsKeyExists) {
      EXPECT_FALSE(KeyExists(root.get(), L"SOFTWARE")) << c.what;
    }
  }
}

}  // namespace
