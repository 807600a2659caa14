// The simulated device platform against a real TabletSim.exe: what the
// service sees through the seam when it runs on the simulator.

#include <windows.h>

#include <dbt.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/sim/sim_fixture.h"

namespace {

using dev::WaitResult;
using sim::Bytes;
using simtest::SimulatorTest;

// The Sketch S interface path as the simulator enumerates it; tests open it both as is and
// uppercased, so both spellings must reach the same device.
const wchar_t kSketchPath[] =
    L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#7&2A4C19E1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
// The WinUSB tablet's interface path, split over two literals that the compiler joins into one
// string.
const wchar_t kLinkPath[] =
    L"\\\\?\\USB#VID_3E15&PID_004D&MI_02#8&1F2E3D4C&0&0002#VID_3A17&PID_0004&MI_02#"
    L"{4d1e55b2-f16f-11cf-88cb-001111000030}";
const wchar_t kVirtualHidPath[] =
    L"\\\\?\\HID#VID_3A17&PID_FFFF#1&2D595CA7&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

using simtest::kGenerous;
using simtest::kQuietReadMs;

// Copies the first n bytes of buffer so they compare as one value in EXPECT_EQ; n must not exceed
// the buffer's size.
Bytes Head(const uint8_t* buffer, size_t n) { return Bytes(buffer, buffer + n); }

TEST(SimulatedPlatform, IsNullWithoutASimulator) {
  // The process id keeps this name apart from pipes that other runs might serve, so nothing
  // answers it and the platform must come back null.
  const std::wstring nobody =
      L"\\\\.\\pipe\\TabletSim_nobody_" + std::to_wstring(GetCurrentProcessId());
  EXPECT_EQ(dev::MakeSimulatedPlatform(nobody), nullptr);
}

// The pipe name comes from the environment; whatever else it names, the
// platform must not open and write to it.
TEST(SimulatedPlatform, NeverTalksToAFile) {
  // GetTempFileNameW with a unique value of 0 creates the file empty, so its size afterwards shows
  // whether the platform wrote anything to it.
  wchar_t folder[MAX_PATH], file[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"pip", 0, file);
  EXPECT_EQ(dev::MakeSimulatedPlatform(file), nullptr);
  EXPECT_EQ(dev::MakeSimulatedPlatform(L"\\\\.\\pipe\\"), nullptr);
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  ASSERT_TRUE(GetFileAttributesExW(file, GetFileExInfoStandard, &attributes));
  EXPECT_EQ(attributes.nFileSizeLow, 0u) << "nothing was written to it";
  DeleteFileW(file);
}

class PlatformTest : public SimulatorTest {};

// Entries come back in a fixed order: the always-present mouse first, then the devices in the
// order they were plugged.
TEST_F(PlatformTest, EnumeratesWhatIsPlugged) {
  Do("plug sketch_s");
  // The 'as' and 'path' words give the plugged device its own id and interface path.
  Do("plug test/no_hardware_id as nohw path \\\\?\\HID#VID_3A17&PID_0001&MI_02#nohw");
  Do("plug test/detail_error");
  std::vector<dev::HidDeviceEntry> list;
  ASSERT_TRUE(platform->EnumerateHidDevices(list));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].hardwareId, L"HID\\VID_046D&PID_C077&REV_7200") << "a mouse is always there";
  EXPECT_TRUE(list[1].hasHardwareId);
  EXPECT_EQ(list[1].hardwareId, L"HID\\VID_3A17&PID_0001&REV_0100&MI_02");
  EXPECT_TRUE(list[1].hasPath);
  EXPECT_EQ(list[1].path, kSketchPath);
  EXPECT_FALSE(list[2].hasHardwareId);
  EXPECT_EQ(list[2].path, L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#nohw");
  EXPECT_FALSE(list[3].hasPath);
  // An entry without a path carries, in place of a path, the error its detail lookup failed with.
  EXPECT_EQ(list[3].detailError, 1784u);

  Do("unplug sketch_s");
  // The same vector comes back with 3 entries after holding 4, so enumeration replaces its
  // contents rather than appending.
  ASSERT_TRUE(platform->EnumerateHidDevices(list));
  EXPECT_EQ(list.size(), 3u);
}

