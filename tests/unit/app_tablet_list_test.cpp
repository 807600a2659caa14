// Arrival, start-up listing and removal of tablets.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "common/messages.h"
#include "service/app/launcher.h"
#include "service/app/tablet_list.h"
#include "service/device/discovery.h"
#include "tests/unit/app_fakes.h"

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

// Inspects the removal at each of its waits: what has happened by then and
// what has not.
TEST_F(TabletListTest, RemovalStopsAnnouncesJoinsDetachesThenUnlinks) {
  PlugIn(1);
  PlugIn(2);
  const uint64_t removedHandle = ListedHandles()[0];
  CTablet* removed = nullptr;
  {
    svc::SharedTabletLock lock(context);
    removed = context.tablets.front();
  }
  svc::SetLaunchPending(context);
  (void)settingsWindow->Events();  // the arrivals

  const auto removalPosted = [&] {
    MSG message;
    return PeekMessageW(&message, settingsWindow->handle(), corvex::WM_SETTINGS_EVENT,
                        corvex::WM_SETTINGS_EVENT, PM_NOREMOVE) != 0 &&
           message.wParam == kEventTabletRemoval &&
           message.lParam == static_cast<LPARAM>(removedHandle);
  };
  int checkpoints = 0;
  clock.ForgetSleeps();
  clock.OnSleep([&](DWORD ms) {
    if (ms == 15) {
      ++checkpoints;
      EXPECT_EQ(removed->stop.load(), 1) << "the tablet stops before the wait";
      EXPECT_EQ(removed->connection->stop.load(), 0);
      EXPECT_FALSE(removalPosted()) << "announced before the 15 ms wait";
    } else if (ms == 250) {
      ++checkpoints;
      EXPECT_TRUE(removalPosted());
      EXPECT_EQ(removed->connection->stop.load(), 1);
      // The fake's reads come back within 10 ms, so a stopped read thread
      // ends promptly; whether it did so within the removal's 500 ms join is
      // up to the scheduler on a loaded machine, so only its end is awaited
      // here (a thread that outlives the join is the next test's case).
      EXPECT_EQ(WaitForSingleObject(removed->connection->threadHandle, 30'000), WAIT_OBJECT_0)
          << "the stopped read thread never ended";
      EXPECT_EQ(removed->connection->tablet.load(), nullptr) << "not detached before the 250 ms wait";
      EXPECT_EQ(svc::TabletCount(context), 2u) << "unlinked too early";
    }
  });

  EXPECT_TRUE(svc::TabletRemoval(context, TabletPath(1).c_str()));

  EXPECT_EQ(checkpoints, 2);
  EXPECT_EQ(clock.Sleeps(), (std::vector<DWORD>{15, 250}));
  EXPECT_EQ(ListedPaths(), std::vector<std::wstring>{svc::UpperCasePath(TabletPath(2).c_str())});
  EXPECT_EQ(context.launchPending.load(), CServiceContext::kNoLaunch) << "removal cancels the launch";
}

TEST_F(TabletListTest, RemovalGoesOnWhenTheReadThreadDoesNotEndIn500Ms) {
  auto tablet = PlugIn(1);
  tablet->holdReads = true;
  const ULONGLONG deadline = GetTickCount64() + 30'000;
  while (tablet->heldReads.load() == 0 && GetTickCount64() < deadline) Sleep(5);
  ASSERT_GT(tablet->heldReads.load(), 0) << "the read thread never started a held read";
  CTablet* removed = nullptr;
  {
    svc::SharedTabletLock lock(context);
    removed = context.tablets.front();
  }
  bool stillReading = false;
  clock.OnSleep([&](DWORD ms) {
    if (ms != 250) return;
    stillReading = WaitForSingleObject(removed->connection->threadHandle, 0) == WAIT_TIMEOUT;
    EXPECT_EQ(removed->connection->tablet.load(), nullptr);
    SetEvent(tablet->wake);  // now the read comes back and the thread ends
  });

  EXPECT_TRUE(svc::TabletRemoval(context, TabletPath(1).c_str()));

  EXPECT_TRUE(stillReading) << "the read thread had ended; the case was not exercised";
  EXPECT_TRUE(ListedPaths().empty());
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
