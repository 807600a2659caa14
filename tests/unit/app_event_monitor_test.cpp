// The hidden window "EVENT_MONITOR_APP": what each message does, on a real
// window in the test process, and the thread that owns it.

#include <windows.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/messages.h"
#include "service/app/event_monitor.h"
#include "service/app/tablet_list.h"
#include "tests/unit/app_fakes.h"

namespace {

using testclock::FakeClock;
using apptest::FakePlatform;
using apptest::FakeTabletState;
using apptest::SettingsEventRecord;
using apptest::TabletPath;

// The monitor device-interface class, for which the window is also registered.
constexpr GUID kMonitorInterfaceClass = {
    0xE6F07B5F, 0xEE97, 0x4A90, {0xB0, 0x76, 0x33, 0xF5, 0x7B, 0xF4, 0xEA, 0xA7}};

void RegisterWindowClassOnce() {
  // The static makes registration happen once per process, since a window class can be registered
  // only once; every later test reuses the first result, and a failure is reported again in each
  // test that calls this helper.
  static const bool registered = svc::RegisterEventMonitorClass(GetModuleHandleW(nullptr));
  ASSERT_TRUE(registered);
}

// A device-interface notification as Windows builds it: header, class, and
// the zero-terminated name, dbch_size covering all of it.
class DeviceNotification {
 public:
  // Builds the notification in one byte buffer laid out as Windows lays it out; deviceType lets a
  // case keep the same layout but label it as another kind of notification, such as a handle
  // notification.
  DeviceNotification(const GUID& interfaceClass, const std::wstring& name,
                     DWORD deviceType = DBT_DEVTYP_DEVICEINTERFACE) {
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // Size is the offset of dbcc_name plus the name and its terminator: for a two-character name
    // that is the offset plus 6 bytes.
    bytes_.resize(nameOffset + (name.size() + 1) * sizeof(wchar_t));
    auto* notification = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes_.data());
    // The size covers the whole buffer, terminator included; CutBeforeTerminator depends on this
    // being exact, so that removing one wchar_t ends the claimed size just before the zero.
    notification->dbcc_size = static_cast<DWORD>(bytes_.size());
    notification->dbcc_devicetype = deviceType;
    notification->dbcc_classguid = interfaceClass;
    std::memcpy(notification->dbcc_name, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  }
  // Claims a size that ends before the name's terminating zero.
  DeviceNotification& CutBeforeTerminator() {
    // dbch_size is the header's first field and shares its place with dbcc_size, so this shortens
    // the claimed size by 2 bytes while the name bytes themselves stay in the buffer.
    reinterpret_cast<DEV_BROADCAST_HDR*>(bytes_.data())->dbch_size -= sizeof(wchar_t);
    return *this;
  }
  // The pointer is valid only while this object lives; Notify takes its notification by value,
  // which keeps the copy alive through the synchronous SendMessageW.
  LPARAM lParam() { return reinterpret_cast<LPARAM>(bytes_.data()); }

 private:
  std::vector<unsigned char> bytes_;  // heap storage is suitably aligned for the header
};

// The hidden window on the test thread, answering for the fixture's context.
class HiddenWindowTest : public apptest::SpineTest {
 protected:
  // The fixture's constructor has already built the context and the settings window; creating the
  // hidden window ties it to that context, as KnowsItsContextAndStaysHidden checks.
  void SetUp() override {
    RegisterWindowClassOnce();
    window = svc::CreateEventMonitorWindow(context);
    ASSERT_NE(window, nullptr);
  }
  // The base TearDown removes every tablet still listed and checks that none remain; it runs
  // before the hidden window is destroyed.
  void TearDown() override {
    apptest::SpineTest::TearDown();
    DestroyWindow(window);
  }

