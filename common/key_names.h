#pragma once
// The key names a keystroke string may write in braces ({CTRL}, {PAGE UP},
// ...), shared by the service, which sends them, and DoskaryCtl, which
// refuses a name the service would type as letters. The names are compared
// exactly, case included.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/function_codes.h"

namespace corvex {

// Which function reads the string: some names are known to some only.
enum class KeyScope : uint8_t {
  Keystroke,      // codes 7 and 41: every name
  DialKeystroke,  // code 50: every name but FN and COMMAND
  Other,          // everything else: neither FN, COMMAND, HOME nor END
};

constexpr uint8_t KeyScopeBit(KeyScope scope) { return static_cast<uint8_t>(1 << static_cast<int>(scope)); }

struct NamedKey {
  std::wstring_view name;
  uint8_t virtualKey;
  bool extended;
  uint8_t scopes;  // KeyScopeBit of each scope that knows the name
};

namespace key_scopes {
constexpr uint8_t kKeystroke = KeyScopeBit(KeyScope::Keystroke);
constexpr uint8_t kDial = KeyScopeBit(KeyScope::DialKeystroke);
constexpr uint8_t kAll = kKeystroke | kDial | KeyScopeBit(KeyScope::Other);
}  // namespace key_scopes

inline constexpr NamedKey kNamedKeys[] = {
    {L"CTRL", VK_CONTROL, false, key_scopes::kAll},
    {L"SHIFT", VK_SHIFT, false, key_scopes::kAll},
    {L"ALT", VK_MENU, false, key_scopes::kAll},
    {L"FN", VK_MENU, false, key_scopes::kKeystroke},
    {L"COMMAND", VK_LWIN, false, key_scopes::kKeystroke},
    {L"SPACE", VK_SPACE, false, key_scopes::kAll},
    {L"F1", VK_F1, false, key_scopes::kAll},
    {L"F2", VK_F2, false, key_scopes::kAll},
    {L"F3", VK_F3, false, key_scopes::kAll},
    {L"F4", VK_F4, false, key_scopes::kAll},
    {L"F5", VK_F5, false, key_scopes::kAll},
    {L"F6", VK_F6, false, key_scopes::kAll},
    {L"F7", VK_F7, false, key_scopes::kAll},
    {L"F8", VK_F8, false, key_scopes::kAll},
    {L"F9", VK_F9, false, key_scopes::kAll},
    {L"F10", VK_F10, false, key_scopes::kAll},
    {L"F11", VK_F11, false, key_scopes::kAll},
    {L"F12", VK_F12, false, key_scopes::kAll},
    {L"UP", VK_UP, true, key_scopes::kAll},
    {L"DOWN", VK_DOWN, true, key_scopes::kAll},
    {L"LEFT", VK_LEFT, true, key_scopes::kAll},
    {L"RIGHT", VK_RIGHT, true, key_scopes::kAll},
    {L"DELETE", VK_DELETE, true, key_scopes::kAll},
    {L"PAGE UP", VK_PRIOR, true, key_scopes::kAll},
    {L"PAGE DOWN", VK_NEXT, true, key_scopes::kAll},
    {L"HOME", VK_HOME, true, key_scopes::kKeystroke | key_scopes::kDial},
    {L"END", VK_END, true, key_scopes::kKeystroke | key_scopes::kDial},
    {L"INSERT", VK_INSERT, true, key_scopes::kAll},
    {L"ESC", VK_ESCAPE, false, key_scopes::kAll},
    {L"BACKSPACE", VK_BACK, false, key_scopes::kAll},
    {L"ENTER", VK_RETURN, false, key_scopes::kAll},
    {L"PRINT SCREEN", VK_SNAPSHOT, false, key_scopes::kAll},
    {L"SCROLL LOCK", VK_SCROLL, false, key_scopes::kAll},
    {L"PAUSE BREAK", VK_PAUSE, false, key_scopes::kAll},
    {L"TAB", VK_TAB, false, key_scopes::kAll},
    {L"LWIN", VK_LWIN, false, key_scopes::kAll},
    {L"RWIN", VK_RWIN, false, key_scopes::kAll},
};

// "{NUM HOME}" names HOME sent from the keypad.
inline constexpr std::wstring_view kKeypadNamePrefix = L"NUM ";

inline const NamedKey* FindNamedKey(std::wstring_view name, KeyScope scope) {
  for (const NamedKey& key : kNamedKeys) {
    if (key.name == name && (key.scopes & KeyScopeBit(scope)) != 0) return &key;
  }
  return nullptr;
}

// The scope in which a function reads its keystroke string.
inline KeyScope KeyScopeOf(int32_t function) {
  switch (function) {
    case kFunctionKeystroke:
    case kFunctionKeystrokeToo: return KeyScope::Keystroke;
    case kFunctionDialKeystroke: return KeyScope::DialKeystroke;
    default: return KeyScope::Other;
  }
}

// The name in braces as the string writes it, after a "NUM " prefix: what
// a "{" that has a "}" after it names.
inline std::wstring_view BracedKeyName(std::wstring_view braced) {
  if (braced.find(kKeypadNamePrefix) != std::wstring_view::npos) return braced.substr(braced.find(L' ') + 1);
  return braced;
}

// The first braced name of `text` that `scope` does not know, as written
// between the braces; empty when every one is known (a "{" with no "}"
// after it is a plain character, not a name).
inline std::wstring UnknownKeyName(std::wstring_view text, KeyScope scope) {
  size_t at = 0;
  while ((at = text.find(L'{', at)) != std::wstring_view::npos) {
    const size_t close = text.find(L'}', at + 1);
    if (close == std::wstring_view::npos) return {};
    const std::wstring_view braced = text.substr(at + 1, close - at - 1);
    if (FindNamedKey(BracedKeyName(braced), scope) == nullptr) return std::wstring(braced);
    at = close + 1;
  }
  return {};
}

// A keystroke string as people write it, for every place a user reads one:
// a modifier joins the key after it ("{CTRL}z" is "Ctrl+Z"), other keys
// stand apart ("{TAB}q{F5}" is "Tab q F5"), and the halves of a pair
// ("X&Y", "X&*&Y") are set apart by " / ". The stored string is never
// made from this text.
std::wstring KeystrokeText(std::wstring_view stroke);

// The name of a braced key as it is written on the key ("PAGE UP" is
// "Page Up", "LWIN" is "Win").
std::wstring ReadableKeyName(std::wstring_view name);

}  // namespace corvex
