// The monitor tables: model IDs from device ids, the table rules over a fake
// system, the real enumeration under the test display, and the WinTab
// position of the cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "service/tablet/monitor_source.h"
#include "tests/unit/mapping_fixture.h"

namespace {

using maptest::DeskBuilder;
using maptest::Edges;
using maptest::EdgesOf;

// One expectation row: a device id string, the model part MonitorModelPart should cut from it, and
// the ID MonitorIdFromDeviceId should give, which the rows show is the sum of the model part's
// code units, or 0 when no model part is found.
struct DeviceIdCase {
  const wchar_t* deviceId;
  const wchar_t* modelPart;
  int32_t id;
};

TEST(MonitorId, ModelPartOfTheDeviceId) {
  const DeviceIdCase cases[] = {
      // 'A' 65 + 'B' 66 + 'C' 67 + '1'..'4' 49..52 = 400.
      {L"MONITOR\\ABC1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001", L"ABC1234", 400},
      {L"MONITOR\\Default_Monitor\\{4d36e96e}\\0000", L"Default_Monitor", 1548},
      {L"MONITOR\\A\\", L"A", 65},
      // The backslash is looked for from character 9 on: one at character 8
      // belongs to the model part.
      {L"MONITOR\\\\B\\x", L"\\B", 92 + 66},
      // The prefix itself is not checked.
      {L"DISPLAY\\XY\\z", L"XY", 88 + 89},
      {L"MONITOR\\ABC1234", L"", 0},   // no backslash follows
      {L"MONITOR\\", L"", 0},          // 8 characters
      {L"MONITOR", L"", 0},
      {L"", L"", 0},
      {L"XXXXXXXXXXXX", L"", 0},
      // Code units count unsigned: 0xC4 + 0xFFFF.
      {L"MONITOR\\\u00C4\uFFFF\\", L"\u00C4\uFFFF", 0xC4 + 0xFFFF},
  };
  for (const DeviceIdCase& c : cases) {
    // The row's index, taken as the distance from the array's start, names the failing row in the
    // output.
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    // Both sides are wrapped in std::wstring so the text is compared, not the pointers.
    EXPECT_EQ(std::wstring(MonitorModelPart(c.deviceId)), std::wstring(c.modelPart));
    EXPECT_EQ(MonitorIdFromDeviceId(c.deviceId), c.id);
  }
}

// One monitor as the fake system reports it. The logical rectangle and name feed the enumeration,
// readable and physical/orientation feed the current display settings, and deviceId feeds the
// display device lookup.
struct FakeMonitor {
  RECT logical;
  std::wstring name;          // empty: the monitor info failed
  bool readable;              // current display settings can be read
  RECT physical;
  DWORD orientation;
  const wchar_t* deviceId;    // empty: no display device
};

// Answers the IMonitorSystem queries from the public fields, so BuildMonitorTables can be run
// against any layout without real displays.
class FakeMonitorSystem final : public IMonitorSystem {
 public:
  RECT virtualScreen{0, 0, 0, 0};
  std::vector<FakeMonitor> monitors;

  RECT VirtualScreen() override { return virtualScreen; }

  // Lists every fake monitor in order, including those with an empty name. Those reach the builder
  // with an empty device name, so no later query can find them.
  std::vector<SystemMonitor> Monitors() override {
    std::vector<SystemMonitor> list;
    for (const FakeMonitor& m : monitors) {
      SystemMonitor entry;
      entry.logical = m.logical;
      maptest::SetName(entry.deviceName, std::size(entry.deviceName), m.name.c_str());
      list.push_back(entry);
    }
    return list;
  }

  // Fails for a name that matches no monitor or an unreadable one. Otherwise it builds a mode from
  // the physical rectangle: {0, 0, 1920, 1080} gives position 0,0 and 1920 x 1080.
  bool CurrentSettings(const wchar_t* deviceName, DEVMODEW& settings) override {
    const FakeMonitor* m = Find(deviceName);
    if (m == nullptr || !m->readable) return false;
    // Starts from an all-zero mode, so every field not set below is 0 in the bytes the builder
    // copies.
    settings = DEVMODEW{};
    maptest::SetName(settings.dmDeviceName, std::size(settings.dmDeviceName), deviceName);
    settings.dmSize = sizeof settings;
    settings.dmBitsPerPel = 32;
    settings.dmPosition = {m->physical.left, m->physical.top};
    settings.dmDisplayOrientation = m->orientation;
    settings.dmPelsWidth = static_cast<DWORD>(m->physical.right - m->physical.left);
    settings.dmPelsHeight = static_cast<DWORD>(m->physical.bottom - m->physical.top);
    settings.dmDisplayFrequency = 60;
    return true;
  }

