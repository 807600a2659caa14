// The function executor against recording input, shell and clock: what each
// function code sends, in which order and with which waits.
#include <gtest/gtest.h>

#include <string>

#include "common/function_codes.h"
#include "service/tablet/functions.h"
#include "tests/unit/input_fixture.h"
#include "tests/unit/mapping_fixture.h"

namespace {

using inputtest::Log;

// Fixture with one profile of eight hotkey and eight dial assignments, so the dial halves stepped
// by the next-dial-function test have entries at indexes 0 to 7; the recording input, shell, clock
// and Take come from InputTest.
class FunctionsTest : public inputtest::InputTest {
 protected:
  FunctionsTest() {
    auto profile = std::make_unique<AppProfile>();
    for (int i = 0; i < 8; ++i) {
      profile->hotkeys.push_back(std::make_unique<ButtonAssignment>());
      profile->dial.push_back(std::make_unique<ButtonAssignment>());
    }
    settings.apps.push_back(std::move(profile));
  }

  // Every call rewrites the same hotkeys[0], so a reference from an earlier Key call now names the
  // new assignment; the toggle state and held chord are cleared so a case never inherits the half
  // or keys a previous case left behind.
  ButtonAssignment& Key(int32_t code, const std::wstring& keyStroke = L"", const std::wstring& path = L"") {
    ButtonAssignment& a = *settings.apps[0]->hotkeys[0];
    a.function = code;
    a.keyStroke = keyStroke;
    a.appPath = path;
    a.toggleState = 0;  // as a newly loaded assignment
    a.heldChord = {};
    return a;
  }
  // Argument 1 is a press and 0 a release for buttons; for a dial it is the turn direction
  // instead.
  void Run(ButtonAssignment& a, uint8_t argument, AssignmentKind kind = AssignmentKind::Hotkey,
           uint32_t index = 0) {
    functions::ExecuteFunction(view, functionEnv, kind, index, a, argument);
  }
  // Press and release.
  Log Click(ButtonAssignment& a) {
    // Take after both calls returns the press's and the release's events together, so the expected
    // logs below read as one click.
    Run(a, 1);
    Run(a, 0);
    return Take();
  }
};

// One row per function and program class: what the press sends and what the release sends, each as
// the ordered device and sleep events.
struct ChordCase {
  const char* what;
  int32_t code;
  int32_t appClass;
  bool photoshopModern;
  Log press, release;
};

// 0x11, 0x12 and 0x10 are the Windows virtual keys Ctrl, Alt and Shift; modifiers go down first
// and come up last, with 5 ms between events. The boundary rows show classes 13 to 20 count as
// Photoshop: there undo adds Alt unless photoshopModern is set, and redo becomes Ctrl+Shift+Z
// whatever photoshopModern says.
const ChordCase kChordCases[] = {
    {"undo", corvex::kFunctionUndo, 0, false, {"down 11", "sleep 5", "down 5A"}, {"up 5A", "sleep 5", "up 11"}},
    {"undo in an older Photoshop", corvex::kFunctionUndo, 14, false,
     {"down 11", "sleep 5", "down 12", "sleep 5", "down 5A"}, {"up 5A", "sleep 5", "up 12", "sleep 5", "up 11"}},
    {"undo in a modern Photoshop", corvex::kFunctionUndo, 18, true, {"down 11", "sleep 5", "down 5A"},
     {"up 5A", "sleep 5", "up 11"}},
    {"redo", corvex::kFunctionRedo, 0, false, {"down 11", "sleep 5", "down 59"}, {"up 59", "sleep 5", "up 11"}},
    {"redo in Photoshop", corvex::kFunctionRedo, 20, true, {"down 11", "sleep 5", "down 10", "sleep 5", "down 5A"},
     {"up 5A", "sleep 5", "up 10", "sleep 5", "up 11"}},
    // The ends of the Photoshop classes, and the classes just outside them.
    {"undo in the first Photoshop class", corvex::kFunctionUndo, 13, false,
     {"down 11", "sleep 5", "down 12", "sleep 5", "down 5A"}, {"up 5A", "sleep 5", "up 12", "sleep 5", "up 11"}},
    {"undo in the last Photoshop class", corvex::kFunctionUndo, 20, false,
     {"down 11", "sleep 5", "down 12", "sleep 5", "down 5A"}, {"up 5A", "sleep 5", "up 12", "sleep 5", "up 11"}},
    {"undo in the class before Photoshop", corvex::kFunctionUndo, 12, false, {"down 11", "sleep 5", "down 5A"},
     {"up 5A", "sleep 5", "up 11"}},
    {"undo in the class after Photoshop", corvex::kFunctionUndo, 21, false, {"down 11", "sleep 5", "down 5A"},
     {"up 5A", "sleep 5", "up 11"}},
    {"redo in the first Photoshop class", corvex::kFunctionRedo, 13, false,
     {"down 11", "sleep 5", "down 10", "sleep 5", "down 5A"}, {"up 5A", "sleep 5", "up 10", "sleep 5", "up 11"}},
    {"redo in the class before Photoshop", corvex::kFunctionRedo, 12, false, {"down 11", "sleep 5", "down 59"},
     {"up 59", "sleep 5", "up 11"}},
    {"redo in the class after Photoshop", corvex::kFunctionRedo, 21, false, {"down 11", "sleep 5", "down 59"},
     {"up 59", "sleep 5", "up 11"}},
    {"back", corvex::kFunctionBack, 0, false, {"down 12 ext", "sleep 5", "down 25 ext"},
     {"up 25 ext", "sleep 5", "up 12 ext"}},
    {"forward", corvex::kFunctionForward, 0, false, {"down 12 ext", "sleep 5", "down 27 ext"},
     {"up 27 ext", "sleep 5", "up 12 ext"}},
    {"zoom in", corvex::kFunctionZoomIn, 0, false, {"down 11", "sleep 5", "down 6B"}, {"up 6B", "sleep 5", "up 11"}},
    {"zoom in in Animate", corvex::kFunctionZoomIn, 35, false, {"down 11", "sleep 5", "down BB"},
     {"up BB", "sleep 5", "up 11"}},
    {"zoom out", corvex::kFunctionZoomOut, 0, false, {"down 11", "sleep 5", "down 6D"}, {"up 6D", "sleep 5", "up 11"}},
    {"zoom out in class 2", corvex::kFunctionZoomOut, 2, false, {"down 11", "sleep 5", "down BD"},
     {"up BD", "sleep 5", "up 11"}},
};

// Key resets the assignment on each row, so rows do not depend on one another's toggle or held
// chord.
TEST_F(FunctionsTest, ChordsFollowTheButton) {
  for (const ChordCase& c : kChordCases) {
    SCOPED_TRACE(c.what);
    state.appClass = AppClass{c.appClass};
    photoshopModern = c.photoshopModern ? 1 : 0;
    ButtonAssignment& a = Key(c.code);
    Run(a, 1);
    EXPECT_EQ(Take(), c.press);
    Run(a, 0);
    EXPECT_EQ(Take(), c.release);
  }
}

// Detection runs on pen samples between a key's press and its release: the
// release must let go of the keys the press held, not of the chord the new
// foreground program would get, or Alt stays down.
TEST_F(FunctionsTest, AChordReleasesWhatItsPressHeldWhenTheProgramChangesMeanwhile) {
  // Press and release straddle a change of program class: the release must reproduce the press's
  // Ctrl+Alt+Z in reverse, since undoing the None chord would leave Alt down.
  state.appClass = AppClass::PhotoshopCc;  // an older Photoshop: undo is Ctrl+Alt+Z
  photoshopModern = 0;
  ButtonAssignment& a = Key(corvex::kFunctionUndo);
  Run(a, 1);
  EXPECT_EQ(Take(), (Log{"down 11", "sleep 5", "down 12", "sleep 5", "down 5A"}));
  state.appClass = AppClass::None;  // another program came to the front
  Run(a, 0);
  EXPECT_EQ(Take(), (Log{"up 5A", "sleep 5", "up 12", "sleep 5", "up 11"}));
  // The next press follows the program now in front.
  Run(a, 1);
  // Only the following press re-reads the class, giving the plain Ctrl+Z chord.
  EXPECT_EQ(Take(), (Log{"down 11", "sleep 5", "down 5A"}));
  Run(a, 0);
  EXPECT_EQ(Take(), (Log{"up 5A", "sleep 5", "up 11"}));
}

TEST_F(FunctionsTest, KeystrokeStrings) {
  // Ctrl down then C down; Ctrl up then C up.
  EXPECT_EQ(Click(Key(corvex::kFunctionKeystroke, L"{CTRL}c")),
            (Log{"down 11", "sleep 2", "down 43", "sleep 2", "up 11", "sleep 2", "up 43", "sleep 2"}));
  // The NUM prefix sends End without the extended flag, the bare name with it; single keys get no
  // 2 ms pauses, which only appear between the events of a multi-key string.
  EXPECT_EQ(Click(Key(corvex::kFunctionKeystrokeToo, L"{NUM END}")), (Log{"down 23", "up 23"}));
  EXPECT_EQ(Click(Key(corvex::kFunctionKeystroke, L"{END}")), (Log{"down 23 ext", "up 23 ext"}));
  EXPECT_EQ(Click(Key(corvex::kFunctionKeystroke, L"Num_5")), (Log{"down 65", "up 65"}));
  // An empty string sends nothing on either press or release.
  EXPECT_EQ(Click(Key(corvex::kFunctionKeystroke, L"")), Log{});
}

// With "&", the press sends only the first half's key down and the release only the second half's
// key up; toggleState tracks which has happened so repeats are ignored.
TEST_F(FunctionsTest, TwoPartKeystrokePressesOneHalfAndReleasesTheOther) {
  ButtonAssignment& a = Key(corvex::kFunctionKeystroke, L"{SHIFT}&{ALT}");
  Run(a, 1);
  EXPECT_EQ(Take(), (Log{"down 10"}));
  EXPECT_EQ(a.toggleState, 1);
  // toggleState is already 1, so this second press is dropped instead of pressing Shift again.
  Run(a, 1);  // a second press before the release does nothing more
  EXPECT_TRUE(Take().empty());
  Run(a, 0);
  EXPECT_EQ(Take(), (Log{"up 12"}));
  EXPECT_EQ(a.toggleState, 0);
  // toggleState is back to 0, so a second release likewise sends nothing.
  Run(a, 0);
  EXPECT_TRUE(Take().empty());
}

// "a&*&b" holds two alternatives; each full click sends one of them, down and up, so the next
// click starts with the other one.
TEST_F(FunctionsTest, ToggleStringsAlternateAndReleaseWithTheButton) {
  // Code 55 and, the same way, code 7 given a toggle string: no key is left
  // down once the button is up.
  for (int32_t code : {corvex::kFunctionToggleKeystroke, corvex::kFunctionKeystroke}) {
    SCOPED_TRACE(code);
    ButtonAssignment& a = Key(code, L"a&*&b");
    EXPECT_EQ(Click(a), (Log{"down 41", "up 41"}));
    EXPECT_EQ(Click(a), (Log{"down 42", "up 42"}));
    EXPECT_EQ(Click(a), (Log{"down 41", "up 41"}));
  }
  // Without the separator the whole string, every time.
  ButtonAssignment& whole = Key(corvex::kFunctionToggleKeystroke, L"xy");
  // Two plain characters each go down and up with 2 ms pauses, giving eight events, and the count
  // stays eight on the next click because nothing toggles.
  EXPECT_EQ(Click(whole), (Log{"down 58", "sleep 2", "down 59", "sleep 2", "up 58", "sleep 2", "up 59", "sleep 2"}));
  // Checking only the size shows the second click repeats the whole string rather than
  // alternating.
  EXPECT_EQ(Click(whole).size(), 8u);
  // HOME is not a name code 55 knows: its letters are typed.
  EXPECT_EQ(Click(Key(corvex::kFunctionToggleKeystroke, L"{HOME}")).front(), "down 10");
}

// Clicks alternate Ctrl+A and Ctrl+C starting with select-all; the letter is held 20 ms, the
// modifier steps are 5 ms apart.
TEST_F(FunctionsTest, SelectAllThenCopy) {
  ButtonAssignment& a = Key(corvex::kFunctionSelectAllCopy);
  const Log selectAll{"down 11", "sleep 5", "down 41", "sleep 20", "up 41", "sleep 5", "up 11"};
  const Log copy{"down 11", "sleep 5", "down 43", "sleep 20", "up 43", "sleep 5", "up 11"};
  EXPECT_EQ(Click(a), selectAll);
  EXPECT_EQ(Click(a), copy);
  EXPECT_EQ(Click(a), selectAll);
}

// Uses dial[0], which Key never touches, so its function and keystroke are set per row and its
// toggleState carries over between rows.
TEST_F(FunctionsTest, DialFunctions) {
  ButtonAssignment& a = *settings.apps[0]->dial[0];
  struct Case {
    const char* what;
    int32_t code;
    const wchar_t* keyStroke;
    int32_t appClass;
    uint8_t direction;
    Log sent;
  } const cases[] = {
      {"keystroke, first half", corvex::kFunctionDialKeystroke, L"{CTRL}-&{CTRL}=", 0, 0,
       {"down 11", "sleep 5", "down BD", "sleep 5", "up BD", "sleep 5", "up 11"}},
      {"keystroke, second half", corvex::kFunctionDialKeystroke, L"{CTRL}-&{CTRL}=", 0, 1,
       {"down 11", "sleep 5", "down BB", "sleep 5", "up BB", "sleep 5", "up 11"}},
      {"keystroke without halves, direction 0", corvex::kFunctionDialKeystroke, L"{HOME}", 0, 0, {}},
      {"keystroke without halves, direction 1", corvex::kFunctionDialKeystroke, L"{HOME}", 0, 1,
       {"down 24 ext", "sleep 5", "up 24 ext"}},
      {"wheel", corvex::kFunctionDialWheel, L"", 0, 0, {"mouse 800 0,0 data=120"}},
      {"wheel back", corvex::kFunctionDialWheel, L"", 0, 1, {"mouse 800 0,0 data=-120"}},
      {"zoom in", corvex::kFunctionDialZoom, L"", 0, 1,
       {"down 11", "sleep 5", "down 6B", "sleep 20", "up 6B", "sleep 5", "up 11"}},
      {"zoom out", corvex::kFunctionDialZoom, L"", 0, 0,
       {"down 11", "sleep 5", "down 6D", "sleep 20", "up 6D", "sleep 5", "up 11"}},
      {"zoom in, class 1", corvex::kFunctionDialZoom, L"", 1, 1,
       {"down 11", "sleep 5", "down BB", "sleep 20", "up BB", "sleep 5", "up 11"}},
      {"zoom in, Animate", corvex::kFunctionDialZoom, L"", 35, 1,
       {"down 11", "sleep 5", "down BB", "sleep 20", "up BB", "sleep 5", "up 11"}},
      {"zoom out, Animate", corvex::kFunctionDialZoom, L"", 35, 0,
       {"down 11", "sleep 5", "down 6D", "sleep 20", "up 6D", "sleep 5", "up 11"}},
      {"brush larger", corvex::kFunctionDialBrushSize, L"", 0, 1, {"sleep 5", "down DD", "sleep 20", "up DD"}},
      {"brush smaller", corvex::kFunctionDialBrushSize, L"", 0, 0, {"sleep 5", "down DB", "sleep 20", "up DB"}},
  };
  // Direction 0 takes the first half of a split keystroke and direction 1 the second; an unsplit
  // string is sent only for direction 1. Wheel direction 0 gives +120 and 1 gives -120, the
  // reverse of zoom, where 1 zooms in.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    a.function = c.code;
    a.keyStroke = c.keyStroke;
    state.appClass = AppClass{c.appClass};
    Run(a, c.direction, AssignmentKind::Dial, 0);
    EXPECT_EQ(Take(), c.sent);
  }
  // A layout without brackets makes the brush function do nothing.
  input.layoutOverrides[L']'] = -1;
  a.function = corvex::kFunctionDialBrushSize;
  Run(a, 1, AssignmentKind::Dial, 0);
  EXPECT_TRUE(Take().empty());
}

