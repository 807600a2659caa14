#pragma once
// Keystroke strings, the text in which an assignment names the keys it
// sends, and the sending of keys and chords.
//
// A string is read left to right as tokens:
//   {NAME}   a named key ({CTRL}, {F5}, {PAGE UP}, ...), the name compared
//            exactly; "{NUM HOME}" is the same key sent from the keypad (never
//            extended). An unknown name drops its "{" and the rest is typed;
//            a "{" without a later "}" is typed.
//   Num_c    a keypad key: digits, "+" and "-". Text between the current
//            position and a later "Num_" is passed over.
//   c        any other character: the key and modifiers the keyboard layout
//            gives for it; a character no key types is left out.
// "X&Y" is a two-part string, "X&*&Y" a toggle string; which part is used
// when is the function's business (functions.cpp). At most 256 tokens.
// Parsing allocates nothing: the keys go into a fixed sequence.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/key_names.h"
#include "service/core/clock.h"
#include "service/tablet/input_system.h"

namespace keys {

constexpr size_t kMaxTokens = 256;

// Shift-state bits, as the layout reports them.
constexpr uint8_t kShift = 0x01;
constexpr uint8_t kCtrl = 0x02;
constexpr uint8_t kAlt = 0x04;

// Which function reads the string (the names of each: common/key_names.h).
using KeyScope = corvex::KeyScope;

struct KeyToken {
  uint8_t virtualKey = 0;
  uint8_t shift = 0;  // kShift | kCtrl | kAlt
  bool extended = false;
};

struct KeySequence {
  KeyToken tokens[kMaxTokens];
  size_t count = 0;
};

// Parses text into out (replacing what it held); returns out.count.
size_t ParseKeys(std::wstring_view text, KeyScope scope, input::IKeyLayout& layout,
                 KeySequence& out);

// Separators of the two string forms. Position of the first, or npos.
constexpr std::wstring_view kToggleSeparator = L"&*&";
constexpr wchar_t kPartSeparator = L'&';

// The key a character gives on the current layout without its modifiers;
// 0 when no key types it.
uint8_t LayoutVirtualKey(input::IKeyLayout& layout, wchar_t character);

// Sends keys through the input system, with the waits between them.
class KeySender {
 public:
  KeySender(input::IInputSystem& input, svc::IClock& clock) : input_(input), clock_(clock) {}

  // Key-event kinds.
  static constexpr uint8_t kDown = 0, kUp = 1, kExtendedDown = 2, kExtendedUp = 3;

  // One keyboard record: the key's scan code, extended for kinds 2 and 3,
  // a release for kinds 1 and 3.
  void SendKey(uint8_t virtualKey, uint8_t kind);
  // Pressed: Ctrl, Shift, Alt as the shift state says, then the key, 5 ms
  // apart; released: the key, then Alt, Shift, Ctrl. Every key with the
  // given kind; a virtual key of 0 sends the modifiers alone.
  void SendChord(uint8_t virtualKey, uint8_t shift, bool pressed, uint8_t kind);
  // The keystroke function's way (codes 7, 41, 55): presses or releases the
  // keys in order, each as a chord, 2 ms apart when there are several; after
  // a leading CTRL the later keys' own modifiers are dropped.
  void PressOrRelease(const KeySequence& keys, bool pressed);
  // The dial keystroke's way (code 50): every key down with its modifiers,
  // then all of them up, as one tap.
  void Tap(const KeySequence& keys);
  // Down, 20 ms, up.
  void TapKey(uint8_t virtualKey);
  // Ctrl down, 5 ms, the key tapped, 5 ms, Ctrl up.
  void CtrlTap(uint8_t virtualKey);

  static uint8_t Kind(bool extended, bool pressed) {
    return static_cast<uint8_t>((extended ? kExtendedDown : kDown) + (pressed ? 0 : 1));
  }

 private:
  input::IInputSystem& input_;
  svc::IClock& clock_;
};

}  // namespace keys