  // An unknown name gives an empty id, just as an empty deviceId does; either way the tables give
  // that monitor ID 0.
  std::wstring FirstDeviceId(const wchar_t* deviceName) override {
    const FakeMonitor* m = Find(deviceName);
    return m == nullptr ? std::wstring() : std::wstring(m->deviceId);
  }

 private:
  // Monitors with an empty name are skipped, so a lookup with an empty name never matches. That is
  // how a monitor without monitor info also ends up without settings.
  const FakeMonitor* Find(const wchar_t* deviceName) const {
    for (const FakeMonitor& m : monitors) {
      if (!m.name.empty() && m.name == deviceName) return &m;
    }
    return nullptr;
  }
};

// Device ids shared by the table tests; the trailing comments give the IDs they must produce.
const wchar_t kAbc[] = L"MONITOR\\ABC1234\\{4d36e96e}\\0001";       // 400
const wchar_t kDefault[] = L"MONITOR\\Default_Monitor\\{4d36e96e}\\0000";  // 1548

// Copies the record's raw settings bytes into a zeroed DEVMODEW, then reads the orientation field
// from that copy.
uint32_t OrientationIn(const MonitorRecord& record) {
  DEVMODEW settings{};
  std::memcpy(&settings, record.displaySettings, kDevModeCopyBytes);
  return settings.dmDisplayOrientation;
}

// True when every byte is 0, and also when size is 0.
bool AllZero(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// Record 0 of each table is the whole desktop, and records 1 to count are the monitors in
// enumeration order. The logical desktop is the virtual screen. The physical one spans the union
// of the physical rectangles, here from -1280,-1024 to 1920,1080.
TEST(MonitorTables, ScaledPrimaryAndASecondMonitorLeftAndAbove) {
  FakeMonitorSystem system;
  system.virtualScreen = {-1280, -1024, 1280, 720};
  system.monitors = {
      {{0, 0, 1280, 720}, L"\\\\.\\DISPLAY1", true, {0, 0, 1920, 1080}, DMDO_DEFAULT, kAbc},
      {{-1280, -1024, 0, 0}, L"\\\\.\\DISPLAY2", true, {-1280, -1024, 0, 0}, DMDO_90, kDefault},
  };
  MonitorTables tables;
  ASSERT_TRUE(BuildMonitorTables(system, tables));
  ASSERT_EQ(tables.count, 2);

  EXPECT_EQ(EdgesOf(tables.logical[0].rect), (Edges{-1280, -1024, 1280, 720}));
  EXPECT_EQ(EdgesOf(tables.physical[0].rect), (Edges{-1280, -1024, 1920, 1080}));
  // The desktop records are unscaled even though the primary monitor is scaled.
  EXPECT_EQ(tables.logical[0].scale, 1.0);
  EXPECT_EQ(tables.physical[0].scale, 1.0);

  EXPECT_EQ(EdgesOf(tables.logical[1].rect), (Edges{0, 0, 1280, 720}));
  EXPECT_EQ(EdgesOf(tables.physical[1].rect), (Edges{0, 0, 1920, 1080}));
  EXPECT_EQ(EdgesOf(tables.logical[2].rect), (Edges{-1280, -1024, 0, 0}));
  EXPECT_EQ(EdgesOf(tables.physical[2].rect), (Edges{-1280, -1024, 0, 0}));

  EXPECT_EQ(tables.logical[1].id, 400);
  EXPECT_EQ(tables.physical[1].id, 400);
  EXPECT_EQ(tables.logical[2].id, 1548);
  EXPECT_EQ(tables.physical[2].id, 1548);
  EXPECT_EQ(std::wstring(tables.logical[2].deviceName), L"\\\\.\\DISPLAY2");
  EXPECT_EQ(std::wstring(tables.physical[2].deviceName), L"\\\\.\\DISPLAY2");

  // 1.5 is the physical size over the logical size of the primary: 1920 / 1280 and 1080 / 720.
  EXPECT_EQ(tables.logical[1].scale, 1.5);
  EXPECT_EQ(tables.physical[1].scale, 1.5);
  EXPECT_EQ(tables.logical[2].scale, 1.0);

  // The display settings are copied into the physical table only.
  EXPECT_EQ(OrientationIn(tables.physical[2]), static_cast<uint32_t>(DMDO_90));
  // The first byte of the copied mode is the low byte of the device name's first character, the
  // backslash.
  EXPECT_EQ(tables.physical[2].displaySettings[0], L'\\');
  // The settings bytes of the logical record stay all zero.
  EXPECT_TRUE(AllZero(tables.logical[2].displaySettings, kDevModeCopyBytes));
}

// The monitor lies wholly right of and below 0,0, yet the physical desktop is stretched back to
// start at 0,0. The logical desktop stays the virtual screen.
TEST(MonitorTables, PhysicalDesktopAlwaysHoldsTheOrigin) {
  FakeMonitorSystem system;
  system.virtualScreen = {1920, 100, 3840, 1180};
  system.monitors = {{{1920, 100, 3840, 1180}, L"\\\\.\\DISPLAY2", true, {1920, 100, 3840, 1180}, 0, kAbc}};
  MonitorTables tables;
  ASSERT_TRUE(BuildMonitorTables(system, tables));
  EXPECT_EQ(EdgesOf(tables.logical[0].rect), (Edges{1920, 100, 3840, 1180}));
  EXPECT_EQ(EdgesOf(tables.physical[0].rect), (Edges{0, 0, 3840, 1180}));
}

// Record n describes monitors[n - 1]: readable, unreadable settings, no device id, and no name.
TEST(MonitorTables, MonitorsThatCannotBeReadKeepEmptyPhysicalRecords) {
  FakeMonitorSystem system;
  system.virtualScreen = {0, 0, 5760, 1080};
  system.monitors = {
      {{0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", true, {0, 0, 1920, 1080}, 0, kAbc},
      {{1920, 0, 3840, 1080}, L"\\\\.\\DISPLAY2", false, {1920, 0, 3840, 1080}, 0, kAbc},
      {{3840, 0, 5760, 1080}, L"\\\\.\\DISPLAY3", true, {3840, 0, 5760, 1080}, 0, L""},
      {{5760, 0, 7680, 1080}, L"", true, {5760, 0, 7680, 1080}, 0, kAbc},
  };
  MonitorTables tables;
  ASSERT_TRUE(BuildMonitorTables(system, tables));
  ASSERT_EQ(tables.count, 4);

  // Settings unreadable, or no monitor info (no name to ask with): the
  // logical rectangle only.
  for (int n : {2, 4}) {
    SCOPED_TRACE(n);
    // The enumerated logical rectangle survives even when nothing else about the monitor could be
    // read.
    EXPECT_EQ(EdgesOf(tables.logical[n].rect), EdgesOf(system.monitors[n - 1].logical));
    EXPECT_EQ(EdgesOf(tables.physical[n].rect), (Edges{0, 0, 0, 0}));
    EXPECT_EQ(tables.logical[n].id, 0);
    EXPECT_EQ(tables.physical[n].id, 0);
    EXPECT_EQ(tables.logical[n].deviceName[0], L'\0');
    EXPECT_EQ(tables.physical[n].scale, 1.0);
    EXPECT_TRUE(AllZero(tables.physical[n].displaySettings, kDevModeCopyBytes));
  }
  // No display device: ID 0, everything else kept.
  EXPECT_EQ(tables.logical[3].id, 0);
  // A missing device id only zeroes the ID; the physical rectangle and the name are still filled
  // in.
  EXPECT_EQ(EdgesOf(tables.physical[3].rect), (Edges{3840, 0, 5760, 1080}));
  EXPECT_EQ(std::wstring(tables.physical[3].deviceName), L"\\\\.\\DISPLAY3");
  // Only readable monitors widen the physical desktop.
  EXPECT_EQ(EdgesOf(tables.physical[0].rect), (Edges{0, 0, 5760, 1080}));
}

// With no readable monitor, the physical desktop falls back to the virtual screen, negative origin
// included. It is not stretched to 0,0 here.
TEST(MonitorTables, WithoutReadableSettingsTheDesktopIsTheVirtualScreen) {
  FakeMonitorSystem system;
  system.virtualScreen = {-100, -50, 1820, 1030};
  system.monitors = {{{-100, -50, 1820, 1030}, L"\\\\.\\DISPLAY1", false, {0, 0, 0, 0}, 0, kAbc}};
  MonitorTables tables;
  ASSERT_TRUE(BuildMonitorTables(system, tables));
  EXPECT_EQ(tables.count, 1);
  EXPECT_EQ(EdgesOf(tables.physical[0].rect), (Edges{-100, -50, 1820, 1030}));
}

// A system that answers the current mode of every monitor but the primary
// with success and a 0 x 0 mode at 0,0 (Wine with several X screens does).
TEST(MonitorTables, AnEmptyCurrentModeIsMeasuredByTheLogicalRectangle) {
  // Monitors 2 and 3 report a 0 x 0 mode. Their physical rectangles must come from the logical
  // ones at scale 1, or the physical desktop would shrink to the primary.
  FakeMonitorSystem system;
  system.virtualScreen = {-1280, 0, 2720, 1024};
  system.monitors = {
      {{0, 0, 1440, 900}, L"\\.\DISPLAY1", true, {0, 0, 1440, 900}, 0, kAbc},
      {{-1280, 0, 0, 1024}, L"\\.\DISPLAY2", true, {0, 0, 0, 0}, 0, kDefault},
      {{1440, 0, 2720, 1024}, L"\\.\DISPLAY3", true, {0, 0, 0, 0}, 0, kDefault},
  };
  MonitorTables tables;
  ASSERT_TRUE(BuildMonitorTables(system, tables));
  ASSERT_EQ(tables.count, 3);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(EdgesOf(tables.physical[n].rect), EdgesOf(system.monitors[n - 1].logical));
    EXPECT_EQ(tables.physical[n].scale, 1.0);
  }
  EXPECT_EQ(tables.physical[2].id, 1548);
  EXPECT_EQ(EdgesOf(tables.physical[0].rect), (Edges{-1280, 0, 2720, 1024}));

  // All screens: the tablet's left edge lands on the left monitor, its right
  // edge on the right one, not both on the primary.
  const DeviceInfo info = maptest::Tablet(50800, 31750);
  TabletSettings s;
  maptest::PlainSettings(s, info);
  FineModeState fine;
  // The last member is the primary screen's size. The absolute X expected below is scaled to it,
  // not to the desktop.
  MappingContext context{tables, fine, {1440, 900}};
  struct Corner {
    int32_t x;
    int32_t absoluteX;
  };
  // The expected values are truncating integer expressions: -1280 * 65535 / 1440 = -58253 for the
  // tablet's left edge and 2720 * 65535 / 1440 = 123788 for its right edge (x 50800).
  const Corner corners[] = {{0, -1280 * 65535 / 1440}, {50800, 2720 * 65535 / 1440}};
  for (const Corner& c : corners) {
    SCOPED_TRACE(c.x);
    PenSample sample;
    sample.x = c.x;
    sample.y = 0;
    MappedSample out;
    ASSERT_EQ(MapSample(info, s, AppClass::None, sample, context, out), MapRejection::kNone);
    EXPECT_EQ(out.absoluteX, c.absoluteX);
  }
}

// Lays count monitors of 1920 x 1080 side by side from 0,0, each named DISPLAY1 upward and each
// with the ID 400 device id.
FakeMonitorSystem RowOfMonitors(int count) {
  FakeMonitorSystem system;
  system.virtualScreen = {0, 0, 1920 * count, 1080};
  for (int i = 0; i < count; ++i) {
    const RECT r{1920 * i, 0, 1920 * (i + 1), 1080};
    system.monitors.push_back({r, L"\\\\.\\DISPLAY" + std::to_wstring(i + 1), true, r, 0, kAbc});
  }
  return system;
}

// Nine monitors fill records 1 to 9. The ninth spans 1920 * 8 to 1920 * 9, and no diagnostic line
// is written.
TEST(MonitorTables, NineMonitorsFit) {
  FakeMonitorSystem system = RowOfMonitors(9);
  MonitorTables tables;
  maptest::DiagCapture capture;
  ASSERT_TRUE(BuildMonitorTables(system, tables));
  EXPECT_EQ(tables.count, 9);
  EXPECT_EQ(EdgesOf(tables.physical[9].rect), (Edges{15360, 0, 17280, 1080}));
  EXPECT_EQ(tables.physical[9].id, 400);
  EXPECT_TRUE(capture.lines().empty());
}

// With 11 monitors the build reports failure and writes one line, yet the tables are still usable
// with the first nine.
TEST(MonitorTables, BeyondNineMonitorsTheFirstNineAreKept) {
  FakeMonitorSystem system = RowOfMonitors(11);
  MonitorTables tables;
  maptest::DiagCapture capture;
  EXPECT_FALSE(BuildMonitorTables(system, tables));
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "monitor count 11 above 9, the first 9 are mapped\n");
  EXPECT_EQ(tables.count, 9);
  EXPECT_EQ(EdgesOf(tables.physical[9].rect), (Edges{15360, 0, 17280, 1080}));
  EXPECT_EQ(tables.physical[9].id, 400);
  // The physical desktop is what the kept monitors cover.
  EXPECT_EQ(EdgesOf(tables.physical[0].rect), (Edges{0, 0, 17280, 1080}));

  // The pen still maps: the far corner of the tablet lands on the ninth.
  const DeviceInfo info = maptest::Tablet(50800, 31750);
  TabletSettings s;
  maptest::PlainSettings(s, info);
  FineModeState fine;
  MappingContext context{tables, fine, {1920, 1080}};
  PenSample sample;
  sample.x = 50800;
  sample.y = 31750;
  MappedSample out;
  // Mapping against the truncated tables adds no diagnostic line of its own, as the count checked
  // afterwards shows.
  EXPECT_EQ(MapSample(info, s, AppClass::None, sample, context, out), MapRejection::kNone);
  EXPECT_EQ(out.deviceX, 32767);
  EXPECT_EQ(capture.lines().size(), 1u);
}

// The real enumeration on the test display: one 1920 x 1080 screen.
TEST(SystemMonitorTables, MatchWhatTheSystemReports) {
  MonitorTables tables;
  ASSERT_TRUE(EnumerateMonitors(tables));
  ASSERT_EQ(tables.count, 1);

  struct Seen {
    int count = 0;
    MONITORINFOEXW info{};
  } seen;
  // The lambda captures nothing, so it converts to the enumeration callback pointer. The state
  // travels through the LPARAM instead.
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Seen*>(data);
        // The post-increment counts every monitor but fills the info only on the first call.
        if (s.count++ == 0) {
          s.info.cbSize = sizeof s.info;
          GetMonitorInfoW(monitor, &s.info);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&seen));
  ASSERT_EQ(seen.count, 1);

  DEVMODEW settings{};
  settings.dmSize = sizeof settings;
  // ENUM_CURRENT_SETTINGS reads the active mode, whose position and size give the expected
  // physical rectangle.
  ASSERT_TRUE(EnumDisplaySettingsW(seen.info.szDevice, ENUM_CURRENT_SETTINGS, &settings));
  DISPLAY_DEVICEW device{};
  device.cb = sizeof device;
  // Device index 0 is the first display device under the monitor's device name. Its DeviceID holds
  // the model part the ID is summed from.
  ASSERT_TRUE(EnumDisplayDevicesW(seen.info.szDevice, 0, &device, 0));
  const std::wstring deviceId = device.DeviceID;
  // rfind with position 0 is a starts-with test.
  ASSERT_EQ(deviceId.rfind(L"MONITOR\\Default_Monitor\\", 0), 0u) << "device id differs";
  int32_t expectedId = 0;
  // The same rule the MonitorId cases check: the sum of the model part's code units, 1548 here.
  for (wchar_t unit : std::wstring(L"Default_Monitor")) expectedId += unit;

  const Edges screen{0, 0, 1920, 1080};
  EXPECT_EQ(EdgesOf(seen.info.rcMonitor), screen);
  EXPECT_EQ(EdgesOf(tables.logical[0].rect), screen);
  EXPECT_EQ(EdgesOf(tables.physical[0].rect), screen);
  EXPECT_EQ(EdgesOf(tables.logical[1].rect), EdgesOf(seen.info.rcMonitor));
  EXPECT_EQ(EdgesOf(tables.physical[1].rect),
            (Edges{settings.dmPosition.x, settings.dmPosition.y,
                   settings.dmPosition.x + static_cast<LONG>(settings.dmPelsWidth),
                   settings.dmPosition.y + static_cast<LONG>(settings.dmPelsHeight)}));
  EXPECT_EQ(tables.logical[1].id, expectedId);
  EXPECT_EQ(tables.physical[1].id, expectedId);
  EXPECT_EQ(std::wstring(tables.logical[1].deviceName), std::wstring(seen.info.szDevice));
  EXPECT_EQ(std::wstring(tables.physical[1].deviceName), std::wstring(seen.info.szDevice));
  // The physical record must hold the first kDevModeCopyBytes of the system's own current mode,
  // byte for byte.
  EXPECT_EQ(std::memcmp(tables.physical[1].displaySettings, &settings, kDevModeCopyBytes), 0);
  EXPECT_EQ(tables.logical[1].scale, 1.0);

  const ScreenMetrics metrics = CurrentScreenMetrics();
  EXPECT_EQ(metrics.cxScreen, 1920);
  EXPECT_EQ(metrics.cyScreen, 1080);
  // Kept with the tables for the pen path.
  EXPECT_EQ(tables.primary.cxScreen, 1920);
  EXPECT_EQ(tables.primary.cyScreen, 1080);
}

TEST(SystemMonitorTables, PenReachesTheFarCornerOfTheRealScreen) {
  MonitorTables tables;
  ASSERT_TRUE(EnumerateMonitors(tables));
  const DeviceInfo info = maptest::Tablet(50800, 31750);
  FineModeState fine;
  MappingContext context{tables, fine, CurrentScreenMetrics()};

  // Screen ID 0 picks the whole desktop, and the monitor's own ID picks that monitor. On a single
  // screen both must resolve to the same 1920 x 1080 area.
  struct Choice { const char* what; uint32_t screenId; } choices[] = {
      {"whole desktop", 0}, {"the monitor itself", static_cast<uint32_t>(tables.logical[1].id)}};
  for (const Choice& choice : choices) {
    SCOPED_TRACE(choice.what);
    TabletSettings s;
    maptest::PlainSettings(s, info);
    s.screenId = choice.screenId;
    // ChooseScreen fills the screen map in s from screenId, and MapSample reads that map, so this
    // must run first.
    ChooseScreen(info, s, tables);
    EXPECT_EQ(maptest::ScreenMapOf(s), (Edges{0, 0, 1920, 1080}));
    PenSample sample;
    sample.x = info.maxX;
    sample.y = info.maxY;
    MappedSample out;
    ASSERT_EQ(MapSample(info, s, AppClass::None, sample, context, out), MapRejection::kNone);
    EXPECT_EQ(out.absoluteX, 65535);
    EXPECT_EQ(out.absoluteY, 65535);
    EXPECT_EQ(out.deviceX, 32767);
    EXPECT_EQ(out.deviceY, 32767);
    // The WinTab position spans 0 to 50000 across and 0 to 30000 down, the same ranges the cursor
    // cases below divide by.
    EXPECT_EQ(out.winTabX, 50000);
    EXPECT_EQ(out.winTabY, 30000);
  }
}

// --- WinTab position of the cursor -------------------------------------

MonitorTables ScaledPrimary() {
  // Each Add takes the logical rectangle, the physical rectangle, the ID and the device name. The
  // physical desktop of this layout is 0,0 to 3840,1080.
  return DeskBuilder()
      .Add({0, 0, 1280, 720}, {0, 0, 1920, 1080}, 500, L"\\\\.\\DISPLAY1")
      .Add({1280, 0, 3200, 1080}, {1920, 0, 3840, 1080}, 600, L"\\\\.\\DISPLAY2")
      .Build();
}
// The second monitor's physical bottom is 720, leaving a strip from 720 to 1080 under it that no
// monitor covers.
MonitorTables ScaledPrimaryWithGap() {
  return DeskBuilder()
      .Add({0, 0, 1280, 720}, {0, 0, 1920, 1080}, 500, L"\\\\.\\DISPLAY1")
      .Add({1280, 0, 2560, 480}, {1920, 0, 3840, 720}, 600, L"\\\\.\\DISPLAY2")
      .Build();
}
MonitorTables ScaledAlone() {
  return DeskBuilder().Add({0, 0, 1280, 720}, {0, 0, 1920, 1080}, 500, L"\\\\.\\DISPLAY1").Build();
}
MonitorTables LeftAbove() {
  return DeskBuilder()
      .Add({0, 0, 1920, 1080}, 500, L"\\\\.\\DISPLAY1")
      .Add({-1280, -1024, 0, 0}, 600, L"\\\\.\\DISPLAY2")
      .Build();
}

// A cursor case: the layout to build, the cursor position, the raw application class converted to
// AppClass, and the WinTab position expected.
struct CursorCase {
  const char* what;
  MonitorTables (*layout)();
  POINT cursor;
  int32_t appClass;
  uint16_t winTabX, winTabY;
};

// The expected values show that the scale applies after the desktop division is truncated. For
// example, 13888 / 1.5 = 9258.67 gives 9258, where the untruncated 13888.89 / 1.5 would give 9259.
// Likewise 27777 * 1.5 = 41665.5 gives 41665.
TEST(CursorToWinTab, ScalesByTheMonitorUnderTheCursor) {
  // D = (0, 0, 3840, 1080) unless noted: (1000, 500) gives 13020 and 13888
  // before the monitor's scale.
  const CursorCase cases[] = {
      {"scaled monitor, ordinary program", ScaledPrimary, {1000, 500}, 0, 8680, 9258},  // / 1.5
      {"scaled monitor, class 1", ScaledPrimary, {1000, 500}, 1, 19530, 20832},         // * 1.5
      {"scaled monitor, class 2", ScaledPrimary, {1000, 500}, 2, 19530, 20832},
      {"unscaled monitor", ScaledPrimary, {3000, 500}, 0, 39062, 13888},
      // Right edge is outside the first monitor: (1920, 0) is on the second.
      {"boundary", ScaledPrimary, {1920, 0}, 1, 25000, 0},
      // Off every monitor: record 0, scale 1.
      {"in the gap", ScaledPrimaryWithGap, {3000, 1000}, 1, 39062, 27777},
      // D = (-1280, -1024, 1920, 1080): 640 * 50000 / 3200, 512 * 30000 / 2104.
      {"left and above", LeftAbove, {-640, -512}, 0, 10000, 7300},
      // 49479 * 1.5 = 74218 does not fit 16 bits: it stops at the edge
      // rather than wrapping to 8682, the far left.
      {"beyond 16 bits", ScaledAlone, {1900, 1000}, 1, 65535, 41665},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.what);
    MonitorTables monitors = c.layout();
    MappedSample out;
    // CursorToWinTab writes only the WinTab position into out; the other fields are not checked
    // here.
    CursorToWinTab(c.cursor, monitors, AppClass{c.appClass}, out);
    EXPECT_EQ(out.winTabX, c.winTabX);
    EXPECT_EQ(out.winTabY, c.winTabY);
  }
}

TEST(CursorToWinTab, BadRecordsDoNotDivideByZero) {
  // No desktop extent: the last position stays.
  MonitorTables empty;
  MappedSample out;
  out.winTabX = 123;
  out.winTabY = 456;
  CursorToWinTab({10, 10}, empty, AppClass::None, out);
  EXPECT_EQ(out.winTabX, 123);
  EXPECT_EQ(out.winTabY, 456);

  // A monitor record without a scale counts as unscaled.
  MonitorTables monitors = ScaledPrimary();
  // With scale 0, dividing by it for an ordinary program would fail. The result must equal the
  // plain desktop position, 13020 and 13888.
  monitors.logical[1].scale = 0.0;
  CursorToWinTab({1000, 500}, monitors, AppClass::None, out);
  EXPECT_EQ(out.winTabX, 13020);
  EXPECT_EQ(out.winTabY, 13888);
}

}  // namespace