TEST_F(PlatformTest, OpensAndQueriesAHidTablet) {
  Do("plug sketch_s");
  // Opening the uppercased path shows that the platform matches interface paths without regard to
  // case.
  auto device = Open(Upper(kSketchPath));
  ASSERT_NE(device, nullptr);

  uint8_t buffer[64] = {};
  ASSERT_TRUE(device->HidGetIndexedString(2, buffer, sizeof buffer));
  EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(buffer)), L"Corvex Sketch S");
  uint8_t info[20] = {};
  // Only the first 6 bytes of the answer to index 20 are checked.
  ASSERT_TRUE(device->HidGetIndexedString(20, info, sizeof info));
  EXPECT_EQ(Head(info, 6), (Bytes{0x60, 0x3B, 0x1C, 0x25, 0xFF, 0x1F}));
  uint8_t firmware[6] = {};
  ASSERT_TRUE(device->HidGetIndexedString(21, firmware, sizeof firmware));
  EXPECT_EQ(Head(firmware, 4), (Bytes{0x04, 0x03, 0x02, 0x01}));
  // Cleared first so the check below sees the error set by the failing call, not one left from an
  // earlier call.
  SetLastError(0);
  EXPECT_FALSE(device->HidGetIndexedString(22, buffer, 20)) << "the Sketch S has no extension string";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));

  USHORT length = 0;
  ASSERT_TRUE(device->HidGetInputReportLength(length));
  EXPECT_EQ(length, 16);
  // A HID device has no WinUSB interface, so initializing one must fail.
  EXPECT_FALSE(device->WinUsbInitialize());
}

