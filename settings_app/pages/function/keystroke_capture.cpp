#include "settings_app/pages/function/keystroke_capture.h"

#include <utility>
#include <vector>

#include "common/key_names.h"

namespace keystroke {

namespace {

// Keys an edit would act on (or ignore) instead of typing them; every other
// key reaches the edit and types itself. Home and End stay with the edit to
// move the caret.
constexpr UINT kCapturedKeys[] = {VK_BACK,  VK_TAB,  VK_RETURN, VK_PAUSE, VK_ESCAPE, VK_SPACE,    VK_PRIOR,
                                  VK_NEXT,  VK_LEFT, VK_UP,     VK_RIGHT, VK_DOWN,   VK_SNAPSHOT, VK_INSERT,
                                  VK_DELETE, VK_LWIN, VK_RWIN,  VK_F1,    VK_F2,     VK_F3,       VK_F4,
                                  VK_F5,    VK_F6,   VK_F7,     VK_F8,    VK_F9,     VK_F10,      VK_F11,
                                  VK_F12,   VK_SCROLL};

}  // namespace

// The names are the service's own (common/key_names): the one every kind
// of keystroke knows for the key.
const wchar_t* CapturedKeyToken(UINT virtualKey) {
  static const std::vector<std::pair<UINT, std::wstring>> tokens = [] {
    std::vector<std::pair<UINT, std::wstring>> made;
    for (UINT key : kCapturedKeys) {
      for (const corvex::NamedKey& named : corvex::kNamedKeys) {
        if (named.virtualKey != key || named.scopes != corvex::key_scopes::kAll) continue;
        made.emplace_back(key, L"{" + std::wstring(named.name) + L"}");
        break;
      }
    }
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
    default:
      return nullptr;
  }
}

std::wstring WithoutLastToken(const std::wstring& text) {
  if (text.empty()) return text;
  if (text.back() == L'}') {
    // A token is "{" and a name without "}" up to the last character; a
    // stray "}" after an earlier token is one character of its own.
    const size_t open = text.rfind(L'{');
    if (open != std::wstring::npos && text.find(L'}', open) == text.size() - 1) return text.substr(0, open);
  }
  return text.substr(0, text.size() - 1);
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

bool CaptureState::OnKeyDown(UINT virtualKey) {
  const wchar_t* token = CapturedKeyToken(virtualKey);
  if (token == nullptr) return false;
  text_[active_] += token;
  return true;
}

bool CaptureState::OnModifier(UINT command) {
  const wchar_t* token = ModifierToken(command);
  if (token == nullptr) return false;
  text_[active_] += token;
  return true;
}

void CaptureState::Clear() { text_[active_].clear(); }

void CaptureState::Delete() { text_[active_] = WithoutLastToken(text_[active_]); }

const std::wstring& CaptureState::SetText(int slot, const std::wstring& text) {
  if (slot != 0 && !(dial_ && slot == 1)) return text_[0];
  text_[slot] = dial_ ? WithoutAmpersands(text) : text;
  return text_[slot];
}

std::wstring CaptureState::Result() const {
  return dial_ ? JoinDialPair({text_[0], text_[1]}) : text_[0];
}

}  // namespace keystroke
