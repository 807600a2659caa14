// Loading and saving one tablet's device element.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "service/settings/settings_core.h"
#include "common/srw_lock.h"
#include "service/tablet/mapping.h"
#include "tests/unit/settings_test_support.h"

namespace {

using settings::ReadTabletSettings;
using settings::WriteTabletSettingsToFile;
using settings_test::ChildNames;
using settings_test::Exists;
using settings_test::Model;
using settings_test::ReadBytes;
using settings_test::TempFolder;
using settings_test::Wrap;

// The two models most tests load and save: kTablet reads and writes the element PX_3A17_0007, and
// kDisplay has its own element that a save of kTablet must leave alone. The third and fourth
// arguments give the extent that a work area falls back to, as the work-area and factory tests
// expect (32767 for kTablet).
const DeviceInfo kTablet = Model(0x3A17, 0x0007, 32767, 20000);
const DeviceInfo kDisplay = Model(0x3A17, 0x1001, 44000, 25000, true);

// A plain copy of the four fields of a ButtonAssignment that the tests compare, so expected lists
// can be written as brace literals.
struct EntryValues {
  int32_t function;
  std::wstring keyStroke;
  std::wstring appPath;
  std::wstring gestureName;
};

// Builds an owned list in the given order. Fields not set here, such as owner, keep whatever
// ButtonAssignment's constructor gives them, so these lists carry no owner.
AssignmentList MakeList(const std::vector<EntryValues>& entries) {
  AssignmentList list;
  for (const EntryValues& values : entries) {
    auto entry = std::make_unique<ButtonAssignment>();
    entry->function = values.function;
    entry->keyStroke = values.keyStroke;
    entry->appPath = values.appPath;
    entry->gestureName = values.gestureName;
    list.push_back(std::move(entry));
  }
  return list;
}

// The inverse of MakeList. It lets ExpectSameSettings compare two loaded lists through
// ExpectSameList, which takes expected values and not a second list.
std::vector<EntryValues> ValuesOf(const AssignmentList& list) {
  std::vector<EntryValues> values;
  for (const auto& entry : list) {
    values.push_back({entry->function, entry->keyStroke, entry->appPath, entry->gestureName});
  }
  return values;
}

// ASSERT_EQ on the size ends only this helper and not the calling test, so the loop never indexes
// past a short list. Each failure is tagged with `what` and the entry index so a mismatch names
// its list.
void ExpectSameList(const AssignmentList& actual, const std::vector<EntryValues>& expected,
                    const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i]->function, expected[i].function) << what << " " << i;
    EXPECT_EQ(actual[i]->keyStroke, expected[i].keyStroke) << what << " " << i;
    EXPECT_EQ(actual[i]->appPath, expected[i].appPath) << what << " " << i;
    EXPECT_EQ(actual[i]->gestureName, expected[i].gestureName) << what << " " << i;
  }
}

// Every persisted field of two settings records.
void ExpectSameSettings(const TabletSettings& a, const TabletSettings& b) {
  // loaded, origin and calibrationSuspended are left out because the tests set them from outside
  // the file and never expect them to round-trip.
  EXPECT_EQ(a.fpsGameMode, b.fpsGameMode);
  EXPECT_EQ(a.penFirstBtnReassigned, b.penFirstBtnReassigned);
  EXPECT_EQ(a.penSecondBtnReassigned, b.penSecondBtnReassigned);
  EXPECT_EQ(a.windowsInk, b.windowsInk);
  EXPECT_EQ(a.screenId, b.screenId);
  EXPECT_EQ(a.tabletMonitorNumber, b.tabletMonitorNumber);
  EXPECT_EQ(a.matchRation, b.matchRation);
  // screenName is a fixed wide-character field. Wrapping both sides in std::wstring compares the
  // text up to the terminator instead of two addresses.
  EXPECT_EQ(std::wstring(a.screenName), std::wstring(b.screenName));
  EXPECT_EQ(a.workOrientation, b.workOrientation);
  EXPECT_EQ(a.tabletWorkMode, b.tabletWorkMode);
  EXPECT_EQ(a.clickDisable, b.clickDisable);
  EXPECT_EQ(a.mouseRate, b.mouseRate);
  EXPECT_EQ(a.antiAliasing, b.antiAliasing);
  EXPECT_EQ(a.pressureLeft, b.pressureLeft);
  EXPECT_EQ(a.pressureMiddleX, b.pressureMiddleX);
  EXPECT_EQ(a.pressureMiddleY, b.pressureMiddleY);
  EXPECT_EQ(a.pressureRight, b.pressureRight);
  EXPECT_EQ(a.reportRate, b.reportRate);
  EXPECT_EQ(a.screenMap.left, b.screenMap.left);
  EXPECT_EQ(a.screenMap.top, b.screenMap.top);
  EXPECT_EQ(a.screenMap.right, b.screenMap.right);
  EXPECT_EQ(a.screenMap.bottom, b.screenMap.bottom);
  EXPECT_EQ(a.workArea.left, b.workArea.left);
  EXPECT_EQ(a.workArea.top, b.workArea.top);
  EXPECT_EQ(a.workArea.right, b.workArea.right);
  EXPECT_EQ(a.workArea.bottom, b.workArea.bottom);
  EXPECT_EQ(a.calibrated, b.calibrated);
  EXPECT_EQ(a.kX, b.kX);
  EXPECT_EQ(a.kY, b.kY);
  EXPECT_EQ(a.kcLX, b.kcLX);
  EXPECT_EQ(a.kcLY, b.kcLY);
  // This is an ASSERT so that a count mismatch stops before the loop dereferences a profile that
  // one side lacks.
  ASSERT_EQ(a.apps.size(), b.apps.size());
  for (size_t j = 0; j < a.apps.size(); ++j) {
    const AppProfile& pa = *a.apps[j];
    const AppProfile& pb = *b.apps[j];
    EXPECT_EQ(std::wstring(pa.applicationName), std::wstring(pb.applicationName)) << j;
    EXPECT_EQ(std::wstring(pa.applicationPath), std::wstring(pb.applicationPath)) << j;
    ExpectSameList(pa.penButtons, ValuesOf(pb.penButtons), "pen buttons");
    ExpectSameList(pa.hotkeys, ValuesOf(pb.hotkeys), "hotkeys");
    ExpectSameList(pa.softkeys, ValuesOf(pb.softkeys), "softkeys");
    ExpectSameList(pa.dial, ValuesOf(pb.dial), "dial");
    ExpectSameList(pa.touch, ValuesOf(pb.touch), "touch");
  }
}

