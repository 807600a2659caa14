// Every loaded or stored value brought into the range its consumer accepts,
// and a hostile settings file that still maps every sample inside the
// documented ranges.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "common/setting_limits.h"
#include "service/settings/settings_ranges.h"
#include "tests/unit/mapping_fixture.h"
#include "tests/unit/settings_test_support.h"

namespace {

using settings::FactoryValues;
using settings_test::Model;
using settings_test::TempFolder;

// Unusable floats for the pressure and calibration cases; NaN also fails every comparison, so a
// check written only as "below 0 or above 1" would let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The fallback values the range checks copy in. Each differs from the stored values in the cases,
// so a test can tell a replaced value from a kept one: pressureLeft 0.1 against stored 0.0 or 0.2,
// mouseRate 7 against stored 1, 4 or 50.
FactoryValues Factory() {
  FactoryValues factory;
  factory.pressureLeft = 0.1f;
  factory.pressureMiddleX = 0.4f;
  factory.pressureMiddleY = 0.6f;
  factory.pressureRight = 0.9f;
  factory.mouseRate = 7;
  factory.calibrated = 1;
  factory.kX = 1.5f;
  factory.kY = 0.5f;
  factory.kcLX = 1.25f;
  factory.kcLY = 0.75f;
  return factory;
}

// A one-screen desktop for the checks that need one.
constexpr RECT kDesktopForValues = {0, 0, 1920, 1080};

// The four points of a pressure curve, in the order the settings fields are written in the test
// below.
struct Curve {
  float left, middleX, middleY, right;
};

// The name becomes the test-name suffix and the printed value. The stored curve goes into the
// settings, and the expected curve must come out.
struct CurveCase {
  const char* name;
  Curve stored;
  Curve expected;
};

// Lets gtest print only the case name in failure messages instead of the raw bytes of the struct.
void PrintTo(const CurveCase& c, std::ostream* out) { *out << c.name; }

class PressureCurveRange : public testing::TestWithParam<CurveCase> {};

// EXPECT_EQ compares floats exactly here because a kept point must pass through untouched and a
// replaced one is copied from Factory(). For "Negative", only left goes from -0.25 to 0.1 and the
// other three points stay.
TEST_P(PressureCurveRange, EachPointOutsideZeroToOneTakesItsFactoryValue) {
  const CurveCase& c = GetParam();
  TabletSettings s;
  s.pressureLeft = c.stored.left;
  s.pressureMiddleX = c.stored.middleX;
  s.pressureMiddleY = c.stored.middleY;
  s.pressureRight = c.stored.right;
  settings::BringPenInfoIntoRange(s, Factory());
  EXPECT_EQ(s.pressureLeft, c.expected.left);
  EXPECT_EQ(s.pressureMiddleX, c.expected.middleX);
  EXPECT_EQ(s.pressureMiddleY, c.expected.middleY);
  EXPECT_EQ(s.pressureRight, c.expected.right);
}

// Each unusable point is replaced on its own. For "Infinite", middleX inf becomes 0.4 and right
// -inf becomes 0.9, while left 0.0 and middleY 0.5 are kept. "Vertical" is the exception: every
// point lies inside 0..1, yet the whole factory curve replaces it.
INSTANTIATE_TEST_SUITE_P(
    Points, PressureCurveRange,
    testing::Values(CurveCase{"UsableKept", {0.2f, 0.5f, 0.5f, 1.0f}, {0.2f, 0.5f, 0.5f, 1.0f}},
                    CurveCase{"EdgesKept", {0.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}},
                    CurveCase{"NotANumber", {kNaN, 0.5f, kNaN, 1.0f}, {0.1f, 0.5f, 0.6f, 1.0f}},
                    CurveCase{"Infinite", {0.0f, kInf, 0.5f, -kInf}, {0.0f, 0.4f, 0.5f, 0.9f}},
                    CurveCase{"Huge", {0.0f, 0.5f, 1e30f, 1.0f}, {0.0f, 0.5f, 0.6f, 1.0f}},
                    CurveCase{"Negative", {-0.25f, 0.5f, 0.5f, 1.0f}, {0.1f, 0.5f, 0.5f, 1.0f}},
                    // All three x values equal: no solution, the pen would press with 0.
                    CurveCase{"Vertical", {0.5f, 0.5f, 0.3f, 0.5f}, {0.1f, 0.4f, 0.6f, 0.9f}}),
    [](const testing::TestParamInfo<CurveCase>& info) { return std::string(info.param.name); });

// A curve whose middle lies outside its ends, or whose left end lies right
// of its right end, turns back on itself: the factory curve replaces it.
INSTANTIATE_TEST_SUITE_P(
    Order, PressureCurveRange,
    testing::Values(CurveCase{"LeftRightOfRight", {0.8f, 0.5f, 0.5f, 0.2f}, {0.1f, 0.4f, 0.6f, 0.9f}},
                    CurveCase{"MiddleLeftOfLeft", {0.3f, 0.2f, 0.5f, 1.0f}, {0.1f, 0.4f, 0.6f, 0.9f}},
                    CurveCase{"MiddleRightOfRight", {0.0f, 0.9f, 0.5f, 0.8f}, {0.1f, 0.4f, 0.6f, 0.9f}},
                    CurveCase{"MiddleOnAnEndKept", {0.2f, 0.2f, 0.7f, 0.9f}, {0.2f, 0.2f, 0.7f, 0.9f}}),
    [](const testing::TestParamInfo<CurveCase>& info) { return std::string(info.param.name); });

// One whole-number or real setting as stored, and whether it must be kept
// (else it takes the factory value).
struct ValueCase {
  // Must match a field name in kFields, or the test stops at its ASSERT_NE. The value is a double
  // so NaN, infinities and values past a field's type (2.5, 65535) can all be written as cases.
  const char* field;
  double stored;
  bool kept;
};

// Prints "field=value" so a failing case shows both which setting and which stored value.
void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.field << "=" << c.stored; }