TEST_F(FunctionsTest, MouseFunctions) {
  // The logged numbers are mouse event flags in hex: 2/4 left down/up, 8/10 right, 20/40 middle; a
  // double click spaces its four events 20 ms apart.
  EXPECT_EQ(Click(Key(corvex::kFunctionLeftButton)), (Log{"mouse 2 0,0", "mouse 4 0,0"}));
  EXPECT_EQ(Click(Key(corvex::kFunctionRightButton)), (Log{"mouse 8 0,0", "mouse 10 0,0"}));
  EXPECT_EQ(Click(Key(corvex::kFunctionMiddleButton)), (Log{"mouse 20 0,0", "mouse 40 0,0"}));
  EXPECT_EQ(Click(Key(corvex::kFunctionDoubleClick)),
            (Log{"mouse 2 0,0", "sleep 20", "mouse 4 0,0", "sleep 20", "mouse 2 0,0", "sleep 20", "mouse 4 0,0"}));
  // The wheel turns where the pen is: the cursor is put there twice first.
  state.previousStatus = 0xA0;
  Sample(0xA0, 10000, 5000);
  // 8001 is an absolute move; it is sent twice with 4 ms waits before the 800 wheel event carrying
  // the delta.
  EXPECT_EQ(Click(Key(corvex::kFunctionWheelUp)),
            (Log{"mouse 8001 32767,32767", "sleep 4", "mouse 8001 32767,32767", "sleep 4", "mouse 800 0,0 data=120"}));
  EXPECT_EQ(Click(Key(corvex::kFunctionWheelDown)).back(), "mouse 800 0,0 data=-120");
}

