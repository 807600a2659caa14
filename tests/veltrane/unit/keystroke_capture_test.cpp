// Keystroke capture: keys as people press them (chords, keys alone, what
// only a key-up announces), the modifier menu, Clear and Delete, the dial
// pair's split and join, and the record's length limit.

#include "settings_app/pages/function/keystroke_capture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using keystroke::CaptureState;
using keystroke::DialPair;

// A US layout's characters for the keys the cases press.
wchar_t UsLayout(UINT key, bool shift) {
  // Letter keys use their virtual-key code as the uppercase character, so 'Z' gives 'Z' with Shift
  // and 'z' without (key - 'A' + 'a'). Every key not listed returns 0, including named keys such
  // as F5 and Tab, which the capture turns into tokens itself.
  if (key >= 'A' && key <= 'Z') return static_cast<wchar_t>(shift ? key : key - 'A' + 'a');
  if (key == '7') return shift ? L'&' : L'7';
  if (key == '1') return shift ? L'!' : L'1';
  if (key == VK_OEM_MINUS) return shift ? L'_' : L'-';
  if (key == VK_OEM_PLUS) return shift ? L'+' : L'=';
  // The keypad's multiply key types '*' whether or not Shift is held. VK_ADD and VK_SUBTRACT
  // return 0 here, and the keypad case expects "Num_+Num_-*": the capture names the keypad keys
  // that this layout gives no character.
  if (key == VK_MULTIPLY) return L'*';
  return 0;
}

// One key as the dialog receives it.
struct Key {
  UINT key;
  // kind defaults to kTap, so a brace-initialised {'Z'} in a case is a full press followed by its
  // release.
  enum Kind { kTap, kDown, kUp, kRepeat } kind = kTap;
};
constexpr Key Down(UINT key) { return {key, Key::kDown}; }
constexpr Key Up(UINT key) { return {key, Key::kUp}; }
constexpr Key Repeat(UINT key) { return {key, Key::kRepeat}; }

// Feeds each Key to OnKey in order. A tap sends a down then an up, kDown and kUp send one half
// only, and kRepeat sends a down with the third argument true.
void Press(CaptureState& state, std::initializer_list<Key> keys) {
  for (const Key& k : keys) {
    if (k.kind == Key::kTap || k.kind == Key::kDown) state.OnKey(k.key, true, false, UsLayout);
    if (k.kind == Key::kRepeat) state.OnKey(k.key, true, true, UsLayout);
    if (k.kind == Key::kTap || k.kind == Key::kUp) state.OnKey(k.key, false, false, UsLayout);
  }
}

