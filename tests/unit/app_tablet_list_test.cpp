// Arrival, start-up listing and removal of tablets.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "common/messages.h"
#include "service/app/launcher.h"
#include "service/app/tablet_list.h"
#include "service/device/discovery.h"
#include "tests/unit/quiet_actions.h"
#include "tests/unit/app_fakes.h"
#include "tests/unit/fake_device.h"

namespace {

using apptest::SettingsEventRecord;
using apptest::TabletPath;
using corvex::kEventTabletArrival;
using corvex::kEventTabletRemoval;

using TabletListTest = apptest::SpineTest;

// A tablet is listed by a hot-plug arrival or by start-up discovery, with the
// settings window open or not.
struct ListingCase {
  const char* name;
  bool byArrival;
  bool settingsWindowOpen;
};

void PrintTo(const ListingCase& c, std::ostream* out) { *out << c.name; }

class TabletListing : public apptest::SpineTest, public testing::WithParamInterface<ListingCase> {};

TEST_P(TabletListing, ListsTheTabletOnceAnnouncingOnlyAnArrivalOrLaunchingWithoutAWindow) {
  const ListingCase& c = GetParam();
  if (!c.settingsWindowOpen) settingsWindow.reset();
  auto tablet = platform.AddTablet(TabletPath(1));
  std::unique_ptr<CUsbConnection> discovered;
  if (!c.byArrival) {
    discovered = std::make_unique<CUsbConnection>(context);
    ASSERT_EQ(discovered->Open(svc::UpperCasePath(TabletPath(1).c_str()).c_str()), 1);
  }
  constexpr DWORD kStart = 123'456;
  clock.SetTick(kStart);

  if (c.byArrival) {
    ASSERT_TRUE(svc::TabletArrival(context, TabletPath(1).c_str()));
  } else {
    svc::AddOpenedTablet(context, std::move(discovered));
  }

  ASSERT_EQ(ListedPaths(), std::vector<std::wstring>{svc::UpperCasePath(TabletPath(1).c_str())});
  EXPECT_EQ(tablet->opens.load(), 1);
  EXPECT_EQ(tablet->productQueries.load(), 1) << "the tablet was not queried on creation";
  if (c.settingsWindowOpen) {
    std::vector<SettingsEventRecord> expected;
    if (c.byArrival) expected.push_back({kEventTabletArrival, static_cast<LPARAM>(ListedHandles()[0])});
    EXPECT_EQ(settingsWindow->Events(), expected) << "only a hot-plug arrival is announced";
    EXPECT_EQ(context.launchPending.load(), CServiceContext::kNoLaunch)
        << "the settings window exists, nothing to launch";
  } else {
    // The launch counts from the moment the tablet is listed, after its
    // device query has taken its time.
    EXPECT_GT(clock.TickCount(), kStart);
    EXPECT_EQ(context.launchPending.load(), clock.TickCount());
  }
}

INSTANTIATE_TEST_SUITE_P(
    ArrivalOrStartUp, TabletListing,
    testing::Values(ListingCase{"ArrivalWithSettingsWindow", true, true},
                    ListingCase{"ArrivalWithoutSettingsWindow", true, false},
                    ListingCase{"StartUpWithSettingsWindow", false, true},
                    ListingCase{"StartUpWithoutSettingsWindow", false, false}),
    [](const testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

TEST_F(TabletListTest, TwoTabletsAreListedInOrderAndAnnouncedByTheirOwnHandles) {
  PlugIn(1);
  PlugIn(2);
  const std::vector<uint64_t> handles = ListedHandles();
  ASSERT_EQ(handles.size(), 2u);
  EXPECT_NE(handles[0], handles[1]);
  EXPECT_EQ(ListedPaths()[1], svc::UpperCasePath(TabletPath(2).c_str()));

  EXPECT_TRUE(svc::TabletRemoval(context, TabletPath(1).c_str()));
  EXPECT_TRUE(svc::TabletRemoval(context, TabletPath(2).c_str()));

  const auto arrival = [](uint64_t h) {
    return SettingsEventRecord{kEventTabletArrival, static_cast<LPARAM>(h)};
  };
  const auto removal = [](uint64_t h) {
    return SettingsEventRecord{kEventTabletRemoval, static_cast<LPARAM>(h)};
  };
  EXPECT_EQ(settingsWindow->Events(),
            (std::vector<SettingsEventRecord>{arrival(handles[0]), arrival(handles[1]),
                                              removal(handles[0]), removal(handles[1])}));
  EXPECT_TRUE(ListedPaths().empty());
}

// A tablet plugged between the notification registration and the start-up
// device snapshot is reported both ways; it must be listed once, whichever
// report comes first.
TEST_F(TabletListTest, AnInterfaceFoundBothAtStartUpAndByArrivalIsListedOnce) {
  auto tablet = platform.AddTablet(TabletPath(1));
  auto connection = std::make_unique<CUsbConnection>(context);
  ASSERT_EQ(connection->Open(svc::UpperCasePath(TabletPath(1).c_str()).c_str()), 1);
  svc::AddOpenedTablet(context, std::move(connection));

  EXPECT_FALSE(svc::TabletArrival(context, TabletPath(1).c_str()));
  EXPECT_EQ(ListedPaths().size(), 1u);
  EXPECT_EQ(tablet->opens.load(), 1) << "the arrival opened a second handle";
  EXPECT_TRUE(settingsWindow->Events().empty());

  // The other order: the arrival lists it, discovery's connection is dropped.
  auto late = std::make_unique<CUsbConnection>(context);
  ASSERT_EQ(late->Open(svc::UpperCasePath(TabletPath(1).c_str()).c_str()), 1);
  svc::AddOpenedTablet(context, std::move(late));
  EXPECT_EQ(ListedPaths().size(), 1u);

  EXPECT_TRUE(svc::TabletRemoval(context, TabletPath(1).c_str()));
  EXPECT_TRUE(ListedPaths().empty()) << "a second entry outlived the removal";
}

// The device goes while start-up discovery is still querying it. Whichever
// thread gets there first, the removal must not be lost: a tablet left listed
// would be dead and would turn its own next arrival away.
TEST_F(TabletListTest, ARemovalDuringTheStartUpSetUpOfTheSameTabletIsNotLost) {
  platform.AddTablet(TabletPath(1));
  auto connection = std::make_unique<CUsbConnection>(context);
  ASSERT_EQ(connection->Open(svc::UpperCasePath(TabletPath(1).c_str()).c_str()), 1);

  std::atomic<bool> started{false};
  std::thread removal;
  std::promise<bool> removed;
  std::future<bool> removedResult = removed.get_future();
  clock.OnSleep([&](DWORD) {
    if (started.exchange(true)) return;
    removal = std::thread([&] { removed.set_value(svc::TabletRemoval(context, TabletPath(1).c_str())); });
    // Gives a removal that does not wait for the set-up the time to finish
    // first; one that waits is simply still waiting afterwards.
    removedResult.wait_for(std::chrono::milliseconds(300));
  });
  svc::AddOpenedTablet(context, std::move(connection));
  ASSERT_TRUE(started.load()) << "the set-up never waited, so nothing ran during it";
  removal.join();
  clock.OnSleep(nullptr);

  EXPECT_TRUE(removedResult.get()) << "the removal found no tablet";
  EXPECT_TRUE(ListedPaths().empty()) << "the tablet outlived its removal";
}

// Discovery and the notices upper-case paths; unless both do it the same way,
// a path with a character beyond ASCII is never matched by its removal.
TEST_F(TabletListTest, ATabletFoundAtStartUpIsRemovedByItsNoticeWhateverItsCharacters) {
  const std::wstring path =
      L"\\\\?\\hid#vid_3a17&pid_0001&mi_02#7&2c1d3f&0&\u00e9\u00df1#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  platform.AddTablet(path);
  DiscoverTablets(context, [&](std::unique_ptr<CUsbConnection> connection) {
    svc::AddOpenedTablet(context, std::move(connection));
  });
  ASSERT_EQ(ListedPaths().size(), 1u);
  EXPECT_FALSE(svc::TabletArrival(context, path.c_str())) << "listed twice";
  EXPECT_TRUE(svc::TabletRemoval(context, path.c_str()));
  EXPECT_TRUE(ListedPaths().empty());
}

TEST_F(TabletListTest, AnInterfaceThatCannotBeOpenedIsDroppedSilently) {
  EXPECT_FALSE(svc::TabletArrival(context, TabletPath(9).c_str()));
  EXPECT_GE(platform.openAttempts.load(), 1);
  EXPECT_TRUE(ListedPaths().empty());
  EXPECT_TRUE(settingsWindow->Events().empty());
  EXPECT_EQ(context.launchPending.load(), CServiceContext::kNoLaunch);
}

// A removal stops the read thread by cutting its wait short: a read the
// driver would hold for a minute does not hold up the hidden window, and
// nothing in the removal waits on a timer.
TEST_F(TabletListTest, RemovalCutsTheReadShortAndWaitsOnNoTimer) {
  auto tablet = PlugIn(1);
  PlugIn(2);
  tablet->holdReads = true;
  ASSERT_TRUE(fake::WaitUntil([&] { return tablet->heldReads.load() > 0; }, 30'000))
      << "the read thread never started a held read";
  const uint64_t removedHandle = ListedHandles()[0];
  svc::SetLaunchPending(context);
  (void)settingsWindow->Events();  // the arrivals
  clock.ForgetSleeps();

  const ULONGLONG start = GetTickCount64();
  EXPECT_TRUE(svc::TabletRemoval(context, TabletPath(1).c_str()));

  EXPECT_LT(GetTickCount64() - start, 30'000u) << "the removal waited for the held read";
  EXPECT_GE(tablet->interrupts.load(), 1);
  EXPECT_TRUE(clock.Sleeps().empty());
  EXPECT_EQ(settingsWindow->Events(),
            (std::vector<SettingsEventRecord>{{kEventTabletRemoval, static_cast<LPARAM>(removedHandle)}}));
  EXPECT_EQ(ListedPaths(), std::vector<std::wstring>{svc::UpperCasePath(TabletPath(2).c_str())});
  EXPECT_EQ(context.launchPending.load(), CServiceContext::kNoLaunch) << "removal cancels the launch";
}

// A driver that ignores the cut keeps its read until it returns: the removal
// gives the read thread its 500 ms, goes on, and frees the tablet only once
// that read is back.
TEST_F(TabletListTest, RemovalOutlastsADriverThatIgnoresTheCut) {
  auto tablet = platform.AddTablet(TabletPath(1));
  tablet->ignoresInterrupts = true;
  tablet->holdReads = true;
  ASSERT_TRUE(svc::TabletArrival(context, TabletPath(1).c_str()));
  ASSERT_TRUE(fake::WaitUntil([&] { return tablet->heldReads.load() > 0; }, 30'000));
  std::thread driver([&] {
    Sleep(1000);
    SetEvent(tablet->wake);  // now the read comes back and the thread ends
  });

  EXPECT_TRUE(svc::TabletRemoval(context, TabletPath(1).c_str()));
  driver.join();

  EXPECT_GE(tablet->interrupts.load(), 1);
  EXPECT_TRUE(ListedPaths().empty());
}

// The pen path of a slow tablet thread: each sample takes a few
// milliseconds, so reports are still queued when the removal comes.
class SlowPenPath final : public QuietActions {
 public:
  int MapSample(TabletView& tablet) override {
    Sleep(3);
    std::lock_guard<std::mutex> lock(mutex);
    statuses.push_back(tablet.state.sample.status);
    return 0;
  }

  std::vector<uint8_t> Statuses() {
    std::lock_guard<std::mutex> lock(mutex);
    return statuses;
  }

 private:
  std::mutex mutex;
  std::vector<uint8_t> statuses;
};

std::vector<uint8_t> PenReport(uint8_t status, uint16_t x, uint16_t y, uint16_t pressure) {
  return {0x09, 0x41, status, static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
          static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8), static_cast<uint8_t>(pressure),
          static_cast<uint8_t>(pressure >> 8)};
}

// A tablet pulled out right after a stroke: its last reports (the lift and
// the pen leaving) had been read and still reach the pen path, in order,
// before the tablet goes. Lost, the lift would leave the left button held.
TEST_F(TabletListTest, ReportsReadBeforeTheRemovalAreAllHandled) {
  SlowPenPath penPath;
  context.actions = &penPath;
  auto tablet = platform.AddTablet(TabletPath(1));
  std::vector<uint8_t> sent;
  for (uint16_t i = 0; i < 40; ++i) {
    tablet->Send(PenReport(0xA1, static_cast<uint16_t>(1000 + 10 * i), 2000, 3000));
    sent.push_back(0xA1);
  }
  tablet->Send(PenReport(0xA0, 1400, 2000, 0));  // the lift
  tablet->Send(PenReport(0xC0, 1400, 2000, 0));  // the pen leaves
  sent.push_back(0xA0);
  sent.push_back(0xC0);
  ASSERT_TRUE(svc::TabletArrival(context, TabletPath(1).c_str()));
  ASSERT_TRUE(fake::WaitUntil([&] { return tablet->AllRead(); }, 30'000));
  ASSERT_LT(penPath.Statuses().size(), sent.size())
      << "the tablet thread had caught up; the case was not exercised";

  EXPECT_TRUE(svc::TabletRemoval(context, TabletPath(1).c_str()));

  EXPECT_EQ(penPath.Statuses(), sent);
  context.actions = nullptr;
}

// The pen path of a tablet thread stuck in a call that does not come back
// (under Wine, a thread that crashed waits behind its dialog), until the
// test lets it go.
class StuckPenPath final : public QuietActions {
 public:
  ~StuckPenPath() override { CloseHandle(release); }
  int MapSample(TabletView&) override {
    ++entered;
    WaitForSingleObject(release, 60'000);
    return 0;
  }

  std::atomic<int> entered{0};
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

// A removal gives a tablet thread that does not end its bound, says so, and
// goes on: the tablet is unlisted and announced, its objects stay until its
// thread has ended, and the next removal is not held up.
TEST_F(TabletListTest, ARemovalGoesOnWithoutATabletThreadThatDoesNotEnd) {
  StuckPenPath penPath;
  context.actions = &penPath;
  auto stuck = platform.AddTablet(TabletPath(1));
  stuck->Send(PenReport(0xA0, 1000, 1000, 0));
  ASSERT_TRUE(svc::TabletArrival(context, TabletPath(1).c_str()));
  PlugIn(2);
  ASSERT_TRUE(fake::WaitUntil([&] { return penPath.entered.load() > 0; }, 30'000));
  const std::vector<uint64_t> handles = ListedHandles();
  (void)settingsWindow->Events();  // the arrivals
  fake::DiagCapture diagnostics;

  // The removals run on a thread of their own, so one that waits for ever
  // fails the test instead of hanging it.
  std::atomic<int> removed{0};
  std::thread window([&] {
    if (svc::TabletRemoval(context, TabletPath(1).c_str())) ++removed;
    if (svc::TabletRemoval(context, TabletPath(2).c_str())) ++removed;
  });
  const bool bothRemoved = fake::WaitUntil([&] { return removed.load() == 2; }, 15'000);
  SetEvent(penPath.release);
  window.join();
  ASSERT_TRUE(bothRemoved) << "a removal waited for the stuck tablet thread";

  EXPECT_TRUE(ListedPaths().empty());
  EXPECT_EQ(settingsWindow->Events(),
            (std::vector<SettingsEventRecord>{{kEventTabletRemoval, static_cast<LPARAM>(handles[0])},
                                              {kEventTabletRemoval, static_cast<LPARAM>(handles[1])}}));
  const std::vector<std::string> lines = diagnostics.Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("did not end") != std::string::npos; }),
            1)
      << "one line for the tablet left behind";
  ASSERT_EQ(context.leftBehind.size(), 1u);
  auto* leftBehind = dynamic_cast<CTablet*>(context.leftBehind.front().get());
  ASSERT_NE(leftBehind, nullptr);
  EXPECT_TRUE(leftBehind->JoinThread(30'000)) << "the released thread ends on its own";
  context.actions = nullptr;
}

class UnknownRemoval : public apptest::SpineTest,
                       public testing::WithParamInterface<std::wstring> {};

TEST_P(UnknownRemoval, ChangesNothing) {
  PlugIn(1);
  const std::vector<uint64_t> before = ListedHandles();
  svc::SetLaunchPending(context);
  const uint64_t pending = context.launchPending.load();
  (void)settingsWindow->Events();
  clock.ForgetSleeps();

  EXPECT_FALSE(svc::TabletRemoval(context, GetParam().c_str()));

  EXPECT_EQ(ListedHandles(), before);
  EXPECT_TRUE(settingsWindow->Events().empty());
  EXPECT_TRUE(clock.Sleeps().empty());
  EXPECT_EQ(context.launchPending.load(), pending);
}

std::string UnknownPathName(const testing::TestParamInfo<std::wstring>& info) {
  static const char* const kNames[] = {"OtherTablet", "Empty", "PrefixOfListed", "ListedWithSuffix"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Paths, UnknownRemoval,
                         testing::Values(TabletPath(2), L"", TabletPath(1).substr(0, 40),
                                         TabletPath(1) + L"#0"),
                         UnknownPathName);

}  // namespace
