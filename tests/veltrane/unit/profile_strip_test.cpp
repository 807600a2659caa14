// The function page's profile strip: paging and texts, the rules for a new
// application, the records after an add or a remove, and the exchanges that
// store them.

#include "settings_app/pages/function/profile_strip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using corvex::AppListEntry;
using corvex::AppListRecord;
using corvex::AssignmentEntry;
using corvex::AssignmentListRecord;
using corvex::PipeCommand;
using profiles::Application;
using profiles::Refusal;

constexpr uint64_t kDevice = 0x51;

std::vector<uint8_t> List(int32_t profile, uint32_t count, int32_t firstFunction, size_t entrySize = sizeof(AssignmentEntry),
                          uint32_t perCount = 1) {
  std::vector<uint8_t> bytes(sizeof(AssignmentListRecord) + count * perCount * entrySize);
  AssignmentListRecord head{kDevice, profile, count};
  std::memcpy(bytes.data(), &head, sizeof head);
  for (uint32_t i = 0; i < count * perCount; ++i) {
    const int32_t function = firstFunction + static_cast<int32_t>(i);
    // The function is the entry's first field (touch entries: after the name).
    const size_t at = sizeof head + i * entrySize + (entrySize == sizeof(AssignmentEntry) ? 0 : 200);
    std::memcpy(bytes.data() + at, &function, sizeof function);
  }
  return bytes;
}

// A tablet whose profile k has names "app<k>.exe" (the default profile
// "default") and lists whose functions start at 10 * k.
DeviceEntry Tablet(uint32_t count, int32_t selected = 0) {
  DeviceEntry entry;
  entry.deviceHandle = kDevice;
  entry.appList.resize(corvex::AppListRecordSize(count));
  AppListRecord head{kDevice, count};
  std::memcpy(entry.appList.data(), &head, sizeof head);
  for (uint32_t k = 0; k < count; ++k) {
    AppListEntry item{};
    const std::wstring name = k == 0 ? L"default" : L"app" + std::to_wstring(k) + L".exe";
    const std::wstring path = k == 0 ? L"" : L"C:\\Programs\\App" + std::to_wstring(k) + L".exe";
    std::memcpy(item.applicationName, name.c_str(), name.size() * 2);
    std::memcpy(item.applicationPath, path.c_str(), path.size() * 2);
    std::memcpy(entry.appList.data() + corvex::AppListRecordSize(k), &item, sizeof item);
    const int32_t base = static_cast<int32_t>(10 * k);
    entry.profiles.push_back({List(k, 2, base), List(k, 8, base), List(k, 0, base),
                              List(k, 2, base, sizeof(AssignmentEntry), 4),
                              List(k, 1, base, sizeof(corvex::TouchEntry))});
  }
  entry.selectedProfile = selected;
  return entry;
}

AssignmentListRecord HeadOf(const std::vector<uint8_t>& record) {
  AssignmentListRecord head{};
  std::memcpy(&head, record.data(), sizeof head);
  return head;
}

int32_t FirstFunction(const std::vector<uint8_t>& record) {
  int32_t function = 0;
  std::memcpy(&function, record.data() + sizeof(AssignmentListRecord), sizeof function);
  return function;
}

TEST(ProfileStrip, PagesOfFiveAroundTheSelectedProfile) {
  struct Case {
    uint32_t count;
    int32_t selected;
    uint32_t pageStart;
    size_t items;
    int selectedItem;
    bool previous, next, remove;
  };
  const Case cases[] = {
      {1, 0, 0, 1, 0, false, false, false},
      {2, 1, 0, 2, 1, true, false, true},
      {5, 4, 0, 5, 4, true, false, true},
      {6, 4, 0, 5, 4, true, true, true},
      {7, 5, 5, 2, 0, true, true, true},
      {7, 6, 5, 2, 1, true, false, true},  // the sixth selected of seven: profiles 5 and 6
      {11, 10, 10, 1, 0, true, false, true},
      {3, 9, 0, 3, 2, true, false, true},  // a stale index shows the last profile
  };
  for (const Case& c : cases) {
    const profiles::StripView view = profiles::BuildStrip(Tablet(c.count, c.selected), L"All", L"Others");
    EXPECT_EQ(view.pageStart, c.pageStart) << c.count << "/" << c.selected;
    EXPECT_EQ(view.items.size(), c.items) << c.count << "/" << c.selected;
    EXPECT_EQ(view.selectedItem, c.selectedItem) << c.count << "/" << c.selected;
    EXPECT_EQ(view.previous, c.previous) << c.count << "/" << c.selected;
    EXPECT_EQ(view.next, c.next) << c.count << "/" << c.selected;
    EXPECT_EQ(view.remove, c.remove) << c.count << "/" << c.selected;
    for (size_t i = 0; i < view.items.size(); ++i) {
      const uint32_t profile = view.pageStart + static_cast<uint32_t>(i);
      if (profile == 0) continue;
      EXPECT_EQ(view.items[i].text, L"app" + std::to_wstring(profile) + L".exe");
      EXPECT_EQ(view.items[i].path, L"C:\\Programs\\App" + std::to_wstring(profile) + L".exe");
    }
  }
}