// Returns a profile with both texts set and every assignment list empty; callers fill the lists
// afterwards.
std::unique_ptr<AppProfile> MakeProfile(const std::wstring& name, const std::wstring& path) {
  auto profile = std::make_unique<AppProfile>();
  settings::CopyToField(profile->applicationName, name);
  settings::CopyToField(profile->applicationPath, path);
  return profile;
}

// Each test gets a fresh TempFolder. document_ is the document the test reads and saves through,
// and path_ is its file. Reload opens a second document, so its checks see what reached disk and
// not document_'s in-memory tree.
class LoadSaveTest : public ::testing::Test {
 protected:
  // Opens `fixture` copied into the temporary folder as config_user.xml.
  std::wstring OpenFixture(const std::wstring& fixture) {
    path_ = folder_.CopyFixture(fixture, L"config_user.xml");
    EXPECT_EQ(document_.Open(path_), 0);
    return path_;
  }
  // Writes the body through Wrap under the same file name each time and reopens document_ on it.
  // This is why table-driven tests can call it once per case.
  std::wstring OpenBody(const std::string& body) {
    path_ = folder_.Write(L"config_user.xml", Wrap(body));
    EXPECT_EQ(document_.Open(path_), 0);
    return path_;
  }
  // Loads info's element from what is on disk now, through a fresh document.
  TabletSettings Reload(const DeviceInfo& info) {
    SettingsDocument fresh;
    EXPECT_EQ(fresh.Open(path_), 0);
    TabletSettings loaded;
    // A null owner: these reloads only compare values, never the owner pointer.
    EXPECT_EQ(ReadTabletSettings(fresh, info, loaded, nullptr), 0);
    return loaded;
  }

  TempFolder folder_;
  SettingsDocument document_;
  std::wstring path_;
};

TEST_F(LoadSaveTest, LoadReadsEveryFieldWithItsWidth) {
  OpenFixture(L"full.xml");
  TabletSettings s;
  // Set beforehand so the test can show the load leaves this field alone.
  s.calibrationSuspended = 1;
  // Never dereferenced; it is only compared below, to show the load stores the owner it is given
  // on the entries it creates.
  CTabletRecord* owner = reinterpret_cast<CTabletRecord*>(0x1234);
  ASSERT_EQ(ReadTabletSettings(document_, kTablet, s, owner), 0);
  EXPECT_EQ(s.loaded, 1);
  EXPECT_EQ(s.fpsGameMode, 1);
  EXPECT_EQ(s.windowsInk, 1);
  EXPECT_EQ(s.screenId, 431u);
  EXPECT_EQ(s.penFirstBtnReassigned, 1);
  EXPECT_EQ(s.penSecondBtnReassigned, 2);  // 258, low 8 bits
  EXPECT_EQ(s.matchRation, 1);
  EXPECT_EQ(std::wstring(s.screenName), L"\\\\.\\DISPLAY2");
  EXPECT_EQ(s.tabletMonitorNumber, 12);
  EXPECT_EQ(s.workOrientation, 2);  // 65538, low 16 bits
  EXPECT_EQ(s.tabletWorkMode, 1);
  EXPECT_EQ(s.clickDisable, 0);
  EXPECT_EQ(s.mouseRate, 7);
  EXPECT_EQ(s.antiAliasing, 1);
  EXPECT_EQ(s.pressureLeft, 0.1f);
  EXPECT_EQ(s.pressureMiddleX, 0.4f);
  EXPECT_EQ(s.pressureMiddleY, 0.6f);
  EXPECT_EQ(s.pressureRight, 0.9f);
  EXPECT_EQ(s.reportRate, 2.0f);
  EXPECT_EQ(s.screenMap.left, -1920);
  EXPECT_EQ(s.screenMap.right, 0);  // the screen map is taken as stored
  EXPECT_EQ(s.screenMap.bottom, 1080);
  EXPECT_EQ(s.workArea.left, 100);
  EXPECT_EQ(s.workArea.top, 200);
  EXPECT_EQ(s.workArea.right, 30000);
  EXPECT_EQ(s.workArea.bottom, 18000);
  // No Calibration group: the factors stay as they were.
  EXPECT_EQ(s.calibrated, 0);
  EXPECT_EQ(s.kX, 1.0f);
  EXPECT_EQ(s.kcLY, 1.0f);
  EXPECT_EQ(s.calibrationSuspended, 1);  // run-time only, never from the file

  // Two profiles in full.xml: "All applications" first and a per-program profile second.
  ASSERT_EQ(s.appCount(), 2);
  const AppProfile& all = *s.apps[0];
  EXPECT_EQ(std::wstring(all.applicationName), L"All applications");
  ExpectSameList(all.penButtons, {{1, L"", L"", L""}, {2, L"", L"", L""}, {3, L"", L"", L""}},
                 "pen");
  ExpectSameList(all.hotkeys,
                 {{8, L"", L"", L""}, {7, L"{CTRL}s", L"", L""}, {40, L"", L"C:\\Tools\\notes.exe", L""}},
                 "hotkeys");
  // The fixture has no softkey entries for this profile, so its list stays empty rather than
  // holding placeholders.
  EXPECT_TRUE(all.softkeys.empty());
  ExpectSameList(all.dial,
                 {{52, L"", L"", L""}, {53, L"", L"", L""}, {50, L"{CTRL}-&{CTRL}=", L"", L""},
                  {99, L"", L"", L""}},
                 "dial");
  const AppProfile& krita = *s.apps[1];
  EXPECT_EQ(std::wstring(krita.applicationPath), L"C:\\Program Files\\Krita (x64)\\bin\\krita.exe");
  ExpectSameList(krita.touch, {{5, L"", L"", L"SwipeUp"}, {6, L"", L"", L"SwipeDown"}}, "touch");
  // Only one entry is checked, but it shows the owner argument reaches entries of a profile other
  // than the first.
  EXPECT_EQ(krita.hotkeys[0]->owner, owner);
}

