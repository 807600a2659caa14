// DoskaryCtl's JSON layer: every value a person or a file gives is taken
// only inside its range, and refused with a line that names the range;
// what it prints reads back as what it holds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/function_names.h"
#include "service/cli/ctl_json.h"

namespace {

using ctl::Json;
using ::testing::HasSubstr;

// A tablet of 15200 x 9500 units (76 x 47.5 mm), and a pen display.
constexpr ctl::TabletShape kTablet{15200, 9500, false, 8, 1};
// A second shape with the third field true; the tests below treat it as a pen display, which takes
// only the whole 15200 x 9500 work area and may be calibrated.
constexpr ctl::TabletShape kPenDisplay{15200, 9500, true, 0, 0};

// One group's value as a command line gives it (text) or a file does.
struct ValueCase {
  // Picks the branch in Apply; any group not named pen, workmode, screen or calibration falls
  // through to the entry branch, and only "touch" sets the touch flag there.
  const char* group;  // pen, workmode, screen, calibration, entry, touch
  const char* key;
  Json value;
  const char* refusal;  // nullptr: taken; else a part of the refusal
};

// gtest calls this to print a failing parameter, so a failure reads as, for example, pen
// pressureLeft="0.75".
void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.group << " " << c.key << "=" << c.value.dump(); }

// Applies {key: value} to a record of the group, as it comes from the
// service (in range), for the given tablet.
void Apply(const ValueCase& c, const ctl::TabletShape& shape) {
  // Wraps the one key in an object, so each case checks a single setting against a record that
  // otherwise stays as the service would hold it.
  const Json json{{c.key, c.value}};
  const std::string group = c.group;
  if (group == "pen") {
    // The middle point starts at 0.5,0.5 and the right end at 1, so the order check has real
    // neighbours: pressureLeft 0.75 is refused only because 0.75 is above pressureMiddleX 0.5.
    corvex::PenInfoRecord pen{};
    pen.pressureMiddleX = 0.5f;
    pen.pressureMiddleY = 0.5f;
    pen.pressureRight = 1.0f;
    ctl::ApplyPen(json, pen);
  } else if (group == "workmode") {
    corvex::WorkModeRecord mode{};
    ctl::ApplyWorkMode(json, shape, mode);
  } else if (group == "screen") {
    corvex::ScreenMapRecord screen{};
    ctl::ApplyScreen(json, screen);
  } else if (group == "calibration") {
    corvex::CalibrationRecord calibration{};
    // Both scales start at 1, because kX and kY are refused unless above 0 and a zeroed record
    // would be out of range.
    calibration.kX = calibration.kY = 1.0f;
    ctl::ApplyCalibration(json, shape, calibration);
  } else {
    corvex::WireAssignment entry;
    // A keystroke function is set first because key names in keyStroke are checked against the
    // function that reads them, as CtlEntry below shows.
    entry.function = corvex::kFunctionKeystroke;
    ctl::ApplyEntry(json, group == "touch", entry);
  }
}

class CtlValueRange : public testing::TestWithParam<ValueCase> {};

// A taken case must not throw at all. A refused case must throw BadInput, and its text must name
// the key, contain the expected fragment and fit on one line.
TEST_P(CtlValueRange, IsTakenOnlyInsideItsRange) {
  const ValueCase& c = GetParam();
  if (c.refusal == nullptr) {
    EXPECT_NO_THROW(Apply(c, kTablet));
    return;
  }
  try {
    Apply(c, kTablet);
    // Reached only when Apply returned normally for a value that should have been refused.
    ADD_FAILURE() << "taken";
  } catch (const ctl::BadInput& bad) {
    const std::string message = bad.what();
    EXPECT_THAT(message, HasSubstr(c.key));
    EXPECT_THAT(message, HasSubstr(c.refusal));
    // The one-line rule is checked by finding no newline anywhere in the message.
    EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
  }
}

// Each pair sits on a boundary: 129 and 1039 characters are the longest taken, and one more is
// refused.
const std::string kName129(129, 'n');
const std::string kName130(130, 'n');
const std::string kStroke1039(1039, 'a');
const std::string kStroke1040(1040, 'a');