// Stores `value` into the named field, brings the record into range and
// reads the field back, next to what the factory says for it.
struct FieldAccess {
  // Name looked up by the ValueCase's field.
  const char* field;
  // A captureless lambda converted to a function pointer. It casts the double to the field's own
  // type, so 255 lands in a uint8_t and 65535 in a uint16_t unchanged.
  void (*store)(TabletSettings&, double);
  // Reads the field back widened to double, so all fields compare through one type.
  double (*read)(const TabletSettings&);
  // The value expected after replacement. For the fields SwitchedFactory sets, it must equal what
  // SwitchedFactory gives that field.
  double factory;
};

// One entry per whole-number or real setting that the SettingValueRange cases name.
const FieldAccess kFields[] = {
    {"reportRate", [](TabletSettings& s, double v) { s.reportRate = static_cast<float>(v); },
     [](const TabletSettings& s) { return static_cast<double>(s.reportRate); }, 3.0},
    {"penFirstBtnReassigned", [](TabletSettings& s, double v) { s.penFirstBtnReassigned = static_cast<uint8_t>(v); },
     [](const TabletSettings& s) { return static_cast<double>(s.penFirstBtnReassigned); }, 1.0},
    {"penSecondBtnReassigned",
     [](TabletSettings& s, double v) { s.penSecondBtnReassigned = static_cast<uint8_t>(v); },
     [](const TabletSettings& s) { return static_cast<double>(s.penSecondBtnReassigned); }, 1.0},
    {"workOrientation", [](TabletSettings& s, double v) { s.workOrientation = static_cast<uint16_t>(v); },
     [](const TabletSettings& s) { return static_cast<double>(s.workOrientation); }, 2.0},
    {"tabletWorkMode", [](TabletSettings& s, double v) { s.tabletWorkMode = static_cast<int32_t>(v); },
     [](const TabletSettings& s) { return static_cast<double>(s.tabletWorkMode); }, 0.0},
    {"windowsInk", [](TabletSettings& s, double v) { s.windowsInk = static_cast<int32_t>(v); },
     [](const TabletSettings& s) { return static_cast<double>(s.windowsInk); }, 1.0},
    {"clickDisable", [](TabletSettings& s, double v) { s.clickDisable = static_cast<int32_t>(v); },
     [](const TabletSettings& s) { return static_cast<double>(s.clickDisable); }, 1.0},
    {"fpsGameMode", [](TabletSettings& s, double v) { s.fpsGameMode = static_cast<int32_t>(v); },
     [](const TabletSettings& s) { return static_cast<double>(s.fpsGameMode); }, 1.0},
    {"antiAliasing", [](TabletSettings& s, double v) { s.antiAliasing = static_cast<int32_t>(v); },
     [](const TabletSettings& s) { return static_cast<double>(s.antiAliasing); }, 0.0},
    {"matchRation", [](TabletSettings& s, double v) { s.matchRation = static_cast<int32_t>(v); },
     [](const TabletSettings& s) { return static_cast<double>(s.matchRation); }, 0.0},
};