TEST_F(LoadSaveTest, RoundTripKeepsEveryValueAndTheFileItsShape) {
  OpenFixture(L"full.xml");
  auto root = document_.Root();
  // Both name lists are captured before any save so that the order after saving can be compared
  // element by element.
  const std::vector<std::wstring> topBefore = ChildNames(root.get());
  const std::vector<std::wstring> deviceBefore =
      ChildNames(document_.SelectChild(nullptr, L"PX_3A17_0007").get());

  TabletSettings s;
  ASSERT_EQ(ReadTabletSettings(document_, kTablet, s, nullptr), 0);
  s.fpsGameMode = 0;
  // Values at the top of their ranges: 200 and 255 fit in the eight bits the load test shows for
  // these fields, and 65535 fits the sixteen bits of workOrientation.
  s.penFirstBtnReassigned = 200;
  s.penSecondBtnReassigned = 255;
  s.windowsInk = 0;
  // 0xFFFFFFF0 is 4294967280 unsigned, and the same 32 bits read as int32 are -16. That is the
  // ScreenId text expected in the saved file below, and reading it back restores 0xFFFFFFF0.
  s.screenId = 0xFFFFFFF0u;  // beyond int32: survives as its bit pattern
  s.tabletMonitorNumber = -7;
  s.matchRation = 0;
  settings::CopyToField(s.screenName, L"\\\\.\\DISPLAY7");
  s.workOrientation = 65535;
  s.tabletWorkMode = 0;
  s.clickDisable = 1;
  s.mouseRate = 255;
  s.antiAliasing = 0;
  // The pressure values are exact binary fractions. Their decimal text is short and reads back to
  // the very same float, so exact EXPECT_EQ after the round trip is sound.
  s.pressureLeft = 0.25f;
  s.pressureMiddleX = 0.375f;
  s.pressureMiddleY = 0.625f;
  s.pressureRight = 0.75f;
  s.reportRate = 3.0f;
  // Here right lies below left. The screen map is taken as stored, so this odd rectangle must
  // survive unchanged.
  s.screenMap = {-100, 1000, -50, 700};
  s.workArea = {11, 22, 33, 44};
  // The profiles are replaced outright: a non-ASCII name, and a name and path holding &, < and >
  // that the file must escape and unescape.
  s.apps.clear();
  s.apps.push_back(MakeProfile(L"全部程序", L""));
  s.apps.push_back(MakeProfile(L"Paint & <Draw>", L"D:\\a b\\paint.exe"));
  s.apps.push_back(MakeProfile(L"Third", L"E:\\third.exe"));
  s.apps[0]->penButtons = MakeList({{2, L"", L"", L""}, {1, L"", L"", L""}, {99, L"", L"", L""}});
  // Keystrokes and a program path full of & and ? check that these characters survive inside
  // element text.
  s.apps[0]->hotkeys = MakeList({{7, L"{CTRL}{SHIFT}z&{CTRL}y", L"", L""},
                                 {40, L"", L"C:\\Program Files\\x.exe", L""},
                                 {42, L"", L"https://example.com/?a=1&b=2", L""},
                                 {55, L"a&*&b", L"", L""}});
  s.apps[0]->softkeys = MakeList({{20, L"", L"", L""}});
  s.apps[0]->dial = MakeList({{51, L"", L"", L""}, {52, L"", L"", L""}, {53, L"", L"", L""},
                              {50, L"[&]", L"", L""}});
  // Entry counts never shrink in the file (surplus entries read back), so the
  // second profile keeps at least as many entries as it had.
  s.apps[1]->penButtons = MakeList({{4, L"", L"", L""}, {5, L"", L"", L""}, {6, L"", L"", L""}});
  s.apps[1]->hotkeys = MakeList({{43, L"", L"C:\\krita.exe", L""}});
  s.apps[1]->touch = MakeList({{32, L"", L"", L"SwipeUp"}, {33, L"{CTRL}+", L"", L"SwipeDown"}});
  // A third profile, which the file does not yet have. The save appends it as AppID2 after the
  // device element's existing children.
  s.apps[2]->hotkeys = MakeList({{8, L"", L"", L""}});
  ASSERT_EQ(WriteTabletSettingsToFile(document_, kTablet, s), 0);

  TabletSettings reloaded = Reload(kTablet);
  ExpectSameSettings(reloaded, s);

  // Element order and elements this version does not know are kept; only the
  // new profile is appended.
  SettingsDocument saved;
  ASSERT_EQ(saved.Open(path_), 0);
  auto savedRoot = saved.Root();
  // The top-level element order is compared as a whole, so a save that rebuilt or reordered
  // elements would fail here.
  EXPECT_EQ(ChildNames(savedRoot.get()), topBefore);
  auto device = saved.SelectChild(nullptr, L"PX_3A17_0007");
  std::vector<std::wstring> deviceAfter = deviceBefore;
  deviceAfter.push_back(L"AppID2");
  EXPECT_EQ(ChildNames(device.get()), deviceAfter);
  std::wstring text;
  // An element the loader does not read must still be there after the save, with its text intact.
  ASSERT_TRUE(saved.ChildText(device.get(), L"FutureSetting", text));
  EXPECT_EQ(text, L"keep me");
  ASSERT_TRUE(saved.ChildText(device.get(), L"ScreenId", text));
  EXPECT_EQ(text, L"-16");

  // The other model's element is untouched.
  TabletSettings display = Reload(kDisplay);
  // These are the values of the fixture's display element; kDisplay's calibration and ScreenId are
  // unchanged after a kTablet save.
  EXPECT_EQ(display.calibrated, 1);
  EXPECT_EQ(display.kX, 1.01f);
  EXPECT_EQ(display.screenId, 473u);
}

