/*
 * Reads and replaces one barrel button's entry in a pen-button assignment list, where the entry
 * index is the button number itself. Both functions refuse a button that the list does not reach.
 */
#include "settings_app/pages/pen/pen_buttons.h"

#include "common/function_codes.h"

namespace pages {

namespace {

// A negative index fails the first test before the size comparison.
bool Holds(const doc::Assignments& list, int button) {
  const int32_t index = PenButtonEntryIndex(button);
  return index >= 0 && static_cast<size_t>(index) < list.size();
}

}  // namespace

std::optional<PenButtonShown> ReadPenButton(const doc::Assignments& list, int button) {
  if (!Holds(list, button)) return std::nullopt;
  const corvex::WireAssignment& entry = list[static_cast<size_t>(PenButtonEntryIndex(button))];
  return PenButtonShown{entry.function, entry.keyStroke, entry.appPath};
}

PenButtonWrite WritePenButton(doc::Assignments& list, int button, int32_t function, const std::wstring& text) {
  if (!Holds(list, button)) return PenButtonWrite::kNoEntry;
  // A fresh entry replaces the old one whole: the old entry's fields are dropped, and a function
  // other than keystroke or run carries no text.
  corvex::WireAssignment entry;
  entry.function = function;
  if (function == corvex::kFunctionKeystroke) {
    // The field needs room for a terminator, so a text of exactly kKeyStrokeUnits units is
    // refused; the same rule holds for the path below.
    if (text.size() >= corvex::kKeyStrokeUnits) return PenButtonWrite::kTextTooLong;
    entry.keyStroke = text;
  } else if (function == corvex::kFunctionRun) {
    if (text.size() >= corvex::kAppPathUnits) return PenButtonWrite::kTextTooLong;
    entry.appPath = text;
  }
  list[static_cast<size_t>(PenButtonEntryIndex(button))] = std::move(entry);
  return PenButtonWrite::kStored;
}

}  // namespace pages