// Extends Factory() with values for the switch settings that differ from the in-range values the
// cases keep. For example, windowsInk comes back as 1 when 255 is stored, while a stored 0 stays
// 0, so a kept value can never be mistaken for a replacement.
FactoryValues SwitchedFactory() {
  FactoryValues factory = Factory();
  factory.reportRate = 3.0f;
  factory.penFirstBtnReassigned = 1;
  factory.penSecondBtnReassigned = 1;
  factory.workOrientation = 2;
  factory.tabletWorkMode = 0;
  factory.windowsInk = 1;
  factory.clickDisable = 1;
  factory.fpsGameMode = 1;
  return factory;
}

class SettingValueRange : public testing::TestWithParam<ValueCase> {};

// Runs the full BringIntoRange pass rather than a single check, so a value must also survive every
// other check in that pass.
TEST_P(SettingValueRange, OnlyValuesInRangeAreKept) {
  const ValueCase& c = GetParam();
  const FieldAccess* access = nullptr;
  // A linear search by name; the names in kFields are distinct, so at most one entry matches.
  for (const FieldAccess& field : kFields) {
    if (std::string(field.field) == c.field) access = &field;
  }
  // Stops the case when its field name matches no entry, instead of calling through a null
  // pointer.
  ASSERT_NE(access, nullptr) << c.field;
  // Each record goes through every check a load or a pipe set runs.
  TabletSettings s;
  // Gives reportRate a starting value before the tested field is stored; when the case names
  // reportRate, the store overwrites it.
  s.reportRate = 1.0f;
  access->store(s, c.stored);
  // Uses the one-screen desktop, since BringIntoRange also takes the desktop rectangle.
  settings::BringIntoRange(s, Model(0x3A17, 0x0001), SwitchedFactory(), kDesktopForValues);
  if (c.kept) {
    // The stored value is routed through float because reportRate is a float: a kept reportRate of
    // 2 reads back as exactly 2.0. For the integer fields every whole number in the cases is exact
    // in float, for example 65535 < 2^24.
    EXPECT_EQ(access->read(s), static_cast<double>(static_cast<float>(c.stored)));
  } else {
    // A refused value must read back as the fallback, not as zero or a clamped value.
    EXPECT_EQ(access->read(s), access->factory);
  }
}

// Double versions, because ValueCase::stored is a double; the store lambdas narrow them to float
// for reportRate.
constexpr double kNaNd = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfd = std::numeric_limits<double>::infinity();

// reportRate keeps 0, 2 and 4 but refuses 2.5 between them, 5 and -5 past them, and NaN and both
// infinities. tabletWorkMode keeps 1 but refuses 2, 255 and -1, which each come back as 0.
INSTANTIATE_TEST_SUITE_P(
    Fields, SettingValueRange,
    testing::Values(ValueCase{"reportRate", 0, true}, ValueCase{"reportRate", 4, true},
                    ValueCase{"reportRate", 2, true}, ValueCase{"reportRate", kNaNd, false},
                    ValueCase{"reportRate", kInfd, false}, ValueCase{"reportRate", -kInfd, false},
                    ValueCase{"reportRate", -5, false}, ValueCase{"reportRate", 5, false},
                    ValueCase{"reportRate", 2.5, false},
                    ValueCase{"penFirstBtnReassigned", 0, true}, ValueCase{"penFirstBtnReassigned", 7, false},
                    ValueCase{"penSecondBtnReassigned", 1, true}, ValueCase{"penSecondBtnReassigned", 255, false},
                    ValueCase{"workOrientation", 3, true}, ValueCase{"workOrientation", 4, false},
                    ValueCase{"workOrientation", 65535, false},
                    ValueCase{"tabletWorkMode", 1, true}, ValueCase{"tabletWorkMode", 2, false},
                    ValueCase{"tabletWorkMode", 255, false}, ValueCase{"tabletWorkMode", -1, false},
                    ValueCase{"windowsInk", 0, true}, ValueCase{"windowsInk", 255, false},
                    ValueCase{"clickDisable", 1, true}, ValueCase{"clickDisable", 255, false},
                    ValueCase{"fpsGameMode", 0, true}, ValueCase{"fpsGameMode", 255, false},
                    ValueCase{"antiAliasing", 1, true}, ValueCase{"antiAliasing", 255, false},
                    ValueCase{"matchRation", 1, true}, ValueCase{"matchRation", 2, false}));

// A rectangle as stored, and as it must come out.
struct RectCase {
  // Shown in failure messages and used as the test-name suffix.
  const char* name;
  // The rectangle as written into the settings.
  int32_t left, top, right, bottom;
  // The rectangle expected after the range pass.
  int32_t eLeft, eTop, eRight, eBottom;
};