// Each case is a sequence of key events and the single string it must leave behind.
TEST(KeystrokeCapture, KeysAreRecordedAsPressed) {
  struct Case {
    const char* what;
    std::initializer_list<Key> keys;
    const wchar_t* stored;
  };
  // Shift with a printable key records only the shifted character ("Z!"), but Shift with a named
  // key keeps "{SHIFT}". With Ctrl held through two chords, "{CTRL}" is written before each
  // chord's key. Releases with no matching press, and keys for which UsLayout returns 0 and that
  // have no name, add nothing.
  const Case cases[] = {
      {"Ctrl held with Z", {Down(VK_CONTROL), {'Z'}, Up(VK_CONTROL)}, L"{CTRL}z"},
      {"the left Ctrl by its own code", {Down(VK_LCONTROL), {'Z'}, Up(VK_LCONTROL)}, L"{CTRL}z"},
      {"Ctrl and Shift with Z", {Down(VK_CONTROL), Down(VK_SHIFT), {'Z'}, Up(VK_SHIFT), Up(VK_CONTROL)},
       L"{CTRL}{SHIFT}z"},
      {"Alt with F4", {Down(VK_MENU), {VK_F4}, Up(VK_MENU)}, L"{ALT}{F4}"},
      {"the Windows key with D", {Down(VK_LWIN), {'D'}, Up(VK_LWIN)}, L"{LWIN}d"},
      {"Shift types the shifted character", {Down(VK_SHIFT), {'Z'}, {'1'}, Up(VK_SHIFT)}, L"Z!"},
      {"Shift with a named key", {Down(VK_SHIFT), {VK_TAB}, Up(VK_SHIFT)}, L"{SHIFT}{TAB}"},
      {"keys one after another", {{VK_TAB}, {'Q'}, {VK_F5}}, L"{TAB}q{F5}"},
      {"two chords, Ctrl held through both", {Down(VK_CONTROL), {'Z'}, {'Y'}, Up(VK_CONTROL)}, L"{CTRL}z{CTRL}y"},
      {"a modifier alone", {{VK_SHIFT}}, L"{SHIFT}"},
      {"two modifiers alone", {Down(VK_CONTROL), Down(VK_MENU), Up(VK_CONTROL), Up(VK_MENU)}, L"{CTRL}{ALT}"},
      {"a held key repeats once", {Down(VK_CONTROL), Repeat(VK_CONTROL), Down('Z'), Repeat('Z'), Up('Z'),
                                    Up(VK_CONTROL)}, L"{CTRL}z"},
      {"Print Screen by its key-up alone", {Up(VK_SNAPSHOT)}, L"{PRINT SCREEN}"},
      {"Print Screen with both, once", {{VK_SNAPSHOT}}, L"{PRINT SCREEN}"},
      {"Alt with Print Screen", {Down(VK_MENU), Up(VK_SNAPSHOT), Up(VK_MENU)}, L"{ALT}{PRINT SCREEN}"},
      {"Enter, Esc and Space are keys too", {{VK_RETURN}, {VK_ESCAPE}, {VK_SPACE}}, L"{ENTER}{ESC}{SPACE}"},
      {"Home and End", {{VK_HOME}, {VK_END}}, L"{HOME}{END}"},
      {"the keypad", {{VK_NUMPAD5}, {VK_ADD}, {VK_SUBTRACT}, {VK_MULTIPLY}}, L"Num_5Num_+Num_-*"},
      {"a key that types nothing", {{VK_F13}, {VK_CAPITAL}}, L""},
      {"a release without its press", {Up(VK_CONTROL), Up('Z')}, L""},
      {"Ctrl with a key that types nothing", {Down(VK_CONTROL), {VK_F13}, Up(VK_CONTROL)}, L"{CTRL}"},
  };
  // Each case starts from a fresh empty state, so modifiers held at the end of one case cannot
  // reach the next.
  for (const Case& c : cases) {
    CaptureState state = CaptureState::Single(L"");
    Press(state, c.keys);
    EXPECT_EQ(state.Result(), c.stored) << c.what;
  }
}

// The codes are the standard Windows virtual-key codes. Each starts from "a" to show the token is
// appended after the text already there.
TEST(KeystrokeCapture, EveryNamedKeyAppendsItsToken) {
  struct Case {
    UINT key;
    const wchar_t* token;
  };
  const Case cases[] = {
      {8, L"{BACKSPACE}"},    {9, L"{TAB}"},          {13, L"{ENTER}"},      {19, L"{PAUSE BREAK}"},
      {27, L"{ESC}"},         {32, L"{SPACE}"},       {33, L"{PAGE UP}"},    {34, L"{PAGE DOWN}"},
      {35, L"{END}"},         {36, L"{HOME}"},        {37, L"{LEFT}"},       {38, L"{UP}"},
      {39, L"{RIGHT}"},       {40, L"{DOWN}"},        {45, L"{INSERT}"},     {46, L"{DELETE}"},
      {112, L"{F1}"},         {113, L"{F2}"},         {114, L"{F3}"},        {115, L"{F4}"},
      {116, L"{F5}"},         {117, L"{F6}"},         {118, L"{F7}"},        {119, L"{F8}"},
      {120, L"{F9}"},         {121, L"{F10}"},        {122, L"{F11}"},       {123, L"{F12}"},
      {145, L"{SCROLL LOCK}"},
  };
  for (const Case& c : cases) {
    CaptureState state = CaptureState::Single(L"a");
    Press(state, {{c.key}});
    EXPECT_EQ(state.Result(), std::wstring(L"a") + c.token) << c.key;
  }
}

TEST(KeystrokeCapture, TheMenuAddsWhatAKeyboardCannotSend) {
  struct Case {
    UINT command;
    bool taken;
    const wchar_t* result;
  };
  // The four commands marked true each add exactly one modifier token and return true. The other
  // command ids are refused and leave the result empty.
  for (const Case& c : {Case{32820, true, L"{SHIFT}"}, Case{32821, true, L"{CTRL}"}, Case{32822, true, L"{ALT}"},
                        Case{32829, true, L"{LWIN}"}, Case{32823, false, L""}, Case{32819, false, L""},
                        Case{32786, false, L""}}) {
    CaptureState state = CaptureState::Single(L"");
    EXPECT_EQ(state.OnModifier(c.command), c.taken) << c.command;
    EXPECT_EQ(state.Result(), c.result) << c.command;
  }
  // The Windows key from the menu, then E pressed alone.
  CaptureState state = CaptureState::Single(L"");
  // A modifier taken from the menu applies to the next key like a held one: the Windows key then a
  // plain E gives "{LWIN}e".
  state.OnModifier(keystroke::kModifierWin);
  Press(state, {{'E'}});
  EXPECT_EQ(state.Result(), L"{LWIN}e");
}

