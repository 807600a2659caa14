#include "settings_app/pages/function/keystroke_capture.h"

#include <utility>
#include <vector>

#include "common/key_names.h"

namespace keystroke {

namespace {

// Keys recorded by their name; every other key but the modifiers by the
// character it types.
constexpr UINT kNamedKeys[] = {VK_BACK,   VK_TAB,   VK_RETURN, VK_PAUSE, VK_ESCAPE, VK_SPACE,    VK_PRIOR,
                               VK_NEXT,   VK_END,   VK_HOME,   VK_LEFT,  VK_UP,     VK_RIGHT,    VK_DOWN,
                               VK_SNAPSHOT, VK_INSERT, VK_DELETE, VK_F1,  VK_F2,     VK_F3,       VK_F4,
                               VK_F5,     VK_F6,    VK_F7,     VK_F8,    VK_F9,     VK_F10,      VK_F11,
                               VK_F12,    VK_SCROLL};

// The modifiers in the order a chord writes them.
struct Modifier {
  uint8_t bit;
  const wchar_t* token;
};
constexpr Modifier kModifiers[] = {{1, L"{CTRL}"}, {2, L"{SHIFT}"}, {4, L"{ALT}"}, {8, L"{LWIN}"}, {16, L"{RWIN}"}};
constexpr uint8_t kCtrl = 1, kShift = 2, kAlt = 4, kLeftWin = 8, kRightWin = 16;

uint8_t ModifierBit(UINT key) {
  switch (key) {
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL: return kCtrl;
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT: return kShift;
    case VK_MENU: case VK_LMENU: case VK_RMENU: return kAlt;
    case VK_LWIN: return kLeftWin;
    case VK_RWIN: return kRightWin;
    default: return 0;
  }
}

std::wstring ModifierTokens(uint8_t bits) {
  std::wstring tokens;
  for (const Modifier& m : kModifiers) {
    if ((bits & m.bit) != 0) tokens += m.token;
  }
  return tokens;
}

}  // namespace

// The names are the service's own (common/key_names): the one every kind
// of keystroke that a dialog records (codes 7 and 50) knows for the key.
// The keypad's digits and its + and - have a form of their own.
const wchar_t* CapturedKeyToken(UINT virtualKey) {
  static const std::vector<std::pair<UINT, std::wstring>> tokens = [] {
    std::vector<std::pair<UINT, std::wstring>> made;
    constexpr uint8_t kRecorded = corvex::key_scopes::kKeystroke | corvex::key_scopes::kDial;
    for (UINT key : kNamedKeys) {
      for (const corvex::NamedKey& named : corvex::kNamedKeys) {
        if (named.virtualKey != key || (named.scopes & kRecorded) != kRecorded) continue;
        made.emplace_back(key, L"{" + std::wstring(named.name) + L"}");
        break;
      }
    }
    for (UINT digit = 0; digit <= 9; ++digit) made.emplace_back(VK_NUMPAD0 + digit, L"Num_" + std::to_wstring(digit));
    made.emplace_back(VK_ADD, L"Num_+");
    made.emplace_back(VK_SUBTRACT, L"Num_-");
    return made;
  }();
  for (const auto& [key, token] : tokens) {
    if (key == virtualKey) return token.c_str();
  }
  return nullptr;
}

const wchar_t* ModifierToken(UINT command) {
  switch (command) {
    case kModifierShift:
      return L"{SHIFT}";
    case kModifierCtrl:
      return L"{CTRL}";
    case kModifierAlt:
      return L"{ALT}";
    case kModifierWin:
      return L"{LWIN}";
    default:
      return nullptr;
  }
}

std::wstring WithoutLastToken(const std::wstring& text) {
  if (text.empty()) return text;
  if (text.size() >= 5 && text.compare(text.size() - 5, 4, L"Num_") == 0) return text.substr(0, text.size() - 5);
  if (text.back() == L'}') {
    // A token is "{" and a name without "}" up to the last character; a
    // stray "}" after an earlier token is one character of its own.
    const size_t open = text.rfind(L'{');
    if (open != std::wstring::npos && text.find(L'}', open) == text.size() - 1) return text.substr(0, open);
  }
  return text.substr(0, text.size() - 1);
}

namespace {

bool IsModifierToken(std::wstring_view token) {
  for (const wchar_t* modifier : {L"{CTRL}", L"{SHIFT}", L"{ALT}", L"{FN}", L"{COMMAND}", L"{LWIN}", L"{RWIN}"}) {
    if (token == modifier) return true;
  }
  return false;
}

bool EndsInModifier(const std::wstring& text) {
  return !text.empty() && IsModifierToken(std::wstring_view(text).substr(WithoutLastToken(text).size()));
}

}  // namespace

std::wstring WithoutLastKey(const std::wstring& text) {
  if (text.empty() || EndsInModifier(text)) return WithoutLastToken(text);
  std::wstring rest = WithoutLastToken(text);
  while (EndsInModifier(rest)) rest = WithoutLastToken(rest);
  return rest;
}

DialPair SplitDialPair(const std::wstring& text) {
  const size_t split = text.find(L'&');
  if (split == std::wstring::npos) return {L"", text};
  return {text.substr(0, split), text.substr(split + 1)};
}

std::wstring JoinDialPair(const DialPair& pair) { return pair.decrease + L"&" + pair.increase; }

std::wstring WithoutAmpersands(const std::wstring& text) {
  std::wstring kept;
  kept.reserve(text.size());
  for (wchar_t c : text) {
    if (c != L'&') kept.push_back(c);
  }
  return kept;
}

CaptureState CaptureState::Single(const std::wstring& text) {
  CaptureState state;
  state.text_[0] = text;
  return state;
}

CaptureState CaptureState::Dial(const std::wstring& text) {
  CaptureState state;
  state.dial_ = true;
  // A stored increase side that holds a further "&" (written by hand into
  // the settings file) is shown as stored: the service reads it the same
  // way after OK, so nothing changes unless the user edits it.
  DialPair pair = SplitDialPair(text);
  state.text_[0] = pair.decrease;
  state.text_[1] = pair.increase;
  return state;
}

void CaptureState::SetActive(int slot) {
  if (dial_ && (slot == 0 || slot == 1)) active_ = slot;
}

void CaptureState::Append(const std::wstring& tokens) {
  // The service splits a dial pair at its first "&": neither side holds one.
  text_[active_] += dial_ ? WithoutAmpersands(tokens) : tokens;
}

void CaptureState::OnKey(UINT virtualKey, bool down, bool repeat, const LayoutLookup& layout) {
  if (const uint8_t bit = ModifierBit(virtualKey); bit != 0) {
    if (down) {
      if (held_ == 0) {
        heldAlone_ = 0;
        keyWhileHeld_ = false;
      }
      held_ |= bit;
      heldAlone_ |= bit;
      return;
    }
    // Modifiers pressed and released with no key between are what the
    // user meant to record (a pen button that holds Shift).
    if ((held_ & bit) == 0) return;
    held_ &= static_cast<uint8_t>(~bit);
    if (held_ == 0 && !keyWhileHeld_) Append(ModifierTokens(heldAlone_));
    return;
  }
  // Print Screen reaches a window by its key-up only: that is when it counts.
  const bool counts = virtualKey == VK_SNAPSHOT ? !down : down && !repeat;
  if (!counts) return;
  std::wstring tokens;
  if (const wchar_t* named = CapturedKeyToken(virtualKey)) {
    tokens = ModifierTokens(held_) + named;
  } else if ((held_ & (kCtrl | kAlt | kLeftWin | kRightWin)) != 0) {
    // A chord names the key by its plain character; Shift is a key of the
    // chord like the others.
    const wchar_t c = layout ? layout(virtualKey, false) : 0;
    if (c == 0) return;
    wchar_t plain[2] = {c, 0};
    CharLowerBuffW(plain, 1);
    tokens = ModifierTokens(held_) + plain[0];
  } else {
    // Shift alone is in the character the key types.
    const wchar_t c = layout ? layout(virtualKey, (held_ & kShift) != 0) : 0;
    if (c == 0) return;
    tokens.assign(1, c);
  }
  keyWhileHeld_ = true;
  Append(tokens);
}

void CaptureState::ForgetHeldKeys() {
  held_ = 0;
  heldAlone_ = 0;
  keyWhileHeld_ = false;
}

bool CaptureState::OnModifier(UINT command) {
  const wchar_t* token = ModifierToken(command);
  if (token == nullptr) return false;
  text_[active_] += token;
  return true;
}

void CaptureState::Clear() { text_[active_].clear(); }

void CaptureState::Delete() { text_[active_] = WithoutLastKey(text_[active_]); }

std::wstring CaptureState::Result() const {
  return dial_ ? JoinDialPair({text_[0], text_[1]}) : text_[0];
}

}  // namespace keystroke