// In Krita the middle button becomes Space (0x20) held together with the left button, and panState
// marks the pan as active.
TEST_F(FunctionsTest, PanInKritaHoldsSpaceAndTheLeftButtonAndEndsWithTheRelease) {
  state.appClass = AppClass::Krita;
  ButtonAssignment& a = Key(corvex::kFunctionMiddleButton);
  Run(a, 1);
  EXPECT_EQ(Take(), (Log{"down 20", "mouse 2 0,0"}));
  EXPECT_EQ(state.injection.panState, 1);
  // While it lasts the pen's own reports are held back.
  state.previousStatus = 0xA0;
  Sample(0xA0, 10000, 5000);
  // During the pan InjectMouse sends nothing for the pen's sample, so the held left button is not
  // moved by pen reports.
  inject::InjectMouse(view, injection);
  EXPECT_TRUE(Take().empty());
  Run(a, 0);
  EXPECT_EQ(Take(), (Log{"up 20", "mouse 4 0,0"}));
  EXPECT_EQ(state.injection.panState, 0);
  // After the pan the pen moves the cursor again.
  inject::InjectMouse(view, injection);
  EXPECT_EQ(Take(), (Log{"mouse 8001 32767,32767"}));
}

// The display switch posts screenId as its argument; opening settings acts on both press and
// release, while the fine mode toggles fineMode.on once per click and posts the new value.
TEST_F(FunctionsTest, SettingsWindowAndModeFunctions) {
  settings.screenId = 1234;
  EXPECT_EQ(Click(Key(corvex::kFunctionDisplaySwitch)), (Log{"post 2 1234"}));
  EXPECT_EQ(Click(Key(corvex::kFunctionSettingsRequest)), (Log{"post 11 0"}));
  EXPECT_EQ(Click(Key(corvex::kFunctionOpenSettings)), (Log{"settings", "settings"}));
  ButtonAssignment& fine = Key(corvex::kFunctionFineMode);
  EXPECT_EQ(Click(fine), (Log{"post 6 1"}));
  EXPECT_EQ(fineMode.on, 1);
  EXPECT_EQ(Click(fine), (Log{"post 6 0"}));
  EXPECT_EQ(fineMode.on, 0);
}

