// The settings window's tablet list as plain logic: what the selector, the
// tabs, the page and the pages' tablet become when tablets come, go, are
// chosen or have their settings reloaded; and event 10's reload over the
// service link against a pipe server of our own.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "settings_app/link/service_link.h"
#include "settings_app/main/tablet_list.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/support/fake_service.h"

namespace {

using app::CTabletList;
using app::TabletListChange;

constexpr uint64_t A = 0xA1, B = 0xB2, C = 0xC3, Unknown = 0x99;

std::unique_ptr<DeviceEntry> Entry(uint64_t handle) {
  auto entry = std::make_unique<DeviceEntry>();
  entry->deviceHandle = handle;
  std::snprintf(entry->info.modelName, sizeof entry->info.modelName, "Tablet %llX",
                static_cast<unsigned long long>(handle));
  return entry;
}

std::wstring Name(uint64_t handle) { return Entry(handle)->ModelName(); }

std::vector<std::unique_ptr<DeviceEntry>> Entries(const std::vector<uint64_t>& handles) {
  std::vector<std::unique_ptr<DeviceEntry>> entries;
  for (uint64_t handle : handles) entries.push_back(Entry(handle));
  return entries;
}

struct Step {
  enum Kind { kLoad, kArrive, kRemove, kChoose } kind;
  std::vector<uint64_t> handles;  // kLoad
  uint64_t handle = 0;            // kArrive, kRemove
  int index = 0;                  // kChoose
};

Step Load(std::vector<uint64_t> handles) { return {Step::kLoad, std::move(handles)}; }
Step Arrive(uint64_t handle) { return {Step::kArrive, {}, handle}; }
Step Remove(uint64_t handle) { return {Step::kRemove, {}, handle}; }
Step Choose(int index) { return {Step::kChoose, {}, 0, index}; }

TabletListChange Apply(CTabletList& list, const Step& step) {
  switch (step.kind) {
    case Step::kLoad: return list.Load(Entries(step.handles));
    case Step::kArrive: return list.Arrive(Entry(step.handle));
    case Step::kRemove: return list.Remove(step.handle);
    case Step::kChoose: return list.Choose(step.index);
  }
  return {};
}

struct Case {
  const char* name;
  std::vector<Step> before;  // brings the list where the case starts
  Step step;                 // the event whose change is checked
  std::vector<uint64_t> listed;
  uint64_t selected;  // 0: none
  UINT page;          // PageToShow
  bool selector;
  bool selection;
  std::vector<uint64_t> released;
};

const Case kCases[] = {
    {"the start list selects its first tablet", {}, Load({A, B}), {A, B}, A, 0, true, true, {}},
    {"a start without tablets offers only the about page", {}, Load({}), {}, 0, IDD_ABOUT_PAGE, true, true, {}},
    {"a reconnect's list lets go of every old entry", {Load({A, B})}, Load({C}), {C}, C, IDD_PEN_PAGE, true,
     true, {A, B}},
    {"the first tablet plugged shows the pen page", {Load({})}, Arrive(A), {A}, A, IDD_PEN_PAGE, true, true, {}},
    {"a second tablet plugged goes last and keeps the selection", {Load({A})}, Arrive(B), {A, B}, A, 0, true,
     true, {}},
    {"a third tablet plugged keeps a chosen second", {Load({A, B}), Choose(1)}, Arrive(C), {A, B, C}, B, 0,
     true, true, {}},
    {"a tablet announced twice is listed once, with the fresh records", {Load({A, B}), Choose(1)}, Arrive(B),
     {A, B}, B, 0, true, true, {B}},
    {"unplugging the selected switches to the first remaining", {Load({A, B, C}), Choose(2)}, Remove(C),
     {A, B}, A, 0, true, true, {C}},
    {"unplugging another tablet keeps the selection", {Load({A, B, C}), Choose(2)}, Remove(A), {B, C}, C, 0,
     true, true, {A}},
    {"unplugging down to one tablet shows the pen page", {Load({A, B}), Choose(1)}, Remove(A), {B}, B,
     IDD_PEN_PAGE, true, true, {A}},
    {"unplugging the last leaves only the about page", {Load({A})}, Remove(A), {}, 0, IDD_ABOUT_PAGE, true,
     true, {A}},
    {"an unknown handle only rebuilds the selector", {Load({A, B}), Choose(1)}, Remove(Unknown), {A, B}, B, 0,
     true, false, {}},
    {"choosing a line selects its tablet, the page stays", {Load({A, B})}, Choose(1), {A, B}, B, 0, false, true,
     {}},
    {"choosing past the list keeps the selection", {Load({A, B}), Choose(1)}, Choose(2), {A, B}, B, 0, false,
     true, {}},
    {"no line chosen keeps the selection", {Load({A, B}), Choose(1)}, Choose(-1), {A, B}, B, 0, false, true, {}},
    {"choosing the one tablet shows the pen page", {Load({A})}, Choose(0), {A}, A, IDD_PEN_PAGE, false, true, {}},
};

TEST(TabletList, WhatTheWindowShowsAfterEachEvent) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CTabletList list;
    for (const Step& step : c.before) Apply(list, step);
    const DeviceEntry* selectedBefore = list.Selected();
    TabletListChange change = Apply(list, c.step);