  // SendMessageW to a window of the calling thread runs its procedure directly, so every effect of
  // the message is visible when this returns.
  LRESULT Notify(WPARAM event, DeviceNotification notification) {
    return SendMessageW(window, WM_DEVICECHANGE, event, notification.lParam());
  }
  // The tablet must have been added to the platform first; otherwise FakePlatform::Open finds no
  // tablet and the arrival lists nothing.
  void Arrive(int instance) {
    Notify(DBT_DEVICEARRIVAL, DeviceNotification(svc::kHidInterfaceClass, TabletPath(instance)));
  }

  HWND window = nullptr;
};

TEST_F(HiddenWindowTest, KnowsItsContextAndStaysHidden) {
  EXPECT_EQ(context.hiddenWindow, window);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&context));
  EXPECT_FALSE(IsWindowVisible(window));
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  EXPECT_STREQ(className, L"EVENT_MONITOR_APP");
}

// One notification case; listsTablet is the expected outcome, which decides both the tablet count
// and the number of settings events.
struct DeviceChangeCase {
  const char* name;
  WPARAM event;
  const GUID* interfaceClass;
  DWORD deviceType;
  bool cutBeforeTerminator;
  bool listsTablet;
};

// Makes gtest print a parameter by its name instead of by its raw bytes.
void PrintTo(const DeviceChangeCase& c, std::ostream* out) { *out << c.name; }

class DeviceArrival : public HiddenWindowTest,
                      public testing::WithParamInterface<DeviceChangeCase> {};

TEST_P(DeviceArrival, ListsATabletOnlyForAHidInterfaceArrival) {
  const DeviceChangeCase& c = GetParam();
  platform.AddTablet(TabletPath(1));
  DeviceNotification notification(*c.interfaceClass, TabletPath(1), c.deviceType);
  if (c.cutBeforeTerminator) notification.CutBeforeTerminator();

  Notify(c.event, notification);

  EXPECT_EQ(svc::TabletCount(context), c.listsTablet ? 1u : 0u);
  EXPECT_EQ(settingsWindow->Events().size(), c.listsTablet ? 1u : 0u);
}

// Each case after HidArrival changes exactly one thing: the interface class, the event, the device
// type, or the claimed size.
INSTANTIATE_TEST_SUITE_P(
    Notifications, DeviceArrival,
    testing::Values(
        DeviceChangeCase{"HidArrival", DBT_DEVICEARRIVAL, &svc::kHidInterfaceClass,
                         DBT_DEVTYP_DEVICEINTERFACE, false, true},
        DeviceChangeCase{"MonitorArrival", DBT_DEVICEARRIVAL, &kMonitorInterfaceClass,
                         DBT_DEVTYP_DEVICEINTERFACE, false, false},
        DeviceChangeCase{"HidQueryRemove", DBT_DEVICEQUERYREMOVE, &svc::kHidInterfaceClass,
                         DBT_DEVTYP_DEVICEINTERFACE, false, false},
        DeviceChangeCase{"HandleNotification", DBT_DEVICEARRIVAL, &svc::kHidInterfaceClass,
                         DBT_DEVTYP_HANDLE, false, false},
        DeviceChangeCase{"NameNotEndingInside", DBT_DEVICEARRIVAL, &svc::kHidInterfaceClass,
                         DBT_DEVTYP_DEVICEINTERFACE, true, false}),
    [](const testing::TestParamInfo<DeviceChangeCase>& info) { return std::string(info.param.name); });

struct DeviceRemovalCase {
  const char* name;
  const GUID* interfaceClass;
  bool removesTablet;
};

void PrintTo(const DeviceRemovalCase& c, std::ostream* out) { *out << c.name; }

class DeviceRemoval : public HiddenWindowTest,
                      public testing::WithParamInterface<DeviceRemovalCase> {};

