#pragma once
// The pen's barrel buttons in the pen-button list of the default profile:
// entry 0 is the tip, entry n barrel button n. A list too short for a
// button has no such button; a text its field cannot hold is refused.

#include <cstdint>
#include <optional>
#include <string>

#include "settings_app/document/device_entry.h"

namespace pages {

struct PenButtonShown {
  int32_t function = 0;
  std::wstring keyStroke;
  std::wstring appPath;
};

// The entry index of barrel button 1 or 2.
constexpr int32_t PenButtonEntryIndex(int button) { return button; }

// The button's entry; nothing when the list does not reach it.
std::optional<PenButtonShown> ReadPenButton(const doc::Assignments& list, int button);

// Why a button's entry was or was not replaced.
enum class PenButtonWrite { kStored, kNoEntry, kTextTooLong };

// Replaces the button's entry with one holding the function and its text
// (the keystroke text for function 7, the program path for 40, none
// otherwise). A text that does not fit its field with a terminator is
// refused rather than cut: a cut keystroke or path would run something the
// user did not choose.
PenButtonWrite WritePenButton(doc::Assignments& list, int button, int32_t function, const std::wstring& text);

}  // namespace pages