// Each row's shortcut for switching to the eraser and then back to the pen; class 11 sends no
// keys, yet the mode message and eraserMode still change.
TEST_F(FunctionsTest, PenAndEraserShortcutsPerApplication) {
  struct Case {
    int32_t appClass;
    Log eraser, pen;
  } const cases[] = {
      {0, {"down 45", "sleep 20", "up 45"}, {"down 42", "sleep 20", "up 42"}},
      {2, {"down 45", "sleep 20", "up 45"}, {"down 56", "sleep 20", "up 56"}},
      {3, {"down 45", "sleep 20", "up 45"}, {"down 45", "sleep 20", "up 45"}},
      {26, {"down 45", "sleep 20", "up 45"}, {"down 50", "sleep 20", "up 50"}},
      {11, {}, {}},
      {27, {"down 45", "sleep 20", "up 45"}, {"down 58", "sleep 20", "up 58"}},
      {28, {"down 12", "sleep 5", "down 45", "sleep 20", "up 45", "sleep 5", "up 12"},
       {"down 12", "sleep 5", "down BF", "sleep 20", "up BF", "sleep 5", "up 12"}},
      {31, {"down 11", "sleep 5", "down 45", "sleep 20", "up 45", "sleep 5", "up 11"},
       {"down 11", "sleep 5", "down 50", "sleep 20", "up 50", "sleep 5", "up 11"}},
      {32, {"down 4E", "sleep 20", "up 4E"}, {"down 42", "sleep 20", "up 42"}},
      {38, {"down 10", "sleep 5", "down 45", "sleep 20", "up 45", "sleep 5", "up 10"},
       {"down 4E", "sleep 20", "up 4E"}},
      {39, {"down 10", "sleep 5", "down 45", "sleep 20", "up 45", "sleep 5", "up 10"},
       {"down 42", "sleep 20", "up 42"}},
  };
  // The same assignment alternates, so every row starts in pen mode: each row ends on the pen
  // half, leaving eraserMode at 0.
  ButtonAssignment& a = Key(corvex::kFunctionPenEraser);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appClass);
    state.appClass = AppClass{c.appClass};
    Log eraser{"show erasemode"};
    eraser.insert(eraser.end(), c.eraser.begin(), c.eraser.end());
    EXPECT_EQ(Click(a), eraser);
    EXPECT_EQ(state.injection.eraserMode, 1);
    Log pen{"show penmode"};
    pen.insert(pen.end(), c.pen.begin(), c.pen.end());
    EXPECT_EQ(Click(a), pen);
    EXPECT_EQ(state.injection.eraserMode, 0);
  }
  // No message while display messages are off; the shortcut still goes.
  displayMessages = 0;
  state.appClass = AppClass::None;
  EXPECT_EQ(Click(a), (Log{"down 45", "sleep 20", "up 45"}));
}

