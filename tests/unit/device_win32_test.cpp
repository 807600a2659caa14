// The Win32 platform as far as it can run here: there is no tablet, but
// enumeration, elevation, notifications and the overlapped I/O rules of a
// device handle (over a named pipe) are real.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "service/core/device_platform.h"
#include "service/device/platform_select.h"
#include "service/device/win32_device.h"
#include "tests/unit/fake_device.h"

namespace {

using Lines = std::vector<std::string>;

TEST(Win32Platform, EnumerationReturnsWellFormedEntries) {
  std::unique_ptr<dev::IDevicePlatform> platform = dev::MakeWin32Platform();
  std::vector<dev::HidDeviceEntry> devices;
  if (!platform->EnumerateHidDevices(devices)) GTEST_SKIP() << "no HID device set on this machine";
  if (devices.empty()) GTEST_SKIP() << "no HID device present, nothing to check";
  for (const dev::HidDeviceEntry& device : devices) {
    if (device.hasPath) {
      EXPECT_FALSE(device.path.empty());
    }
    EXPECT_EQ(device.hardwareId.find(L'\0'), std::wstring::npos);
  }
}

TEST(Win32Platform, NoVirtualHidDeviceHere) {
  std::unique_ptr<dev::IDevicePlatform> platform = dev::MakeWin32Platform();
  fake::DiagCapture diagnostics;
  EXPECT_EQ(platform->OpenVirtualHid(), nullptr);
}

TEST(Win32Platform, WineRunsEveryProcessAsAnAdministrator) {
  EXPECT_TRUE(dev::MakeWin32Platform()->IsElevated());
}

TEST(Win32Platform, OpeningAMissingInterfaceReportsTheError) {
  std::unique_ptr<dev::IDevicePlatform> platform = dev::MakeWin32Platform();
  DWORD error = 0;
  EXPECT_EQ(platform->Open(L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#NOT&THERE#{4D1E55B2-F16F-11CF-88CB-001111000030}",
                           error),
            nullptr);
  EXPECT_NE(error, 0u);
}

TEST(Win32Platform, RegistersAWindowForDeviceNotifications) {
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  {
    std::unique_ptr<dev::IDevicePlatform> platform = dev::MakeWin32Platform();
    EXPECT_TRUE(platform->RegisterNotifications(window));
  }
  DestroyWindow(window);
}

// The platforms' classes are private to their files; what they are is told
// by comparing with a platform made directly.
bool IsWin32Platform(const dev::IDevicePlatform& platform) {
  return typeid(platform) == typeid(*dev::MakeWin32Platform());
}

TEST(PlatformSelection, UnreachableSimulatorFallsBackToWindowsDevices) {
  fake::DiagCapture diagnostics;
  std::unique_ptr<dev::IDevicePlatform> platform = dev::SelectPlatform(L"\\\\.\\pipe\\DoskaryNoSimulatorHere");
  ASSERT_NE(platform, nullptr);
  EXPECT_TRUE(IsWin32Platform(*platform));
  EXPECT_EQ(diagnostics.Lines(),
            Lines{"tablet simulator \"\\\\.\\pipe\\DoskaryNoSimulatorHere\" not reachable, using the Windows devices\n"});
}

TEST(PlatformSelection, WithoutASimulatorTheWindowsDevicesAreUsedQuietly) {
  fake::DiagCapture diagnostics;
  std::unique_ptr<dev::IDevicePlatform> platform = dev::SelectPlatform(nullptr);
  ASSERT_NE(platform, nullptr);
  EXPECT_TRUE(IsWin32Platform(*platform));
  EXPECT_TRUE(diagnostics.Lines().empty());
}

TEST(PlatformSelection, TheProcessPlatformIsTheWindowsOneWithoutTheSimulatorVariable) {
  if (GetEnvironmentVariableW(L"DOSKARY_SIMULATOR", nullptr, 0) != 0 ||
      GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
    GTEST_SKIP() << "DOSKARY_SIMULATOR is set for this run";
  }
  EXPECT_TRUE(IsWin32Platform(dev::Platform()));
}

// A device over the client end of a named pipe: the same overlapped
// ReadFile/WriteFile paths a HID collection takes.
class Win32Device : public ::testing::Test {
 protected:
  void SetUp() override {
    std::wstring name = L"\\\\.\\pipe\\DoskaryDeviceTest_" + std::to_wstring(GetCurrentProcessId());
    server_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                               nullptr);
    ASSERT_NE(server_, INVALID_HANDLE_VALUE);
    HANDLE client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    device_ = dev::MakeWin32Device(client);
    ASSERT_NE(device_, nullptr);
  }
  void TearDown() override {
    device_.reset();
    if (server_ != INVALID_HANDLE_VALUE) CloseHandle(server_);
  }
  void ServerWrites(const char* text) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(server_, text, static_cast<DWORD>(strlen(text)), &written, nullptr));
  }
  std::string ServerReads(size_t count) {
    std::string text(count, '\0');
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(server_, text.data(), static_cast<DWORD>(count), &read, nullptr));
    text.resize(read);
    return text;
  }

  HANDLE server_ = INVALID_HANDLE_VALUE;
  std::unique_ptr<dev::IDevice> device_;
};

