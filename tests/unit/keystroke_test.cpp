// Keystroke strings: the parser as a table of strings and the keys they give,
// and the sender's order and spacing of keys and modifiers.
#include <gtest/gtest.h>

#include <string>

#include "service/tablet/keystroke.h"
#include "tests/unit/input_fixture.h"

namespace {

using inputtest::Format;
using inputtest::Log;
using keys::KeyScope;

// Tokens as "vk" with "+s"/"+c"/"+a" for the modifiers and "/e" when
// extended, e.g. "11 43" or "25/e" or "41+s".
std::string Describe(const keys::KeySequence& sequence) {
  std::string text;
  // Only the first count tokens are described, so the string shows exactly what ParseKeys left in
  // count and nothing beyond it.
  for (size_t i = 0; i < sequence.count; ++i) {
    const keys::KeyToken& t = sequence.tokens[i];
    if (!text.empty()) text += ' ';
    // Two upper-case hex digits, so VK_LEFT prints as 25 and 'A' as 41, the form used in every
    // expected string below.
    text += Format("%02X", t.virtualKey);
    // The modifier suffixes always come in the order s, c, a, so a token with Shift and Ctrl reads
    // "+s+c" whatever the bit values are.
    if (t.shift & keys::kShift) text += "+s";
    if (t.shift & keys::kCtrl) text += "+c";
    if (t.shift & keys::kAlt) text += "+a";
    if (t.extended) text += "/e";
  }
  return text;
}

// what labels the case in the failure trace; keys is the expected Describe output for text parsed
// in scope.
struct ParseCase {
  const char* what;
  std::wstring text;
  KeyScope scope;
  std::string keys;
};

// Worked example: "{XY}" is not a known name, so the opening brace gives no token, X and Y come
// out shifted (58+s 59+s) and the closing brace is typed as DD with Shift.
const ParseCase kParseCases[] = {
    {"empty", L"", KeyScope::Keystroke, ""},
    {"letters through the layout", L"aZ1", KeyScope::Keystroke, "41 5A+s 31"},
    {"a named modifier and a letter", L"{CTRL}c", KeyScope::Keystroke, "11 43"},
    {"named keys, extended where the table says", L"{UP}{F12}{PAGE DOWN}{ESC}", KeyScope::Other,
     "26/e 7B 22/e 1B"},
    {"keypad form is never extended", L"{NUM END}{END}", KeyScope::Keystroke, "23 23/e"},
    {"keypad form of a two-word name", L"{NUM PAGE UP}", KeyScope::Other, "21"},
    {"names are case-sensitive: typed instead", L"{ctrl}", KeyScope::Keystroke, "43 54 52 4C DD+s"},
    {"unknown name: the brace is dropped", L"{XY}", KeyScope::Keystroke, "58+s 59+s DD+s"},
    {"lone opening brace is typed", L"a{b", KeyScope::Keystroke, "41 DB+s 42"},
    {"lone closing brace is typed", L"}", KeyScope::Keystroke, "DD+s"},
    {"opening brace before a name", L"{{CTRL}", KeyScope::Keystroke, "11"},
    {"FN and COMMAND only for the keystroke codes", L"{FN}{COMMAND}", KeyScope::Keystroke, "12 5B"},
    {"FN elsewhere is typed", L"{FN}", KeyScope::DialKeystroke, "46+s 4E+s DD+s"},
    {"HOME for the dial keystroke", L"{HOME}", KeyScope::DialKeystroke, "24/e"},
    {"HOME elsewhere is typed", L"{HOME}", KeyScope::Other, "48+s 4F+s 4D+s 45+s DD+s"},
    {"keypad digit", L"Num_5", KeyScope::Keystroke, "65"},
    {"keypad add and subtract", L"Num_+Num_-", KeyScope::Keystroke, "6B 6D"},
    {"text before a later Num_ is passed over", L"ab Num_0", KeyScope::Keystroke, "60"},
    {"Num_ without a keypad key is typed", L"Num_x", KeyScope::Keystroke, "4E+s 55 4D BD+s 58"},
    {"Num_ at the very end is typed", L"Num_", KeyScope::Keystroke, "4E+s 55 4D BD+s"},
    {"a character no key types is left out", L"a\u20acb", KeyScope::Keystroke, "41 42"},
    {"the separators are characters to the parser", L"a&b", KeyScope::Keystroke, "41 37+s 42"},
};

TEST(KeystrokeParse, TokensOfEachKind) {
  Log log;
  inputtest::RecordingInput layout(log);
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.what);
    keys::KeySequence sequence;
    sequence.count = 99;  // replaced, not appended to
    keys::ParseKeys(c.text, c.scope, layout, sequence);
    EXPECT_EQ(Describe(sequence), c.keys);
  }
}

