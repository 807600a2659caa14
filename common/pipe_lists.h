#pragma once
// The variable-length records of the settings pipe (assignment lists and the
// application list) as plain values, for every end of the pipe: built from
// and taken apart into entries, with every count and text checked against
// the bytes that are really there.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/pipe_records.h"

namespace corvex {

// How a list travels: plain AssignmentEntry items, the dial's groups of
// four AssignmentEntry items (the count field counts groups), or TouchEntry
// items.
enum class ListShape { kPlain, kDial, kTouch };

struct WireAssignment {
  int32_t function = 0;
  std::wstring keyStroke;    // at most kKeyStrokeUnits - 1 units
  std::wstring appPath;      // at most kAppPathUnits - 1
  std::wstring gestureName;  // touch lists only; at most kGestureNameUnits - 1
  bool operator==(const WireAssignment&) const = default;
};

struct WireProfile {
  std::wstring name;  // at most kApplicationNameUnits - 1
  std::wstring path;  // at most kApplicationPathUnits - 1
  bool operator==(const WireProfile&) const = default;
};

// One whole message: the header (length and command), then the record.
std::vector<uint8_t> FrameMessage(PipeCommand command, const void* record, size_t bytes);

// The largest record, header excluded, that a message can frame.
constexpr size_t kMaxRecordBytes = 0xFFFF - sizeof(PipeHeader);

// Head and entries of a get- or set-list record. A dial list sends only
// whole groups of four; a list longer than one message can frame is cut to
// the entries that fit (the count says how many follow). Longer texts are
// cut to their fields.
std::vector<uint8_t> EncodeListRecord(uint64_t handle, int32_t profileIndex, ListShape shape,
                                      const std::vector<WireAssignment>& entries);
// False, with `reason` set, when the bytes cannot hold the head or the
// count's entries, the count is above 255, or a text lacks its terminator.
bool DecodeListRecord(std::span<const uint8_t> record, ListShape shape, AssignmentListRecord& head,
                      std::vector<WireAssignment>& entries, std::string& reason);

// AppListRecord and its entries; cut to the profiles one message can frame.
std::vector<uint8_t> EncodeAppListRecord(uint64_t handle, const std::vector<WireProfile>& profiles);
bool DecodeAppListRecord(std::span<const uint8_t> record, AppListRecord& head,
                         std::vector<WireProfile>& profiles, std::string& reason);

}  // namespace corvex