// Shared by WorkAreaRange and ScreenMapRange, which both take RectCase.
void PrintTo(const RectCase& c, std::ostream* out) { *out << c.name; }

// The test-name generator for both rectangle suites.
std::string RectCaseName(const testing::TestParamInfo<RectCase>& info) { return info.param.name; }

class WorkAreaRange : public testing::TestWithParam<RectCase> {};

// The model's extents are 15200 by 9500, which every clipped expectation below comes back to.
TEST_P(WorkAreaRange, IsClippedToTheTablet) {
  const RectCase& c = GetParam();
  TabletSettings s;
  s.workArea.left = c.left;
  s.workArea.top = c.top;
  s.workArea.right = c.right;
  s.workArea.bottom = c.bottom;
  settings::BringWorkModeIntoRange(s, Model(0x3A17, 0x0001, 15200, 9500), Factory());
  EXPECT_EQ(s.workArea.left, c.eLeft);
  EXPECT_EQ(s.workArea.top, c.eTop);
  EXPECT_EQ(s.workArea.right, c.eRight);
  EXPECT_EQ(s.workArea.bottom, c.eBottom);
}

// "ZeroSidesAreTheMaximum" keeps left 100 and top 200 but turns right and bottom from 0 into 15200
// and 9500. "NoExtentLeft" has left 16000, past the 15200 extent, and falls back to the whole
// tablet. "NoWidthIsTheWholeTablet" shows that left equal to right is not kept either.
INSTANTIATE_TEST_SUITE_P(
    Areas, WorkAreaRange,
    testing::Values(RectCase{"InsideKept", 100, 200, 15000, 9000, 100, 200, 15000, 9000},
                    RectCase{"ZeroSidesAreTheMaximum", 100, 200, 0, 0, 100, 200, 15200, 9500},
                    RectCase{"IntegerLimits", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 15200, 9500},
                    RectCase{"NegativeFarSides", 10, 10, -5, -5, 10, 10, 15200, 9500},
                    RectCase{"NoExtentLeft", 16000, 9000, 5, 9400, 0, 0, 15200, 9500},
                    RectCase{"NoWidthIsTheWholeTablet", 300, 0, 300, 9500, 0, 0, 15200, 9500}),
    RectCaseName);

// DoskaryCtl refuses before sending what the service would not keep: the
// two hold a work area to the same rule, at its ends too.
TEST(WorkAreaRange, TheServiceKeepsExactlyTheAreasDoskaryCtlTakes) {
  // The same extents as the Model passed below and as the limits given to IsWorkArea, so both
  // sides judge against one tablet.
  constexpr int32_t kMaxX = 15200, kMaxY = 9500;
  // Cases sit on both sides of each edge of the rule: a width of one, a width of zero, right one
  // below left, right one past the extent and left one below zero.
  struct Case {
    const char* name;
    int32_t left, top, right, bottom;
  };
  const Case cases[] = {
      {"whole tablet", 0, 0, kMaxX, kMaxY},
      {"inside", 100, 200, 15000, 9000},
      {"two columns", 300, 0, 301, kMaxY},
      {"no width, a height", 300, 0, 300, kMaxY},
      {"no height, a width", 0, 300, kMaxX, 300},
      {"no width, no height", 300, 300, 300, 300},
      {"right before left", 301, 0, 300, kMaxY},
      {"one beyond the right", 0, 0, kMaxX + 1, kMaxY},
      {"left below zero", -1, 0, 100, 100},
  };
  for (const Case& c : cases) {
    // Names the case in any failure, since all cases run in one loop.
    SCOPED_TRACE(c.name);
    TabletSettings s;
    s.workArea.left = c.left;
    s.workArea.top = c.top;
    s.workArea.right = c.right;
    s.workArea.bottom = c.bottom;
    settings::BringWorkModeIntoRange(s, Model(0x3A17, 0x0001, kMaxX, kMaxY), Factory());
    // Counts a case as kept only when all four sides come back unchanged; any change, including a
    // clip of one side, counts as refused.
    const bool kept = s.workArea.left == c.left && s.workArea.top == c.top && s.workArea.right == c.right &&
                      s.workArea.bottom == c.bottom;
    // The service's result must agree with IsWorkArea in both directions: nothing refused that it
    // accepts, and nothing kept that it rejects.
    EXPECT_EQ(kept, corvex::limits::IsWorkArea(c.left, c.top, c.right, c.bottom, kMaxX, kMaxY));
  }
}