// A pressure must be a finite number in [0, 1], given as a JSON number or as text; "nan", "inf"
// and "half" all get the same range text. reportRate is whole, from 0 to 4, and the two button
// flags take only 0/1 or true/false.
INSTANTIATE_TEST_SUITE_P(
    Pen, CtlValueRange,
    testing::Values(ValueCase{"pen", "pressureMiddleX", "0.25", nullptr},
                    ValueCase{"pen", "pressureMiddleX", 1.5, "a number from 0 to 1"},
                    ValueCase{"pen", "pressureLeft", "-0.1", "a number from 0 to 1"},
                    ValueCase{"pen", "pressureMiddleY", "nan", "a number from 0 to 1"},
                    ValueCase{"pen", "pressureRight", "inf", "a number from 0 to 1"},
                    ValueCase{"pen", "pressureLeft", "0.75", "pressureLeft <= pressureMiddleX"},
                    ValueCase{"pen", "pressureLeft", "half", "a number from 0 to 1"},
                    ValueCase{"pen", "reportRate", "4", nullptr},
                    ValueCase{"pen", "reportRate", 0, nullptr},
                    ValueCase{"pen", "reportRate", "-5", "a whole number from 0 to 4"},
                    ValueCase{"pen", "reportRate", "2.5", "a whole number from 0 to 4"},
                    ValueCase{"pen", "reportRate", "nan", "a whole number from 0 to 4"},
                    ValueCase{"pen", "penFirstBtnReassigned", "true", nullptr},
                    ValueCase{"pen", "penFirstBtnReassigned", "7", "0 or 1"},
                    ValueCase{"pen", "penSecondBtnReassigned", 255, "0 or 1"},
                    ValueCase{"pen", "pressure", "1", "not a pen setting"}));

// mouseRate is whole in 1..50: 2.5, whether text or number, and the empty string are refused like
// 0 and 51. workArea is left,top,right,bottom in units, percent or millimetres, and needs left <
// right and top < bottom, so equal edges (300..300) are refused while a one-unit width (300..301)
// is taken. At 200 units per mm, 77mm is 15400 and 101% is 15352, both past 15200.
INSTANTIATE_TEST_SUITE_P(
    WorkMode, CtlValueRange,
    testing::Values(ValueCase{"workmode", "mouseRate", "1", nullptr},
                    ValueCase{"workmode", "mouseRate", "50", nullptr},
                    ValueCase{"workmode", "mouseRate", "2.5", "a whole number from 1 to 50"},
                    ValueCase{"workmode", "mouseRate", 2.5, "a whole number from 1 to 50"},
                    ValueCase{"workmode", "mouseRate", "0", "a whole number from 1 to 50"},
                    ValueCase{"workmode", "mouseRate", "51", "a whole number from 1 to 50"},
                    ValueCase{"workmode", "mouseRate", "", "a whole number from 1 to 50"},
                    ValueCase{"workmode", "workOrientation", "3", nullptr},
                    ValueCase{"workmode", "workOrientation", "65535", "a whole number from 0 to 3"},
                    ValueCase{"workmode", "tabletWorkMode", "false", nullptr},
                    ValueCase{"workmode", "tabletWorkMode", "2", "0 or 1"},
                    ValueCase{"workmode", "windowsInk", 255, "0 or 1"},
                    ValueCase{"workmode", "clickDisable", "255", "0 or 1"},
                    ValueCase{"workmode", "fpsGameMode", "-1", "0 or 1"},
                    ValueCase{"workmode", "workArea", "0,0,15200,9500", nullptr},
                    ValueCase{"workmode", "workArea", Json::parse("[100, 200, 7600, 4750]"), nullptr},
                    ValueCase{"workmode", "workArea", "0,0,50%,100%", nullptr},
                    ValueCase{"workmode", "workArea", "10mm,5mm,60mm,40mm", nullptr},
                    ValueCase{"workmode", "workArea", "0,0,15201,9500", "inside the surface"},
                    ValueCase{"workmode", "workArea", "0,0,101%,100%", "inside the surface"},
                    ValueCase{"workmode", "workArea", "0,0,77mm,40mm", "inside the surface"},
                    ValueCase{"workmode", "workArea", "-1,0,100,100", "inside the surface"},
                    ValueCase{"workmode", "workArea", "5000,0,4000,9500", "left before right"},
                    ValueCase{"workmode", "workArea", "0,0,0,0", "left before right"},
                    ValueCase{"workmode", "workArea", "300,0,300,9500", "left before right"},
                    ValueCase{"workmode", "workArea", "0,300,15200,300", "left before right"},
                    ValueCase{"workmode", "workArea", "300,0,301,9500", nullptr},
                    ValueCase{"workmode", "workArea", "1,2", "left,top,right,bottom"},
                    ValueCase{"workmode", "workArea", "0,0,10cm,100", "a whole number"},
                    ValueCase{"workmode", "colour", "3", "not a work-mode setting"}));

