#include "common/key_names.h"

#include <cwctype>
#include <vector>

namespace corvex {

namespace {

bool IsModifierName(std::wstring_view name) {
  return name == L"CTRL" || name == L"SHIFT" || name == L"ALT" || name == L"FN" || name == L"COMMAND" ||
         name == L"LWIN" || name == L"RWIN";
}

// One key of the string as it will be shown, and whether it modifies the
// key after it.
struct ShownKey {
  std::wstring text;
  bool modifier = false;
  bool separator = false;  // the "&" or "&*&" between two halves
  bool character = false;  // a layout character, not a named key
};

std::vector<ShownKey> ShownKeys(std::wstring_view stroke) {
  std::vector<ShownKey> keys;
  size_t at = 0;
  while (at < stroke.size()) {
    const wchar_t c = stroke[at];
    if (c == L'{') {
      const size_t close = stroke.find(L'}', at + 1);
      if (close != std::wstring_view::npos) {
        const std::wstring_view braced = stroke.substr(at + 1, close - at - 1);
        const std::wstring_view name = BracedKeyName(braced);
        if (FindNamedKey(name, KeyScope::Keystroke) != nullptr) {
          const bool keypad = name.size() != braced.size();
          keys.push_back({(keypad ? L"Num " : L"") + ReadableKeyName(name), !keypad && IsModifierName(name)});
        } else {
          // Not a name the service knows: shown as written, the braces too.
          keys.push_back({std::wstring(stroke.substr(at, close - at + 1))});
        }
        at = close + 1;
        continue;
      }
    }
    if (stroke.substr(at, 4) == L"Num_" && at + 4 < stroke.size()) {
      keys.push_back({L"Num " + std::wstring(1, stroke[at + 4])});
      at += 5;
      continue;
    }
    if (c == L'&') {
      const size_t length = stroke.substr(at, 3) == L"&*&" ? 3 : 1;
      keys.push_back({L"/", false, true});
      at += length;
      continue;
    }
    ShownKey key;
    key.text = c == L' ' ? std::wstring(L"Space") : std::wstring(1, c);
    key.character = c != L' ';
    keys.push_back(key);
    ++at;
  }
  return keys;
}

}  // namespace

std::wstring ReadableKeyName(std::wstring_view name) {
  if (name == L"LWIN" || name == L"COMMAND") return L"Win";
  if (name == L"RWIN") return L"Right Win";
  if (name == L"PAUSE BREAK") return L"Pause";
  std::wstring text(name);
  bool wordStart = true;
  for (wchar_t& c : text) {
    c = wordStart ? static_cast<wchar_t>(std::towupper(c)) : static_cast<wchar_t>(std::towlower(c));
    wordStart = c == L' ';
  }
  return text;
}

std::wstring KeystrokeText(std::wstring_view stroke) {
  std::wstring text;
  bool joining = false;  // the last key shown was a modifier waiting for its key
  for (const ShownKey& key : ShownKeys(stroke)) {
    if (key.separator) {
      text += text.empty() ? L"/" : L" /";
      joining = false;
      continue;
    }
    std::wstring shown = key.text;
    // A letter held with a modifier is named as on its key: Ctrl+Z.
    if (joining && key.character) {
      CharUpperBuffW(shown.data(), static_cast<DWORD>(shown.size()));
    }
    if (joining) {
      text += L"+";
    } else if (!text.empty()) {
      text += L" ";
    }
    text += shown;
    joining = key.modifier;
  }
  return text;
}

}  // namespace corvex