// 0, 51 and 255 come back as Factory()'s 7, while 1, 4 and 50 are kept. The cases therefore bound
// the kept rates at 1 and 50, and zero, which cannot divide, is refused.
TEST(MouseRateRange, OnlyRatesTheMouseModeCanDivideByAreKept) {
  for (int rate : {0, 51, 255}) {
    TabletSettings s;
    s.mouseRate = static_cast<uint8_t>(rate);
    settings::BringWorkModeIntoRange(s, Model(0x3A17, 0x0001), Factory());
    EXPECT_EQ(s.mouseRate, 7) << rate;
  }
  for (int rate : {1, 4, 50}) {
    TabletSettings s;
    s.mouseRate = static_cast<uint8_t>(rate);
    settings::BringWorkModeIntoRange(s, Model(0x3A17, 0x0001), Factory());
    EXPECT_EQ(s.mouseRate, rate);
  }
}

class ScreenMapRange : public testing::TestWithParam<RectCase> {};

// A desktop of two screens, the primary on the right.
constexpr RECT kDesktop = {-1920, 0, 1920, 1080};

// Only the desktop rectangle is passed; the tablet model plays no part in the screen map.
TEST_P(ScreenMapRange, IsClippedToTheDesktop) {
  const RectCase& c = GetParam();
  TabletSettings s;
  s.screenMap.left = c.left;
  s.screenMap.top = c.top;
  s.screenMap.right = c.right;
  s.screenMap.bottom = c.bottom;
  settings::BringScreenMapIntoRange(s, kDesktop);
  EXPECT_EQ(s.screenMap.left, c.eLeft);
  EXPECT_EQ(s.screenMap.top, c.eTop);
  EXPECT_EQ(s.screenMap.right, c.eRight);
  EXPECT_EQ(s.screenMap.bottom, c.eBottom);
}

// "PartlyOutside" is clipped side by side: top -50 becomes 0 and right 3000 becomes 1920, while
// left 1000 and bottom 500 stay. "Inverted" and "WhollyOutside" have nothing to clip to and become
// the whole desktop.
INSTANTIATE_TEST_SUITE_P(
    Maps, ScreenMapRange,
    testing::Values(RectCase{"InsideKept", -1000, 100, 800, 900, -1000, 100, 800, 900},
                    RectCase{"IntegerLimits", INT_MIN, INT_MIN, INT_MAX, INT_MAX, -1920, 0, 1920, 1080},
                    RectCase{"PartlyOutside", 1000, -50, 3000, 500, 1000, 0, 1920, 500},
                    RectCase{"Inverted", 800, 900, -1000, 100, -1920, 0, 1920, 1080},
                    RectCase{"WhollyOutside", 5000, 5000, 6000, 6000, -1920, 0, 1920, 1080}),
    RectCaseName);

// One unusable factor replaces all four factors at once. With "kY zero", kX comes back as 1.5 even
// though its stored 1 was usable. calibrated stays 1 only because Factory()'s calibrated is 1.
TEST(CalibrationRange, FactorsThatCannotScaleTakeTheFactoryCalibrationWhole) {
  struct Case {
    const char* what;
    float kX, kY, kcLX, kcLY;
  } cases[] = {{"kX not a number", kNaN, 1, 1, 1},
               {"kY zero", 1, 0, 1, 1},
               {"kX negative", -1, 1, 1, 1},
               {"kcLX infinite", 1, 1, kInf, 1},
               {"kcLY not a number", 1, 1, 1, kNaN}};
  for (const Case& c : cases) {
    TabletSettings s;
    s.calibrated = 1;
    s.kX = c.kX;
    s.kY = c.kY;
    s.kcLX = c.kcLX;
    s.kcLY = c.kcLY;
    settings::BringCalibrationIntoRange(s, Factory());
    EXPECT_EQ(s.calibrated, 1) << c.what;
    EXPECT_EQ(s.kX, 1.5f) << c.what;
    EXPECT_EQ(s.kY, 0.5f) << c.what;
    EXPECT_EQ(s.kcLX, 1.25f) << c.what;
    EXPECT_EQ(s.kcLY, 0.75f) << c.what;
  }
  // Factors near 1 are kept as stored, showing the replacement above is caused by the unusable
  // value and not done unconditionally.
  TabletSettings usable;
  usable.calibrated = 1;
  usable.kX = 1.02f;
  usable.kY = 0.98f;
  usable.kcLX = 1.01f;
  usable.kcLY = 0.99f;
  settings::BringCalibrationIntoRange(usable, Factory());
  EXPECT_EQ(usable.kX, 1.02f);
  EXPECT_EQ(usable.kcLY, 0.99f);
}

