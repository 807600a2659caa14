// Keystroke capture: which keys become tokens, the modifier menu, Clear and
// Delete, the dial pair's split and join, and the record's length limit.

#include "settings_app/pages/function/keystroke_capture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using keystroke::CaptureState;
using keystroke::DialPair;

TEST(KeystrokeCapture, EveryCapturedKeyAppendsItsToken) {
  struct Case {
    UINT key;
    const wchar_t* token;
  };
  const Case cases[] = {
      {8, L"{BACKSPACE}"},    {9, L"{TAB}"},          {13, L"{ENTER}"},      {19, L"{PAUSE BREAK}"},
      {27, L"{ESC}"},         {32, L"{SPACE}"},       {33, L"{PAGE UP}"},    {34, L"{PAGE DOWN}"},
      {37, L"{LEFT}"},        {38, L"{UP}"},          {39, L"{RIGHT}"},      {40, L"{DOWN}"},
      {44, L"{PRINT SCREEN}"}, {45, L"{INSERT}"},     {46, L"{DELETE}"},     {91, L"{LWIN}"},
      {92, L"{RWIN}"},        {112, L"{F1}"},         {113, L"{F2}"},        {114, L"{F3}"},
      {115, L"{F4}"},         {116, L"{F5}"},         {117, L"{F6}"},        {118, L"{F7}"},
      {119, L"{F8}"},         {120, L"{F9}"},         {121, L"{F10}"},       {122, L"{F11}"},
      {123, L"{F12}"},        {145, L"{SCROLL LOCK}"},
  };
  for (const Case& c : cases) {
    CaptureState state = CaptureState::Single(L"a");
    EXPECT_TRUE(state.OnKeyDown(c.key)) << c.key;
    EXPECT_EQ(state.Result(), std::wstring(L"a") + c.token) << c.key;
  }
}

TEST(KeystrokeCapture, OtherKeysReachTheEditUntouched) {
  // Letters, digits, punctuation, Home and End, and the modifier keys
  // themselves (modifiers come from the menu).
  std::set<UINT> captured = {8, 9, 13, 19, 27, 32, 33, 34, 37, 38, 39, 40, 44, 45, 46, 91, 92, 145};
  for (UINT f = 112; f <= 123; ++f) captured.insert(f);
  for (UINT key = 1; key < 256; ++key) {
    CaptureState state = CaptureState::Single(L"x");
    EXPECT_EQ(state.OnKeyDown(key), captured.count(key) == 1) << key;
    if (captured.count(key) == 0) {
      EXPECT_EQ(state.Result(), L"x") << key;
    }
  }
  for (UINT key : {UINT{VK_CONTROL}, UINT{VK_SHIFT}, UINT{VK_MENU}, UINT{VK_HOME}, UINT{VK_END}, UINT{'C'},
                   UINT{'7'}, UINT{VK_F13}, UINT{VK_NUMPAD5}}) {
    EXPECT_EQ(keystroke::CapturedKeyToken(key), nullptr) << key;
  }
}

TEST(KeystrokeCapture, ModifiersComeFromTheMenuAndTheCaptionAddsNothing) {
  struct Case {
    UINT command;
    bool taken;
    const wchar_t* result;
  };
  for (const Case& c : {Case{32820, true, L"{SHIFT}"}, Case{32821, true, L"{CTRL}"},
                        Case{32822, true, L"{ALT}"}, Case{32823, false, L""}, Case{32819, false, L""},
                        Case{32786, false, L""}}) {
    CaptureState state = CaptureState::Single(L"");
    EXPECT_EQ(state.OnModifier(c.command), c.taken) << c.command;
    EXPECT_EQ(state.Result(), c.result) << c.command;
  }
  // Ctrl from the menu, then C typed into the edit.
  CaptureState state = CaptureState::Single(L"");
  EXPECT_FALSE(state.OnKeyDown(VK_CONTROL));
  state.OnModifier(keystroke::kModifierCtrl);
  state.SetText(0, state.text(0) + L"c");
  EXPECT_EQ(state.Result(), L"{CTRL}c");
}

TEST(KeystrokeCapture, DeleteRemovesOneTokenAndClearEverything) {
  struct Case {
    const wchar_t* before;
    const wchar_t* after;
  };
  const Case cases[] = {
      {L"{F5}{F5}", L"{F5}"},
      {L"{CTRL}{ALT}", L"{CTRL}"},
      {L"{CTRL}c", L"{CTRL}"},
      {L"{PAGE UP}", L""},
      {L"abc", L"ab"},
      {L"a}", L"a"},       // no opening brace: one character
      {L"}", L""},
      {L"{CTRL}x}", L"{CTRL}x"},  // a stray "}" is a character of its own
      {L"{CTRL}}", L"{CTRL}"},
      {L"{", L""},
      {L"", L""},          // nothing to delete
  };
  for (const Case& c : cases) {
    CaptureState state = CaptureState::Single(c.before);
    state.Delete();
    EXPECT_EQ(state.Result(), c.after) << c.before;
    EXPECT_EQ(keystroke::WithoutLastToken(c.before), c.after) << c.before;
  }
  CaptureState state = CaptureState::Single(L"{CTRL}{SHIFT}s");
  state.Clear();
  EXPECT_EQ(state.Result(), L"");
}

