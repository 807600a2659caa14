// The service context as start-up finds it.

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include "service/core/service_context.h"
#include "service/settings/settings_store.h"
#include "service/settings/settings_document.h"
#include "tests/unit/app_fakes.h"
#include "tests/unit/settings_test_support.h"

namespace {

// The parameter is the elevation the fake platform reports, so both the elevated and the
// unelevated start are checked.
class ServiceContextStart : public testing::TestWithParam<bool> {};

TEST_P(ServiceContextStart, TakesElevationFromItsPlatformAndStartsIdle) {
  apptest::FakePlatform platform;
  platform.elevated = GetParam();
  testclock::FakeClock clock;
  CServiceContext context(platform, clock);

  EXPECT_EQ(context.elevated, GetParam() ? 1 : 0);
  EXPECT_EQ(context.displayMessagesEnabled, 1);
  EXPECT_EQ(context.launchPending.load(), CServiceContext::kNoLaunch);
  EXPECT_TRUE(context.tablets.empty());
  EXPECT_EQ(context.hiddenWindow, nullptr);
  EXPECT_EQ(context.virtualHid, nullptr);
  EXPECT_EQ(context.monitors.count, 0);
  // Both monitor tables start with every one of their kMaxMonitorRecords entries at scale 1.0, id
  // 0 and an empty device name, even though count is 0.
  for (const MonitorRecord* table : {context.monitors.logical, context.monitors.physical}) {
    for (int i = 0; i < kMaxMonitorRecords; ++i) {
      EXPECT_EQ(table[i].scale, 1.0) << "record " << i;
      EXPECT_EQ(table[i].id, 0) << "record " << i;
      EXPECT_EQ(table[i].deviceName[0], L'\0') << "record " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Elevation, ServiceContextStart, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Elevated" : "Unelevated");
                         });

TEST(ServiceContext, HoldsComForItsThreadForItsLifetime) {
  apptest::FakePlatform platform;
  testclock::FakeClock clock;
  {
    CServiceContext context(platform, clock);
    // The constructor initialises COM on the thread that builds the context.
    ASSERT_TRUE(context.comInitialized);
    // Already initialised here: a second initialisation only adds a reference.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
  }
  // The context gave its reference back.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

// The user file is opened where the context says, and nowhere without it:
// a context made for a test must never reach the real user's settings.
std::wstring g_userFolder;
// Given to context.userFolder; it returns g_userFolder, which the test sets just before.
std::wstring TestUserFolder() { return g_userFolder; }

TEST(ServiceContext, OpensTheUserSettingsOnlyInTheFolderItIsGiven) {
  apptest::FakePlatform platform;
  testclock::FakeClock clock;
  CServiceContext context(platform, clock);
  // Without a userFolder, opening fails with -1 and leaves userSettings null and settingsFolder
  // empty.
  EXPECT_EQ(settings::OpenUserSettings(context), -1);
  EXPECT_EQ(context.userSettings, nullptr);
  EXPECT_TRUE(context.settingsFolder.empty());

  settings_test::TempFolder folder;
  g_userFolder = folder.path();
  context.userFolder = TestUserFolder;
  ASSERT_EQ(settings::OpenUserSettings(context), 0);
  ASSERT_NE(context.userSettings, nullptr);
  EXPECT_TRUE(context.userSettings->IsLoaded());
  EXPECT_EQ(context.settingsFolder, folder.path());
  EXPECT_TRUE(settings_test::Exists(folder / L"config_user.xml")) << "seeded from the program's template";
  // The folder is declared after the context, so it is destroyed first; resetting here releases
  // the settings document while the folder still exists.
  context.userSettings.reset();
}

}  // namespace