    std::vector<std::wstring> names;
    for (uint64_t handle : c.listed) names.push_back(Name(handle));
    EXPECT_EQ(list.Names(), names);
    ASSERT_EQ(list.size(), c.listed.size());
    for (size_t i = 0; i < c.listed.size(); ++i) EXPECT_EQ(list.at(i).deviceHandle, c.listed[i]) << i;

    if (c.selected == 0) {
      EXPECT_EQ(list.Selected(), nullptr);
      EXPECT_EQ(list.SelectorPosition(), -1);
      EXPECT_FALSE(list.TabletTabs());
    } else {
      ASSERT_NE(list.Selected(), nullptr);
      EXPECT_EQ(list.Selected()->deviceHandle, c.selected);
      // The selector shows the selected tablet's line, one that is listed.
      const int position = list.SelectorPosition();
      ASSERT_GE(position, 0);
      EXPECT_EQ(&list.at(static_cast<size_t>(position)), list.Selected());
      EXPECT_TRUE(list.TabletTabs());
    }
    EXPECT_EQ(list.PageToShow(), c.page);
    EXPECT_EQ(change.selector, c.selector);
    EXPECT_EQ(change.selection, c.selection);
    EXPECT_FALSE(change.pages);

    std::vector<uint64_t> released;
    for (const auto& entry : change.released) {
      released.push_back(entry->deviceHandle);
      // A released entry is never the one the pages are given next.
      EXPECT_NE(entry.get(), list.Selected());
    }
    EXPECT_EQ(released, c.released);
    // Whatever the pages held before is either still listed or released
    // with this change, so the window can point them elsewhere in time.
    if (selectedBefore != nullptr) {
      bool accounted = false;
      for (size_t i = 0; i < list.size(); ++i) accounted = accounted || &list.at(i) == selectedBefore;
      for (const auto& entry : change.released) accounted = accounted || entry.get() == selectedBefore;
      EXPECT_TRUE(accounted);
    }
  }
}

TEST(TabletList, SettingsReloadTargetsTheNamedTabletAllForZeroAndNoneForAStranger) {
  struct ReloadCase {
    uint64_t handle;
    std::vector<uint64_t> targets;
    bool selector;
    bool pages;  // B, the selected tablet, is among the targets
  };
  const ReloadCase cases[] = {
      {B, {B}, true, true},
      {A, {A}, true, false},
      {0, {A, B, C}, true, true},
      {Unknown, {}, false, false},
  };
  for (const ReloadCase& c : cases) {
    SCOPED_TRACE(c.handle);
    CTabletList list;
    list.Load(Entries({A, B, C}));
    list.Choose(1);
    std::vector<uint64_t> targets;
    for (const DeviceEntry* entry : list.ReloadTargets(c.handle)) targets.push_back(entry->deviceHandle);
    EXPECT_EQ(targets, c.targets);
    const TabletListChange change = list.Reloaded(list.ReloadTargets(c.handle));
    EXPECT_EQ(change.selector, c.selector);
    EXPECT_EQ(change.pages, c.pages);
    // A reload never switches the page or the selection.
    EXPECT_FALSE(change.selection);
    EXPECT_TRUE(change.released.empty());
    EXPECT_EQ(list.Selected()->deviceHandle, B);
  }
}