TEST(KeystrokeCapture, TypedTextIsKeptAsTyped) {
  CaptureState state = CaptureState::Single(L"");
  state.OnKeyDown(VK_F5);
  state.OnKeyDown(VK_F5);
  EXPECT_EQ(state.Result(), L"{F5}{F5}");
  state.Delete();
  EXPECT_EQ(state.Result(), L"{F5}");
  // Enter is captured, so it never reaches the dialog's default button.
  EXPECT_TRUE(state.OnKeyDown(VK_RETURN));
  EXPECT_EQ(state.Result(), L"{F5}{ENTER}");
  // An "&" typed into the one-string dialog stays: it makes a two-part string.
  EXPECT_EQ(state.SetText(0, L"{CTRL}a&{CTRL}b"), L"{CTRL}a&{CTRL}b");
  EXPECT_EQ(state.Result(), L"{CTRL}a&{CTRL}b");
  // The single dialog has one string only.
  state.SetActive(1);
  EXPECT_EQ(state.active(), 0);
  state.SetText(1, L"lost");
  EXPECT_EQ(state.Result(), L"{CTRL}a&{CTRL}b");
}

TEST(DialKeystroke, APairIsSplitAtItsFirstAmpersandAndJoinedAgain) {
  struct Case {
    const wchar_t* stored;
    DialPair pair;
    const wchar_t* joined;
  };
  const Case cases[] = {
      {L"{CTRL}-&{CTRL}=", {L"{CTRL}-", L"{CTRL}="}, L"{CTRL}-&{CTRL}="},
      {L"[", {L"", L"["}, L"&["},  // without "&" the whole string turns clockwise
      {L"", {L"", L""}, L"&"},
      {L"&", {L"", L""}, L"&"},
      {L"a&", {L"a", L""}, L"a&"},
      {L"a&b&c", {L"a", L"b&c"}, L"a&b&c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keystroke::SplitDialPair(c.stored), c.pair) << c.stored;
    CaptureState state = CaptureState::Dial(c.stored);
    EXPECT_EQ(state.text(0), c.pair.decrease) << c.stored;
    EXPECT_EQ(state.text(1), c.pair.increase) << c.stored;
    EXPECT_EQ(state.Result(), c.joined) << c.stored;
  }
}

TEST(DialKeystroke, KeysMenuClearAndDeleteActOnTheActiveEdit) {
  CaptureState state = CaptureState::Dial(L"{UP}&{DOWN}");
  EXPECT_EQ(state.active(), 0);
  state.OnKeyDown(VK_LEFT);
  state.OnModifier(keystroke::kModifierAlt);
  EXPECT_EQ(state.Result(), L"{UP}{LEFT}{ALT}&{DOWN}");
  state.SetActive(1);
  state.OnKeyDown(VK_RIGHT);
  EXPECT_EQ(state.Result(), L"{UP}{LEFT}{ALT}&{DOWN}{RIGHT}");
  state.Delete();
  EXPECT_EQ(state.Result(), L"{UP}{LEFT}{ALT}&{DOWN}");
  state.Clear();
  EXPECT_EQ(state.Result(), L"{UP}{LEFT}{ALT}&");
  state.SetActive(0);
  state.Delete();
  EXPECT_EQ(state.Result(), L"{UP}{LEFT}&");
  // Out of range keeps the active edit.
  state.SetActive(2);
  EXPECT_EQ(state.active(), 0);
}

TEST(DialKeystroke, AnAmpersandNeverEntersEitherEdit) {
  // The service splits at the first "&": one typed or pasted into the
  // decrease edit would move keys to the other direction.
  CaptureState state = CaptureState::Dial(L"");
  EXPECT_EQ(state.SetText(0, L"{CTRL}&-"), L"{CTRL}-");
  EXPECT_EQ(state.SetText(1, L"&&{CTRL}=&"), L"{CTRL}=");
  EXPECT_EQ(state.Result(), L"{CTRL}-&{CTRL}=");
  EXPECT_EQ(keystroke::SplitDialPair(state.Result()), (DialPair{L"{CTRL}-", L"{CTRL}="}));
}

TEST(KeystrokeCapture, OkNeedsAResultThatFitsTheRecord) {
  ASSERT_EQ(keystroke::kMaxKeystrokeLength, 1039u);
  CaptureState single = CaptureState::Single(std::wstring(1039, L'a'));
  EXPECT_TRUE(single.Fits());
  single.OnKeyDown(VK_TAB);
  EXPECT_FALSE(single.Fits());
  single.Delete();
  EXPECT_TRUE(single.Fits());

  // The pair counts whole, "&" included: 519 + 1 + 519 fits, one more does not.
  CaptureState dial = CaptureState::Dial(std::wstring(519, L'a') + L"&" + std::wstring(519, L'b'));
  EXPECT_TRUE(dial.Fits());
  dial.SetText(1, dial.text(1) + L"b");
  EXPECT_FALSE(dial.Fits());
  dial.SetActive(0);
  dial.Delete();
  EXPECT_TRUE(dial.Fits());
}

}  // namespace
