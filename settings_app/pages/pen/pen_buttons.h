#pragma once
// The pen's barrel buttons in the pen-button record (an AssignmentListRecord
// and its entries, in wire form): entry 0 is the tip, entry n barrel button
// n. Every read and write checks that the record holds the entry, and texts
// are copied within their fields, so a short or malformed record from the
// service can neither be overrun nor make the page send garbage back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/pipe_records.h"

namespace pages {

struct PenButtonShown {
  int32_t function = 0;
  std::wstring keyStroke;  // up to its terminator or the field's end
  std::wstring appPath;
};

// The entry index of barrel button 1 or 2.
constexpr int32_t PenButtonEntryIndex(int button) { return button; }

// The button's entry as the record holds it; nothing when the record is too
// short for its head or its count does not reach the entry.
std::optional<PenButtonShown> ReadPenButton(const std::vector<uint8_t>& record, int button);

// Why a button's entry was or was not replaced.
enum class PenButtonWrite { kStored, kNoEntry, kTextTooLong };

// Replaces the button's entry with a zeroed one holding the function and
// its text (the keystroke text for function 7, the program path for 40,
// none otherwise). A text that does not fit its field with a terminator is
// refused rather than cut: a cut keystroke or path would run something the
// user did not choose.
PenButtonWrite WritePenButton(std::vector<uint8_t>& record, int button, int32_t function,
                              const std::wstring& text);

// The text in a fixed field: up to the first zero, never past the field.
std::wstring BoundedText(const wchar_t* field, size_t units);

}  // namespace pages