// At start only the selected tablet is read whole; the window reads the
// others after its first paint in list order, skipping any read meanwhile
// (chosen, arrived again or reloaded).
TEST(TabletList, TheTabletsNotReadYetComeInListOrder) {
  CTabletList list;
  EXPECT_EQ(list.NextToLoad(), nullptr);
  list.Load(Entries({A, B, C}));
  auto next = [&] { return list.NextToLoad() ? list.NextToLoad()->deviceHandle : 0; };
  EXPECT_EQ(next(), A);
  list.Selected()->recordsLoaded = true;
  EXPECT_EQ(next(), B);
  list.Choose(2);
  list.Selected()->recordsLoaded = true;
  EXPECT_EQ(next(), B);
  list.Remove(B);
  EXPECT_EQ(next(), 0u);
  // A tablet plugged in arrives read whole.
  auto arrived = Entry(Unknown);
  arrived->recordsLoaded = true;
  list.Arrive(std::move(arrived));
  EXPECT_EQ(next(), 0u);
  list.Arrive(Entry(B));
  EXPECT_EQ(next(), B);
}

// Event 10 over the service link: the tablets it names are loaded again,
// in place (the pages keep their entry and get its fresh records), and no
// other tablet costs an exchange.
class SettingsReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring name = L"\\\\.\\pipe\\VeltraneReloadTest_" + std::to_wstring(GetCurrentProcessId());
    service = std::make_unique<fake::FakeService>(name, false);
    service->AddTablet(Tablet(A, 1, 1));
    service->AddTablet(Tablet(B, 3, 1));
    svclink::LinkOptions options;
    options.pipeName = name;
    options.servicePath = L"C:\\nowhere\\Doskary.exe";
    options.exchangeTimeoutMs = 1500;
    options.startWaitMs = 10;
    link = std::make_unique<svclink::CServiceLink>(options);
    ASSERT_TRUE(link->ConnectPipe());
    std::vector<std::unique_ptr<DeviceEntry>> entries;
    for (uint64_t handle : {A, B}) {
      entries.push_back(Entry(handle));
      link->LoadDevice(*entries.back());
    }
    list.Load(std::move(entries));
    list.Choose(1);
    list.Selected()->selectedProfile = 2;
    service->ClearRequests();
  }
  void TearDown() override {
    link.reset();
    service.reset();
  }
  static fake::Tablet Tablet(uint64_t handle, uint32_t profiles, uint8_t workMode) {
    fake::Tablet tablet;
    tablet.handle = handle;
    tablet.profiles = profiles;
    tablet.workMode = workMode;
    return tablet;
  }
  TabletListChange Reload(uint64_t handle) {
    return app::ReloadSettings(list, handle, [this](DeviceEntry& entry) { link->LoadDevice(entry); });
  }

  std::unique_ptr<fake::FakeService> service;
  std::unique_ptr<svclink::CServiceLink> link;
  CTabletList list;
};

TEST_F(SettingsReloadTest, TheNamedTabletIsReadAgainInPlace) {
  // Another client took B to mouse mode and removed two of its profiles.
  service->ReplaceTablet(Tablet(B, 1, 0));
  DeviceEntry* selected = list.Selected();
  const TabletListChange change = Reload(B);
  EXPECT_TRUE(change.pages);
  EXPECT_EQ(list.Selected(), selected);
  EXPECT_EQ(selected->workMode.tabletWorkMode, 0);
  EXPECT_EQ(selected->AppCount(), 1u);
  EXPECT_EQ(selected->profiles.size(), 1u);
  EXPECT_EQ(selected->selectedProfile, 0);
  // One load sequence, for B only: 5 records, the list, 5 lists of its one profile.
  EXPECT_EQ(service->Count(0x1001, B), 1u);
  EXPECT_EQ(service->Count(0x1008, B), 1u);
  EXPECT_EQ(service->Count(0x100A, B), 1u);
  EXPECT_EQ(service->Requests().size(), 11u);
  EXPECT_EQ(service->Count(0x1000), 0u);
}

TEST_F(SettingsReloadTest, ZeroReloadsEveryTabletAndAStrangerNone) {
  Reload(0);
  EXPECT_EQ(service->Count(0x1001, A), 1u);
  EXPECT_EQ(service->Count(0x1001, B), 1u);
  EXPECT_EQ(service->Count(0x100C), 1u + 3u);  // one touch list per profile
  EXPECT_EQ(list.Selected()->deviceHandle, B);
  EXPECT_EQ(list.Selected()->selectedProfile, 2);  // B still has three profiles

  service->ClearRequests();
  const TabletListChange change = Reload(Unknown);
  EXPECT_FALSE(change.selector);
  EXPECT_FALSE(change.pages);
  EXPECT_TRUE(service->Requests().empty());
}

}  // namespace