// In every case the test expects that a right or bottom which is zero, negative, unreadable or
// above the extent comes out as the extent (1000 by 800). Values inside the extent, such as 500
// and 400, are kept. Each side is judged on its own: with right "4294967295" and bottom "7", right
// becomes 1000 while bottom stays 7.
TEST_F(LoadSaveTest, WorkAreaRightAndBottomAreBoundedByTheTablet) {
  struct Case {
    const char* right;
    const char* bottom;
    int32_t expectedRight;
    int32_t expectedBottom;
  } cases[] = {
      {"0", "0", 1000, 800},        {"-5", "-1", 1000, 800},   {"1001", "801", 1000, 800},
      {"1000", "800", 1000, 800},   {"500", "400", 500, 400},  {"", "x", 1000, 800},
      {"4294967295", "7", 1000, 7},
  };
  // A model with an extent of 1000 by 800, small enough that the limits are easy to hit.
  const DeviceInfo small = Model(0x3A17, 0x0002, 1000, 800);
  for (const Case& c : cases) {
    // left and top are fixed at 3 and 4 in every case, and the checks below show they are never
    // changed by the bounding of right and bottom.
    OpenBody(std::string("<PX_3A17_0002><WorkArea><left>3</left><top>4</top><right>") + c.right +
             "</right><bottom>" + c.bottom + "</bottom></WorkArea></PX_3A17_0002>");
    TabletSettings s;
    ASSERT_EQ(ReadTabletSettings(document_, small, s, nullptr), 0);
    EXPECT_EQ(s.workArea.left, 3) << c.right;
    EXPECT_EQ(s.workArea.top, 4) << c.right;
    EXPECT_EQ(s.workArea.right, c.expectedRight) << c.right;
    EXPECT_EQ(s.workArea.bottom, c.expectedBottom) << c.bottom;
  }
  // Without a WorkArea group the sides read 0: the whole tablet.
  OpenBody("<PX_3A17_0002><MouseRate>4</MouseRate></PX_3A17_0002>");
  TabletSettings s;
  ASSERT_EQ(ReadTabletSettings(document_, small, s, nullptr), 0);
  EXPECT_EQ(s.workArea.right, 1000);
  EXPECT_EQ(s.workArea.bottom, 800);
  EXPECT_EQ(s.mouseRate, 4);
  EXPECT_EQ(s.tabletWorkMode, 0);  // missing reads 0, not the in-memory default
}

// The count is cut to its low byte and then bounded by the number of AppList children, and
// CurrentUseCount itself counts as one child. Worked through: "300" gives 300 - 256 = 44, under 51
// children. "-1" gives 255, bounded to 4 children (3 AppIDs plus the count). "256" gives 0. "3xyz"
// takes its leading digits and gives 3. Empty or non-numeric text gives 0.
TEST_F(LoadSaveTest, ProfileCountIsOneByteAndBoundedByAppListChildren) {
  struct Case {
    std::string count;
    int appIds;  // AppID elements under AppList
    size_t expected;
  } cases[] = {
      {"300", 50, 44},  // low 8 bits
      {"2", 5, 2},      {"5", 2, 3},  // CurrentUseCount itself counts as a child
      {"256", 3, 0},    {"-1", 3, 4}, {"", 2, 0}, {"abc", 2, 0}, {"3xyz", 4, 3},
  };
  for (const Case& c : cases) {
    std::string body = "<PX_3A17_0007><AppList><CurrentUseCount>" + c.count + "</CurrentUseCount>";
    for (int j = 0; j < c.appIds; ++j) {
      body += "<AppID" + std::to_string(j) + "><ApplicationName>p" + std::to_string(j) +
              "</ApplicationName></AppID" + std::to_string(j) + ">";
    }
    body += "</AppList></PX_3A17_0007>";
    OpenBody(body);
    TabletSettings s;
    ASSERT_EQ(ReadTabletSettings(document_, kTablet, s, nullptr), 0);
    ASSERT_EQ(s.apps.size(), c.expected) << c.count << " / " << c.appIds;
    for (size_t j = 0; j < s.apps.size(); ++j) {
      // When the count allows more profiles than there are AppID elements, the extra profiles read
      // back with an empty name, as in the "5" with two AppIDs case.
      std::wstring expectedName =
          static_cast<int>(j) < c.appIds ? L"p" + std::to_wstring(j) : std::wstring();
      EXPECT_EQ(std::wstring(s.apps[j]->applicationName), expectedName) << c.count;
    }
  }
}

TEST_F(LoadSaveTest, MissingDeviceElementLeavesSettingsAndFileAlone) {
  OpenBody("<PX_3A17_0001><MouseRate>9</MouseRate></PX_3A17_0001>");
  // The exact bytes are kept to prove that the failed save below writes nothing at all.
  const std::string before = ReadBytes(path_);
  TabletSettings s;
  s.loaded = 1;  // from an earlier load
  s.mouseRate = 6;
  s.apps.push_back(MakeProfile(L"kept", L""));
  // With no element for the model, the load returns -1 and clears loaded, but every value and
  // profile already in memory stays.
  EXPECT_EQ(ReadTabletSettings(document_, kTablet, s, nullptr), -1);
  EXPECT_EQ(s.loaded, 0);
  EXPECT_EQ(s.mouseRate, 6);
  EXPECT_EQ(s.apps.size(), 1u);

  // Because the failed load left loaded at 0, the save also returns -1. The file is byte-for-byte
  // unchanged, no element is added to the document, and nothing is left at the temporary path.
  EXPECT_EQ(WriteTabletSettingsToFile(document_, kTablet, s), -1);
  EXPECT_EQ(ReadBytes(path_), before);
  EXPECT_FALSE(document_.SelectChild(nullptr, L"PX_3A17_0007"));
  EXPECT_FALSE(Exists(SettingsDocument::TempPathFor(path_)));
}

// A model newer than the settings file still opens; it keeps the values a
// tablet starts with, and those draw with a straight pressure curve.
TEST_F(LoadSaveTest, AModelTheFileDoesNotKnowDrawsWithAStraightCurve) {
  OpenBody("<PX_3A17_0001><MouseRate>9</MouseRate></PX_3A17_0001>");
  TabletSettings s;
  EXPECT_EQ(ReadTabletSettings(document_, kTablet, s, nullptr), -1);
  EXPECT_TRUE(s.apps.empty());  // no key, dial or touch has anything to run
  DeviceInfo info = kTablet;
  // With 8192 as the model's maximum, each sample comes out one below its raw value except 0,
  // which stays 0, so the top of the curve is 8191.
  info.maxPressure = 8192;
  // y = p: a light touch gives a little, a full press 8191.
  const struct {
    uint16_t raw;
    uint32_t pressure;
  } samples[] = {{0, 0}, {64, 63}, {2048, 2047}, {4096, 4095}, {8192, 8191}};
  for (const auto& sample : samples) {
    PenSample pen;
    pen.pressure = sample.raw;
    MappedSample out;
    ApplyPressureCurve(info, s, pen, out);
    EXPECT_EQ(out.pressure, sample.pressure) << sample.raw;
  }
}

