/*
 * Turns assignment and application lists into settings-pipe records and back, and frames a record
 * behind its PipeHeader. The encoders cut each list to what one message can frame, to the 255 a
 * count may hold and, for dial lists, to whole groups. They then append the head and fixed-size
 * entries byte for byte. The decoders first check the head and count against the bytes really
 * present, and only then copy each entry out. Any text field without its terminating zero fails
 * the whole record with a reason.
 */
#include "common/pipe_lists.h"

#include <algorithm>
#include <cstring>

#include "common/pipe_text.h"

namespace corvex {

namespace {

// The decoders also reject any count above this, so both ends of the pipe keep the same limit.
constexpr size_t kMaxCount = 255;  // counts are kept in one byte

template <class T>
void Append(std::vector<uint8_t>& out, const T& value) {
  // Copies the object's bytes as they lie in memory; the records are packed, so no padding enters
  // the message.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

template <class T>
T ReadAt(std::span<const uint8_t> bytes, size_t offset) {
  // memcpy lets an entry be read at any offset, aligned or not; the caller must keep offset plus
  // sizeof(T) within the span.
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

size_t EntryBytes(ListShape shape) {
  return shape == ListShape::kTouch ? sizeof(TouchEntry) : sizeof(AssignmentEntry);
}

// For dial lists the count field counts groups, so one count stands for kDialGroupEntries entries.
size_t EntriesPerCount(ListShape shape) { return shape == ListShape::kDial ? kDialGroupEntries : 1; }

AssignmentEntry EntryOf(const WireAssignment& assignment) {
  AssignmentEntry entry;
  entry.function = assignment.function;
  PutRecordText(entry.keyStroke, assignment.keyStroke);
  PutRecordText(entry.appPath, assignment.appPath);
  return entry;
}

bool TakeEntry(const AssignmentEntry& entry, size_t index, WireAssignment& assignment,
               std::string& reason) {
  assignment.function = entry.function;
  // Names the first text field that fills its array without a zero, key stroke before app path.
  const char* field = !GetRecordText(entry.keyStroke, assignment.keyStroke) ? "keyStroke"
                      : !GetRecordText(entry.appPath, assignment.appPath)   ? "appPath"
                                                                            : nullptr;
  if (field == nullptr) return true;
  reason = std::string(field) + " of entry " + std::to_string(index) + " has no terminating zero";
  return false;
}

}  // namespace

std::vector<uint8_t> FrameMessage(PipeCommand command, const void* record, size_t bytes) {
  std::vector<uint8_t> message(sizeof(PipeHeader) + bytes);
  // The length fits its 16 bits only while bytes is at most kMaxRecordBytes, which the list
  // encoders keep to.
  const PipeHeader header{static_cast<uint16_t>(message.size()), static_cast<uint16_t>(command)};
  std::memcpy(message.data(), &header, sizeof header);
  if (bytes > 0) std::memcpy(message.data() + sizeof header, record, bytes);
  return message;
}

std::vector<uint8_t> EncodeListRecord(uint64_t handle, int32_t profileIndex, ListShape shape,
                                      const std::vector<WireAssignment>& entries) {
  const size_t perCount = EntriesPerCount(shape);
  // With 65531 bytes free for the record, the room after the 16-byte head gives 65515 / 2344 = 27
  // plain entries, 65515 / 9376 = 6 dial groups, or 65515 / 2544 = 25 touch entries.
  const size_t fits = (kMaxRecordBytes - sizeof(AssignmentListRecord)) / (EntryBytes(shape) * perCount);
  // Integer division drops a partial dial group: 10 dial entries give a count of 2, so only 8
  // entries are sent.
  const size_t count = std::min({entries.size() / perCount, fits, kMaxCount});
  std::vector<uint8_t> out;
  out.reserve(sizeof(AssignmentListRecord) + count * perCount * EntryBytes(shape));
  // The touch head has the same layout.
  Append(out, AssignmentListRecord{handle, profileIndex, static_cast<uint32_t>(count)});
  for (size_t i = 0; i < count * perCount; ++i) {
    if (shape == ListShape::kTouch) {
      TouchEntry entry;
      PutRecordText(entry.gestureName, entries[i].gestureName);
      entry.assignment = EntryOf(entries[i]);
      Append(out, entry);
    } else {
      Append(out, EntryOf(entries[i]));
    }
  }
  return out;
}

bool DecodeListRecord(std::span<const uint8_t> record, ListShape shape, AssignmentListRecord& head,
                      std::vector<WireAssignment>& entries, std::string& reason) {
  static_assert(sizeof(TouchListRecord) == sizeof(AssignmentListRecord));
  entries.clear();
  if (record.size() < sizeof head) {
    reason = "the record is shorter than its head";
    return false;
  }
  head = ReadAt<AssignmentListRecord>(record, 0);
  // Whole entries only; bytes after the last whole entry are ignored.
  const size_t available = (record.size() - sizeof head) / EntryBytes(shape);
  // Example: a dial count of 3 needs 12 entries, so at least 16 + 12 × 2344 bytes must be there.
  if (head.count > kMaxCount || size_t{head.count} * EntriesPerCount(shape) > available) {
    reason = "count " + std::to_string(head.count) + " needs more bytes than the record has";
    return false;
  }
  // The vector is sized only after the count has passed the check, so a false count cannot make it
  // grow past what the record holds.
  entries.resize(size_t{head.count} * EntriesPerCount(shape));
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t offset = sizeof head + i * EntryBytes(shape);
    if (shape == ListShape::kTouch) {
      const auto entry = ReadAt<TouchEntry>(record, offset);
      if (!GetRecordText(entry.gestureName, entries[i].gestureName)) {
        reason = "gestureName of entry " + std::to_string(i) + " has no terminating zero";
        return false;
      }
      if (!TakeEntry(entry.assignment, i, entries[i], reason)) return false;
    } else if (!TakeEntry(ReadAt<AssignmentEntry>(record, offset), i, entries[i], reason)) {
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> EncodeAppListRecord(uint64_t handle, const std::vector<WireProfile>& profiles) {
  const size_t fits = (kMaxRecordBytes - sizeof(AppListRecord)) / sizeof(AppListEntry);
  const size_t count = std::min({profiles.size(), fits, kMaxCount});
  std::vector<uint8_t> out;
  out.reserve(AppListRecordSize(static_cast<uint32_t>(count)));
  Append(out, AppListRecord{handle, static_cast<uint32_t>(count)});
  for (size_t i = 0; i < count; ++i) {
    AppListEntry entry;
    PutRecordText(entry.applicationName, profiles[i].name);
    PutRecordText(entry.applicationPath, profiles[i].path);
    Append(out, entry);
  }
  return out;
}

bool DecodeAppListRecord(std::span<const uint8_t> record, AppListRecord& head,
                         std::vector<WireProfile>& profiles, std::string& reason) {
  profiles.clear();
  if (record.size() < sizeof head) {
    reason = "the record is shorter than its head";
    return false;
  }
  head = ReadAt<AppListRecord>(record, 0);
  // The same check as for lists: with AppListEntry at 720 bytes, a full 65531-byte record holds at
  // most 90 profiles.
  if (head.count > kMaxCount || head.count > (record.size() - sizeof head) / sizeof(AppListEntry)) {
    reason = "count " + std::to_string(head.count) + " needs more bytes than the record has";
    return false;
  }
  profiles.resize(head.count);
  for (size_t i = 0; i < profiles.size(); ++i) {
    const auto entry = ReadAt<AppListEntry>(record, sizeof head + i * sizeof(AppListEntry));
    if (!GetRecordText(entry.applicationName, profiles[i].name) ||
        !GetRecordText(entry.applicationPath, profiles[i].path)) {
      reason = "profile " + std::to_string(i) + " has a text without terminating zero";
      return false;
    }
  }
  return true;
}

}  // namespace corvex
