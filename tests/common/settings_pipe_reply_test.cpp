// How a client of the settings pipe takes a reply message apart: the one
// place where the header and the record's size are checked, for the
// settings application and DoskaryCtl alike.

#include "common/settings_pipe_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/pipe_lists.h"

namespace {

using corvex::PipeCommand;
using corvex::PipeStatus;

// Writes the header with `length` exactly as given, whatever the real size, then `recordBytes`
// zero bytes, so a case can make the header lie. For example, Message(20, GetPenInfo, 30) is
// sizeof(PipeHeader) + 30 bytes long while its header claims 20.
std::vector<uint8_t> Message(uint16_t length, PipeCommand command, size_t recordBytes) {
  std::vector<uint8_t> message(sizeof(corvex::PipeHeader) + recordBytes, 0);
  const corvex::PipeHeader header{length, static_cast<uint16_t>(command)};
  std::memcpy(message.data(), &header, sizeof header);
  return message;
}

// A well-framed message whose header length is its own.
std::vector<uint8_t> Framed(PipeCommand command, size_t recordBytes) {
  // The claimed length is the header plus the record, so it matches the vector's size; the
  // uint16_t cast only stays exact while that sum fits in 16 bits.
  return Message(static_cast<uint16_t>(sizeof(corvex::PipeHeader) + recordBytes), command, recordBytes);
}

// A list reply: the head with count, then `entries` bytes of entries.
std::vector<uint8_t> List(PipeCommand command, uint32_t count, size_t entryBytes) {
  // The count is set apart from `entryBytes`, so a case can claim more entries than follow;
  // framing is left to FrameMessage, so the header is well formed.
  const corvex::AssignmentListRecord head{7, 0, count};
  std::vector<uint8_t> record(sizeof head + entryBytes, 0);
  std::memcpy(record.data(), &head, sizeof head);
  return corvex::FrameMessage(command, record.data(), record.size());
}

// Same as List, but with the application-list head and always under GetAppList.
std::vector<uint8_t> AppList(uint32_t count, size_t entryBytes) {
  const corvex::AppListRecord head{7, count};
  std::vector<uint8_t> record(sizeof head + entryBytes, 0);
  std::memcpy(record.data(), &head, sizeof head);
  return corvex::FrameMessage(PipeCommand::GetAppList, record.data(), record.size());
}

TEST(SettingsPipeReply, OnlyAWholeReplyToTheRequestIsTaken) {
  // A dial list counts whole groups of kDialGroupEntries entries, so its byte size is count *
  // kDialGroup, not count * kEntry.
  constexpr size_t kEntry = sizeof(corvex::AssignmentEntry);
  constexpr size_t kDialGroup = corvex::kDialGroupEntries * kEntry;
  struct Case {
    const char* name;
    PipeCommand command;
    std::vector<uint8_t> message;
    PipeStatus expected;
  };
  const Case cases[] = {
      {"a fixed record", PipeCommand::GetScreenMap, Framed(PipeCommand::GetScreenMap, 294), PipeStatus::kOk},
      {"a fixed record a byte short", PipeCommand::GetScreenMap, Framed(PipeCommand::GetScreenMap, 293),
       PipeStatus::kBroken},
      {"a fixed record a byte long", PipeCommand::GetDeviceInfo, Framed(PipeCommand::GetDeviceInfo, 45),
       PipeStatus::kBroken},
      {"another command's reply", PipeCommand::GetWorkMode, Framed(PipeCommand::GetDeviceCaps, 31),
       PipeStatus::kBroken},
      {"a header that claims more than the message holds", PipeCommand::GetAppList,
       Message(0xFFFF, PipeCommand::GetAppList, 60), PipeStatus::kBroken},
      {"a header that claims less than the message holds", PipeCommand::GetPenInfo,
       Message(20, PipeCommand::GetPenInfo, 30), PipeStatus::kBroken},
      {"a length below the header's own", PipeCommand::GetHotkeyData, Message(2, PipeCommand::GetHotkeyData, 0),
       PipeStatus::kBroken},
      {"half a header", PipeCommand::GetDeviceInfo, {0x30, 0x00}, PipeStatus::kBroken},
      {"no message at all", PipeCommand::GetDeviceInfo, {}, PipeStatus::kBroken},
      {"a list as long as its count", PipeCommand::GetHotkeyData, List(PipeCommand::GetHotkeyData, 8, 8 * kEntry),
       PipeStatus::kOk},
      {"an empty list", PipeCommand::GetSoftkeyData, List(PipeCommand::GetSoftkeyData, 0, 0), PipeStatus::kOk},
      {"a list whose count claims more entries than follow", PipeCommand::GetHotkeyData,
       List(PipeCommand::GetHotkeyData, 5, kEntry), PipeStatus::kBroken},
      {"a list without its head", PipeCommand::GetPenButtonData, Framed(PipeCommand::GetPenButtonData, 12),
       PipeStatus::kBroken},
      {"a dial list counts groups of four", PipeCommand::GetDialData, List(PipeCommand::GetDialData, 2, 2 * kDialGroup),
       PipeStatus::kOk},
      {"a dial list counted in entries", PipeCommand::GetDialData, List(PipeCommand::GetDialData, 8, 2 * kDialGroup),
       PipeStatus::kBroken},
      {"a default list under its own code", PipeCommand::DefaultHotkeyData,
       List(PipeCommand::DefaultHotkeyData, 1, kEntry), PipeStatus::kOk},
      {"an application list", PipeCommand::GetAppList, AppList(2, 2 * sizeof(corvex::AppListEntry)),
       PipeStatus::kOk},
      {"an application list with a torn entry", PipeCommand::GetAppList,
       AppList(2, 2 * sizeof(corvex::AppListEntry) - 1), PipeStatus::kBroken},
      // 27 entries fill a message; the 16-bit length cannot frame a 28th,
      // so a header at the limit claims more than any list holds.
      {"the longest list a message holds", PipeCommand::GetHotkeyData,
       List(PipeCommand::GetHotkeyData, 27, 27 * kEntry), PipeStatus::kOk},
      {"a header at the length limit", PipeCommand::GetHotkeyData,
       Message(0xFFFF, PipeCommand::GetHotkeyData, 0xFFFF - 4),
       PipeStatus::kBroken},
      {"the bare count", PipeCommand::GetDeviceCount, {2, 0, 0, 0}, PipeStatus::kOk},
      {"a count with a header in front", PipeCommand::GetDeviceCount, Framed(PipeCommand::GetDeviceCount, 4),
       PipeStatus::kBroken},
      {"monitor rectangles as many as counted", PipeCommand::GetMonitorRects,
       [] {
         // A four-byte count followed by two rectangles.
         std::vector<uint8_t> record(4 + 2 * sizeof(corvex::PipeRect), 0);
         // Sets the low byte of the count to 2 (on a little-endian machine), matching the two
         // rectangles that follow.
         record[0] = 2;
         return corvex::FrameMessage(PipeCommand::GetMonitorRects, record.data(), record.size());
       }(),
       PipeStatus::kOk},
      {"a command without fixed reply takes what fits", PipeCommand::DefaultCalibration,
       Framed(PipeCommand::DefaultCalibration, 100), PipeStatus::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded with bytes no case produces, so a ParseReply that leaves `record` untouched fails
    // both branches below.
    std::vector<uint8_t> record = {9, 9};
    EXPECT_EQ(corvex::ParseReply(c.command, c.message, record), c.expected);
    if (c.expected == PipeStatus::kOk) {
      // GetDeviceCount is the one command here whose reply has no header: the bare four bytes
      // {2,0,0,0} pass, while the same count framed is refused.
      const size_t header = c.command == PipeCommand::GetDeviceCount ? 0 : sizeof(corvex::PipeHeader);
      // On success the record must be exactly the bytes after the header, with nothing trimmed or
      // padded.
      EXPECT_EQ(record, std::vector<uint8_t>(c.message.begin() + header, c.message.end()));
    } else {
      // On failure the record must be cleared, not left holding the seed or a partial copy.
      EXPECT_TRUE(record.empty());
    }
  }
}

// The largest record ParseReply accepts for each kind of list is the record holding the largest
// count; this pins those counts: 90 applications, 27 assignments, 6 dial groups and 25 touch
// entries.
TEST(SettingsPipeReply, TheLongestRecordOfEachKindFitsOneMessage) {
  EXPECT_EQ(corvex::MaxReplyRecord(PipeCommand::GetAppList), corvex::AppListRecordSize(90));
  EXPECT_EQ(corvex::MaxReplyRecord(PipeCommand::GetHotkeyData), corvex::AssignmentListRecordSize(27));
  EXPECT_EQ(corvex::MaxReplyRecord(PipeCommand::DefaultDialData),
            corvex::AssignmentListRecordSize(6 * corvex::kDialGroupEntries));
  EXPECT_EQ(corvex::MaxReplyRecord(PipeCommand::GetTouchData), corvex::TouchListRecordSize(25));
  EXPECT_EQ(corvex::MaxReplyRecord(PipeCommand::GetScreenMap), sizeof(corvex::ScreenMapRecord));
}

}  // namespace
