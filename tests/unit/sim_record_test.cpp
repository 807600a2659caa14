// Record lines: what the simulator writes and what simctl reads back.

#include <gtest/gtest.h>

#include "tools/simulator/record.h"

namespace {

using sim::RecordEntry;
using sim::RecordKind;

// Each entry is formatted, compared with its expected line where one is given, then parsed back
// and checked field by field. Formatting and parsing must therefore stay exact inverses. The third
// entry, 65 bytes of 0xA5, has no fixed line and is checked only by the round trip.
TEST(RecordLines, FormatAndParseBackAlike) {
  const RecordEntry entries[] = {
      {1523, "sketch_s", RecordKind::Command, {0x09, 0x01, 0x04, 0, 0, 0, 0, 0, 0}},
      {0, "t.2", RecordKind::Write, {}},
      {99, "vhid", RecordKind::VirtualHid, sim::Bytes(65, 0xA5)},
  };
  // Lines read as time, id, kind, byte count, then the bytes in two-digit hex. An empty byte list
  // still writes its count, 0.
  const char* lines[] = {
      "1523 sketch_s command 9 09 01 04 00 00 00 00 00 00",
      "0 t.2 write 0",
      nullptr,
  };
  for (size_t i = 0; i < std::size(entries); ++i) {
    const std::string line = sim::FormatRecordLine(entries[i]);
    if (lines[i] != nullptr) {
      EXPECT_EQ(line, lines[i]);
    }
    RecordEntry back;
    ASSERT_TRUE(sim::ParseRecordLine(line, back)) << line;
    EXPECT_EQ(back.ms, entries[i].ms);
    EXPECT_EQ(back.id, entries[i].id);
    EXPECT_EQ(back.kind, entries[i].kind);
    EXPECT_EQ(back.bytes, entries[i].bytes);
  }
}

// Each line is short of a field or inconsistent: no count, a time that is not a number, an unknown
// kind, a count above or below the bytes given, or a byte that is not hex. A rejected line must
// also leave the output entry untouched.
TEST(RecordLines, RejectWhatIsNotARecordLine) {
  for (const char* line : {"", "12 a command", "x a command 0", "12 a shout 0", "12 a write 2 01",
                           "12 a write 1 01 02", "12 a write 1 0G"}) {
    RecordEntry entry;
    entry.id = "untouched";
    EXPECT_FALSE(sim::ParseRecordLine(line, entry)) << line;
    EXPECT_EQ(entry.id, "untouched");
  }
}

}  // namespace
