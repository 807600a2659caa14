#pragma once
// The document's side of the settings pipe: which command carries each
// list, and the lists and profiles to and from their records (through
// common/pipe_lists, which checks every count and text against the bytes).

#include <cstdint>
#include <span>
#include <vector>

#include "common/pipe_lists.h"
#include "common/pipe_records.h"
#include "settings_app/document/device_entry.h"

namespace doc {

struct ListCommands {
  corvex::PipeCommand get;
  corvex::PipeCommand set;
  corvex::PipeCommand reset;  // the default-list request
  corvex::ListShape shape;
};
const ListCommands& CommandsOf(ListKind kind);

// False, with `entries` as they were, when the record does not decode.
bool DecodeList(ListKind kind, std::span<const uint8_t> record, Assignments& entries);
std::vector<uint8_t> EncodeList(ListKind kind, uint64_t device, int32_t profile, const Assignments& entries);

// The names and paths of the profile list, kept with the lists of each
// profile that stays at its place; a profile that is new starts without
// lists. False, with `profiles` as they were, when the record does not
// decode.
bool DecodeProfileList(std::span<const uint8_t> record, std::vector<Profile>& profiles);

// One request of a change.
struct Exchange {
  corvex::PipeCommand command;
  std::vector<uint8_t> record;
};
// The profile list, then each profile's lists, numbered by position.
std::vector<Exchange> EncodeProfiles(uint64_t device, const std::vector<Profile>& profiles);

}  // namespace doc