// For product 0x1008 the eraser follows the button: the press sets eraserMode and sends the eraser
// shortcut, the release clears it and sends the pen shortcut.
TEST_F(FunctionsTest, ProductWithTheMomentaryEraser) {
  info.productId = 0x1008;
  ButtonAssignment& a = Key(corvex::kFunctionPenEraser);
  Run(a, 1);
  EXPECT_EQ(state.injection.eraserMode, 1);
  Run(a, 0);
  EXPECT_EQ(state.injection.eraserMode, 0);
  EXPECT_EQ(Take(), (Log{"show erasemode", "down 45", "sleep 20", "up 45", "show penmode", "down 42",
                         "sleep 20", "up 42"}));
  // Its one exception toggles.
  std::strncpy(info.modelName, functions::kToggleEraserModel, sizeof info.modelName - 1);
  Run(a, 1);
  Run(a, 0);
  EXPECT_EQ(state.injection.eraserMode, 1);
}

// Entries with kFunctionNone are skipped and the search wraps; each half keeps its index relative
// to its own first entry. Half 0 from 0: entries 1 and 2 are None, so it lands on 3 (zoom), then
// wraps past 4's absence to 0 (wheel).
TEST_F(FunctionsTest, NextDialFunctionSkipsEntriesThatDoNothing) {
  AppProfile& profile = *settings.apps[0];
  const int32_t codes[8] = {corvex::kFunctionDialWheel, corvex::kFunctionNone, corvex::kFunctionNone,
                            corvex::kFunctionDialZoom, corvex::kFunctionDialKeystroke,
                            corvex::kFunctionDialBrushSize, corvex::kFunctionNone, corvex::kFunctionNone};
  for (int i = 0; i < 8; ++i) profile.dial[i]->function = codes[i];
  profile.dial[4]->keyStroke = L"{CTRL}-&{CTRL}=";
  ButtonAssignment& a = Key(corvex::kFunctionNextDialFunction);

  EXPECT_EQ(Click(a), (Log{"show zoom"}));
  EXPECT_EQ(profile.currentDialIndex[0], 3);
  EXPECT_EQ(Click(a), (Log{"show wheel"}));
  EXPECT_EQ(profile.currentDialIndex[0], 0);
  // The other half steps on its own index.
  state.ringMode = 1;
  EXPECT_EQ(Click(a), (Log{"show brushzoom"}));
  EXPECT_EQ(Click(a), (Log{"show Ctrl+- / Ctrl+="}));  // as people write it
  EXPECT_EQ(profile.currentDialIndex[1], 0);
  EXPECT_EQ(profile.currentDialIndex[0], 0);
  // A half with nothing to choose stays where it is.
  for (int i = 4; i < 8; ++i) profile.dial[i]->function = corvex::kFunctionNone;
  EXPECT_EQ(Click(a), Log{});
  EXPECT_EQ(profile.currentDialIndex[1], 0);
  // A profile with fewer dial entries than a half reads none beyond them.
  profile.dial.resize(2);
  state.ringMode = 0;
  EXPECT_EQ(Click(a), (Log{"show wheel"}));
  EXPECT_EQ(profile.currentDialIndex[0], 0);
}

