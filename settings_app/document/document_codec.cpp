/*
 * Maps each list kind to its get, set and default commands and its record shape, and turns lists
 * and profiles into records and back. Decoding writes into the caller's values only after a whole
 * record decodes. Encoding the profiles yields one request for the profile list followed by one
 * per list of each profile.
 */
#include "settings_app/document/document_codec.h"

#include <string>

namespace doc {

namespace {

using corvex::ListShape;
using corvex::PipeCommand;

// Rows follow ListKind's order, since CommandsOf indexes the table by the enum's value.
constexpr ListCommands kCommands[kListKinds] = {
    {PipeCommand::GetPenButtonData, PipeCommand::SetPenButtonData, PipeCommand::DefaultPenButtonData,
     ListShape::kPlain},
    {PipeCommand::GetHotkeyData, PipeCommand::SetHotkeyData, PipeCommand::DefaultHotkeyData, ListShape::kPlain},
    {PipeCommand::GetSoftkeyData, PipeCommand::SetSoftkeyData, PipeCommand::DefaultSoftkeyData, ListShape::kPlain},
    {PipeCommand::GetDialData, PipeCommand::SetDialData, PipeCommand::DefaultDialData, ListShape::kDial},
    {PipeCommand::GetTouchData, PipeCommand::SetTouchData, PipeCommand::DefaultTouchData, ListShape::kTouch},
};

}  // namespace

const ListCommands& CommandsOf(ListKind kind) { return kCommands[static_cast<size_t>(kind)]; }

bool DecodeList(ListKind kind, std::span<const uint8_t> record, Assignments& entries) {
  corvex::AssignmentListRecord head{};
  Assignments decoded;
  // The decoder's reason text is dropped; callers learn only success or failure.
  std::string reason;
  if (!corvex::DecodeListRecord(record, CommandsOf(kind).shape, head, decoded, reason)) return false;
  // Decoded into a local first, so a failure leaves entries untouched.
  entries = std::move(decoded);
  return true;
}

std::vector<uint8_t> EncodeList(ListKind kind, uint64_t device, int32_t profile, const Assignments& entries) {
  return corvex::EncodeListRecord(device, profile, CommandsOf(kind).shape, entries);
}

bool DecodeProfileList(std::span<const uint8_t> record, std::vector<Profile>& profiles) {
  corvex::AppListRecord head{};
  std::vector<corvex::WireProfile> listed;
  std::string reason;
  if (!corvex::DecodeAppListRecord(record, head, listed, reason)) return false;
  std::vector<Profile> decoded(listed.size());
  for (size_t k = 0; k < listed.size(); ++k) {
    // Lists are kept by position: the profile now at index k gets the old index k's lists even if
    // its name changed, and profiles past the old count start empty.
    if (k < profiles.size()) decoded[k].lists = std::move(profiles[k].lists);
    decoded[k].name = std::move(listed[k].name);
    decoded[k].path = std::move(listed[k].path);
  }
  profiles = std::move(decoded);
  return true;
}

std::vector<Exchange> EncodeProfiles(uint64_t device, const std::vector<Profile>& profiles) {
  std::vector<corvex::WireProfile> listed;
  listed.reserve(profiles.size());
  for (const Profile& profile : profiles) listed.push_back({profile.name, profile.path});
  std::vector<Exchange> sequence;
  // The profile list goes first, so the service knows every profile before their lists arrive.
  // Example: two profiles give 1 + 2 x 5 = 11 exchanges.
  sequence.push_back({PipeCommand::SetAppList, corvex::EncodeAppListRecord(device, listed)});
  // The order the service stores them in: the pen's buttons, the express
  // keys, the on-screen keys, the dial, touch.
  for (size_t k = 0; k < profiles.size(); ++k) {
    for (size_t kind = 0; kind < kListKinds; ++kind) {
      const auto list = static_cast<ListKind>(kind);
      sequence.push_back(
          {CommandsOf(list).set, EncodeList(list, device, static_cast<int32_t>(k), profiles[k].list(list))});
    }
  }
  return sequence;
}

}  // namespace doc