// The handle is read from the list before removal, because both the arrival event and the removal
// event carry the tablet's deviceHandle as lParam.
TEST_P(DeviceRemoval, RemovesAndAnnouncesTheTabletOnlyForTheHidInterfaceClass) {
  const DeviceRemovalCase& c = GetParam();
  platform.AddTablet(TabletPath(1));
  Arrive(1);
  ASSERT_EQ(svc::TabletCount(context), 1u);
  const LPARAM handle = static_cast<LPARAM>(ListedHandles()[0]);

  Notify(DBT_DEVICEREMOVECOMPLETE, DeviceNotification(*c.interfaceClass, TabletPath(1)));

  EXPECT_EQ(svc::TabletCount(context), c.removesTablet ? 0u : 1u);
  // The arrival event is always expected; the removal event follows it only when the removed
  // interface is of the HID class.
  std::vector<SettingsEventRecord> expected{{corvex::kEventTabletArrival, handle}};
  if (c.removesTablet) expected.push_back({corvex::kEventTabletRemoval, handle});
  EXPECT_EQ(settingsWindow->Events(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Notifications, DeviceRemoval,
    testing::Values(DeviceRemovalCase{"HidRemoval", &svc::kHidInterfaceClass, true},
                    DeviceRemovalCase{"MonitorRemoval", &kMonitorInterfaceClass, false}),
    [](const testing::TestParamInfo<DeviceRemovalCase>& info) { return std::string(info.param.name); });

// A monitor count that no enumeration produces, to see whether one ran.
constexpr int32_t kUntouchedMonitorCount = -7;

// With no tablet listed, a display change neither enumerates the monitors, which would overwrite
// the sentinel count, nor posts anything to the settings window.
TEST_F(HiddenWindowTest, DisplayChangeWithoutTabletsDoesNothing) {
  context.monitors.count = kUntouchedMonitorCount;
  SendMessageW(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
  EXPECT_EQ(context.monitors.count, kUntouchedMonitorCount);
  EXPECT_TRUE(settingsWindow->Events().empty());
}

TEST_F(HiddenWindowTest, DisplayChangeWithATabletRebuildsTheMonitorsAndAnnouncesIt) {
  platform.AddTablet(TabletPath(1));
  Arrive(1);
  (void)settingsWindow->Events();
  context.monitors.count = kUntouchedMonitorCount;

  SendMessageW(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));

  EXPECT_NE(context.monitors.count, kUntouchedMonitorCount);
  EXPECT_EQ(settingsWindow->Events(),
            (std::vector<SettingsEventRecord>{{corvex::kEventDisplayChange, 0}}));
}

// Three tablets; while the resume handling waits, the list loses the tablets
// named by removed (positions in the list).
struct ResumeCase {
  const char* name;
  std::vector<int> removed;
};

void PrintTo(const ResumeCase& c, std::ostream* out) { *out << c.name; }

class ResumeFromSleep : public HiddenWindowTest, public testing::WithParamInterface<ResumeCase> {};

// Positions in the list start at 0 and TabletPath instances start at 1: for MiddleRemoved, {1}
// removes TabletPath(2), so tablets[1] expects 0 product queries and the other two expect 1 each.
TEST_P(ResumeFromSleep, QueriesEveryTabletStillListedOnceAndNoOther) {
  std::vector<std::shared_ptr<FakeTabletState>> tablets;
  for (int instance = 1; instance <= 3; ++instance) {
    tablets.push_back(platform.AddTablet(TabletPath(instance)));
    Arrive(instance);
  }
  ASSERT_EQ(svc::TabletCount(context), 3u);
  // The arrivals already queried each product string, because FakeDevice counts every request for
  // string index 2; resetting leaves only the queries made on resume.
  for (auto& tablet : tablets) tablet->productQueries = 0;
  // Forgets the sleeps taken during the arrivals, so that front() below is the first sleep of the
  // resume handling.
  clock.ForgetSleeps();
  clock.OnSleep([&](DWORD ms) {
    // Only the 3000 ms wait removes tablets; any other sleep passes through untouched.
    if (ms != 3000) return;
    for (int position : GetParam().removed) {
      EXPECT_TRUE(svc::TabletRemoval(context, TabletPath(position + 1).c_str()));
    }
  });

  SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);

  ASSERT_FALSE(clock.Sleeps().empty());
  EXPECT_EQ(clock.Sleeps().front(), 3000u) << "the tablets are queried only after the wait";
  for (size_t i = 0; i < tablets.size(); ++i) {
    const bool removed = std::count(GetParam().removed.begin(), GetParam().removed.end(),
                                    static_cast<int>(i)) != 0;
    EXPECT_EQ(tablets[i]->productQueries.load(), removed ? 0 : 1) << "tablet at position " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ShrinkingList, ResumeFromSleep,
    testing::Values(ResumeCase{"NoneRemoved", {}}, ResumeCase{"FirstRemoved", {0}},
                    ResumeCase{"MiddleRemoved", {1}}, ResumeCase{"LastRemoved", {2}},
                    ResumeCase{"AllRemoved", {0, 1, 2}}),
    [](const testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

// A suspend and a user-triggered resume must not cause the resume wait or any device query.
TEST_F(HiddenWindowTest, OtherPowerEventsDoNothing) {
  auto tablet = platform.AddTablet(TabletPath(1));
  Arrive(1);
  tablet->productQueries = 0;
  clock.ForgetSleeps();

  SendMessageW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);

  EXPECT_TRUE(clock.Sleeps().empty());
  EXPECT_EQ(tablet->productQueries.load(), 0);
}

// FakePlatform reports itself unelevated by default, so this fixture's context is unelevated.
TEST_F(HiddenWindowTest, ReloadOfAnUnelevatedServiceAnnouncesTheSection) {
  ASSERT_EQ(context.elevated, 0);
  SendMessageW(window, corvex::WM_SERVICE_RELOAD, 0, 0);
  EXPECT_EQ(settingsWindow->Events(),
            (std::vector<SettingsEventRecord>{{corvex::kEventSectionReload, 0}}));
}

// The same requests to the window of an elevated service.
class ElevatedServiceTest : public testing::Test {
 protected:
  // The platform is marked elevated before the context is built on it; the test then asserts that
  // the context reports 1. The context is held by unique_ptr so that it can be built after this
  // flag is set.
  void SetUp() override {
    RegisterWindowClassOnce();
    platform.elevated = true;
    context = std::make_unique<CServiceContext>(platform, clock);
    window = svc::CreateEventMonitorWindow(*context);
    ASSERT_NE(window, nullptr);
  }
  // No tablets are listed here, so there is no removal step before the window is destroyed.
  void TearDown() override { DestroyWindow(window); }

  apptest::SettingsWindowTurn turn;
  apptest::FakeSettingsWindow settingsWindow;
  FakePlatform platform;
  FakeClock clock;
  std::unique_ptr<CServiceContext> context;
  HWND window = nullptr;
};

TEST_F(ElevatedServiceTest, IgnoresReload) {
  ASSERT_EQ(context->elevated, 1);
  SendMessageW(window, corvex::WM_SERVICE_RELOAD, 0, 0);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(settingsWindow.Events().empty());
}

// The window's quit message can come from any process of the desktop, so no
// service heeds it any more (the settings pipe's quit request ends it). An
// end would exit with code 0, which from outside looks like a passing test,
// so it is sent in a child process that carries on to its own exit code.
// The child builds its own window: the fixtures' settings-window turn stays
// held by the parent. Exit codes of the child that no quit produces.
constexpr UINT kStillRunning = 3;
// Distinguishes a child that could not build its window or got the wrong elevation from one that
// heeded the quit.
constexpr UINT kNotSetUp = 4;

struct QuitCase {
  const char* name;
  bool elevated;
};

void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }

class ServiceQuit : public testing::TestWithParam<QuitCase> {};

// The threadsafe style re-executes the test binary for the child, so the child starts a fresh
// process that registers the class anew and does not share the parent's settings-window turn.
TEST_P(ServiceQuit, TheQuitMessageEndsNoService) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const bool elevated = GetParam().elevated;
  EXPECT_EXIT(
      {
        RegisterWindowClassOnce();
        FakePlatform platform;
        platform.elevated = elevated;
        FakeClock clock;
        CServiceContext context(platform, clock);
        HWND window = svc::CreateEventMonitorWindow(context);
        if (window != nullptr && context.elevated == (elevated ? 1 : 0)) {
          // Handled synchronously on this thread, so ExitProcess(kStillRunning) runs only if the
          // handler returned instead of ending the process.
          SendMessageW(window, corvex::WM_SERVICE_QUIT, 0, 0);
          // Reached only if the quit did not end the process.
          ExitProcess(kStillRunning);
        }
        ExitProcess(kNotSetUp);
      },
      testing::ExitedWithCode(kStillRunning), "");
}

INSTANTIATE_TEST_SUITE_P(
    Elevation, ServiceQuit,
    testing::Values(QuitCase{"Unelevated", false}, QuitCase{"Elevated", true}),
    [](const testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

// The thread that owns the window.
class EventMonitorThreadTest : public apptest::SpineTest {
 protected:
  // No window is created here; the monitor's own thread creates it, along with its message loop.
  void SetUp() override { RegisterWindowClassOnce(); }
};

// When registration fails, the thread must destroy the window it created, clear
// context.hiddenWindow and end, rather than run a loop that would never receive a notification.
TEST_F(EventMonitorThreadTest, EndsQuietlyWhenNotificationsCannotBeRegistered) {
  platform.registrationSucceeds = false;
  svc::CEventMonitor monitor(context);
  ASSERT_TRUE(monitor.StartThread());

  // JoinThread returns true only if the thread ended within the 30 s bound.
  ASSERT_TRUE(monitor.JoinThread(30'000)) << "the thread went on without notifications";
  EXPECT_NE(platform.registeredWindow.load(), nullptr) << "registration was not attempted";
  EXPECT_FALSE(IsWindow(platform.registeredWindow.load()));
  EXPECT_EQ(context.hiddenWindow, nullptr);
}

TEST_F(EventMonitorThreadTest, ServesTheWindowFromItsMessageLoop) {
  platform.AddTablet(TabletPath(1));
  svc::CEventMonitor monitor(context);
  ASSERT_TRUE(monitor.StartThread());
  // The window is created asynchronously on the monitor thread, so the test polls every 5 ms, for
  // up to 30 s, until the platform has seen a registration.
  const ULONGLONG deadline = GetTickCount64() + 30'000;
  while (platform.registeredWindow.load() == nullptr && GetTickCount64() < deadline) Sleep(5);
  HWND window = platform.registeredWindow.load();
  ASSERT_NE(window, nullptr) << "the thread never registered its window";
  EXPECT_EQ(context.hiddenWindow, window);

  // Sent from this thread, handled on the monitor's.
  DeviceNotification arrival(svc::kHidInterfaceClass, TabletPath(1));
  // A cross-thread SendMessageW blocks until the monitor's loop has handled the message, so the
  // count is already 1 on return; the settings event, however, is posted to this thread and needs
  // WaitForEvents to pump it.
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, arrival.lParam());
  EXPECT_EQ(svc::TabletCount(context), 1u);
  EXPECT_EQ(settingsWindow->WaitForEvents(1).size(), 1u);

  // WM_QUIT posted to the monitor thread ends its message loop, after which the thread can be
  // joined.
  PostThreadMessageW(GetThreadId(monitor.threadHandle), WM_QUIT, 0, 0);
  EXPECT_TRUE(monitor.JoinThread(30'000)) << "the message loop did not end on WM_QUIT";
}

}  // namespace
