// The service context as start-up finds it.

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include "service/app/service_context.h"
#include "tests/unit/app_fakes.h"

namespace {

class ServiceContextStart : public testing::TestWithParam<bool> {};

TEST_P(ServiceContextStart, TakesElevationFromItsPlatformAndStartsIdle) {
  apptest::FakePlatform platform;
  platform.elevated = GetParam();
  apptest::FakeClock clock;
  CServiceContext context(platform, clock);

  EXPECT_EQ(context.elevated, GetParam() ? 1 : 0);
  EXPECT_EQ(context.displayMessagesEnabled, 1);
  EXPECT_EQ(context.launchPending.load(), CServiceContext::kNoLaunch);
  EXPECT_TRUE(context.tablets.empty());
  EXPECT_EQ(context.hiddenWindow, nullptr);
  EXPECT_EQ(context.virtualHid, nullptr);
  EXPECT_EQ(context.monitors.count, 0);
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
  apptest::FakeClock clock;
  {
    CServiceContext context(platform, clock);
    ASSERT_TRUE(context.comInitialized);
    // Already initialised here: a second initialisation only adds a reference.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
  }
  // The context gave its reference back.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

}  // namespace
