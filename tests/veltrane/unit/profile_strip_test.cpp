// The function page's profile strip: paging and texts, the rules for a new
// application, the profiles after an add or a remove, and the requests that
// store them.

#include "settings_app/pages/function/profile_strip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings_app/document/document_codec.h"

namespace {

using corvex::PipeCommand;
using profiles::Application;
using profiles::Refusal;

// The device handle Tablet puts in its entry, which every encoded record head is expected to
// carry.
constexpr uint64_t kDevice = 0x51;

// Functions run firstFunction, firstFunction + 1 and onward, so each list can be recognised by its
// first value.
doc::Assignments List(uint32_t count, int32_t firstFunction) {
  doc::Assignments list(count);
  for (uint32_t i = 0; i < count; ++i) list[i].function = firstFunction + static_cast<int32_t>(i);
  return list;
}

// A tablet whose profile k has names "app<k>.exe" (the default profile
// "default") and lists whose functions start at 10 * k.
DeviceEntry Tablet(uint32_t count, int32_t selected = 0) {
  DeviceEntry entry;
  entry.deviceHandle = kDevice;
  for (uint32_t k = 0; k < count; ++k) {
    doc::Profile profile;
    profile.name = k == 0 ? L"default" : L"app" + std::to_wstring(k) + L".exe";
    profile.path = k == 0 ? L"" : L"C:\\Programs\\App" + std::to_wstring(k) + L".exe";
    const int32_t base = static_cast<int32_t>(10 * k);
    // Five lists of 2, 8, 0, 8 and 1 entries, all starting at 10 * k, so each profile's lists
    // differ from every other profile's.
    profile.lists = {List(2, base), List(8, base), List(0, base), List(8, base), List(1, base)};
    entry.profiles.push_back(std::move(profile));
  }
  entry.selectedProfile = selected;
  return entry;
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
  // A page of five starts at the selected profile rounded down to a multiple of five: with 7
  // profiles and 5 selected, the page starts at 5 and shows profiles 5 and 6. Previous and next
  // follow the selected profile, not the page, and are off only at the first and last profile.
  // Remove is off only for the default profile, index 0.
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
      // Profile 0 is skipped because its text is one of the two labels passed in, not its name.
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

  // WithApplication returns the new list without touching entry, so the test stores it and selects
  // the new profile itself.
  entry.profiles = profiles::WithApplication(entry, {L"paint.exe", L"C:\\Paint\\paint.exe"});
  entry.selectedProfile = 1;
  view = profiles::BuildStrip(entry, L"All applications", L"Other applications");
  ASSERT_EQ(view.items.size(), 2u);
  EXPECT_EQ(view.items[0].text, L"Other applications");
  EXPECT_EQ(view.items[1].text, L"paint.exe");
  EXPECT_EQ(view.selectedItem, 1);

  entry.profiles = profiles::WithoutApplication(entry, 1);
  // Removing profile 1 of 2 leaves only the default, which becomes selected again.
  entry.selectedProfile = profiles::SelectedAfterRemove(1, 1, 2);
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
  // Names compare exactly, and paths compare without regard to case. A name may have 99 units but
  // not 100. A path may have 259 units ("C:\" is 3, plus 256) but not 260. An empty name or an
  // empty path is refused as kEmpty.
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
  const DeviceEntry entry = Tablet(2, 1);
  const std::vector<doc::Profile> changed = profiles::WithApplication(entry, {L"paint.exe", L"C:\\Paint\\paint.exe"});
  ASSERT_EQ(changed.size(), 3u);
  EXPECT_EQ(changed[2].name, L"paint.exe");
  EXPECT_EQ(changed[2].lists, changed[0].lists);  // the default profile's
  EXPECT_EQ(entry.AppCount(), 2u);                  // a copy: the entry waits for the service

  // One SetAppList for the whole list comes first, then five exchanges per profile in the order
  // below, so profile k's list j sits at index 1 + 5k + j.
  const std::vector<doc::Exchange> sequence = doc::EncodeProfiles(kDevice, changed);
  ASSERT_EQ(sequence.size(), 1u + 3 * 5);
  EXPECT_EQ(sequence[0].command, PipeCommand::SetAppList);
  EXPECT_EQ(sequence[0].record.size(), corvex::AppListRecordSize(3));
  const PipeCommand order[] = {PipeCommand::SetPenButtonData, PipeCommand::SetHotkeyData, PipeCommand::SetSoftkeyData,
                               PipeCommand::SetDialData, PipeCommand::SetTouchData};
  for (int k = 0; k < 3; ++k) {
    for (int list = 0; list < 5; ++list) {
      const doc::Exchange& exchange = sequence[1 + k * 5 + list];
      EXPECT_EQ(exchange.command, order[list]);
      corvex::AssignmentListRecord head{};
      // The head is copied out rather than read through a cast, since the record's bytes need not
      // be aligned for the struct.
      std::memcpy(&head, exchange.record.data(), sizeof head);
      EXPECT_EQ(head.deviceHandle, kDevice);
      EXPECT_EQ(head.profileIndex, k);
    }
  }
  doc::Assignments keys;
  // Index 1 + 5 + 1 is profile 1's hotkey list, which must still start at function 10 rather than
  // be a copy of the default's.
  ASSERT_TRUE(doc::DecodeList(doc::ListKind::kHotkeys, sequence[1 + 5 + 1].record, keys));
  EXPECT_EQ(keys, List(8, 10));  // profile 1's keys stay its own
  // The dial's eight entries travel as two groups.
  corvex::AssignmentListRecord dial{};
  // Index 1 + 3 is profile 0's dial list, built with eight entries.
  std::memcpy(&dial, sequence[1 + 3].record.data(), sizeof dial);
  EXPECT_EQ(dial.count, 2u);
}

TEST(ProfileStrip, RemovingKeepsTheProfilesAfterItInOrder) {
  struct Case {
    uint32_t count;
    int32_t selected;
    int32_t removed;
    int32_t selectedAfter;
    uint32_t countAfter;
  };
  // The selection moves down by one only when the removed profile was the last: {4,3,3} gives 2,
  // while {4,1,1} keeps 1, which now names app2. Removing the default (index 0) or an index past
  // the list (7) leaves every profile and the selection as they were.
  for (const Case& c : {Case{4, 1, 1, 1, 3}, Case{4, 3, 3, 2, 3}, Case{2, 1, 1, 0, 1}, Case{3, 0, 0, 0, 3},
                        Case{3, 2, 7, 2, 3}}) {
    const DeviceEntry entry = Tablet(c.count, c.selected);
    EXPECT_EQ(profiles::WithoutApplication(entry, c.removed).size(), c.countAfter) << c.removed;
    EXPECT_EQ(profiles::SelectedAfterRemove(c.selected, c.removed, c.count), c.selectedAfter) << c.removed;
  }
  const std::vector<doc::Profile> left = profiles::WithoutApplication(Tablet(4, 1), 1);
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[1].name, L"app2.exe");
  EXPECT_EQ(left[2].name, L"app3.exe");
  // The profile after the removed one moves up with its own lists, so app2 keeps the functions
  // that start at 20.
  EXPECT_EQ(left[1].list(doc::ListKind::kHotkeys), List(8, 20));
}

}  // namespace