TEST_F(LoadSaveTest, CalibrationIsWrittenBackOnlyWhereTheFileHasIt) {
  OpenFixture(L"full.xml");
  TabletSettings tablet;
  ASSERT_EQ(ReadTabletSettings(document_, kTablet, tablet, nullptr), 0);
  // kTablet's element has no Calibration group in full.xml. Setting calibration here and saving
  // must not create one.
  tablet.calibrated = 1;
  tablet.kX = 2.0f;
  ASSERT_EQ(WriteTabletSettingsToFile(document_, kTablet, tablet), 0);

  TabletSettings display;
  // The read uses document_, which already holds the kTablet save in memory, so both saves land in
  // one document.
  ASSERT_EQ(ReadTabletSettings(document_, kDisplay, display, nullptr), 0);
  EXPECT_EQ(display.calibrated, 1);
  EXPECT_EQ(display.kY, 0.99f);
  display.kX = 1.5f;
  display.kcLY = 0.5f;
  ASSERT_EQ(WriteTabletSettingsToFile(document_, kDisplay, display), 0);

  SettingsDocument saved;
  ASSERT_EQ(saved.Open(path_), 0);
  // No Calibration group was added, so the reload falls back to calibrated 0 and kX 1.0, as in the
  // first load.
  EXPECT_FALSE(saved.SelectChild(saved.SelectChild(nullptr, L"PX_3A17_0007").get(), L"Calibration"));
  TabletSettings reloadedTablet = Reload(kTablet);
  EXPECT_EQ(reloadedTablet.calibrated, 0);
  EXPECT_EQ(reloadedTablet.kX, 1.0f);
  TabletSettings reloadedDisplay = Reload(kDisplay);
  // The display's element does have the group, so its changed factors are written and read back
  // exactly.
  EXPECT_EQ(reloadedDisplay.kX, 1.5f);
  EXPECT_EQ(reloadedDisplay.kcLY, 0.5f);
}

TEST_F(LoadSaveTest, ProfileMissingAListKeepsTheOthersAndGoesOn) {
  // AppID1 is listed under AppList but has no element of its own under the device. AppID0 and
  // AppID2 each lack some of the five lists.
  OpenBody(
      "<PX_3A17_0007><AppList><CurrentUseCount>3</CurrentUseCount>"
      "<AppID0><ApplicationName>a</ApplicationName></AppID0>"
      "<AppID1><ApplicationName>b</ApplicationName></AppID1>"
      "<AppID2><ApplicationName>c</ApplicationName></AppID2></AppList>"
      "<AppID0><PenButtonData><PData00><ButtonFunction>1</ButtonFunction></PData00></PenButtonData>"
      "<DialData><DData00><ButtonFunction>52</ButtonFunction></DData00></DialData></AppID0>"
      "<AppID2><HotkeyData><KData00><ButtonFunction>8</ButtonFunction></KData00></HotkeyData>"
      "<TouchData><Tap><ButtonFunction>5</ButtonFunction></Tap></TouchData></AppID2>"
      "</PX_3A17_0007>");
  TabletSettings s;
  ASSERT_EQ(ReadTabletSettings(document_, kTablet, s, nullptr), 0);
  ASSERT_EQ(s.apps.size(), 3u);
  ExpectSameList(s.apps[0]->penButtons, {{1, L"", L"", L""}}, "profile 0 pen");
  EXPECT_TRUE(s.apps[0]->hotkeys.empty());
  ExpectSameList(s.apps[0]->dial, {{52, L"", L"", L""}}, "profile 0 dial");
  // AppID1 has no list element at all.
  EXPECT_EQ(std::wstring(s.apps[1]->applicationName), L"b");
  EXPECT_TRUE(s.apps[1]->penButtons.empty());
  EXPECT_TRUE(s.apps[1]->touch.empty());
  ExpectSameList(s.apps[2]->hotkeys, {{8, L"", L"", L""}}, "profile 2 hotkeys");
  // A touch entry's element name becomes its gestureName, so the Tap element reads back as gesture
  // "Tap".
  ExpectSameList(s.apps[2]->touch, {{5, L"", L"", L"Tap"}}, "profile 2 touch");

  // Saving fills in the missing lists, and the next load sees them all.
  s.apps[1]->softkeys = MakeList({{22, L"", L"", L""}});
  ASSERT_EQ(WriteTabletSettingsToFile(document_, kTablet, s), 0);
  TabletSettings reloaded = Reload(kTablet);
  ExpectSameSettings(reloaded, s);
  SettingsDocument saved;
  ASSERT_EQ(saved.Open(path_), 0);
  auto profile1 = saved.SelectChild(saved.SelectChild(nullptr, L"PX_3A17_0007").get(), L"AppID1");
  EXPECT_EQ(ChildNames(profile1.get()),
            (std::vector<std::wstring>{L"PenButtonData", L"HotkeyData", L"SoftkeyData",
                                       L"DialData", L"TouchData"}));
}

TEST_F(LoadSaveTest, GroupsMissingAtSaveAreCreatedSoNothingIsDropped) {
  // The element has no AppList, no PenInfo-style groups, no ScreenMap and no WorkArea.
  OpenBody("<PX_3A17_0007><MouseRate>5</MouseRate></PX_3A17_0007>");
  TabletSettings s;
  s.apps.push_back(MakeProfile(L"kept from before", L""));
  ASSERT_EQ(ReadTabletSettings(document_, kTablet, s, nullptr), 0);
  // No AppList in the file: the profiles in memory stay.
  ASSERT_EQ(s.apps.size(), 1u);
  s.apps[0]->penButtons = MakeList({{2, L"", L"", L""}});
  s.pressureRight = 0.5f;
  s.reportRate = 4.0f;
  s.screenMap = {1, 2, 3, 4};
  s.workArea = {5, 6, 7, 8};
  // The save must create every absent group, so each value set above survives the reload.
  ASSERT_EQ(WriteTabletSettingsToFile(document_, kTablet, s), 0);

  TabletSettings reloaded = Reload(kTablet);
  ExpectSameSettings(reloaded, s);
}