// Builds count default-constructed entries, each owned by a unique_ptr in the list.
AssignmentList Entries(size_t count) {
  AssignmentList list;
  for (size_t i = 0; i < count; ++i) list.push_back(std::make_unique<ButtonAssignment>());
  return list;
}

// Pen buttons are always cut to 3 and touch to 8. Hotkeys become the key count plus one centre key
// when there is a dial (8 + 1 = 9), and the dial list gets four entries per dial (2 dials, 8
// entries). With no dial, hotkeys stay at the key count of 6 and the dial list is emptied.
TEST(AssignmentListRange, ListsAreCutToWhatTheDeviceCanUse) {
  struct Case {
    const char* what;
    uint8_t hotkeys, softkeys, dial;
    size_t pen, eHotkeys, eSoftkeys, eDial, eTouch;
  } cases[] = {{"keys, dial and on-screen keys", 8, 4, 2, 3, 9, 4, 8, 8},
               {"no dial: no centre key", 6, 0, 0, 3, 6, 0, 0, 8}};
  for (const Case& c : cases) {
    // Fields are overwritten after Model, so only the counts set here decide the cut.
    DeviceInfo info = Model(0x3A17, 0x0007);
    info.hotkeyCount = c.hotkeys;
    info.softkeyCount = c.softkeys;
    info.dialCount = c.dial;
    AppProfile profile;
    // 5000 entries in every list exceeds any count the device can have, so each list must be cut.
    for (AssignmentList* list : {&profile.penButtons, &profile.hotkeys, &profile.softkeys, &profile.dial,
                                 &profile.touch}) {
      *list = Entries(5000);
    }
    settings::CutListsToDevice(profile, info);
    EXPECT_EQ(profile.penButtons.size(), c.pen) << c.what;
    EXPECT_EQ(profile.hotkeys.size(), c.eHotkeys) << c.what;
    EXPECT_EQ(profile.softkeys.size(), c.eSoftkeys) << c.what;
    EXPECT_EQ(profile.dial.size(), c.eDial) << c.what;
    EXPECT_EQ(profile.touch.size(), c.eTouch) << c.what;
  }
  // Shorter lists stay as they are.
  AppProfile profile;
  // Two entries against 8 keys plus a possible centre key: cutting never pads a short list.
  profile.hotkeys = Entries(2);
  DeviceInfo info = Model(0x3A17, 0x0007);
  info.hotkeyCount = 8;
  settings::CutListsToDevice(profile, info);
  EXPECT_EQ(profile.hotkeys.size(), 2u);
}

// Each factory-file value is checked on its own. The NaN left point, middleY 7 past 1, mouseRate 0
// and kX 0 take the built-in value, while the usable middleX 0.5 is kept. calibrated is then
// expected at 0.
TEST(FactoryFallback, AFactoryFileWithUnusableValuesFallsBackToTheBuiltInOnes) {
  TabletSettings factory;
  factory.pressureLeft = kNaN;
  factory.pressureMiddleX = 0.5f;
  factory.pressureMiddleY = 7.0f;
  factory.pressureRight = 1.0f;
  factory.mouseRate = 0;
  factory.kX = 0.0f;
  const FactoryValues usable = settings::UsableFactoryValues(factory);
  // A default-constructed FactoryValues is the built-in reference every replaced value is compared
  // against.
  const FactoryValues builtIn;
  EXPECT_EQ(usable.pressureLeft, builtIn.pressureLeft);
  EXPECT_EQ(usable.pressureMiddleX, 0.5f);
  EXPECT_EQ(usable.pressureMiddleY, builtIn.pressureMiddleY);
  EXPECT_EQ(usable.mouseRate, builtIn.mouseRate);
  EXPECT_EQ(usable.kX, builtIn.kX);
  EXPECT_EQ(usable.calibrated, 0);
}

// Known codes are not one range: 1, 7, 41, 55, 98 and 99 are kept, while 10 and 54 fall between
// kept codes and are replaced, along with 0, 100, -1 and 9999. Each replacement becomes 99, the
// code this test treats as none.
TEST(FunctionRange, CodesThatRunNothingKnownBecomeNone) {
  const struct {
    int32_t stored, expected;
  } cases[] = {{1, 1}, {7, 7}, {41, 41}, {55, 55}, {99, 99}, {98, 98},
               {0, 99}, {10, 99}, {54, 99}, {100, 99}, {-1, 99}, {9999, 99}};
  // One entry per case, so entry i carries case i's stored code.
  AssignmentList list = Entries(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) list[i]->function = cases[i].stored;
  settings::BringFunctionsIntoRange(list);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(list[i]->function, cases[i].expected) << cases[i].stored;
}

