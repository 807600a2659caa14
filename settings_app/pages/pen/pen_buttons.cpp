#include "settings_app/pages/pen/pen_buttons.h"

#include <cstring>

#include "common/function_codes.h"

namespace pages {

namespace {

// The byte offset of the entry, or 0 when the record lacks it.
size_t EntryOffset(const std::vector<uint8_t>& record, int button) {
  const int32_t index = PenButtonEntryIndex(button);
  if (index < 0 || record.size() < sizeof(corvex::AssignmentListRecord)) return 0;
  corvex::AssignmentListRecord head{};
  std::memcpy(&head, record.data(), sizeof head);
  if (static_cast<uint32_t>(index) >= head.count) return 0;
  const size_t offset = corvex::AssignmentListRecordSize(static_cast<uint32_t>(index));
  if (offset + sizeof(corvex::AssignmentEntry) > record.size()) return 0;
  return offset;
}

}  // namespace

std::wstring BoundedText(const wchar_t* field, size_t units) {
  size_t length = 0;
  while (length < units && field[length] != L'\0') ++length;
  return std::wstring(field, length);
}

std::optional<PenButtonShown> ReadPenButton(const std::vector<uint8_t>& record, int button) {
  const size_t offset = EntryOffset(record, button);
  if (offset == 0) return std::nullopt;
  corvex::AssignmentEntry entry{};
  std::memcpy(&entry, record.data() + offset, sizeof entry);
  PenButtonShown shown;
  shown.function = entry.function;
  shown.keyStroke = BoundedText(entry.keyStroke, corvex::kKeyStrokeUnits);
  shown.appPath = BoundedText(entry.appPath, corvex::kAppPathUnits);
  return shown;
}

PenButtonWrite WritePenButton(std::vector<uint8_t>& record, int button, int32_t function,
                              const std::wstring& text) {
  const size_t offset = EntryOffset(record, button);
  if (offset == 0) return PenButtonWrite::kNoEntry;
  corvex::AssignmentEntry entry{};
  entry.function = function;
  if (function == corvex::kFunctionKeystroke) {
    if (text.size() >= corvex::kKeyStrokeUnits) return PenButtonWrite::kTextTooLong;
    std::memcpy(entry.keyStroke, text.data(), text.size() * sizeof(wchar_t));
  } else if (function == corvex::kFunctionRun) {
    if (text.size() >= corvex::kAppPathUnits) return PenButtonWrite::kTextTooLong;
    std::memcpy(entry.appPath, text.data(), text.size() * sizeof(wchar_t));
  }
  std::memcpy(record.data() + offset, &entry, sizeof entry);
  return PenButtonWrite::kStored;
}

}  // namespace pages
