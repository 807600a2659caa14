// The tablet document's lists to and from their records: every list kind
// round-trips, a record the bytes cannot back leaves the values as they
// were, and the profile list keeps each remaining profile's lists.

#include "settings_app/document/document_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using doc::ListKind;

// Entries gives each entry a function code one above its index and texts that carry the index, so
// an entry moved, lost or repeated shows in a comparison; only touch lists get a gesture text, and
// every other kind leaves it empty.
doc::Assignments Entries(size_t count, bool gestures) {
  doc::Assignments list(count);
  for (size_t i = 0; i < count; ++i) {
    list[i] = {static_cast<int32_t>(i + 1), L"{CTRL}" + std::to_wstring(i), L"C:\\p" + std::to_wstring(i) + L".exe",
               gestures ? L"g" + std::to_wstring(i) : L""};
  }
  return list;
}

TEST(DocumentCodec, EveryListKindTravelsWithItsCommandsAndComesBackAsItWent) {
  struct Case {
    ListKind kind;
    uint16_t get, set, reset;
    size_t entries;
  };
  // Each row ties a list kind to its get, set and reset command codes and to an entry count: the
  // soft keys' zero checks an empty list, and the dial's 8 is a whole number of groups.
  const Case cases[] = {
      {ListKind::kPenButtons, 0x1009, 0x2009, 0x2012, 3}, {ListKind::kHotkeys, 0x100A, 0x200A, 0x2013, 8},
      {ListKind::kSoftkeys, 0x100D, 0x200D, 0x2016, 0},   {ListKind::kDial, 0x100B, 0x200B, 0x2014, 8},
      {ListKind::kTouch, 0x100C, 0x200C, 0x2015, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(static_cast<uint16_t>(doc::CommandsOf(c.kind).get), c.get);
    EXPECT_EQ(static_cast<uint16_t>(doc::CommandsOf(c.kind).set), c.set);
    EXPECT_EQ(static_cast<uint16_t>(doc::CommandsOf(c.kind).reset), c.reset);
    const doc::Assignments sent = Entries(c.entries, c.kind == ListKind::kTouch);
    const std::vector<uint8_t> record = doc::EncodeList(c.kind, 0x51, 4, sent);
    // The record starts with the list header, copied out by memcpy rather than cast, so the byte
    // vector's alignment does not matter.
    corvex::AssignmentListRecord head{};
    std::memcpy(&head, record.data(), sizeof head);
    EXPECT_EQ(head.deviceHandle, 0x51u);
    EXPECT_EQ(head.profileIndex, 4);
    // For the dial the header counts groups of kDialGroupEntries, not entries; every other kind
    // counts entries.
    EXPECT_EQ(head.count, c.kind == ListKind::kDial ? c.entries / corvex::kDialGroupEntries : c.entries);
    doc::Assignments back;
    ASSERT_TRUE(doc::DecodeList(c.kind, record, back));
    EXPECT_EQ(back, sent);
  }
  // A dial list travels in whole groups only.
  doc::Assignments back;
  // Six dial entries come back as four, so the encoder carries no entries past the last whole
  // group.
  ASSERT_TRUE(doc::DecodeList(ListKind::kDial, doc::EncodeList(ListKind::kDial, 1, 0, Entries(6, false)), back));
  EXPECT_EQ(back, Entries(4, false));
}

TEST(DocumentCodec, ARecordItsBytesCannotBackLeavesTheListAsItWas) {
  const doc::Assignments held = Entries(2, false);
  std::vector<uint8_t> cut = doc::EncodeList(ListKind::kHotkeys, 1, 0, Entries(8, false));
  // The header still says 8 entries while the bytes end inside the sixth, so the decoder has to
  // check the length against the count before it reads.
  cut.resize(corvex::AssignmentListRecordSize(5) + 100);  // the count says 8
  std::vector<uint8_t> unterminated = doc::EncodeList(ListKind::kHotkeys, 1, 0, Entries(1, false));
  // keys is the byte offset of the first entry's keystroke field; writing "k" into all
  // kKeyStrokeUnits UTF-16 units of it leaves that field with no terminator.
  const size_t keys = sizeof(corvex::AssignmentListRecord) + offsetof(corvex::AssignmentEntry, keyStroke);
  for (size_t i = 0; i < corvex::kKeyStrokeUnits; ++i) {
    std::memcpy(unterminated.data() + keys + 2 * i, L"k", 2);
  }
  // Each bad record, the ten zero bytes among them, must make the decode return false and leave
  // the list exactly as held, so a caller keeps its old values.
  for (const std::vector<uint8_t>& record : {cut, unterminated, std::vector<uint8_t>(10, 0)}) {
    doc::Assignments list = held;
    EXPECT_FALSE(doc::DecodeList(ListKind::kHotkeys, record, list)) << record.size();
    EXPECT_EQ(list, held);
  }
}

TEST(DocumentCodec, TheProfileListKeepsTheListsOfTheProfilesAtTheirPlaces) {
  std::vector<doc::Profile> held(2);
  held[0].list(ListKind::kHotkeys) = Entries(8, false);
  held[1].name = L"old.exe";
  held[1].list(ListKind::kHotkeys) = Entries(3, false);
  // Three profiles are listed where two were held: profile 1 takes the new name and path but keeps
  // its hotkey list at its place, and the added third starts with empty lists.
  const std::vector<corvex::WireProfile> listed = {{L"", L""}, {L"a.exe", L"C:\\a.exe"}, {L"b.exe", L"C:\\b.exe"}};
  std::vector<doc::Profile> profiles = held;
  ASSERT_TRUE(doc::DecodeProfileList(corvex::EncodeAppListRecord(0x51, listed), profiles));
  ASSERT_EQ(profiles.size(), 3u);
  EXPECT_EQ(profiles[1].name, L"a.exe");
  EXPECT_EQ(profiles[1].path, L"C:\\a.exe");
  EXPECT_EQ(profiles[1].list(ListKind::kHotkeys), Entries(3, false));
  EXPECT_TRUE(profiles[2].list(ListKind::kHotkeys).empty());  // read next

  std::vector<uint8_t> cut = corvex::EncodeAppListRecord(0x51, listed);
  // The bytes now fit only two profiles while the record lists three, so the whole decode fails
  // and nothing is replaced.
  cut.resize(corvex::AppListRecordSize(2));
  profiles = held;
  EXPECT_FALSE(doc::DecodeProfileList(cut, profiles));
  EXPECT_EQ(profiles, held);
}

}  // namespace
