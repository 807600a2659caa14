#include "service/tablet/keystroke.h"

namespace keys {
namespace {

using corvex::NamedKey;

const NamedKey* FindNamed(std::wstring_view name, KeyScope scope) { return corvex::FindNamedKey(name, scope); }

constexpr std::wstring_view kKeypadMarker = L"Num_";

// The keypad key a "Num_" token names, 0 for a character the keypad has no
// key for: digits are 0x60 + d, "+" Add, "-" Subtract. Anything else would
// land on an unrelated key (Num_/ is VK_SLEEP by the digits' rule), so it
// is not a keypad token at all.
uint8_t KeypadKey(wchar_t c) {
  if (c >= L'0' && c <= L'9') return static_cast<uint8_t>(c + 48);
  if (c == L'+') return VK_ADD;
  if (c == L'-') return VK_SUBTRACT;
  return 0;
}

bool Push(KeySequence& out, uint8_t virtualKey, uint8_t shift, bool extended) {
  if (out.count >= kMaxTokens) return false;
  out.tokens[out.count++] = KeyToken{virtualKey, shift, extended};
  return true;
}

// The character through the layout; false when no key types it.
bool PushCharacter(KeySequence& out, input::IKeyLayout& layout, wchar_t c) {
  const SHORT key = layout.LayoutKey(c);
  const uint8_t virtualKey = static_cast<uint8_t>(key & 0xFF);
  if (key == -1 || virtualKey == 0xFF || virtualKey == 0) return false;
  return Push(out, virtualKey, static_cast<uint8_t>((key >> 8) & (kShift | kCtrl | kAlt)), false);
}

}  // namespace

size_t ParseKeys(std::wstring_view text, KeyScope scope, input::IKeyLayout& layout, KeySequence& out) {
  out.count = 0;
  size_t at = 0;
  // The next "Num_" at or after `at`, looked up again only once passed.
  size_t marker = text.find(kKeypadMarker);
  while (at < text.size() && out.count < kMaxTokens) {
    const wchar_t c = text[at];
    if (c == L'{') {
      const size_t close = text.find(L'}', at + 1);
      if (close == std::wstring_view::npos) {
        PushCharacter(out, layout, c);
        ++at;
        continue;
      }
      std::wstring_view name = text.substr(at + 1, close - at - 1);
      bool keypad = false;
      if (name.find(corvex::kKeypadNamePrefix) != std::wstring_view::npos) {
        name = corvex::BracedKeyName(name);
        keypad = true;
      }
      if (const NamedKey* key = FindNamed(name, scope)) {
        Push(out, key->virtualKey, 0, key->extended && !keypad);
        at = close + 1;
      } else {
        ++at;  // the name's letters are typed
      }
      continue;
    }
    if (marker != std::wstring_view::npos && marker < at) marker = text.find(kKeypadMarker, at);
    if (marker != std::wstring_view::npos && marker + kKeypadMarker.size() < text.size()) {
      if (const uint8_t key = KeypadKey(text[marker + kKeypadMarker.size()])) {
        Push(out, key, 0, false);
        at = marker + kKeypadMarker.size() + 1;
        continue;
      }
    }
    PushCharacter(out, layout, c);
    ++at;
  }
  return out.count;
}

uint8_t LayoutVirtualKey(input::IKeyLayout& layout, wchar_t character) {
  const SHORT key = layout.LayoutKey(character);
  const uint8_t virtualKey = static_cast<uint8_t>(key & 0xFF);
  return key == -1 || virtualKey == 0xFF ? 0 : virtualKey;
}

void KeySender::SendKey(uint8_t virtualKey, uint8_t kind) {
  INPUT record{};
  record.type = INPUT_KEYBOARD;
  record.ki.wVk = virtualKey;
  record.ki.wScan = input_.ScanCode(virtualKey);
  record.ki.dwFlags = (kind == kExtendedDown || kind == kExtendedUp ? KEYEVENTF_EXTENDEDKEY : 0) |
                      (kind == kUp || kind == kExtendedUp ? KEYEVENTF_KEYUP : 0);
  input_.Send(record);
}

void KeySender::SendChord(uint8_t virtualKey, uint8_t shift, bool pressed, uint8_t kind) {
  // Ctrl, Shift, Alt in that order going down and the other way coming up,
  // 5 ms between two keys.
  const uint8_t modifiers[3][2] = {{kCtrl, VK_CONTROL}, {kShift, VK_SHIFT}, {kAlt, VK_MENU}};
  bool sent = false;
  auto send = [&](uint8_t key) {
    if (sent) clock_.Sleep(5);
    SendKey(key, kind);
    sent = true;
  };
  if (pressed) {
    for (const auto& [bit, key] : modifiers) {
      if ((shift & bit) != 0) send(key);
    }
    if (virtualKey != 0) send(virtualKey);
  } else {
    if (virtualKey != 0) send(virtualKey);
    for (int i = 2; i >= 0; --i) {
      if ((shift & modifiers[i][0]) != 0) send(modifiers[i][1]);
    }
  }
}

void KeySender::PressOrRelease(const KeySequence& keys, bool pressed) {
  if (keys.count == 1) {
    const KeyToken& key = keys.tokens[0];
    SendChord(key.virtualKey, key.shift, pressed, Kind(key.extended, pressed));
    return;
  }
  const bool leadingCtrl = keys.count > 0 && keys.tokens[0].virtualKey == VK_CONTROL;
  for (size_t i = 0; i < keys.count; ++i) {
    const KeyToken& key = keys.tokens[i];
    const uint8_t shift = leadingCtrl && i > 0 ? 0 : key.shift;
    SendChord(key.virtualKey, shift, pressed, Kind(key.extended, pressed));
    clock_.Sleep(2);
  }
}

void KeySender::Tap(const KeySequence& keys) {
  if (keys.count == 0) return;
  for (size_t i = 0; i < keys.count; ++i) {
    const KeyToken& key = keys.tokens[i];
    SendChord(key.virtualKey, key.shift, true, Kind(key.extended, true));
    clock_.Sleep(5);
  }
  // A leading modifier stays down until the keys it modifies are up.
  const uint8_t first = keys.tokens[0].virtualKey;
  const bool leadingModifier = first == VK_CONTROL || first == VK_SHIFT || first == VK_MENU ||
                               first == VK_LWIN || first == VK_RWIN;
  auto release = [&](const KeyToken& key, bool last) {
    SendChord(key.virtualKey, key.shift, false, Kind(key.extended, false));
    if (!last) clock_.Sleep(5);
  };
  const size_t start = leadingModifier ? 1 : 0;
  for (size_t i = start; i < keys.count; ++i) release(keys.tokens[i], !leadingModifier && i + 1 == keys.count);
  if (leadingModifier) release(keys.tokens[0], true);
}

void KeySender::TapKey(uint8_t virtualKey) {
  SendKey(virtualKey, kDown);
  clock_.Sleep(20);
  SendKey(virtualKey, kUp);
}

void KeySender::CtrlTap(uint8_t virtualKey) {
  SendKey(VK_CONTROL, kDown);
  clock_.Sleep(5);
  TapKey(virtualKey);
  clock_.Sleep(5);
  SendKey(VK_CONTROL, kUp);
}

}  // namespace keys
