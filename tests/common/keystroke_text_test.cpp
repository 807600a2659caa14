// Keystroke strings as a user reads them: chords joined by "+", keys apart,
// the halves of a pair set apart, and what the service would not read as a
// key shown as written.

#include <gtest/gtest.h>

#include <string>

#include "common/key_names.h"

namespace {

TEST(KeystrokeText, ShowsTheStringAsPeopleWriteIt) {
  struct Case {
    const wchar_t* stored;
    const wchar_t* shown;
  };
  const Case cases[] = {
      {L"", L""},
      {L"{CTRL}z", L"Ctrl+Z"},
      {L"{CTRL}Z", L"Ctrl+Z"},
      {L"{CTRL}{SHIFT}z", L"Ctrl+Shift+Z"},
      {L"{ALT}{F4}", L"Alt+F4"},
      {L"{LWIN}d", L"Win+D"},
      {L"{RWIN}{COMMAND}e", L"Right Win+Win+E"},
      {L"{TAB}q{F5}", L"Tab q F5"},
      {L"abc", L"a b c"},
      {L"Q", L"Q"},
      {L"{CTRL}", L"Ctrl"},
      {L"{SHIFT}{ALT}", L"Shift+Alt"},
      {L"{CTRL}z{CTRL}y", L"Ctrl+Z Ctrl+Y"},
      {L"{CTRL}{PAGE UP}", L"Ctrl+Page Up"},
      {L"{PRINT SCREEN}{SCROLL LOCK}{PAUSE BREAK}", L"Print Screen Scroll Lock Pause"},
      {L"{ESC}{BACKSPACE}{ENTER}{SPACE}", L"Esc Backspace Enter Space"},
      {L"{CTRL} ", L"Ctrl+Space"},
      {L"{CTRL}+", L"Ctrl++"},
      {L"{CTRL}1", L"Ctrl+1"},
      {L"{NUM HOME}{HOME}", L"Num Home Home"},
      {L"{CTRL}Num_+", L"Ctrl+Num +"},
      {L"Num_", L"N u m _"},           // no key after the prefix: four characters
      {L"{CTRL}-&{CTRL}=", L"Ctrl+- / Ctrl+="},
      {L"&{CTRL}=", L"/ Ctrl+="},      // a dial pair without its decrease side
      {L"{F1}&*&{F2}", L"F1 / F2"},
      {L"{ctrl}z", L"{ctrl} z"},       // not a key name: as written
      {L"{CTRL", L"{ C T R L"},         // no closing brace: characters
      {L"{CTRL}\u044f", L"Ctrl+\u042f"},  // a Cyrillic letter is named by its capital too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(corvex::KeystrokeText(c.stored), c.shown) << c.stored;
  }
}

TEST(KeystrokeText, EveryKeyNameReadsAsOnTheKey) {
  struct Case {
    const wchar_t* name;
    const wchar_t* shown;
  };
  const Case cases[] = {{L"CTRL", L"Ctrl"},          {L"PAGE DOWN", L"Page Down"}, {L"F12", L"F12"},
                        {L"LWIN", L"Win"},           {L"RWIN", L"Right Win"},      {L"COMMAND", L"Win"},
                        {L"PAUSE BREAK", L"Pause"},  {L"FN", L"Fn"},               {L"DELETE", L"Delete"}};
  for (const Case& c : cases) EXPECT_EQ(corvex::ReadableKeyName(c.name), c.shown) << c.name;
  // No name is shown in capitals or with its braces.
  for (const corvex::NamedKey& key : corvex::kNamedKeys) {
    const std::wstring shown = corvex::KeystrokeText(L"{" + std::wstring(key.name) + L"}");
    EXPECT_EQ(shown.find(L'{'), std::wstring::npos) << std::wstring(key.name);
    if (key.name.size() > 3) EXPECT_NE(shown, std::wstring(key.name)) << std::wstring(key.name);
  }
}

}  // namespace