TEST_F(LoadSaveTest, NewDeviceElementIsWrittenInFileOrder) {
  OpenBody("<PX_3A17_0001/>");
  TabletSettings s;
  // Set by hand: this element is absent, so the save below succeeds only because loaded is 1. The
  // missing-element test shows a save with loaded at 0 returns -1.
  s.loaded = 1;  // loaded earlier, from a file that had the element
  s.apps.push_back(MakeProfile(L"All applications", L""));
  ASSERT_EQ(WriteTabletSettingsToFile(document_, kTablet, s), 0);
  SettingsDocument saved;
  ASSERT_EQ(saved.Open(path_), 0);
  // One AppID element is written per profile in memory, and it comes after AppList.
  EXPECT_EQ(ChildNames(saved.SelectChild(nullptr, L"PX_3A17_0007").get()),
            (std::vector<std::wstring>{L"fpsGameMode", L"PenFirstBtnReassigned",
                                       L"PenSecondBtnReassigned", L"WindowsInk", L"ScreenId",
                                       L"TabletMonitorNumber", L"MatchRation", L"ScreenName",
                                       L"WorkOrientation", L"TabletWorkMode", L"ClickDisable",
                                       L"MouseRate", L"AntiAliasing", L"PenInfo", L"ScreenMap",
                                       L"WorkArea", L"AppList", L"AppID0"}));
}

TEST_F(LoadSaveTest, SurplusProfilesStayInTheFileButHidden) {
  OpenFixture(L"full.xml");
  TabletSettings s;
  ASSERT_EQ(ReadTabletSettings(document_, kTablet, s, nullptr), 0);
  // Dropping the second profile and the last hotkey of the first. The file keeps both removed
  // items, but only the profile count limits what is read back.
  s.apps.pop_back();
  s.apps[0]->hotkeys.pop_back();
  ASSERT_EQ(WriteTabletSettingsToFile(document_, kTablet, s), 0);

  SettingsDocument saved;
  ASSERT_EQ(saved.Open(path_), 0);
  auto device = saved.SelectChild(nullptr, L"PX_3A17_0007");
  EXPECT_TRUE(saved.SelectChild(device.get(), L"AppID1"));
  // AppID1 stays both under the device element and under AppList. The reload still sees one
  // profile because the saved count is 1.
  EXPECT_TRUE(saved.SelectChild(saved.SelectChild(device.get(), L"AppList").get(), L"AppID1"));
  TabletSettings reloaded = Reload(kTablet);
  EXPECT_EQ(reloaded.apps.size(), 1u);
  // Entries are not counted: the one removed comes back from the file.
  EXPECT_EQ(reloaded.apps[0]->hotkeys.size(), 3u);
}

TEST_F(LoadSaveTest, GestureNamesThatCannotBeElementsKeepTheirEntries) {
  // An empty element for the model, so the load succeeds and sets loaded, which lets the save
  // below write.
  OpenBody("<PX_3A17_0007/>");
  TabletSettings s;
  ASSERT_EQ(ReadTabletSettings(document_, kTablet, s, nullptr), 0);
  s.apps.push_back(MakeProfile(L"All applications", L""));
  // The two entries named "Tap" share a name and both read back as Tap. "two words", the empty
  // name and the path-like name cannot be element names, so each is written as TData plus its
  // two-digit position: the entry at index 4 becomes TData04.
  s.apps[0]->touch = MakeList({{5, L"", L"", L"Tap"},
                               {6, L"", L"", L"Tap"},
                               {7, L"x", L"", L"two words"},
                               {8, L"", L"", L""},
                               {9, L"", L"", L"../../PX_3A17_0001"}});
  ASSERT_EQ(WriteTabletSettingsToFile(document_, kTablet, s), 0);

  TabletSettings reloaded = Reload(kTablet);
  ASSERT_EQ(reloaded.apps.size(), 1u);
  ExpectSameList(reloaded.apps[0]->touch,
                 {{5, L"", L"", L"Tap"},
                  {6, L"", L"", L"Tap"},
                  {7, L"x", L"", L"TData02"},
                  {8, L"", L"", L"TData03"},
                  {9, L"", L"", L"TData04"}},
                 "touch");
}

TEST_F(LoadSaveTest, OverlongTextsAreCutToTheirFields) {
  // 300 and 1100 characters, longer than every field the read fills.
  const std::string longName(300, 'n');
  const std::string longStroke(1100, 'k');
  OpenBody("<PX_3A17_0007><ScreenName>" + longName + "</ScreenName><AppList>"
           "<CurrentUseCount>1</CurrentUseCount><AppID0><ApplicationName>" + longName +
           "</ApplicationName><ApplicationPath>" + longName + "</ApplicationPath></AppID0>"
           "</AppList><AppID0><HotkeyData><KData00><ButtonFunction>7</ButtonFunction><AppPath>" +
           longName + "</AppPath><KeyStroke>" + longStroke + "</KeyStroke></KData00></HotkeyData>"
           "<TouchData><" + std::string(120, 'g') + "><ButtonFunction>5</ButtonFunction></" +
           std::string(120, 'g') + "></TouchData></AppID0></PX_3A17_0007>");
  TabletSettings s;
  ASSERT_EQ(ReadTabletSettings(document_, kTablet, s, nullptr), 0);
  EXPECT_EQ(std::wstring(s.screenName).size(), 129u);
  ASSERT_EQ(s.apps.size(), 1u);
  EXPECT_EQ(std::wstring(s.apps[0]->applicationName).size(), 99u);
  EXPECT_EQ(std::wstring(s.apps[0]->applicationPath).size(), 259u);
  ASSERT_EQ(s.apps[0]->hotkeys.size(), 1u);
  // appPath and keyStroke are std::wstring in memory, yet they still come back cut to 129 and 1039
  // characters. The read, not the type, bounds them.
  EXPECT_EQ(s.apps[0]->hotkeys[0]->appPath.size(), 129u);
  EXPECT_EQ(s.apps[0]->hotkeys[0]->keyStroke.size(), 1039u);
  ASSERT_EQ(s.apps[0]->touch.size(), 1u);
  EXPECT_EQ(s.apps[0]->touch[0]->gestureName.size(), 99u);
}