TEST(KeystrokeCapture, ModifiersHeldWhenTheKeysWentElsewhereAreForgotten) {
  CaptureState state = CaptureState::Single(L"");
  Press(state, {Down(VK_CONTROL)});
  // Once ForgetHeldKeys has run, the earlier Ctrl press no longer counts as held.
  state.ForgetHeldKeys();  // the release went to the window that had the focus then
  // Z records as a plain "z", and Shift tapped alone records "{SHIFT}".
  Press(state, {{'Z'}, {VK_SHIFT}});
  EXPECT_EQ(state.Result(), L"z{SHIFT}");
}

TEST(KeystrokeCapture, DeleteRemovesTheLastKeyAsShownAndClearEverything) {
  struct Case {
    const wchar_t* before;
    const wchar_t* after;
  };
  // Delete removes one key as shown: a key together with the modifier tokens before it, a modifier
  // with no key after it on its own, a whole "{...}" name or "Num_" key, or otherwise one
  // character.
  const Case cases[] = {
      {L"{F5}{F5}", L"{F5}"},
      {L"{CTRL}c", L""},             // Ctrl+C is one key as shown
      {L"a{CTRL}{SHIFT}z", L"a"},
      {L"{CTRL}z{CTRL}y", L"{CTRL}z"},
      {L"{F5}{CTRL}", L"{F5}"},      // a modifier with no key after it goes alone
      {L"{CTRL}{ALT}", L"{CTRL}"},
      {L"{PAGE UP}", L""},
      {L"abc", L"ab"},
      {L"Num_5", L""},               // the keypad's 5: one key
      {L"aNum_+", L"a"},
      {L"{CTRL}Num_-", L""},
      {L"{ctrl}z", L"{ctrl}"},       // not a modifier's name: a key of its own
      {L"a}", L"a"},                 // no opening brace: one character
      {L"}", L""},
      {L"{CTRL}x}", L"{CTRL}x"},     // a stray "}" is a key of its own
      {L"{CTRL}}", L""},             // Ctrl and "}"
      {L"{", L""},
      {L"", L""},                    // nothing to delete
  };
  for (const Case& c : cases) {
    CaptureState state = CaptureState::Single(c.before);
    state.Delete();
    EXPECT_EQ(state.Result(), c.after) << c.before;
    // The free function WithoutLastKey must give the same result as Delete on a single-string
    // state.
    EXPECT_EQ(keystroke::WithoutLastKey(c.before), c.after) << c.before;
  }
  CaptureState state = CaptureState::Single(L"{CTRL}{SHIFT}s");
  // Clear empties the string whatever it holds.
  state.Clear();
  EXPECT_EQ(state.Result(), L"");
}

TEST(KeystrokeCapture, EnterAndAmpersandAreRecordedInTheOneStringDialog) {
  CaptureState state = CaptureState::Single(L"");
  Press(state, {{VK_F5}, {VK_F5}});
  EXPECT_EQ(state.Result(), L"{F5}{F5}");
  state.Delete();
  EXPECT_EQ(state.Result(), L"{F5}");
  // Enter is recorded, so it never reaches the dialog's default button.
  Press(state, {{VK_RETURN}});
  EXPECT_EQ(state.Result(), L"{F5}{ENTER}");
  // An "&" stays in the one-string dialog: it makes a two-part string.
  Press(state, {Down(VK_SHIFT), {'7'}, Up(VK_SHIFT), {'B'}});
  EXPECT_EQ(state.Result(), L"{F5}{ENTER}&b");
  // The single dialog has one string only.
  state.SetActive(1);
  // A single state has only edit 0, so SetActive(1) is ignored.
  EXPECT_EQ(state.active(), 0);
}