// Run passes the path to the shell as one file string, quotes and ampersands included, so nothing
// in it is split off as a second command; an empty path sends nothing.
TEST_F(FunctionsTest, ProgramsAndAddressesGoToTheShellAsTheFileToOpen) {
  const std::wstring command = L"C:\\Tools\\paint.exe\" & calc.exe & \"";
  EXPECT_EQ(Click(Key(corvex::kFunctionRun, L"", command)), (Log{"open C:\\Tools\\paint.exe\" & calc.exe & \""}));
  EXPECT_EQ(Click(Key(corvex::kFunctionRunToo, L"", L"D:\\notes.txt")), (Log{"open D:\\notes.txt"}));
  EXPECT_EQ(Click(Key(corvex::kFunctionRun, L"", L"")), Log{});
  EXPECT_EQ(Click(Key(corvex::kFunctionOpenUrl, L"", L"https://example.com/a b")),
            (Log{"open https://example.com/a b"}));
  // A local program path given to the open-URL function is refused: nothing is opened and one
  // diagnostic line is written.
  maptest::DiagCapture diagnostics;
  EXPECT_EQ(Click(Key(corvex::kFunctionOpenUrl, L"", L"C:\\Windows\\System32\\calc.exe")), Log{});
  EXPECT_EQ(diagnostics.lines(), (std::vector<std::string>{"open URL refused: not a web address\n"}));
}