TEST_F(LoadSaveTest, ListsHoldAtMost255Entries) {
  std::string entries;
  // Every entry is named plain KData with no index. All are still read, so entries are taken by
  // position rather than by name.
  for (int i = 0; i < 300; ++i) entries += "<KData><ButtonFunction>" + std::to_string(i) + "</ButtonFunction></KData>";
  OpenBody("<PX_3A17_0007><AppList><CurrentUseCount>1</CurrentUseCount><AppID0/></AppList>"
           "<AppID0><HotkeyData>" + entries + "</HotkeyData></AppID0></PX_3A17_0007>");
  TabletSettings s;
  ASSERT_EQ(ReadTabletSettings(document_, kTablet, s, nullptr), 0);
  ASSERT_EQ(s.apps.size(), 1u);
  ASSERT_EQ(s.apps[0]->hotkeys.size(), 255u);
  // The first 255 entries are kept in file order; entry 254 keeps function 254, and entries 255 to
  // 299 are dropped.
  EXPECT_EQ(s.apps[0]->hotkeys[254]->function, 254);
}

// The desktop rectangle passed to every locked load in these tests.
constexpr RECT kDesktop = {0, 0, 1920, 1080};

// Several threads load, change and save two tablets through the locks; every
// state anyone sees, in memory or on disk, must be one that was written whole.
TEST(SettingsConcurrency, LoadAndSaveFromSeveralThreadsKeepEveryStateWhole) {
  TempFolder folder;
  std::wstring path = folder.CopyFixture(L"full.xml", L"config_user.xml");
  // One lock guards the shared document. DocumentAccess bundles the lock and the document so every
  // locked load and save goes through both.
  SRWLOCK documentLock = SRWLOCK_INIT;
  std::shared_ptr<SettingsDocument> document = std::make_unique<SettingsDocument>();
  ASSERT_EQ(document->Open(path), 0);
  settings::DocumentAccess access{documentLock, document};

  struct Tablet {
    DeviceInfo info;
    TabletSettings settings;
    SRWLOCK lock = SRWLOCK_INIT;
  };
  // Each tablet has its own settings lock, so the writer, the reloader and the pen reader of one
  // tablet contend with each other but not with the other tablet, apart from the document lock.
  Tablet tablets[2];
  tablets[0].info = kTablet;
  tablets[1].info = kDisplay;
  for (Tablet& t : tablets) {
    ASSERT_EQ(settings::LoadTabletSettingsLocked(access, {t.info, t.settings, t.lock, nullptr}, kDesktop), 0);
  }

  // A whole state: the same generation in a scalar, a real, a profile name
  // and a keystroke (fields whose range holds every generation).
  const auto real = [](int32_t generation) { return static_cast<float>(generation) / 100.0f; };
  // tabletMonitorNumber carries the generation. The state is whole only if the real, the name and
  // the keystroke all carry that same number. The empty checks come first so a state without a
  // profile or a pen button fails instead of indexing past the end.
  auto consistent = [&](const TabletSettings& s) {
    if (s.apps.empty() || s.apps[0]->penButtons.empty()) return false;
    int32_t generation = s.tabletMonitorNumber;
    return s.pressureMiddleY == real(generation) &&
           std::wstring(s.apps[0]->applicationName) == L"g" + std::to_wstring(generation) &&
           s.apps[0]->penButtons[0]->keyStroke == std::to_wstring(generation);
  };
  // Generation 0 is written to memory and to disk before any thread starts, so the first state a
  // reloader or reader sees is already whole.
  for (Tablet& t : tablets) {
    t.settings.tabletMonitorNumber = 0;
    t.settings.pressureMiddleY = real(0);
    settings::CopyToField(t.settings.apps[0]->applicationName, L"g0");
    t.settings.apps[0]->penButtons[0]->keyStroke = L"0";
    ASSERT_EQ(settings::SaveTabletSettingsLocked(access, {t.info, t.settings, t.lock, nullptr}), 0);
  }

  constexpr int kRounds = 25;
  std::atomic<int> failures{0};
  std::atomic<bool> writersDone{false};
  std::vector<std::thread> threads;
  for (Tablet& t : tablets) {
    Tablet* tablet = &t;
    // The four fields change together under the exclusive hold. The hold ends before the save,
    // which is handed the tablet's lock itself.
    threads.emplace_back([&, tablet] {  // the settings pipe: change, then save
      for (int generation = 1; generation <= kRounds; ++generation) {
        {
          corvex::ExclusiveHold hold(tablet->lock);
          TabletSettings& s = tablet->settings;
          s.tabletMonitorNumber = generation;
          s.pressureMiddleY = real(generation);
          settings::CopyToField(s.apps[0]->applicationName, L"g" + std::to_wstring(generation));
          s.apps[0]->penButtons[0]->keyStroke = std::to_wstring(generation);
        }
        if (settings::SaveTabletSettingsLocked(access, {tablet->info, tablet->settings, tablet->lock,
                                                  nullptr}) != 0) {
          ++failures;
        }
      }
    });
    // Each reload replaces the in-memory state with what the file holds. That may be an older
    // generation than memory, but it must still be whole.
    threads.emplace_back([&, tablet] {  // reloads
      for (int round = 0; round < kRounds; ++round) {
        if (settings::LoadTabletSettingsLocked(access, {tablet->info, tablet->settings, tablet->lock,
                                                  nullptr}, kDesktop) != 0) {
          ++failures;
        }
      }
    });
    // Runs until the writers are done. Every state it sees under the shared lock must pass the
    // consistency check.
    threads.emplace_back([&, tablet] {  // the pen path: reads under the shared lock
      while (!writersDone.load()) {
        AcquireSRWLockShared(&tablet->lock);
        if (!consistent(tablet->settings)) ++failures;
        ReleaseSRWLockShared(&tablet->lock);
      }
    });
  }
  // Threads were added three per tablet (writer, reloader, reader), so the readers sit at indices
  // 2, 5 and so on. Writers and reloaders are joined first; the readers are stopped and joined
  // only afterwards, because they loop until writersDone is set.
  for (size_t i = 0; i < threads.size(); ++i) {
    if (i % 3 != 2) threads[i].join();
  }
  writersDone.store(true);
  for (size_t i = 2; i < threads.size(); i += 3) threads[i].join();

  EXPECT_EQ(failures.load(), 0);
  // Every save that went through must have cleaned up its temporary file.
  EXPECT_FALSE(Exists(SettingsDocument::TempPathFor(path)));
  SettingsDocument onDisk;
  ASSERT_EQ(onDisk.Open(path), 0);
  for (Tablet& t : tablets) {
    TabletSettings fromDisk;
    ASSERT_EQ(ReadTabletSettings(onDisk, t.info, fromDisk, nullptr), 0);
    EXPECT_TRUE(consistent(fromDisk)) << fromDisk.tabletMonitorNumber;
    EXPECT_TRUE(consistent(t.settings)) << t.settings.tabletMonitorNumber;
    // The fixture gives kTablet two profiles and kDisplay one. Concurrent saves must neither add
    // nor drop any.
    EXPECT_EQ(fromDisk.apps.size(), t.info.productId == 0x0007 ? 2u : 1u);
  }
}

}  // namespace