TEST(KeystrokeParse, AtMost256Tokens) {
  Log log;
  inputtest::RecordingInput layout(log);
  keys::KeySequence sequence;
  // Both inputs exceed the limit: 300 letters, and 5000 names of six characters each (30000
  // characters).
  for (const std::wstring& text : {std::wstring(300, L'a'), [] {
         std::wstring named;
         for (int i = 0; i < 5000; ++i) named += L"{CTRL}";
         return named;
       }()}) {
    // The return value and the count both stop at kMaxTokens, so the parser truncates at the limit
    // and does not fail.
    EXPECT_EQ(keys::ParseKeys(text, KeyScope::Keystroke, layout, sequence), keys::kMaxTokens);
    EXPECT_EQ(sequence.count, keys::kMaxTokens);
  }
  // A huge string of unknown names reads no further than the string.
  std::wstring open(100000, L'{');
  // No closing brace ever appears, so the braces are typed as in the lone-brace case and still
  // fill the table to kMaxTokens; sequence is reused from the loop above.
  EXPECT_EQ(keys::ParseKeys(open, KeyScope::Keystroke, layout, sequence), keys::kMaxTokens);
}

// The sender is built on the fixture's input and clock, so key events and waits land in one log
// that Take() returns and clears.
class KeySenderTest : public inputtest::InputTest {
 protected:
  keys::KeySender sender{input, clock};
};

TEST_F(KeySenderTest, SendKeyKinds) {
  sender.SendKey(VK_LEFT, keys::KeySender::kDown);
  sender.SendKey(VK_LEFT, keys::KeySender::kUp);
  sender.SendKey(VK_LEFT, keys::KeySender::kExtendedDown);
  sender.SendKey(VK_LEFT, keys::KeySender::kExtendedUp);
  // The extended kinds log the same key code with the extended flag added.
  EXPECT_EQ(Take(), (Log{"down 25", "up 25", "down 25 ext", "up 25 ext"}));
}

TEST_F(KeySenderTest, ChordsPressModifiersFirstAndReleaseThemLast) {
  sender.SendChord('Z', keys::kCtrl | keys::kShift | keys::kAlt, true, keys::KeySender::kDown);
  EXPECT_EQ(Take(), (Log{"down 11", "sleep 5", "down 10", "sleep 5", "down 12", "sleep 5", "down 5A"}));
  sender.SendChord('Z', keys::kCtrl | keys::kShift | keys::kAlt, false, keys::KeySender::kUp);
  EXPECT_EQ(Take(), (Log{"up 5A", "sleep 5", "up 12", "sleep 5", "up 10", "sleep 5", "up 11"}));
  // Modifiers take the key's kind; a key of 0 sends the modifiers alone.
  sender.SendChord(VK_LEFT, keys::kAlt, true, keys::KeySender::kExtendedDown);
  sender.SendChord(0, keys::kShift, true, keys::KeySender::kDown);
  // With a key of 0 only "down 10" is logged, with no wait after it, so the 5 ms wait falls only
  // between two keys.
  EXPECT_EQ(Take(), (Log{"down 12 ext", "sleep 5", "down 25 ext", "down 10"}));
}

TEST_F(KeySenderTest, SeveralKeysGoInOrderTwoMillisecondsApart) {
  keys::KeySequence sequence;
  keys::ParseKeys(L"{CTRL}{SHIFT}S", KeyScope::Keystroke, input, sequence);
  sender.PressOrRelease(sequence, true);
  // After a leading CTRL the capital's own Shift is dropped.
  EXPECT_EQ(Take(), (Log{"down 11", "sleep 2", "down 10", "sleep 2", "down 53", "sleep 2"}));
  sender.PressOrRelease(sequence, false);
  EXPECT_EQ(Take(), (Log{"up 11", "sleep 2", "up 10", "sleep 2", "up 53", "sleep 2"}));

  keys::ParseKeys(L"aS", KeyScope::Keystroke, input, sequence);
  sender.PressOrRelease(sequence, true);
  // Worked example: 'a' is one token and 'S' a chord, so 41, a 2 ms gap, Shift, the chord's own 5
  // ms gap, then 53 and a final 2 ms.
  EXPECT_EQ(Take(), (Log{"down 41", "sleep 2", "down 10", "sleep 5", "down 53", "sleep 2"}));
  // One key is a chord with no wait after it.
  keys::ParseKeys(L"{DELETE}", KeyScope::Keystroke, input, sequence);
  sender.PressOrRelease(sequence, true);
  EXPECT_EQ(Take(), (Log{"down 2E ext"}));
}

TEST_F(KeySenderTest, DialTapReleasesALeadingModifierLast) {
  keys::KeySequence sequence;
  keys::ParseKeys(L"{CTRL}-", KeyScope::DialKeystroke, input, sequence);
  sender.Tap(sequence);
  // The leading CTRL stays held around the whole press and release of the minus key (BD).
  EXPECT_EQ(Take(), (Log{"down 11", "sleep 5", "down BD", "sleep 5", "up BD", "sleep 5", "up 11"}));

  keys::ParseKeys(L"a+", KeyScope::DialKeystroke, input, sequence);
  sender.Tap(sequence);
  // Here the first token is no modifier, so 'a' is released first, while the plus chord still lets
  // go of its key (BB) before its Shift.
  EXPECT_EQ(Take(), (Log{"down 41", "sleep 5", "down 10", "sleep 5", "down BB", "sleep 5", "up 41",
                         "sleep 5", "up BB", "sleep 5", "up 10"}));
  keys::ParseKeys(L"", KeyScope::DialKeystroke, input, sequence);
  sender.Tap(sequence);
  // An empty sequence sends nothing and waits for nothing.
  EXPECT_TRUE(Take().empty());
}

}  // namespace