TEST_F(Win32Device, AnOutstandingReadIsContinuedNotDoubled) {
  char buffer[8] = {};
  EXPECT_EQ(device_->Read(buffer, sizeof buffer, 0, 0), dev::WaitResult::TimedOut);
  EXPECT_TRUE(device_->ReadPending());
  EXPECT_EQ(device_->Read(buffer, sizeof buffer, 0, 0), dev::WaitResult::TimedOut);
  ServerWrites("AB");
  ASSERT_EQ(device_->Read(buffer, sizeof buffer, 0, 10000), dev::WaitResult::Completed);
  EXPECT_FALSE(device_->ReadPending());
  EXPECT_EQ(std::string(buffer, 2), "AB");
  // Had the second call started a read of its own, it would have taken
  // these bytes and this read would find nothing.
  ServerWrites("CD");
  std::memset(buffer, 0, sizeof buffer);
  ASSERT_EQ(device_->Read(buffer, sizeof buffer, 0, 10000), dev::WaitResult::Completed);
  EXPECT_EQ(std::string(buffer, 2), "CD");
}

TEST_F(Win32Device, ACancelledReadTakesNoData) {
  char buffer[8] = {};
  EXPECT_EQ(device_->Read(buffer, sizeof buffer, 0, 0), dev::WaitResult::TimedOut);
  device_->CancelRead();
  EXPECT_FALSE(device_->ReadPending());
  ServerWrites("EF");
  ASSERT_EQ(device_->Read(buffer, sizeof buffer, 0, 10000), dev::WaitResult::Completed);
  EXPECT_EQ(std::string(buffer, 2), "EF");
}

// A removal cuts the read thread's wait short from another thread: the read
// it waits on returns at once, stays outstanding for its owner to cancel,
// and no later read waits for the device again.
TEST_F(Win32Device, InterruptedReadsReturnAtOnceAndKeepTheBufferUntilCancelled) {
  char buffer[8] = {};
  std::thread removal([&] {
    Sleep(100);
    device_->InterruptReads();
  });
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(device_->Read(buffer, sizeof buffer, 0, 60'000), dev::WaitResult::Failed);
  removal.join();
  EXPECT_LT(GetTickCount64() - start, 30'000u) << "the wait ran out instead";
  EXPECT_TRUE(device_->ReadPending()) << "the buffer is the device's until the read is cancelled";
  EXPECT_EQ(device_->Read(buffer, sizeof buffer, 0, 60'000), dev::WaitResult::Failed);
  device_->CancelRead();
  EXPECT_FALSE(device_->ReadPending());
  ServerWrites("GH");
  EXPECT_EQ(std::string(buffer, 2), std::string(2, '\0')) << "a cancelled read took data";
}

TEST_F(Win32Device, ReadFromAVanishedDeviceFails) {
  CloseHandle(server_);
  server_ = INVALID_HANDLE_VALUE;
  char buffer[8] = {};
  EXPECT_EQ(device_->Read(buffer, sizeof buffer, 0, 10000), dev::WaitResult::Failed);
  EXPECT_FALSE(device_->ReadPending());
}

TEST_F(Win32Device, WriteDeliversTheBytes) {
  const uint8_t command[9] = {0x09, 0x01, 0x04, 0, 0, 0, 0, 0, 0};
  device_->Write(command, sizeof command, 1000);
  std::string received = ServerReads(9);
  EXPECT_EQ(received, std::string(reinterpret_cast<const char*>(command), 9));
}

TEST_F(Win32Device, WinUsbRequestsWithoutWinUsbFail) {
  USB_INTERFACE_DESCRIPTOR settings = {};
  EXPECT_FALSE(device_->WinUsbQueryInterfaceSettings(settings));
  uint8_t buffer[16];
  ULONG transferred = 0;
  EXPECT_FALSE(device_->WinUsbGetStringDescriptor(6, 0, buffer, sizeof buffer, transferred));
  char report[8];
  EXPECT_EQ(device_->Read(report, sizeof report, 0x81, 0), dev::WaitResult::Failed);
  EXPECT_FALSE(device_->ReadPending());
}

}  // namespace

namespace {

TEST_F(Win32Device, AWriteThatCannotFinishIsCancelledBeforeItReturns) {
  // Far more than the pipe buffers while nobody reads: the write is still
  // pending when the wait runs out.
  std::vector<uint8_t> flood(1 << 20, 0xAB);
  device_->Write(flood.data(), static_cast<ULONG>(flood.size()), 100);
  DWORD available = 0;
  ASSERT_TRUE(PeekNamedPipe(server_, nullptr, 0, nullptr, &available, nullptr));
  ASSERT_LT(available, flood.size());
  if (available != 0) ServerReads(available);  // whatever got through before the cancel
  // The cancelled write is over: the next command is the next thing read,
  // not the rest of the flood.
  const uint8_t command[9] = {0x09, 0x02, 0x02, 0, 0, 0, 0, 0, 0};
  device_->Write(command, sizeof command, 1000);
  EXPECT_EQ(ServerReads(9), std::string(reinterpret_cast<const char*>(command), 9));
}

}  // namespace
