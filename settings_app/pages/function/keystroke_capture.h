#pragma once
// What the keystroke dialogs do with the keys pressed, a modifier choice,
// Clear and Delete, as plain functions over the strings being edited. Keys
// are recorded as people press them: modifiers held with a key make a chord
// ("{CTRL}z" for Ctrl+Z), a modifier pressed and released alone is recorded
// by itself. The dialogs only move keys and texts between their controls and
// this state, and show the strings as people write them.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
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
constexpr UINT kModifierWin = 32829;

// The character a key types on the user's keyboard layout, with Shift held
// or not; 0 for a key that types none.
using LayoutLookup = std::function<wchar_t(UINT virtualKey, bool shift)>;

// The token of a key that has a name ("{F5}" for VK_F5, "Num_5" for the
// keypad's 5); null for keys recorded by the character they type and for
// the modifiers.
const wchar_t* CapturedKeyToken(UINT virtualKey);
// The token a modifier menu command appends; null for other commands.
const wchar_t* ModifierToken(UINT command);

// The string without its last token: a whole "{NAME}" or "Num_c" when it
// ends in one, else its last character; "" stays "".
std::wstring WithoutLastToken(const std::wstring& text);
// The string without its last key as the edit shows it: a chord goes whole,
// with the modifiers joined to its key ("a{CTRL}z" leaves "a"); a modifier
// with no key after it goes alone.
std::wstring WithoutLastKey(const std::wstring& text);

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

  // A key going down or up in the active edit (repeat: a held key's
  // repeated down). Every key is recorded into the active string; layout
  // gives the characters of keys without a name.
  void OnKey(UINT virtualKey, bool down, bool repeat, const LayoutLookup& layout);
  // The modifiers are taken as released: the keys went to another window.
  void ForgetHeldKeys();
  // A modifier menu command; false for other commands.
  bool OnModifier(UINT command);
  void Clear();
  void Delete();

  // What OK returns: the string, or the pair joined with "&".
  std::wstring Result() const;
  // False while the result would not fit the record: OK is disabled then.
  bool Fits() const { return Result().size() <= kMaxKeystrokeLength; }

 private:
  void Append(const std::wstring& tokens);

  bool dial_ = false;
  int active_ = 0;
  std::wstring text_[2];
  uint8_t held_ = 0;         // modifier bits now down
  uint8_t heldAlone_ = 0;    // modifier bits down since none was, with no key yet
  bool keyWhileHeld_ = false;
};

}  // namespace keystroke