TEST(DialKeystroke, APairIsSplitAtItsFirstAmpersandAndJoinedAgain) {
  struct Case {
    const wchar_t* stored;
    DialPair pair;
    const wchar_t* joined;
  };
  // The split is at the first '&' only: "a&b&c" becomes "a" and "b&c". A string with no '&' goes
  // wholly to the increase side. Result always rejoins with one '&', so "" comes back as "&".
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
    // Dial splits its stored string the same way SplitDialPair does: text(0) is the decrease edit
    // and text(1) the increase edit.
    CaptureState state = CaptureState::Dial(c.stored);
    EXPECT_EQ(state.text(0), c.pair.decrease) << c.stored;
    EXPECT_EQ(state.text(1), c.pair.increase) << c.stored;
    EXPECT_EQ(state.Result(), c.joined) << c.stored;
  }
}

TEST(DialKeystroke, KeysMenuClearAndDeleteActOnTheActiveEdit) {
  CaptureState state = CaptureState::Dial(L"{UP}&{DOWN}");
  // A dial state starts on the decrease edit.
  EXPECT_EQ(state.active(), 0);
  Press(state, {{VK_LEFT}});
  state.OnModifier(keystroke::kModifierAlt);
  // Both the Left key and the Alt chosen from the menu are appended to the decrease side only.
  EXPECT_EQ(state.Result(), L"{UP}{LEFT}{ALT}&{DOWN}");
  state.SetActive(1);
  Press(state, {{VK_RIGHT}});
  EXPECT_EQ(state.Result(), L"{UP}{LEFT}{ALT}&{DOWN}{RIGHT}");
  state.Delete();
  // Delete on the increase edit removes "{RIGHT}", and Clear on it empties only that side.
  EXPECT_EQ(state.Result(), L"{UP}{LEFT}{ALT}&{DOWN}");
  state.Clear();
  EXPECT_EQ(state.Result(), L"{UP}{LEFT}{ALT}&");
  state.SetActive(0);
  state.Delete();
  // Alt has no key after it, so Delete on the decrease edit removes "{ALT}" on its own.
  EXPECT_EQ(state.Result(), L"{UP}{LEFT}&");
  // Out of range keeps the active edit.
  state.SetActive(2);
  EXPECT_EQ(state.active(), 0);
}

TEST(DialKeystroke, AnAmpersandNeverEntersEitherEdit) {
  // The service splits at the first "&": one pressed into the decrease
  // edit would move keys to the other direction.
  CaptureState state = CaptureState::Dial(L"");
  // Shift+7 in the decrease edit is dropped, leaving "{CTRL}-" with no '&'.
  Press(state, {Down(VK_CONTROL), {VK_OEM_MINUS}, Up(VK_CONTROL), Down(VK_SHIFT), {'7'}, Up(VK_SHIFT)});
  EXPECT_EQ(state.text(0), L"{CTRL}-");
  state.SetActive(1);
  // The '&' is dropped here too, so the result holds exactly one separator and splits back into
  // the same pair.
  Press(state, {Down(VK_SHIFT), {'7'}, Up(VK_SHIFT), Down(VK_CONTROL), {VK_OEM_PLUS}, Up(VK_CONTROL)});
  EXPECT_EQ(state.Result(), L"{CTRL}-&{CTRL}=");
  EXPECT_EQ(keystroke::SplitDialPair(state.Result()), (DialPair{L"{CTRL}-", L"{CTRL}="}));
}

TEST(KeystrokeCapture, OkNeedsAResultThatFitsTheRecord) {
  // The limit applies to the whole result string.
  ASSERT_EQ(keystroke::kMaxKeystrokeLength, 1039u);
  CaptureState single = CaptureState::Single(std::wstring(1039, L'a'));
  EXPECT_TRUE(single.Fits());
  // 1039 characters fit exactly. "{TAB}" adds 5 characters, giving 1044, which no longer fits;
  // Delete removes it again.
  Press(single, {{VK_TAB}});
  EXPECT_FALSE(single.Fits());
  single.Delete();
  EXPECT_TRUE(single.Fits());

  // The pair counts whole, "&" included: 519 + 1 + 519 fits, one more does not.
  CaptureState dial = CaptureState::Dial(std::wstring(519, L'a') + L"&" + std::wstring(519, L'b'));
  EXPECT_TRUE(dial.Fits());
  dial.SetActive(1);
  Press(dial, {{'B'}});
  EXPECT_FALSE(dial.Fits());
  dial.SetActive(0);
  dial.Delete();
  EXPECT_TRUE(dial.Fits());
}

}  // namespace