// screenName must be text of at most 129 characters. screenMap may hold a negative left edge but
// still needs left before right. screenId takes the whole unsigned 32-bit range, so -1 is refused.
INSTANTIATE_TEST_SUITE_P(
    Screen, CtlValueRange,
    testing::Values(ValueCase{"screen", "screenName", kName129, nullptr},
                    ValueCase{"screen", "screenName", kName130, "at most 129 characters"},
                    ValueCase{"screen", "screenName", "\xc3\xa9\xc3\xa9", nullptr},
                    ValueCase{"screen", "screenName", 5, "a text"},
                    ValueCase{"screen", "screenMap", "0,0,960,540", nullptr},
                    ValueCase{"screen", "screenMap", "-1920,0,0,1080", nullptr},
                    ValueCase{"screen", "screenMap", "960,0,0,540", "left before right"},
                    ValueCase{"screen", "screenId", "1", nullptr},
                    ValueCase{"screen", "screenId", "-1", "a whole number from 0 to 4294967295"},
                    ValueCase{"screen", "antiAliasing", "3", "0 or 1"}));

// On the plain tablet, calibrated may only be false; kX and kY must be above 0, and kcLX must be
// finite.
INSTANTIATE_TEST_SUITE_P(
    Calibration, CtlValueRange,
    testing::Values(ValueCase{"calibration", "calibrated", "false", nullptr},
                    ValueCase{"calibration", "calibrated", "true", "only a pen display is calibrated"},
                    ValueCase{"calibration", "kX", "0", "a number above 0"},
                    ValueCase{"calibration", "kY", "-1", "a number above 0"},
                    ValueCase{"calibration", "kcLX", "inf", "a number"}));

// function takes a lower-case name or a number. 7 and 99 are taken, while 0, 12 (which
// FunctionText below prints as running nothing), 9999 and 7.5 are refused, and "Undo" shows that
// names match case by case. Key names in braces must match exactly in upper case, yet "{a" with no
// closing brace is taken. gestureName is a value only of touch entries.
INSTANTIATE_TEST_SUITE_P(
    Entries, CtlValueRange,
    testing::Values(ValueCase{"entry", "function", "undo", nullptr},
                    ValueCase{"entry", "function", "keystroke", nullptr},
                    ValueCase{"entry", "function", "7", nullptr},
                    ValueCase{"entry", "function", 99, nullptr},
                    ValueCase{"entry", "function", "9999", "a function name or number"},
                    ValueCase{"entry", "function", "12", "a function name or number"},
                    ValueCase{"entry", "function", "0", "a function name or number"},
                    ValueCase{"entry", "function", "Undo", "a function name or number"},
                    ValueCase{"entry", "function", "7.5", "a function name or number"},
                    ValueCase{"entry", "keyStroke", "{CTRL}z", nullptr},
                    ValueCase{"entry", "keyStroke", "{NUM HOME}{PAGE UP}", nullptr},
                    ValueCase{"entry", "keyStroke", "{a", nullptr},
                    ValueCase{"entry", "keyStroke", "{CTRLL}z", "{CTRLL} is not a key name"},
                    ValueCase{"entry", "keyStroke", "{ctrl}z", "{ctrl} is not a key name"},
                    ValueCase{"entry", "keyStroke", kStroke1039, nullptr},
                    ValueCase{"entry", "keyStroke", kStroke1040, "at most 1039 characters"},
                    ValueCase{"entry", "appPath", std::string(129, 'p'), nullptr},
                    ValueCase{"entry", "appPath", std::string(130, 'p'), "at most 129 characters"},
                    ValueCase{"entry", "gestureName", "swipe", "not a value of an entry"},
                    ValueCase{"touch", "gestureName", std::string(99, 'g'), nullptr},
                    ValueCase{"touch", "gestureName", std::string(100, 'g'), "at most 99 characters"}));

