/*
 * Tests a CTablet's construction, Initialize and destruction over a CUsbConnection opened on the
 * fake platform. SetUp seeds the fake's HID strings and input report length so that the device
 * query can succeed, and Create opens a connection and hands it to a new tablet. The tests check
 * initial values, that device handles only grow, and that a failed query starts no threads. They
 * check that Initialize starts the tablet and read threads at highest priority and points the
 * connection's sink at the tablet. They also check that destruction joins both threads before the
 * fake device is destroyed after a single cancel.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "service/core/service_context.h"
#include "service/device/usb_connection.h"
#include "service/tablet/tablet.h"
#include "tests/unit/fake_device.h"

namespace {

using Lines = std::vector<std::string>;

const wchar_t kHidPath[] = L"\\\\?\\HID#VID_3A17&PID_0007&MI_02#7&1&0&0000";
// A USB path whose leading VID and PID become the tablet's ids (0x3E15, 0x004D), with a table
// interface embedded after them.
const wchar_t kWinUsbPath[] = L"\\\\?\\USB#VID_3E15&PID_004D#VID_3A17&PID_0001&MI_02";

class TabletLifecycle : public ::testing::Test {
 protected:
  // Entry 2 holds the model name, which Initialize reads back; entries 20 and 21 are raw answers
  // the device query needs, and without entry 20 the query fails.
  void SetUp() override {
    auto& hid = platform.state->hidStrings;
    hid[2] = fake::Utf16(L"Corvex S640");
    hid[20] = {0x10, 0x27, 0x70, 0x17, 0xFF, 0x1F, 0, 0, 0, 8, 0, 0, 0};
    hid[21] = {1, 0, 0, 0, 0, 0};
    platform.state->inputReportLength = 8;
  }

  // Open must return 1; the tablet then takes ownership of the connection.
  std::unique_ptr<CTablet> Create(const wchar_t* path = kHidPath) {
    auto connection = std::make_unique<CUsbConnection>(context);
    EXPECT_EQ(connection->Open(path), 1);
    return std::make_unique<CTablet>(context, std::move(connection));
  }

  testclock::FakeClock clock;
  fake::Platform platform;
  CServiceContext context{platform, clock};
  fake::DiagCapture diagnostics;
};

// Before Initialize, only the ids and winUsb come from the path, and every other field holds its
// starting value.
TEST_F(TabletLifecycle, ANewTabletStartsFromItsInitialValues) {
  std::unique_ptr<CTablet> tablet = Create(kWinUsbPath);
  EXPECT_EQ(tablet->info.vendorId, 0x3E15);
  EXPECT_EQ(tablet->info.productId, 0x004D);
  EXPECT_EQ(tablet->info.winUsb, 1u);
  EXPECT_EQ(tablet->info.reportMode, 1);
  EXPECT_EQ(tablet->info.maxX, 0u);
  EXPECT_STREQ(tablet->info.modelName, "");
  EXPECT_EQ(tablet->settings.kX, 1.0f);
  EXPECT_EQ(tablet->settings.kY, 1.0f);
  EXPECT_EQ(tablet->settings.kcLX, 1.0f);
  EXPECT_EQ(tablet->settings.kcLY, 1.0f);
  EXPECT_EQ(tablet->stop.load(), 0);
  EXPECT_FALSE(tablet->HasThreads());
  EXPECT_EQ(tablet->threadHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(tablet->queue.Size(), 0u);
  EXPECT_EQ(tablet->connection->sink.load(), nullptr);
}

// The third handle exceeds the released second one, so a freed handle is not given out again.
TEST_F(TabletLifecycle, DeviceHandlesAreNeverReused) {
  std::unique_ptr<CTablet> first = Create();
  std::unique_ptr<CTablet> second = Create();
  EXPECT_GE(first->deviceHandle, 1u);
  EXPECT_GT(second->deviceHandle, first->deviceHandle);
  const uint64_t gone = second->deviceHandle;
  second.reset();
  std::unique_ptr<CTablet> third = Create();
  EXPECT_GT(third->deviceHandle, gone);
}

// Without entry 20, Initialize returns -2 and writes the same line twice; no thread or sink is set
// up, and the model name read beforehand stays.
TEST_F(TabletLifecycle, FailedDeviceQueryLeavesTheTabletWithoutThreads) {
  platform.state->hidStrings.erase(20);
  std::unique_ptr<CTablet> tablet = Create();
  EXPECT_EQ(tablet->Initialize(), -2);
  // The query names its failure, then creation reports that it stopped.
  EXPECT_EQ(diagnostics.Lines(), (Lines{"get tablet info error \n", "get tablet info error \n"}));
  EXPECT_FALSE(tablet->HasThreads());
  EXPECT_EQ(tablet->threadHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(tablet->connection->threadHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(tablet->connection->sink.load(), nullptr);
  EXPECT_STREQ(tablet->info.modelName, "Corvex S640");  // what was read before the failure
}

TEST_F(TabletLifecycle, InitializeStartsBothThreadsAtHighestPriority) {
  std::unique_ptr<CTablet> tablet = Create();
  ASSERT_EQ(tablet->Initialize(), 0);
  EXPECT_TRUE(tablet->HasThreads());
  EXPECT_EQ(tablet->connection->sink.load(), tablet.get());
  EXPECT_STREQ(tablet->info.modelName, "Corvex S640");
  ASSERT_NE(tablet->threadHandle, INVALID_HANDLE_VALUE);
  ASSERT_NE(tablet->connection->threadHandle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetThreadPriority(tablet->threadHandle), THREAD_PRIORITY_HIGHEST);
  fake::DeviceState& state = *platform.state;
  ASSERT_TRUE(fake::WaitUntil([&] { return state.ScriptConsumed(); }));  // the read thread is reading
  EXPECT_EQ(GetThreadPriority(tablet->connection->threadHandle), THREAD_PRIORITY_HIGHEST);
  EXPECT_EQ(diagnostics.Lines(), Lines{});
}

TEST_F(TabletLifecycle, DestructionJoinsBothThreadsBeforeReleasingTheDevice) {
  std::unique_ptr<CTablet> tablet = Create();
  ASSERT_EQ(tablet->Initialize(), 0);
  fake::DeviceState& state = *platform.state;
  ASSERT_TRUE(fake::WaitUntil([&] { return state.ScriptConsumed(); }));
  HANDLE tabletThread = nullptr;
  HANDLE readThread = nullptr;
  // Duplicated with SYNCHRONIZE so the test can still wait on the threads after destruction closes
  // the tablet's own handles.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), tablet->threadHandle, GetCurrentProcess(), &tabletThread,
                              SYNCHRONIZE, FALSE, 0));
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), tablet->connection->threadHandle, GetCurrentProcess(),
                              &readThread, SYNCHRONIZE, FALSE, 0));
  tablet.reset();
  // Both threads are gone the moment the destructor returns.
  EXPECT_EQ(WaitForSingleObject(tabletThread, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(readThread, 0), WAIT_OBJECT_0);
  CloseHandle(tabletThread);
  CloseHandle(readThread);
  // The fake's fields are read under its mutex, and exactly one cancel is expected before release.
  std::lock_guard<std::mutex> lock(state.mutex);
  EXPECT_TRUE(state.destroyed);
  EXPECT_EQ(state.cancels, 1);
}

TEST_F(TabletLifecycle, DetachClearsTheConnectionsTablet) {
  std::unique_ptr<CTablet> tablet = Create();
  ASSERT_EQ(tablet->Initialize(), 0);
  // Both threads are stopped and the read thread is joined within 10 s before the sink, the
  // connection's pointer back to the tablet, is cleared.
  tablet->RequestStop();
  tablet->connection->stop.store(1);
  ASSERT_TRUE(tablet->connection->JoinThread(10000));
  tablet->DetachConnection();
  EXPECT_EQ(tablet->connection->sink.load(), nullptr);
}

}  // namespace