TEST(ProfileStrip, TheDefaultProfileReadsAllAloneAndOthersBesideApplications) {
  DeviceEntry entry = Tablet(1);
  profiles::StripView view = profiles::BuildStrip(entry, L"All applications", L"Other applications");
  ASSERT_EQ(view.items.size(), 1u);
  EXPECT_EQ(view.items[0].text, L"All applications");
  EXPECT_TRUE(view.items[0].isDefault);

  profiles::AppendApplication(entry, {L"paint.exe", L"C:\\Paint\\paint.exe"});
  view = profiles::BuildStrip(entry, L"All applications", L"Other applications");
  ASSERT_EQ(view.items.size(), 2u);
  EXPECT_EQ(view.items[0].text, L"Other applications");
  EXPECT_EQ(view.items[1].text, L"paint.exe");
  EXPECT_EQ(view.selectedItem, 1);  // the new profile is selected

  profiles::RemoveApplication(entry, 1);
  view = profiles::BuildStrip(entry, L"All applications", L"Other applications");
  ASSERT_EQ(view.items.size(), 1u);
  EXPECT_EQ(view.items[0].text, L"All applications");
  EXPECT_EQ(entry.selectedProfile, 0);
}

TEST(ProfileStrip, AddStopsWhereTheListMessageWouldOutgrowItsLength) {
  // 16 bytes of header and head, then 720 per profile: 90 fit in 65535.
  EXPECT_LE(4 + 12 + 90 * 720, 0xFFFF);
  EXPECT_GT(4 + 12 + 91 * 720, 0xFFFF);
  EXPECT_TRUE(profiles::BuildStrip(Tablet(89), L"", L"").add);
  EXPECT_FALSE(profiles::BuildStrip(Tablet(90), L"", L"").add);
  EXPECT_EQ(profiles::CheckNewApplication(Tablet(89), {L"new.exe", L"C:\\new.exe"}), Refusal::kNone);
  EXPECT_EQ(profiles::CheckNewApplication(Tablet(90), {L"new.exe", L"C:\\new.exe"}), Refusal::kTooMany);
}

TEST(ProfileStrip, ANewApplicationIsCheckedAgainstTheListAndTheRecord) {
  const DeviceEntry entry = Tablet(3);
  struct Case {
    Application application;
    Refusal refusal;
  };
  const Case cases[] = {
      {{L"app1.exe", L"D:\\elsewhere\\app1.exe"}, Refusal::kDuplicate},  // the same name
      {{L"default", L"C:\\default.exe"}, Refusal::kDuplicate},            // the default profile's name too
      {{L"Renamed", L"c:\\PROGRAMS\\app2.EXE"}, Refusal::kDuplicate},     // the same program in other case
      {{L"App1.exe", L"C:\\Other\\App1.exe"}, Refusal::kNone},            // names compare exactly
      {{L"app1", L"C:\\Programs\\App1b.exe"}, Refusal::kNone},            // browsed: no extension in the name
      {{std::wstring(99, L'n'), L"C:\\n.exe"}, Refusal::kNone},
      {{std::wstring(100, L'n'), L"C:\\n.exe"}, Refusal::kNameTooLong},
      {{L"long.exe", L"C:\\" + std::wstring(256, L'p')}, Refusal::kNone},            // 259 units
      {{L"long.exe", L"C:\\" + std::wstring(257, L'p')}, Refusal::kPathTooLong},     // 260: no room for its end
      {{L"", L"C:\\x.exe"}, Refusal::kEmpty},
      {{L"x.exe", L""}, Refusal::kEmpty},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(profiles::CheckNewApplication(entry, c.application), c.refusal) << c.application.name;
  }
}

TEST(ProfileStrip, AnAddedProfileCopiesTheDefaultListsAndIsStoredInOrder) {
  DeviceEntry entry = Tablet(2, 1);
  profiles::AppendApplication(entry, {L"paint.exe", L"C:\\Paint\\paint.exe"});
  ASSERT_EQ(entry.AppCount(), 3u);
  EXPECT_EQ(entry.selectedProfile, 2);
  ASSERT_EQ(entry.profiles.size(), 3u);
  EXPECT_EQ(FirstFunction(entry.profiles[2].hotkeys), 0);  // the default profile's
  EXPECT_EQ(HeadOf(entry.profiles[2].hotkeys).profileIndex, 2);

  const std::vector<profiles::Exchange> sequence = profiles::StoreSequence(entry);
  ASSERT_EQ(sequence.size(), 1u + 3 * 5);
  EXPECT_EQ(sequence[0].command, PipeCommand::SetAppList);
  EXPECT_EQ(sequence[0].record.size(), corvex::AppListRecordSize(3));
  const PipeCommand order[] = {PipeCommand::SetPenButtonData, PipeCommand::SetHotkeyData, PipeCommand::SetSoftkeyData,
                               PipeCommand::SetDialData, PipeCommand::SetTouchData};
  for (int k = 0; k < 3; ++k) {
    for (int list = 0; list < 5; ++list) {
      const profiles::Exchange& exchange = sequence[1 + k * 5 + list];
      EXPECT_EQ(exchange.command, order[list]);
      EXPECT_EQ(HeadOf(exchange.record).deviceHandle, kDevice);
      EXPECT_EQ(HeadOf(exchange.record).profileIndex, k);
    }
  }
  EXPECT_EQ(FirstFunction(sequence[1 + 5 + 1].record), 10);  // profile 1's keys stay its own
  EXPECT_EQ(sequence[1 + 3].record.size(), sizeof(AssignmentListRecord) + 8 * sizeof(AssignmentEntry));
}