// The same keyStroke text can be taken for one function and refused for another: {FN}a passes for
// keystroke but not for dial-keystroke, and a lone {HOME} passes for keystroke but not for
// toggle-keystroke, which does take {F5}&*&{F6}.
TEST(CtlEntry, AKeyNameIsCheckedForTheFunctionThatReadsIt) {
  const struct {
    const char* function;
    const char* stroke;
    bool taken;
  } cases[] = {
      {"keystroke", "{HOME}", true},     {"keystroke", "{FN}a", true},       {"dial-keystroke", "{HOME}&{END}", true},
      {"dial-keystroke", "{FN}a", false}, {"toggle-keystroke", "{HOME}", false},
      {"toggle-keystroke", "{F5}&*&{F6}", true},
  };
  for (const auto& c : cases) {
    corvex::WireAssignment entry;
    const Json json{{"keyStroke", c.stroke}, {"function", c.function}};
    if (c.taken) {
      EXPECT_NO_THROW(ctl::ApplyEntry(json, false, entry)) << c.function << " " << c.stroke;
    } else {
      EXPECT_THROW(ctl::ApplyEntry(json, false, entry), ctl::BadInput) << c.function << " " << c.stroke;
    }
  }
}

// A name is stored as its code, and EntriesJson prints the number (8 for undo), so scripts read
// back the same value. FunctionText adds the name for people, and a code without a name prints as
// the number with a note.
TEST(CtlEntry, TakesAFunctionByNameAndPrintsItByName) {
  corvex::WireAssignment entry;
  ctl::ApplyEntry(Json{{"function", "undo"}}, false, entry);
  EXPECT_EQ(entry.function, corvex::kFunctionUndo);
  EXPECT_EQ(ctl::EntriesJson({entry}, false)[0]["function"], 8) << "scripts keep the number";
  EXPECT_EQ(ctl::FunctionText(8), "undo");
  EXPECT_EQ(ctl::FunctionText(41), "keystroke-41 (41)");
  EXPECT_EQ(ctl::FunctionText(12), "12 (runs nothing)");
  // Every name reads back as its own code.
  for (const corvex::FunctionName& f : corvex::kFunctionNames) {
    corvex::WireAssignment named;
    // Every name in kFunctionNames is parsed here, so a listed name that does not map back to its
    // own code fails this test.
    ctl::ApplyEntry(Json{{"function", std::string(f.name)}}, false, named);
    EXPECT_EQ(named.function, f.code) << f.name;
  }
}

// Worked numbers: 15200 x 9500 units over 76 x 47.5 mm is 200 units per millimetre on both axes,
// so 50% of the width is 7600, 10mm is 2000, 5mm is 1000, 60mm is 12000 and 40.5mm is 8100.
TEST(CtlWorkArea, MillimetresAndPercentBecomeTabletUnits) {
  corvex::WorkModeRecord mode{};
  ctl::ApplyWorkMode(Json{{"workArea", "0,0,50%,100%"}}, kTablet, mode);
  EXPECT_EQ(mode.workAreaRight, 7600);
  EXPECT_EQ(mode.workAreaBottom, 9500);
  // The same record is reused; the second call sets all four edges again, so nothing carries over
  // from the first.
  ctl::ApplyWorkMode(Json{{"workArea", "10mm,5mm,60mm,40.5mm"}}, kTablet, mode);
  EXPECT_EQ(mode.workAreaLeft, 2000);
  EXPECT_EQ(mode.workAreaTop, 1000);
  EXPECT_EQ(mode.workAreaRight, 12000);
  EXPECT_EQ(mode.workAreaBottom, 8100);
  // WorkAreaText shows one area three ways: in units, in millimetres (7600 / 200 = 38) and in
  // percent of the surface.
  EXPECT_EQ(ctl::WorkAreaText(Json::parse("[0, 0, 7600, 9500]"), kTablet),
            "0, 0, 7600, 9500 units = 0, 0, 38, 47.5 mm = 0%, 0%, 50%, 100% of 76 x 47.5 mm");
}

// A pen display refuses a work area narrower than its surface (7600 wide). It takes calibrated
// true with a kX of 1.02 and stores calibrated as 1.
TEST(CtlWorkArea, APenDisplayKeepsItsWholeSurface) {
  corvex::WorkModeRecord mode{};
  EXPECT_NO_THROW(ctl::ApplyWorkMode(Json{{"workArea", "0,0,15200,9500"}}, kPenDisplay, mode));
  EXPECT_THROW(ctl::ApplyWorkMode(Json{{"workArea", "0,0,7600,9500"}}, kPenDisplay, mode), ctl::BadInput);
  corvex::CalibrationRecord calibration{};
  calibration.kX = calibration.kY = 1.0f;
  EXPECT_NO_THROW(ctl::ApplyCalibration(Json{{"calibrated", true}, {"kX", 1.02}}, kPenDisplay, calibration));
  EXPECT_EQ(calibration.calibrated, 1);
}

