#pragma once
// The record: what the service wrote to the simulated devices. One line per
// write, "<ms> <id> <kind> <length>[ <hex bytes>]", where ms counts from the
// simulator's start and kind is "command" (a 9-byte command report), "write"
// (any other write to a tablet) or "vhid" (an output report of the virtual
// HID device, whose id is always "vhid").

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/simulator/model.h"

namespace sim {

enum class RecordKind { Command, Write, VirtualHid };

struct RecordEntry {
  uint64_t ms = 0;
  std::string id;
  RecordKind kind = RecordKind::Write;
  Bytes bytes;
};

const char* RecordKindName(RecordKind kind);
std::string FormatRecordLine(const RecordEntry& entry);
// False for a line that is not a record line (the length must match the bytes).
bool ParseRecordLine(std::string_view line, RecordEntry& entry);

}  // namespace sim
