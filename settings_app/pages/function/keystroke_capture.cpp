#include "settings_app/pages/function/keystroke_capture.h"

namespace keystroke {

namespace {

struct KeyToken {
  UINT virtualKey;
  const wchar_t* token;
};

// Keys an edit would act on (or ignore) instead of typing them; every other
// key reaches the edit and types itself. Home and End stay with the edit to
// move the caret.
constexpr KeyToken kCapturedKeys[] = {
    {VK_BACK, L"{BACKSPACE}"},   {VK_TAB, L"{TAB}"},           {VK_RETURN, L"{ENTER}"},
    {VK_PAUSE, L"{PAUSE BREAK}"}, {VK_ESCAPE, L"{ESC}"},       {VK_SPACE, L"{SPACE}"},
    {VK_PRIOR, L"{PAGE UP}"},    {VK_NEXT, L"{PAGE DOWN}"},    {VK_LEFT, L"{LEFT}"},
    {VK_UP, L"{UP}"},            {VK_RIGHT, L"{RIGHT}"},       {VK_DOWN, L"{DOWN}"},
    {VK_SNAPSHOT, L"{PRINT SCREEN}"}, {VK_INSERT, L"{INSERT}"}, {VK_DELETE, L"{DELETE}"},
    {VK_LWIN, L"{LWIN}"},        {VK_RWIN, L"{RWIN}"},         {VK_F1, L"{F1}"},
    {VK_F2, L"{F2}"},            {VK_F3, L"{F3}"},             {VK_F4, L"{F4}"},
    {VK_F5, L"{F5}"},            {VK_F6, L"{F6}"},             {VK_F7, L"{F7}"},
    {VK_F8, L"{F8}"},            {VK_F9, L"{F9}"},             {VK_F10, L"{F10}"},
    {VK_F11, L"{F11}"},          {VK_F12, L"{F12}"},           {VK_SCROLL, L"{SCROLL LOCK}"},
};

}  // namespace

const wchar_t* CapturedKeyToken(UINT virtualKey) {
  for (const KeyToken& key : kCapturedKeys) {
    if (key.virtualKey == virtualKey) return key.token;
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