TEST_F(PlatformTest, OpenFailuresCarryTheirError) {
  // This model is plugged at the Sketch S path but refuses to open, so Open returns null with the
  // simulator's error in the out parameter.
  Do("plug test/open_denied");
  DWORD error = 0;
  EXPECT_EQ(platform->Open(kSketchPath, error), nullptr);
  EXPECT_EQ(error, 5u);
  EXPECT_EQ(platform->Open(L"\\\\?\\HID#VID_3A17&PID_0009&MI_02#absent", error), nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(PlatformTest, DrivesAWinUsbTablet) {
  Do("plug link_u");
  auto device = Open(Upper(kLinkPath));
  ASSERT_NE(device, nullptr);
  // The WinUsb queries below need this initialization first; the test releases it at its end.
  ASSERT_TRUE(device->WinUsbInitialize());

  USB_INTERFACE_DESCRIPTOR settings{};
  ASSERT_TRUE(device->WinUsbQueryInterfaceSettings(settings));
  // Two endpoints, so pipe indexes 0 and 1 exist and index 2 must fail.
  EXPECT_EQ(settings.bNumEndpoints, 2);
  WINUSB_PIPE_INFORMATION in{}, out{};
  ASSERT_TRUE(device->WinUsbQueryPipe(0, in));
  ASSERT_TRUE(device->WinUsbQueryPipe(1, out));
  EXPECT_EQ(in.PipeId, 0x81);
  EXPECT_EQ(in.PipeType, UsbdPipeTypeInterrupt);
  EXPECT_EQ(in.MaximumPacketSize, 64);
  EXPECT_EQ(out.PipeId, 0x02);
  EXPECT_FALSE(device->WinUsbQueryPipe(2, out));

  uint8_t descriptor[128] = {};
  ULONG transferred = 0;
  // The first two bytes follow the USB string descriptor layout: length 0x1C, which equals the 28
  // bytes transferred, then descriptor type 0x03.
  ASSERT_TRUE(device->WinUsbGetStringDescriptor(6, 0, descriptor, sizeof descriptor, transferred));
  EXPECT_EQ(transferred, 28u);
  EXPECT_EQ(Head(descriptor, 4), (Bytes{0x1C, 0x03, 'C', 0}));
  // Only the transferred bytes are compared; the first, 0x0C, equals the 12 bytes expected.
  ASSERT_TRUE(device->WinUsbGetStringDescriptor(100, 0, descriptor, 100, transferred));
  EXPECT_EQ(Head(descriptor, transferred),
            (Bytes{0x0C, 0x03, 0x20, 0x4E, 0xD4, 0x30, 0x04, 0x00, 0xFF, 0x1F, 0x20, 0x00}));
  EXPECT_TRUE(device->WinUsbGetStringDescriptor(123, 0, descriptor, 128, transferred));
  EXPECT_FALSE(device->WinUsbGetStringDescriptor(7, 0, descriptor, 128, transferred));

  // The three numbers come back little-endian: 20000 is 0x4E20, giving 0x20 0x4E; 12500 is 0x30D4,
  // giving 0xD4 0x30; 8191 is 0x1FFF, giving 0xFF 0x1F.
  Do("pen link_u 0xC1 20000 12500 8191");
  uint8_t report[64] = {};
  ASSERT_EQ(device->Read(report, sizeof report, in.PipeId, kGenerous), WaitResult::Completed);
  EXPECT_EQ(Head(report, 9), (Bytes{0x09, 0x41, 0xC1, 0x20, 0x4E, 0xD4, 0x30, 0xFF, 0x1F}));
  device->WinUsbRelease();
}

TEST_F(PlatformTest, APendingReadContinuesWithoutLosingTheReport) {
  Do("plug sketch_s");
  auto device = Open(Upper(kSketchPath));
  ASSERT_NE(device, nullptr);
  uint8_t report[16];
  // Filled with 0xEE so that any write into the buffer during the timed-out read would show.
  std::memset(report, 0xEE, sizeof report);

  // A read that times out stays pending rather than being dropped.
  EXPECT_EQ(device->Read(report, sizeof report, 0, kQuietReadMs), WaitResult::TimedOut);
  EXPECT_TRUE(device->ReadPending());
  EXPECT_EQ(report[0], 0xEE) << "nothing written into the buffer yet";
  // Without this the pen report could be sent before the read reaches the tablet, and the test
  // would not prove that a pending read continues.
  Do("wait-read sketch_s 10000");  // the read is outstanding at the tablet

  Do("pen sketch_s 0xA1 1000 2000 300");
  std::memset(report, 0, sizeof report);  // the service zeroes its buffer between waits
  // The continued read fills the buffer passed to this call; all 16 bytes are compared, the 9 pen
  // bytes and the zeros after them.
  ASSERT_EQ(device->Read(report, sizeof report, 0, kGenerous), WaitResult::Completed);
  EXPECT_FALSE(device->ReadPending());
  Bytes expected(16, 0);
  // As with the WinUSB tablet, the numbers appear little-endian: 1000 as 0xE8 0x03, 2000 as 0xD0
  // 0x07, 300 as 0x2C 0x01.
  const uint8_t pen[] = {0x09, 0x41, 0xA1, 0xE8, 0x03, 0xD0, 0x07, 0x2C, 0x01};
  std::copy(std::begin(pen), std::end(pen), expected.begin());
  EXPECT_EQ(Head(report, 16), expected);

  // Reports sent before anyone reads wait for the reader.
  Do("key sketch_s 1 1");
  // The key report was queued while no read was outstanding and is still delivered to this one.
  ASSERT_EQ(device->Read(report, sizeof report, 0, kGenerous), WaitResult::Completed);
  EXPECT_EQ(Head(report, 5), (Bytes{0x09, 0x42, 0x01, 0x01, 0x01}));
}

TEST_F(PlatformTest, ReportsArriveInOrder) {
  Do("plug pro_l");
  auto device = Open(Upper(simtest::Model("pro_l")->path));
  ASSERT_NE(device, nullptr);
  Do("stroke pro_l 0 0 99000 0 100 500");
  uint32_t previousX = 0;
  uint8_t statuses[2] = {};
  for (int i = 0; i < 103; ++i) {
    uint8_t report[64] = {};
    ASSERT_EQ(device->Read(report, sizeof report, 0, kGenerous), WaitResult::Completed) << i;
    // Bytes 3 to 5 form a 24-bit little-endian x, so bytes 0xB8 0x82 0x01 read as 0x0182B8, which
    // is 99000.
    const uint32_t x = report[3] | report[4] << 8 | report[5] << 16;
    EXPECT_GE(x, previousX) << i;
    previousX = x;
    if (i == 0) statuses[0] = report[2];
    if (i == 102) statuses[1] = report[2];
  }
  EXPECT_EQ(previousX, 99000u);
  EXPECT_EQ(statuses[0], 0xA0);
  EXPECT_EQ(statuses[1], 0xC0);
}

TEST_F(PlatformTest, CancelledReadLeavesTheNextReportForTheNextRead) {
  Do("plug sketch_s");
  auto device = Open(kSketchPath);
  ASSERT_NE(device, nullptr);
  uint8_t report[16] = {};
  ASSERT_EQ(device->Read(report, sizeof report, 0, kQuietReadMs), WaitResult::TimedOut);
  // Cancelling a timed-out read clears the pending state instead of leaving it for the next Read
  // to continue.
  device->CancelRead();
  EXPECT_FALSE(device->ReadPending());

  Do("mode sketch_s 4");
  // The report that follows the cancel goes to this fresh read; the cancelled read did not consume
  // it.
  ASSERT_EQ(device->Read(report, sizeof report, 0, kGenerous), WaitResult::Completed);
  EXPECT_EQ(Head(report, 3), (Bytes{0x09, 0x81, 0x04}));
}

// One request takes every report that is due; the read thread gets them one
// read at a time without asking again (a read that had to ask could not
// complete without waiting), and once they are used up the next read is
// outstanding at the simulator (what wait-read waits for).
TEST_F(PlatformTest, DueReportsComeInOneRequestAndGoOutOneReadAtATime) {
  Do("plug sketch_s");
  auto device = Open(kSketchPath);
  ASSERT_NE(device, nullptr);
  Do("stroke sketch_s 0 0 15200 0 40 500");  // 43 reports, all due at once
  uint8_t report[16] = {};
  // The first read waits for the batch and gets its first report, status 0xA0.
  ASSERT_EQ(device->Read(report, sizeof report, 0, kGenerous), WaitResult::Completed);
  EXPECT_EQ(report[2], 0xA0);
  for (int i = 1; i < 43; ++i) {
    // A zero timeout allows no waiting, so each of the other 42 reads completes only if its report
    // was already fetched.
    ASSERT_EQ(device->Read(report, sizeof report, 0, 0), WaitResult::Completed) << i << ": not fetched with the first";
  }
  EXPECT_EQ(report[2], 0xC0);
  // With the batch used up, a read finds nothing and times out, yet stays outstanding at the
  // simulator.
  EXPECT_EQ(device->Read(report, sizeof report, 0, kQuietReadMs), WaitResult::TimedOut);
  // Succeeds only if that read is outstanding, showing the platform asked the simulator again once
  // the batch ran out.
  Do("wait-read sketch_s 10000");
}

// A read waiting on another thread is stopped by its owner's cancel, and by
// a removal's interrupt, after which no read waits for the simulator again.
class StoppedRead : public PlatformTest, public testing::WithParamInterface<bool> {};

TEST_P(StoppedRead, ReturnsFailed) {
  const bool interrupt = GetParam();
  Do("plug sketch_s");
  auto device = Open(kSketchPath);
  ASSERT_NE(device, nullptr);
  std::atomic<int> result{-1};
  uint8_t report[16] = {};
  // With INFINITE, only the cancel or interrupt below can end this read and let the join return.
  std::thread reader([&] { result = static_cast<int>(device->Read(report, sizeof report, 0, INFINITE)); });
  // Makes sure the read is blocked at the simulator before it is stopped, so the stop cannot come
  // before the read starts.
  Do("wait-read sketch_s 10000");
  if (interrupt) {
    device->InterruptReads();
  } else {
    device->CancelRead();
  }
  reader.join();
  EXPECT_EQ(result, static_cast<int>(WaitResult::Failed));
  // After an interrupt even an INFINITE read returns Failed at once; this is checked only for the
  // interrupt case.
  if (interrupt) EXPECT_EQ(device->Read(report, sizeof report, 0, INFINITE), WaitResult::Failed);
}

INSTANTIATE_TEST_SUITE_P(ByCancelOrInterrupt, StoppedRead, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Interrupt" : "Cancel");
                         });

TEST_F(PlatformTest, WritesGoThroughWhileAReadIsBlocked) {
  Do("plug studio_m");
  auto device = Open(Upper(simtest::Model("studio_m")->path));
  ASSERT_NE(device, nullptr);
  WaitResult readResult = WaitResult::Failed;
  uint8_t report[16] = {};
  // 30000 ms outlasts the writes below, so the read is still blocked while they happen.
  std::thread reader([&] { readResult = device->Read(report, sizeof report, 0, 30000); });
  Do("wait-read studio_m 10000");

  const uint8_t command[9] = {0x09, 0x01, 0x04, 0, 0, 0, 0, 0, 0};
  const uint8_t raw[3] = {0x09, 0x55, 0x01};
  // The record tells this 9-byte write apart as a Command, and the 3-byte one as a Write.
  device->Write(command, sizeof command, kGenerous);
  device->Write(raw, sizeof raw, kGenerous);
  // A zero-length write still reaches the simulator and is recorded with no bytes.
  device->Write(raw, 0, kGenerous);
  std::vector<sim::RecordEntry> record;
  ASSERT_TRUE(sim.ReadRecord(record));
  // Three entries, in the order written, show that no write waited behind the blocked read.
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(record[0].id, "studio_m");
  EXPECT_EQ(record[0].kind, sim::RecordKind::Command);
  EXPECT_EQ(record[0].bytes, Bytes(command, command + 9));
  EXPECT_EQ(record[1].kind, sim::RecordKind::Write);
  EXPECT_EQ(record[1].bytes, Bytes(raw, raw + 3));
  EXPECT_TRUE(record[2].bytes.empty());

  // The tablet's answer to the mode command is what the blocked read gets.
  reader.join();
  EXPECT_EQ(readResult, WaitResult::Completed);
  EXPECT_EQ(Head(report, 3), (Bytes{0x09, 0x81, 0x04}));
}

TEST_F(PlatformTest, RemovalFailsReadsAndWrites) {
  Do("plug sketch_s");
  auto device = Open(kSketchPath);
  ASSERT_NE(device, nullptr);
  uint8_t report[16] = {};
  ASSERT_EQ(device->Read(report, sizeof report, 0, kQuietReadMs), WaitResult::TimedOut);
  Do("unplug sketch_s");
  EXPECT_EQ(device->Read(report, sizeof report, 0, kGenerous), WaitResult::Failed);
  // The pending read ends with ERROR_DEVICE_NOT_CONNECTED as its last error and is no longer
  // pending.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_FALSE(device->ReadPending());
  EXPECT_EQ(device->Read(report, sizeof report, 0, kGenerous), WaitResult::Failed) << "and every later one";

  const uint8_t command[9] = {0x09, 0x01, 0x04};
  device->Write(command, sizeof command, kGenerous);  // reaches the simulator, which refuses it
  std::vector<sim::RecordEntry> record;
  ASSERT_TRUE(sim.ReadRecord(record));
  // A refused write leaves no entry in the record.
  EXPECT_TRUE(record.empty());
  uint8_t text[64];
  EXPECT_FALSE(device->HidGetIndexedString(2, text, sizeof text));
}

TEST_F(PlatformTest, ReadsWaitOutTheirTimeWhenTheSimulatorIsGone) {
  Do("plug sketch_s");
  auto device = Open(kSketchPath);
  ASSERT_NE(device, nullptr);
  uint8_t report[16] = {};
  ASSERT_EQ(device->Read(report, sizeof report, 0, kQuietReadMs), WaitResult::TimedOut);
  sim.Stop();
  EXPECT_EQ(device->Read(report, sizeof report, 0, kGenerous), WaitResult::Failed);
  // No removal will come to stop the service's read loop; it must not spin.
  const ULONGLONG start = GetTickCount64();
  // A 200 ms read must wait at least 150 ms before failing; the margin allows for the tick count's
  // coarse resolution.
  EXPECT_EQ(device->Read(report, sizeof report, 0, 200), WaitResult::Failed);
  EXPECT_GE(GetTickCount64() - start, 150u);
  const uint8_t command[9] = {0x09, 0x01, 0x04};
  device->Write(command, sizeof command, 1000);  // and does not hang
  // With no simulator to ask, elevation reads as false.
  EXPECT_FALSE(platform->IsElevated());
}

TEST_F(PlatformTest, VirtualHidComesAndGoes) {
  EXPECT_EQ(platform->OpenVirtualHid(), nullptr) << "absent unless switched on";
  Do("virtualhid on");
  auto vhid = platform->OpenVirtualHid();
  ASSERT_NE(vhid, nullptr);
  uint8_t output[65] = {};
  // A 65-byte output with its first two bytes set; the record must show all 65 unchanged.
  output[0] = 0x02;
  output[1] = 0x21;
  vhid->Write(output, sizeof output);

  std::vector<sim::RecordEntry> record;
  ASSERT_TRUE(sim.ReadRecord(record));
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0].id, "vhid");
  EXPECT_EQ(record[0].kind, sim::RecordKind::VirtualHid);
  EXPECT_EQ(record[0].bytes, Bytes(output, output + 65));

  std::vector<dev::HidDeviceEntry> list;
  ASSERT_TRUE(platform->EnumerateHidDevices(list));
  // Two entries: the mouse, then the virtual HID device.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].path, kVirtualHidPath);

  Do("virtualhid off");
  EXPECT_EQ(platform->OpenVirtualHid(), nullptr);
  vhid->Write(output, sizeof output);
  ASSERT_TRUE(sim.ReadRecord(record));
  EXPECT_EQ(record.size(), 1u) << "writes to a removed device are dropped";
}