// Where a tablet's values come from when the user file cannot supply them:
// the model's factory values stand in for a tablet that has none of the
// user's (on the data model's defaults the pen is dead), and values the user
// had are never replaced by them.
class LoadOrigin : public ::testing::Test {
 protected:
  // The factory document is opened once per test and handed to every Load through DocumentAccess.
  LoadOrigin() {
    factory_ = std::make_unique<SettingsDocument>();
    EXPECT_EQ(factory_->Open(settings_test::FixturePath(L"factory.xml")), 0);
  }
  // s and both locks are fields that persist across calls, so a test can load twice and check what
  // the second load keeps from the first.
  int Load(std::shared_ptr<SettingsDocument>& user, const DeviceInfo& info = kTablet) {
    settings::DocumentAccess access{documentLock_, user, &factory_};
    return settings::LoadTabletSettingsLocked(access, {info, s, settingsLock_, nullptr}, kDesktop);
  }
  // Opening a path in a folder that does not exist fails. The unopened document is still returned
  // so that Load can be handed a file that cannot be read.
  static std::shared_ptr<SettingsDocument> Unreadable() {
    std::shared_ptr<SettingsDocument> user = std::make_unique<SettingsDocument>();
    EXPECT_NE(user->Open(L"Z:\\no\\such\\folder\\config_user.xml"), 0);
    return user;
  }
  std::shared_ptr<SettingsDocument> Full() {
    std::shared_ptr<SettingsDocument> user = std::make_unique<SettingsDocument>();
    EXPECT_EQ(user->Open(settings_test::FixturePath(L"full.xml")), 0);
    return user;
  }

  TabletSettings s;
  SRWLOCK documentLock_ = SRWLOCK_INIT;
  SRWLOCK settingsLock_ = SRWLOCK_INIT;
  std::shared_ptr<SettingsDocument> factory_;
};

TEST_F(LoadOrigin, AnUnreadableUserFileLeavesAFreshTabletOnItsFactoryValuesUntilItReads) {
  auto user = Unreadable();
  // The load reports -1 but still gives a fresh tablet the factory file's values: mouse rate,
  // pressure, a work area covering kTablet's 32767 extent, and at least one profile.
  EXPECT_EQ(Load(user), -1);
  EXPECT_EQ(s.origin, TabletSettings::Origin::FactoryFile);
  EXPECT_EQ(s.loaded, 0) << "factory values are never written to the user file";
  EXPECT_EQ(s.mouseRate, 6);
  EXPECT_EQ(s.pressureLeft, 0.05f);
  EXPECT_EQ(s.workArea.right, 32767) << "the whole tablet, not the dead default area";
  ASSERT_FALSE(s.apps.empty()) << "the factory profile's assignments run";

  // Once the user file reads, its values replace the factory ones and origin switches to UserFile.
  user = Full();
  EXPECT_EQ(Load(user), 0);
  EXPECT_EQ(s.origin, TabletSettings::Origin::UserFile);
  EXPECT_EQ(s.loaded, 1);
  EXPECT_EQ(s.mouseRate, 7);
}

TEST_F(LoadOrigin, TheUsersValuesStayWhenTheFileStopsReading) {
  auto user = Full();
  ASSERT_EQ(Load(user), 0);
  // A change made after the load must survive a later load whose file cannot be read.
  s.mouseRate = 12;  // changed through the settings pipe since
  auto gone = Unreadable();
  EXPECT_EQ(Load(gone), -1);
  EXPECT_EQ(s.origin, TabletSettings::Origin::UserFile);
  EXPECT_EQ(s.mouseRate, 12);
  // Unlike a readable file that lacks the model, an unreadable file leaves loaded at 1.
  EXPECT_EQ(s.loaded, 1) << "a save once the file reads again still writes them";
}

TEST_F(LoadOrigin, AReadableFileWithoutTheModelGivesFactoryValuesOnlyToAFreshTablet) {
  // The same product id as kDisplay but a different extent. The work area of 100 expected below
  // comes from the factory file, not from this extent.
  const DeviceInfo display = settings_test::Model(0x3A17, 0x1001, 29376, 16524, true);
  std::shared_ptr<SettingsDocument> templateOnly = std::make_unique<SettingsDocument>();
  ASSERT_EQ(templateOnly->Open(settings_test::FixturePath(L"template.xml")), 0);  // no PX_3A17_1001

  // template.xml reads but has no element for this model, so a fresh tablet takes the factory
  // values, including calibration factors.
  EXPECT_EQ(Load(templateOnly, display), -1);
  EXPECT_EQ(s.origin, TabletSettings::Origin::FactoryFile);
  EXPECT_EQ(s.loaded, 0);
  EXPECT_EQ(s.workArea.right, 100) << "the factory file's work area";
  EXPECT_EQ(s.kX, 1.25f) << "and its calibration";

  auto user = Full();
  ASSERT_EQ(Load(user, display), 0);
  s.mouseRate = 12;
  // A second load from the template keeps the user's values but clears loaded, so a later save to
  // that file returns -1 instead of creating the element.
  EXPECT_EQ(Load(templateOnly, display), -1);
  EXPECT_EQ(s.mouseRate, 12) << "the user's values stay";
  EXPECT_EQ(s.loaded, 0) << "but are no longer written to a file that lacks the model";
}