// Three states are checked. A record with no profiles gets the factory's profile moved in. With no
// factory profile, it still ends with exactly one. A record with two profiles keeps both and drops
// the factory one.
TEST(DefaultProfile, SettingsLeftWithoutProfilesKeepTheDefaultOne) {
  TabletSettings none;
  auto factory = std::make_unique<AppProfile>();
  factory->hotkeys = Entries(3);
  settings::KeepDefaultProfile(none, std::move(factory));
  ASSERT_EQ(none.apps.size(), 1u);
  EXPECT_EQ(none.apps[0]->hotkeys.size(), 3u) << "the factory's profile 0 stands in";

  TabletSettings noFactory;
  settings::KeepDefaultProfile(noFactory, nullptr);
  EXPECT_EQ(noFactory.apps.size(), 1u);

  TabletSettings some;
  some.apps.push_back(std::make_unique<AppProfile>());
  some.apps.push_back(std::make_unique<AppProfile>());
  settings::KeepDefaultProfile(some, std::make_unique<AppProfile>());
  EXPECT_EQ(some.apps.size(), 2u) << "a tablet's own profiles stay";
}

// The user file lists no applications (count 0), while the factory file has one profile whose
// single hotkey runs function 8. The loaded profile must come from the factory document, not from
// an empty user profile.
TEST(DefaultProfile, AUserFileWithAnEmptyApplicationListLoadsTheFactoryProfile) {
  TempFolder folder;
  std::shared_ptr<SettingsDocument> user = std::make_unique<SettingsDocument>();
  ASSERT_EQ(user->Open(folder.Write(
                L"config_user.xml",
                settings_test::Wrap("<PX_3A17_0007><MouseRate>4</MouseRate><PenInfo/><ScreenMap/><WorkArea/>"
                                    "<AppList><CurrentUseCount>0</CurrentUseCount><AppID0/></AppList>"
                                    "<AppID0><PenButtonData/><HotkeyData/><SoftkeyData/><DialData/>"
                                    "<TouchData/></AppID0></PX_3A17_0007>"))),
            0);
  std::shared_ptr<SettingsDocument> factory = std::make_unique<SettingsDocument>();
  ASSERT_EQ(factory->Open(folder.Write(
                L"config_default.xml",
                settings_test::Wrap("<PX_3A17_0007><MouseRate>4</MouseRate><PenInfo/><ScreenMap/><WorkArea/>"
                                    "<AppList><CurrentUseCount>1</CurrentUseCount><AppID0/></AppList>"
                                    "<AppID0><PenButtonData/><HotkeyData><KData00><ButtonFunction>8"
                                    "</ButtonFunction></KData00></HotkeyData><SoftkeyData/><DialData/>"
                                    "<TouchData/></AppID0></PX_3A17_0007>"))),
            0);
  // Static initialisation of the slim reader/writer lock that guards the documents during the
  // load.
  SRWLOCK documentLock = SRWLOCK_INIT;
  // The factory document is passed by address beside the user document, so the load can fall back
  // to it.
  settings::DocumentAccess access{documentLock, user, &factory};
  DeviceInfo info = Model(0x3A17, 0x0007);
  // Eight keys leave room for the factory profile's single hotkey, so the cut does not remove it.
  info.hotkeyCount = 8;
  TabletSettings s;
  SRWLOCK settingsLock = SRWLOCK_INIT;
  ASSERT_EQ(settings::LoadTabletSettingsLocked(access, {info, s, settingsLock, nullptr}, kDesktopForValues), 0);
  ASSERT_EQ(s.apps.size(), 1u);
  ASSERT_EQ(s.apps[0]->hotkeys.size(), 1u);
  EXPECT_EQ(s.apps[0]->hotkeys[0]->function, 8);
}