TEST_F(PlatformTest, ElevationComesFromTheSimulator) {
  // The answer follows each change of the simulator's flag at once.
  EXPECT_FALSE(platform->IsElevated());
  Do("elevated 1");
  EXPECT_TRUE(platform->IsElevated());
  Do("elevated 0");
  EXPECT_FALSE(platform->IsElevated());
}

// A window on a thread of its own, as the service's hidden window is: the
// thread that sends "plug" waits for the window to handle the arrival.
class DeviceChangeWindow {
 public:
  // Fields copied out of the broadcast inside the handler, since the structure that lParam points
  // to is valid only while the message is handled.
  struct Seen {
    WPARAM event;
    DWORD size;
    DWORD deviceType;
    GUID classGuid;
    std::wstring name;
  };

  // Manual-reset event, unsignalled; the constructor waits at most kGenerous ms for the window
  // thread to set it.
  DeviceChangeWindow() : ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this] { Run(); });
    WaitForSingleObject(ready_, kGenerous);
  }
  ~DeviceChangeWindow() {
    // WM_CLOSE leads to DestroyWindow, WM_DESTROY and PostQuitMessage, which ends Run's loop so
    // the join returns; if no window was made, the loop never started.
    if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
    CloseHandle(ready_);
  }

  HWND window() const { return window_; }
  // Returns a copy under the lock, since the window thread appends while the test reads.
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until Run stores this pointer, so messages sent during CreateWindowW go straight to
    // DefWindowProcW.
    auto* self = reinterpret_cast<DeviceChangeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_DEVICECHANGE && self != nullptr) {
      // Each WM_DEVICECHANGE is read as a device-interface broadcast.
      const auto* header = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->seen_.push_back({wParam, header->dbcc_size, header->dbcc_devicetype, header->dbcc_classguid,
                             header->dbcc_name});
      return TRUE;
    }
    if (message == WM_CLOSE) {
      DestroyWindow(window);
      return 0;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
  }

  void Run() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &Proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"SimPlatformTestWindow";
    RegisterClassW(&windowClass);  // fails harmlessly when already registered
    // A message-only window receives messages sent to its handle; it belongs to this thread, which
    // must therefore pump them.
    window_ = CreateWindowW(L"SimPlatformTestWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    // Stored before SetEvent, so by the time the constructor returns Proc can find this object.
    if (window_ != nullptr) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetEvent(ready_);
    MSG message;
    while (window_ != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  }

  HANDLE ready_;
  std::thread thread_;
  HWND window_ = nullptr;
  // Guards seen_ between the window thread and the test thread.
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

TEST_F(PlatformTest, ArrivalAndRemovalReachTheWindowAsWindowsSendsThem) {
  DeviceChangeWindow window;
  ASSERT_NE(window.window(), nullptr);
  ASSERT_TRUE(platform->RegisterNotifications(window.window()));

  // Each returns only once the window has handled the message.
  EXPECT_EQ(Do("plug display_13"), "display_13");
  EXPECT_EQ(Do("unplug display_13"), "");
  EXPECT_EQ(Do("virtualhid on"), "");

  const std::wstring displayPath = simtest::Model("display_13")->path;
  auto seen = window.seen();
  ASSERT_EQ(seen.size(), 3u);
  // The device interface class GUID that ends every interface path in this file, written as a GUID
  // struct.
  const GUID hidClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
  const WPARAM events[] = {DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE, DBT_DEVICEARRIVAL};
  const std::wstring names[] = {displayPath, displayPath, kVirtualHidPath};
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].event, events[i]) << i;
    EXPECT_EQ(seen[i].deviceType, static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE)) << i;
    EXPECT_TRUE(IsEqualGUID(seen[i].classGuid, hidClass)) << i;
    EXPECT_EQ(seen[i].name, names[i]) << i;
    // The size covers the header up to dbcc_name plus the name and its null; a 10-character name
    // gives that offset plus 22 bytes.
    EXPECT_EQ(seen[i].size, offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) +
                                (names[i].size() + 1) * sizeof(wchar_t))
        << i;
  }

  // The platform goes first; its notification thread must end cleanly.
  platform.reset();
  // The reply still comes with no platform registered, and the window's count stays at 3.
  EXPECT_EQ(Do("plug sketch_s"), "sketch_s") << "nobody listens any more";
  EXPECT_EQ(window.seen().size(), 3u);
}

}  // namespace