// A profile list needs a first entry, names that are not empty or only spaces, distinct names and
// only known keys. The taken case yields both of its profiles.
TEST(CtlProfiles, NamesMustBeThereAndDiffer) {
  const struct {
    const char* json;
    const char* refusal;  // nullptr: taken
  } cases[] = {
      {R"([{"name": "All", "path": ""}, {"name": "Krita", "path": "C:\\krita.exe"}])", nullptr},
      {R"([])", "at least profile 0"},
      {R"([{"name": "All"}, {"name": "", "path": "C:\\a.exe"}])", "not empty"},
      {R"([{"name": "All"}, {"name": "  ", "path": "C:\\a.exe"}])", "not empty"},
      {R"([{"name": "All"}, {"name": "Krita"}, {"name": "Krita"}])", "already called \"Krita\""},
      {R"([{"name": "All", "colour": 1}])", "not a profile value"},
  };
  for (const auto& c : cases) {
    if (c.refusal == nullptr) {
      EXPECT_EQ(ctl::ProfilesFrom(Json::parse(c.json)).size(), 2u) << c.json;
      continue;
    }
    try {
      ctl::ProfilesFrom(Json::parse(c.json));
      ADD_FAILURE() << "taken: " << c.json;
    } catch (const ctl::BadInput& bad) {
      EXPECT_THAT(bad.what(), HasSubstr(c.refusal)) << c.json;
    }
  }
  // Builds kMaxAppListProfiles + 1 profiles named p0, p1 and so on, because the loop runs up to k
  // equal to the maximum. The names all differ, so only the count can cause the refusal.
  Json many = Json::array();
  for (uint32_t k = 0; k <= corvex::kMaxAppListProfiles; ++k) {
    std::string name = std::to_string(k);
    name.insert(name.begin(), 'p');
    many.push_back(Json{{"name", name}});
  }
  EXPECT_THROW(ctl::ProfilesFrom(many), ctl::BadInput) << "one more than a list can carry";
}

TEST(CtlEntries, ARefusalInAListNamesTheEntry) {
  try {
    // Entries count from 0, so the second entry, whose function 9999 is out of range, must be
    // named "entry 1" before its key.
    ctl::EntriesFrom(Json::parse(R"({"entries": [{"function": 1}, {"function": 9999}]})"), false);
    ADD_FAILURE() << "taken";
  } catch (const ctl::BadInput& bad) {
    EXPECT_THAT(bad.what(), HasSubstr("entry 1, function"));
  }
}

// 0.1f is printed as "0.1", the shortest text that still reads back to the same float, not as the
// longer decimal of its exact value. The 0.3333333f check shows nothing is lost.
TEST(CtlPrinting, FloatsPrintAsTheShortestTextThatReadsBack) {
  corvex::PenInfoRecord pen{};
  pen.pressureLeft = 0.1f;
  pen.pressureMiddleX = 0.9f;
  pen.pressureMiddleY = 0.3333333f;
  pen.pressureRight = 1.0f;
  const Json json = ctl::PenJson(pen);
  EXPECT_EQ(json["pressureLeft"].dump(), "0.1");
  EXPECT_EQ(json["pressureMiddleX"].dump(), "0.9");
  EXPECT_EQ(static_cast<float>(json["pressureMiddleY"].get<double>()), 0.3333333f) << "nothing is lost";
  // What get printed goes back unchanged.
  corvex::PenInfoRecord back{};
  // pressureRight is preset so the record starts in range, like one from the service, before the
  // printed values are applied.
  back.pressureRight = 1.0f;
  ctl::ApplyPen(json, back);
  // The memcmp covers four floats starting at pressureLeft, so it relies on the four pressure
  // fields lying next to each other in the record.
  EXPECT_EQ(std::memcmp(&back.pressureLeft, &pen.pressureLeft, 4 * sizeof(float)), 0);
}

TEST(CtlPrinting, InternalAndMisspelledKeysAreForScriptsOnly) {
  for (const char* key : {"attributeByte", "attributeWord", "matchRation"}) {
    // Each listed internal or misspelled key must be hidden, while ordinary keys such as workArea
    // must stay visible.
    EXPECT_TRUE(ctl::IsHiddenKey(key)) << key;
  }
  for (const char* key : {"workArea", "screenName", "reportRate", "hotkeyCount"}) {
    EXPECT_FALSE(ctl::IsHiddenKey(key)) << key;
  }
}

}  // namespace