// The values of the soak's hostile file: a valid document whose numbers
// are at or past every limit, with 5000 entries in one list.
std::string HostileDocument() {
  std::string keys;
  // 5000 hotkey entries, all with function 7, far past any device's key count.
  for (int i = 0; i < 5000; ++i) keys += "<KData><ButtonFunction>7</ButtonFunction></KData>";
  return settings_test::Wrap(
      "<PX_3A17_0007><ScreenId>1</ScreenId><MouseRate>0</MouseRate><TabletWorkMode>255</TabletWorkMode>"
      "<WorkOrientation>65535</WorkOrientation><fpsGameMode>255</fpsGameMode><WindowsInk>-1</WindowsInk>"
      "<PenFirstBtnReassigned>7</PenFirstBtnReassigned><AntiAliasing>9</AntiAliasing>"
      "<PenInfo><PressureLeft>nan</PressureLeft><PressureMiddleX>1e30</PressureMiddleX>"
      "<PressureMiddleY>-inf</PressureMiddleY><PressureRight>-3</PressureRight><ReportRate>inf</ReportRate></PenInfo>"
      "<ScreenMap><left>-2147483648</left><top>-2147483648</top><right>2147483647</right>"
      "<bottom>2147483647</bottom></ScreenMap>"
      "<WorkArea><left>-2147483648</left><top>-2147483648</top><right>-2147483648</right>"
      "<bottom>2147483647</bottom></WorkArea>"
      "<AppList><CurrentUseCount>1</CurrentUseCount><AppID0/></AppList>"
      "<AppID0><PenButtonData/><HotkeyData>" + keys +
      "</HotkeyData><SoftkeyData/><DialData/><TouchData/></AppID0></PX_3A17_0007>");
}

// The load is given no factory document, so every refused value must fall back to the built-in
// one. Afterwards, every sample across the tablet must map without rejection and inside its output
// range.
TEST(HostileSettingsFile, EveryMappedValueStaysInItsRange) {
  TempFolder folder;
  std::shared_ptr<SettingsDocument> user = std::make_unique<SettingsDocument>();
  ASSERT_EQ(user->Open(folder.Write(L"config_user.xml", HostileDocument())), 0);
  SRWLOCK documentLock = SRWLOCK_INIT;
  settings::DocumentAccess access{documentLock, user};
  // The tablet extents are 32767 by 20000; maxPressure matches the sample pressure below, so full
  // pressure must map to full pressure.
  DeviceInfo info = Model(0x3A17, 0x0007, 32767, 20000);
  info.maxPressure = 8191;
  info.hotkeyCount = 8;
  info.dialCount = 2;
  TabletSettings s;
  SRWLOCK settingsLock = SRWLOCK_INIT;
  // A single 1920x1080 monitor; its rectangle is the desktop the screen map is clipped to.
  MonitorTables tables = maptest::DeskBuilder().Add({0, 0, 1920, 1080}, 500, L"\\\\.\\DISPLAY1").Build();
  ASSERT_EQ(settings::LoadTabletSettingsLocked(access, {info, s, settingsLock, nullptr},
                                               tables.physical[0].rect),
            0);
  ASSERT_EQ(s.apps.size(), 1u);
  EXPECT_EQ(s.apps[0]->hotkeys.size(), 9u) << "8 express keys and the dial's centre key";
  // Every switch and whole number back on the built-in values.
  EXPECT_EQ(s.reportRate, 1.0f);
  EXPECT_EQ(s.workOrientation, 0);
  EXPECT_EQ(s.tabletWorkMode, 1);
  EXPECT_EQ(s.fpsGameMode, 0);
  EXPECT_EQ(s.windowsInk, 0);
  EXPECT_EQ(s.penFirstBtnReassigned, 0);
  EXPECT_EQ(s.antiAliasing, 0);

  FineModeState fine;
  // The fine-mode state starts default-constructed, and the screen metrics match the single
  // monitor.
  MappingContext context{tables, fine, ScreenMetrics{1920, 1080}};
  // Samples cover both tablet edges, one unit inside each and the centre, across the top, the
  // middle and the bottom rows.
  for (uint32_t x : {0u, 1u, 16383u, 32766u, 32767u}) {
    for (uint32_t y : {0u, 10000u, 20000u}) {
      PenSample sample;
      sample.status = 0xA1;
      sample.x = x;
      sample.y = y;
      sample.pressure = 8191;
      MappedSample out;
      ASSERT_EQ(MapSample(info, s, AppClass::None, sample, context, out), MapRejection::kNone) << x << "," << y;
      // Every absolute output must stay within 0..65535.
      EXPECT_GE(out.absoluteX, 0);
      EXPECT_LE(out.absoluteX, 65535);
      EXPECT_GE(out.absoluteY, 0);
      EXPECT_LE(out.absoluteY, 65535);
      // Device output must stay within 0..32767.
      EXPECT_GE(out.deviceX, 0);
      EXPECT_LE(out.deviceX, 32767);
      EXPECT_GE(out.deviceY, 0);
      EXPECT_LE(out.deviceY, 32767);
      EXPECT_LE(out.winTabX, 50000);
      EXPECT_LE(out.winTabY, 30000);
      // The hostile curve points were all unusable, so the curve falls back and full input
      // pressure must give full output pressure.
      EXPECT_EQ(out.pressure, 8191u) << "full pressure with the tip down";
    }
  }
}

}  // namespace