TEST(ProfileStrip, RemovingRenumbersTheProfilesAfterIt) {
  struct Case {
    uint32_t count;
    int32_t selected;
    int32_t removed;
    int32_t selectedAfter;
    uint32_t countAfter;
  };
  for (const Case& c : {Case{4, 1, 1, 1, 3}, Case{4, 3, 3, 2, 3}, Case{2, 1, 1, 0, 1}, Case{3, 0, 0, 0, 3},
                        Case{3, 2, 7, 2, 3}}) {
    DeviceEntry entry = Tablet(c.count, c.selected);
    profiles::RemoveApplication(entry, c.removed);
    EXPECT_EQ(entry.AppCount(), c.countAfter) << c.removed;
    EXPECT_EQ(entry.selectedProfile, c.selectedAfter) << c.removed;
    EXPECT_EQ(entry.profiles.size(), c.countAfter) << c.removed;
  }
  DeviceEntry entry = Tablet(4, 1);
  profiles::RemoveApplication(entry, 1);
  const std::vector<Application> left = profiles::Applications(entry);
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[1].name, L"app2.exe");
  EXPECT_EQ(left[2].name, L"app3.exe");
  EXPECT_EQ(FirstFunction(entry.profiles[1].hotkeys), 20);
  EXPECT_EQ(HeadOf(entry.profiles[1].hotkeys).profileIndex, 1);
  EXPECT_EQ(HeadOf(entry.profiles[2].dial).profileIndex, 2);
}

TEST(ProfileStrip, StoringStopsAtTheFirstFailedExchange) {
  const DeviceEntry entry = Tablet(3);
  for (size_t failAt : {size_t{0}, size_t{1}, size_t{7}, size_t{15}, size_t{99}}) {
    std::vector<PipeCommand> sent;
    const bool stored = profiles::StoreProfiles(entry, [&](const profiles::Exchange& exchange) {
      if (sent.size() == failAt) return false;
      sent.push_back(exchange.command);
      return true;
    });
    EXPECT_EQ(stored, failAt >= 16) << failAt;
    EXPECT_EQ(sent.size(), std::min<size_t>(failAt, 16)) << failAt;
  }
}

TEST(ProfileStrip, ASetCommandNeverClaimsMoreEntriesThanItCarries) {
  DeviceEntry entry = Tablet(1);
  // A key record that says 8 entries but holds 3, and a dial record that
  // says 3 groups but holds one group and a half.
  entry.profiles[0].hotkeys.resize(sizeof(AssignmentListRecord) + 3 * sizeof(AssignmentEntry));
  std::vector<uint8_t>& dial = entry.profiles[0].dial;
  AssignmentListRecord head = HeadOf(dial);
  head.count = 3;
  std::memcpy(dial.data(), &head, sizeof head);
  dial.resize(sizeof(AssignmentListRecord) + 6 * sizeof(AssignmentEntry));
  entry.profiles[0].softkeys.clear();  // never read

  const std::vector<profiles::Exchange> sequence = profiles::StoreSequence(entry);
  ASSERT_EQ(sequence.size(), 6u);
  EXPECT_EQ(HeadOf(sequence[2].record).count, 3u);
  EXPECT_EQ(sequence[2].record.size(), sizeof(AssignmentListRecord) + 3 * sizeof(AssignmentEntry));
  EXPECT_EQ(HeadOf(sequence[3].record).count, 0u);
  EXPECT_EQ(sequence[3].record.size(), sizeof(AssignmentListRecord));
  EXPECT_EQ(HeadOf(sequence[4].record).count, 1u);
  EXPECT_EQ(sequence[4].record.size(), sizeof(AssignmentListRecord) + 4 * sizeof(AssignmentEntry));
}

TEST(ProfileStrip, AListShorterThanItsCountShowsWhatItHolds) {
  DeviceEntry entry = Tablet(3, 2);
  entry.appList.resize(corvex::AppListRecordSize(2));
  EXPECT_EQ(profiles::Applications(entry).size(), 2u);
  const profiles::StripView view = profiles::BuildStrip(entry, L"", L"");
  EXPECT_EQ(view.items.size(), 2u);
  EXPECT_EQ(view.selectedItem, 1);
}

}  // namespace
