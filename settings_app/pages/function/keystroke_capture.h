#pragma once
// What the keystroke dialogs do with a key press, a modifier choice, Clear
// and Delete, as plain functions over the strings being edited. The dialogs
// only move keys and texts between their controls and this state.

#include <windows.h>

#include <cstddef>
#include <string>

#include "common/pipe_records.h"

namespace keystroke {

// The longest keystroke the assignment record stores (its terminating zero
// takes the last unit). A dial pair counts whole, "&" included.
constexpr size_t kMaxKeystrokeLength = corvex::kKeyStrokeUnits - 1;

// Commands of the modifier menu.
constexpr UINT kModifierShift = 32820;
constexpr UINT kModifierCtrl = 32821;
constexpr UINT kModifierAlt = 32822;
constexpr UINT kModifierCaption = 32823;

// The token a captured key appends ("{F5}" for VK_F5); null for keys that
// reach the edit as typed text (letters, digits, Home, End, the modifiers).
const wchar_t* CapturedKeyToken(UINT virtualKey);
// The token a modifier menu command appends; null for other commands.
const wchar_t* ModifierToken(UINT command);

// The string without its last token: a whole "{NAME}" when it ends in one,
// else its last character; "" stays "".
std::wstring WithoutLastToken(const std::wstring& text);

// A dial pair: the decrease (anticlockwise) and increase (clockwise) strings.
struct DialPair {
  std::wstring decrease;
  std::wstring increase;
  bool operator==(const DialPair& other) const {
    return decrease == other.decrease && increase == other.increase;
  }
};
// Split at the first "&"; without one the whole string is the increase side.
DialPair SplitDialPair(const std::wstring& text);
std::wstring JoinDialPair(const DialPair& pair);
// The service splits a pair at its first "&", so neither side may hold one.
std::wstring WithoutAmpersands(const std::wstring& text);

// The strings one dialog edits: one (keystroke dialog) or two (dial dialog,
// slot 0 decrease, slot 1 increase), and which of them the keys go to.
class CaptureState {
 public:
  // A keystroke dialog's state: the whole string in slot 0.
  static CaptureState Single(const std::wstring& text);
  // A dial dialog's state: the pair split; the decrease side (the first
  // edit, which has the focus first) is active.
  static CaptureState Dial(const std::wstring& text);

  bool dial() const { return dial_; }
  int active() const { return active_; }
  const std::wstring& text(int slot) const { return text_[slot]; }
  // Slot 0 only in the single dialog; the dial dialog chooses by focus.
  void SetActive(int slot);

  // A key press: true when the key is captured (its token appended to the
  // active string); false when the edit should receive it as typed text.
  bool OnKeyDown(UINT virtualKey);
  // A modifier menu command; false for other commands.
  bool OnModifier(UINT command);
  void Clear();
  void Delete();
  // The edit's own text after the user typed or pasted; a dial slot drops
  // every "&". Returns the text the slot now holds.
  const std::wstring& SetText(int slot, const std::wstring& text);

  // What OK returns: the string, or the pair joined with "&".
  std::wstring Result() const;
  // False while the result would not fit the record: OK is disabled then.
  bool Fits() const { return Result().size() <= kMaxKeystrokeLength; }

 private:
  bool dial_ = false;
  int active_ = 0;
  std::wstring text_[2];
};

}  // namespace keystroke