// Each row gives the input and what WebAddress returns, with an empty result meaning refusal.
TEST(WebAddress, WhatTheOpenUrlFunctionOpens) {
  struct {
    const wchar_t* text;
    const wchar_t* opened;  // "" refused
  } const cases[] = {
      {L"https://example.com/page?q=1", L"https://example.com/page?q=1"},
      {L"HTTP://example.com", L"HTTP://example.com"},
      {L"  www.example.com/x  ", L"http://www.example.com/x"},
      {L"example.com:8080/x", L"http://example.com:8080/x"},
      {L"http://", L""},
      {L"", L""},
      {L"   ", L""},
      {L"file:///C:/Windows/System32/calc.exe", L""},
      {L"C:\\Windows\\System32\\calc.exe", L""},
      {L"\\\\server\\share\\run.exe", L""},
      {L"javascript:alert(1)", L""},
      {L"mailto:someone@example.com", L""},
      {L"ms-settings:display", L""},
      {L"/etc/passwd", L""},
      {L"..\\..\\run.exe", L""},
      {L"www.example.com\" /c calc", L""},
      {L"www.example.com\r\nnext", L""},
  };
  // Narrow puts the wide input into the failure message so a failing row can be identified.
  for (const auto& c : cases) {
    EXPECT_EQ(functions::WebAddress(c.text), std::wstring(c.opened)) << inputtest::Narrow(c.text);
  }
}

// Codes 10, 19, 24, 29, 34, 39 and 99 do nothing silently, while 0, 54, 100 and -1 each log
// "unknown function" once for the press and once for the release, hence the pairs.
TEST_F(FunctionsTest, CodesThatDoNothingAndUnknownCodes) {
  maptest::DiagCapture diagnostics;
  for (int32_t code : {0, 10, 19, 24, 29, 34, 39, 99, 54, 100, -1}) {
    Click(Key(code));
  }
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(diagnostics.lines(),
            (std::vector<std::string>{"unknown function 0\n", "unknown function 0\n", "unknown function 54\n",
                                      "unknown function 54\n", "unknown function 100\n", "unknown function 100\n",
                                      "unknown function -1\n", "unknown function -1\n"}));
}

// Touch assignments take a state byte as their argument; 0x03, like any nonzero value, counts as a
// press, and 0 as the release.
TEST_F(FunctionsTest, OnScreenKeysAndTouchAreasPressWithTheirStateByte) {
  // Any nonzero state is a press.
  ButtonAssignment& a = Key(corvex::kFunctionKeystroke, L"q");
  Run(a, 0x03, AssignmentKind::Touch);
  Run(a, 0x00, AssignmentKind::Touch);
  EXPECT_EQ(Take(), (Log{"down 51", "up 51"}));
}

}  // namespace
