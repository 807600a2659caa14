/*
 * Tests DiscoverTablets against a fake platform. Each test fills platform.devices with hardware-id
 * and path entries, runs discovery through the fixture's Discover, and then checks three things:
 * the upper-cased paths handed back, the paths the fake was asked to open, and the diagnostic
 * lines written. The cases cover the two filters, which are the vendor test on the hardware id and
 * the interface pattern on the path. They also cover what happens when a property can't be read,
 * when an open keeps failing, and when there is no device set at all.
 */
#include "service/device/discovery.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "service/core/service_context.h"
#include "tests/unit/fake_device.h"

namespace {

using Lines = std::vector<std::string>;

// Marks both properties as readable; tests clear hasHardwareId or hasPath afterwards to stand for
// a property the platform cannot read.
dev::HidDeviceEntry Entry(std::wstring hardwareId, std::wstring path) {
  dev::HidDeviceEntry entry;
  entry.hasHardwareId = true;
  entry.hardwareId = std::move(hardwareId);
  entry.hasPath = true;
  entry.path = std::move(path);
  return entry;
}

class Discovery : public ::testing::Test {
 protected:
  // Runs discovery and returns the paths of the connections handed out.
  std::vector<std::wstring> Discover() {
    std::vector<std::wstring> opened;
    // The callback owns each connection it is given and lets it go at once, keeping only its path,
    // which is already upper-cased by then.
    DiscoverTablets(context, [&](std::unique_ptr<CUsbConnection> connection) {
      EXPECT_NE(connection->device(), nullptr);
      opened.push_back(connection->devicePath);
    });
    return opened;
  }

  // Members are initialised in declaration order, so clock and platform must stay above context,
  // which is built from them.
  testclock::FakeClock clock;
  fake::Platform platform;
  CServiceContext context{platform, clock};
  // Collects the diagnostic lines the tests compare.
  fake::DiagCapture diagnostics;
};

TEST_F(Discovery, OpensOnlyTabletInterfacesAndUpperCasesTheirPaths) {
  // Traced: the mouse fails the vendor test, while the lower-case tablet id passes it. MI_00 and
  // PID_FFFF have no table pattern. PID_1003 matches, and the position-0 vendor fails, leaving two
  // paths.
  platform.devices = {
      Entry(L"HID\\VID_046D&PID_C077&REV_7200", L"\\\\?\\hid#vid_046d&pid_c077#1&0"),       // a mouse
      Entry(L"HID\\vid_3a17&pid_0001&rev_0100&mi_02", L"\\\\?\\hid#vid_3a17&pid_0001&mi_02#7&1"),
      Entry(L"HID\\VID_3A17&PID_0001&REV_0100&MI_00", L"\\\\?\\hid#vid_3a17&pid_0001&mi_00#7&2"),  // keys
      Entry(L"HID\\VID_3A17&PID_FFFF", L"\\\\?\\hid#vid_3a17&pid_ffff#1&3"),  // the virtual device
      Entry(L"HID\\VID_3A17&PID_1003&MI_02", L"\\\\?\\HID#VID_3A17&PID_1003&MI_02#7&4"),
      Entry(L"VID_3A17&PID_0002&MI_02", L"\\\\?\\hid#vid_3a17&pid_0002&mi_02#7&5"),  // vendor at position 0
  };
  // A duplicate of entry 1 whose hardware id is unreadable; it is skipped silently, so the path
  // does not appear twice.
  platform.devices.push_back(platform.devices[1]);
  platform.devices.back().hasHardwareId = false;  // property unreadable: skipped

  EXPECT_EQ(Discover(), (std::vector<std::wstring>{L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#7&1",
                                                   L"\\\\?\\HID#VID_3A17&PID_1003&MI_02#7&4"}));
  // Interfaces outside the pattern table are never even opened.
  EXPECT_EQ(platform.opened, (std::vector<std::wstring>{L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#7&1",
                                                        L"\\\\?\\HID#VID_3A17&PID_1003&MI_02#7&4"}));
  // Neither kind of rejection writes a diagnostic.
  EXPECT_TRUE(diagnostics.Lines().empty());
}

TEST_F(Discovery, SecondVendorPassesButNeedsAKnownInterface) {
  // VID_3E15 passes the vendor test, but only the second path carries a table pattern, embedded
  // after position 0.
  platform.devices = {
      Entry(L"USB\\VID_3E15&PID_004D", L"\\\\?\\usb#vid_3e15&pid_004d#5&1"),
      Entry(L"USB\\VID_3E15&PID_004D", L"\\\\?\\usb#vid_3e15&pid_004d#vid_3a17&pid_0001&mi_02#5&2"),
  };
  EXPECT_EQ(Discover(), std::vector<std::wstring>{L"\\\\?\\USB#VID_3E15&PID_004D#VID_3A17&PID_0001&MI_02#5&2"});
}

// The unreadable path of an accepted device logs the error and stops enumeration, so the fourth
// entry is never reached. The logged 122 is the value of ERROR_INSUFFICIENT_BUFFER.
TEST_F(Discovery, UnreadablePathOfATabletEndsTheWalk) {
  dev::HidDeviceEntry broken = Entry(L"HID\\VID_3A17&PID_0002&MI_02", L"");
  broken.hasPath = false;
  broken.detailError = ERROR_INSUFFICIENT_BUFFER;
  dev::HidDeviceEntry otherVendor = Entry(L"HID\\VID_046D&PID_C077", L"");
  otherVendor.hasPath = false;  // not ours: its path is never asked for
  platform.devices = {
      Entry(L"HID\\VID_3A17&PID_0001&MI_02", L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#1"),
      otherVendor,
      broken,
      Entry(L"HID\\VID_3A17&PID_0003&MI_02", L"\\\\?\\HID#VID_3A17&PID_0003&MI_02#3"),
  };
  EXPECT_EQ(Discover(), std::vector<std::wstring>{L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#1"});
  EXPECT_EQ(diagnostics.Lines(), Lines{"SetupDiGetInterfaceDeviceDetail error 122 \n"});
}

TEST_F(Discovery, ADeviceThatWillNotOpenIsDroppedAndTheWalkGoesOn) {
  platform.devices = {
      Entry(L"HID\\VID_3A17&PID_0001&MI_02", L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#1"),
      Entry(L"HID\\VID_3A17&PID_0003&MI_02", L"\\\\?\\HID#VID_3A17&PID_0003&MI_02#3"),
  };
  // Traced: four failed attempts on the first device plus one successful open of the second make
  // five opens, yet only one diagnostic line is written.
  platform.openFailures = 4;  // every attempt on the first device
  EXPECT_EQ(Discover(), std::vector<std::wstring>{L"\\\\?\\HID#VID_3A17&PID_0003&MI_02#3"});
  EXPECT_EQ(platform.opened.size(), 5u);
  EXPECT_EQ(diagnostics.Lines(), Lines{"CreateFileA error code:5 \n"});
}

TEST_F(Discovery, NoDeviceSetNoWalk) {
  // When enumeration fails, nothing is opened even though devices are listed.
  platform.enumerates = false;
  platform.devices = {Entry(L"HID\\VID_3A17&PID_0001&MI_02", L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#1")};
  EXPECT_TRUE(Discover().empty());
  EXPECT_TRUE(platform.opened.empty());
}

}  // namespace
