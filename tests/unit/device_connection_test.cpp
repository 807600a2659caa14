/*
 * Tests CUsbConnection: which device paths it opens, how it reads IDs from the path, its retry and
 * WinUSB setup, its writes, and its read thread. Every fixture builds a CServiceContext over a
 * fake platform and a fake clock. Opens, reads and writes therefore go to a scripted DeviceState,
 * and pauses are recorded instead of slept. The read-thread tests move the opened connection into
 * a CTablet whose own thread never starts and point the connection's sink at it. They then script
 * reads, wait until the script is consumed and drain the tablet's queue to see what was delivered.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "service/core/service_context.h"
#include "service/device/usb_connection.h"
#include "service/tablet/tablet.h"
#include "tests/unit/fake_device.h"

namespace {

using fake::Bytes;
using fake::ReadStep;
using Lines = std::vector<std::string>;
using Record = std::array<uint8_t, ReportQueue::kRecordSize>;

// An upper-case HID path for vendor 3A17, product 0007 on interface MI_02, which is the form Open
// accepts.
const wchar_t kHidPath[] = L"\\\\?\\HID#VID_3A17&PID_0007&MI_02#7&1&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030}";
// The IDs come from the first VID_/PID_ pair, 3E15 and 004D. The later pair in the path plays no
// part.
const wchar_t kWinUsbPath[] = L"\\\\?\\USB#VID_3E15&PID_004D#VID_3A17&PID_0001&MI_02";

// Members are built in order: the context from the platform and clock, then the connection from
// the context.
class Connection : public ::testing::Test {
 protected:
  testclock::FakeClock clock;
  fake::Platform platform;
  CServiceContext context{platform, clock};
  fake::DiagCapture diagnostics;
  CUsbConnection connection{context};
};

TEST_F(Connection, OpenRecordsPathAndIds) {
  // Open returns 1 on success. The ID texts keep their "VID_" and "PID_" prefixes, and winUsbMode
  // is 0 for a HID path.
  ASSERT_EQ(connection.Open(kHidPath), 1);
  EXPECT_STREQ(connection.devicePath, kHidPath);
  EXPECT_STREQ(connection.vendorText, L"VID_3A17");
  EXPECT_STREQ(connection.productText, L"PID_0007");
  EXPECT_EQ(connection.vendorId, 0x3A17);
  EXPECT_EQ(connection.productId, 0x0007);
  EXPECT_EQ(connection.winUsbMode, 0u);
  EXPECT_NE(connection.device(), nullptr);
  EXPECT_EQ(platform.opened, std::vector<std::wstring>{kHidPath});
  EXPECT_TRUE(clock.Sleeps().empty());
  EXPECT_TRUE(diagnostics.Lines().empty());
}

TEST_F(Connection, OpenRejectsPathsItMustNotOpen) {
  // This path is longer than MAX_PATH (260) characters.
  const std::wstring tooLong = std::wstring(kHidPath) + std::wstring(260, L'0');
  const wchar_t* rejected[] = {
      nullptr,
      L"",
      L"\\\\?\\HID#VID_3A17&PID_0007&MI_01#7&1&0&0000",  // not the pen interface
      L"VID_3A17&PID_0007&MI_02#7&1&0&0000",             // pattern at position 0
      L"\\\\?\\hid#vid_3a17&pid_0007&mi_02#7&1&0&0000",  // not upper case
      tooLong.c_str(),
  };
  for (const wchar_t* path : rejected) {
    CUsbConnection candidate(context);
    EXPECT_EQ(candidate.Open(path), 0);
    EXPECT_EQ(candidate.device(), nullptr);
  }
  // No rejected path reaches the platform and none prints a line.
  EXPECT_TRUE(platform.opened.empty());
  EXPECT_TRUE(diagnostics.Lines().empty());
}

// The first VID_/PID_ pair is read even when its digits are not hex: "2FXB" and "00G1" give 0xFFFF
// while the text is kept as found. A valid VID_3A17 later in the path is not used, and 0xFFFF is
// not the WinUSB vendor, so winUsbMode stays 0.
TEST_F(Connection, InvalidIdDigitsGiveFFFF) {
  ASSERT_EQ(connection.Open(L"\\\\?\\HID#VID_2FXB&PID_00G1#VID_3A17&PID_0001&MI_02"), 1);
  EXPECT_STREQ(connection.vendorText, L"VID_2FXB");
  EXPECT_STREQ(connection.productText, L"PID_00G1");
  EXPECT_EQ(connection.vendorId, 0xFFFF);
  EXPECT_EQ(connection.productId, 0xFFFF);
  EXPECT_EQ(connection.winUsbMode, 0u);
}

TEST_F(Connection, OpenTriesFourTimesWithAPauseAfterEachFailure) {
  // failures is how many opens fail before one succeeds. With 3, the fourth attempt works after
  // three 200 pauses. With 10, all four attempts fail, each is followed by a pause (including the
  // last), and one line reports error 5, which is ERROR_ACCESS_DENIED.
  struct Case {
    const char* what;
    int failures;
    int result;
    std::vector<DWORD> sleeps;
    Lines diagnostics;
  } cases[] = {
      {"succeeds on the last attempt", 3, 1, {200, 200, 200}, {}},
      {"gives up after the fourth", 10, 0, {200, 200, 200, 200}, {"CreateFileA error code:5 \n"}},
  };
  for (const Case& c : cases) {
    testclock::FakeClock caseClock;
    fake::Platform casePlatform;
    CServiceContext caseContext{casePlatform, caseClock};
    fake::DiagCapture caseDiagnostics;
    CUsbConnection candidate{caseContext};
    casePlatform.openFailures = c.failures;
    casePlatform.openError = ERROR_ACCESS_DENIED;

    EXPECT_EQ(candidate.Open(kHidPath), c.result) << c.what;
    EXPECT_EQ(casePlatform.opened.size(), 4u) << c.what;
    EXPECT_EQ(caseClock.Sleeps(), c.sleeps) << c.what;
    EXPECT_EQ(caseDiagnostics.Lines(), c.diagnostics) << c.what;
    EXPECT_EQ(candidate.device() != nullptr, c.result == 1) << c.what;
  }
}

// Vendor 3E15 sets winUsbMode, and WinUSB is initialised right after the open.
TEST_F(Connection, VendorOf3E15IsDrivenThroughWinUsb) {
  fake::Journal journal;
  platform.state->journal = &journal;
  ASSERT_EQ(connection.Open(kWinUsbPath), 1);
  EXPECT_EQ(connection.vendorId, 0x3E15);
  EXPECT_EQ(connection.productId, 0x004D);
  EXPECT_EQ(connection.winUsbMode, 1u);
  EXPECT_EQ(journal.Lines(), (Lines{"open", "winusb initialize"}));
}

// If WinUSB setup fails, Open returns 0, destroys the device it opened and prints error 50, which
// is ERROR_NOT_SUPPORTED.
TEST_F(Connection, WinUsbInitialisationFailureClosesTheDevice) {
  platform.state->winUsbInitializes = false;
  platform.state->winUsbInitializeError = ERROR_NOT_SUPPORTED;
  EXPECT_EQ(connection.Open(kWinUsbPath), 0);
  EXPECT_EQ(diagnostics.Lines(), Lines{"WinUsb_Initialize error code:50\n"});
  EXPECT_EQ(connection.device(), nullptr);
  EXPECT_TRUE(platform.state->destroyed);
}

TEST_F(Connection, WriteCommandWritesNineBytes) {
  ASSERT_EQ(connection.Open(kHidPath), 1);
  const uint8_t command[9] = {0x09, 0x01, 0x04, 0, 0, 0, 0, 0, 0};
  connection.WriteCommand(command);
  EXPECT_EQ(platform.state->Writes(), std::vector<Bytes>{Bytes(command, command + 9)});
}

// Only the low 8 bits of the length count. 257 writes 1 byte and 511 writes 255. 256, 512 and 0
// all give 0, and no write happens at all.
TEST_F(Connection, WriteBytesTakesTheLengthModulo256) {
  ASSERT_EQ(connection.Open(kHidPath), 1);
  Bytes source(600);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i);
  const struct {
    unsigned length;
    size_t written;  // 0: nothing is written
  } cases[] = {{1, 1}, {9, 9}, {255, 255}, {256, 0}, {257, 1}, {0, 0}, {512, 0}, {511, 255}};
  for (const auto& c : cases) {
    platform.state->writes.clear();
    connection.WriteBytes(source.data(), c.length);
    std::vector<Bytes> expected;
    if (c.written != 0) expected.emplace_back(source.begin(), source.begin() + static_cast<long>(c.written));
    EXPECT_EQ(platform.state->Writes(), expected) << c.length;
  }
}

TEST_F(Connection, WritesWithoutAnOpenDeviceDoNothing) {
  const uint8_t command[9] = {0x09, 0x01, 0x04};
  connection.WriteCommand(command);
  connection.WriteBytes(command, 9);
  EXPECT_TRUE(platform.state->Writes().empty());
}

// The read thread against a tablet whose own thread is not running, so the
// delivered reports stay in its queue.
class ReadThread : public Connection {
 protected:
  // The connection moves into the tablet. reader keeps a raw pointer to it, which is valid only
  // while the tablet lives.
  void Open(const wchar_t* path) {
    auto opened = std::make_unique<CUsbConnection>(context);
    ASSERT_EQ(opened->Open(path), 1);
    reader = opened.get();
    tablet = std::make_unique<CTablet>(context, std::move(opened));
  }
  void Start() {
    // The sink is set before the thread starts, so the first completed report already has a
    // target.
    reader->sink.store(tablet.get());
    ASSERT_TRUE(reader->StartThread());
  }
  void WaitForScript() {
    fake::DeviceState& state = *platform.state;
    ASSERT_TRUE(fake::WaitUntil([&] { return state.ScriptConsumed(); }));
  }
  void Script(ReadStep step) { platform.state->AddRead(std::move(step)); }
  // Records are popped until the queue reports it is empty.
  std::vector<Record> Drain() {
    std::vector<Record> records;
    Record record;
    while (tablet->queue.Pop(record.data())) records.push_back(record);
    return records;
  }
  // A report shorter than a record is zero-padded, and a longer one is cut to kRecordSize.
  static Record Padded(const Bytes& bytes) {
    Record record{};
    std::copy(bytes.begin(), bytes.begin() + static_cast<long>(std::min(bytes.size(), record.size())),
              record.begin());
    return record;
  }

  CUsbConnection* reader = nullptr;
  std::unique_ptr<CTablet> tablet;
};

// A HID read asks for the input report length (10) on pipe 0. Each completed report arrives whole
// and in order, padded to a record.
TEST_F(ReadThread, DeliversEachCompletedReportInOrder) {
  platform.state->inputReportLength = 10;
  Open(kHidPath);
  const Bytes reports[] = {{0x07, 0xA1, 0x10, 0x20}, {0x07, 0xA0, 0x11, 0x21, 0, 0, 0, 0, 0, 0x99}, {0x09, 0x81, 0x01}};
  for (const Bytes& report : reports) Script({ReadStep::Complete, report});
  Start();
  WaitForScript();
  EXPECT_EQ(Drain(), (std::vector<Record>{Padded(reports[0]), Padded(reports[1]), Padded(reports[2])}));
  std::lock_guard<std::mutex> lock(platform.state->mutex);
  EXPECT_EQ(platform.state->readLengths.front(), 10u);
  EXPECT_EQ(platform.state->readPipes.front(), 0);
  EXPECT_EQ(platform.state->dirtyStarts, 0);  // each new read starts on a zeroed buffer
}

// A pending read is continued, not restarted. Only the bytes present when it completes are
// delivered, so two pending steps and one completion produce a single record.
TEST_F(ReadThread, AReadInFlightKeepsItsBufferAndIsNeverDoubled) {
  platform.state->inputReportLength = 8;
  Open(kHidPath);
  Script({ReadStep::StayPending, {0x07, 0xA1}});
  Script({ReadStep::StayPending, {0x07, 0xA1, 0x10, 0x20}});
  Script({ReadStep::Complete, {0x07, 0xA1, 0x10, 0x20, 0x30}});
  Script({ReadStep::Complete, {0x09}});
  Start();
  WaitForScript();
  EXPECT_EQ(Drain(), (std::vector<Record>{Padded({0x07, 0xA1, 0x10, 0x20, 0x30}), Padded({0x09})}));
  std::lock_guard<std::mutex> lock(platform.state->mutex);
  EXPECT_EQ(platform.state->disturbedPending, 0);
  EXPECT_EQ(platform.state->dirtyStarts, 0);
  EXPECT_GE(platform.state->readsContinued, 2);
}

TEST_F(ReadThread, NothingIsDeliveredToAStoppingOrMissingTablet) {
  platform.state->inputReportLength = 8;
  Open(kHidPath);
  Script({ReadStep::Complete, {0x07, 0x01}});
  // With a stop already requested, the completed report is dropped.
  tablet->RequestStop();
  Start();
  WaitForScript();
  EXPECT_TRUE(Drain().empty());

  // The stop is cleared so that only the null sink can explain why 0x02 is dropped. Report 0x04 is
  // sent after the sink is restored and must be the only one delivered.
  tablet->stop.store(0);
  reader->sink.store(nullptr);
  Script({ReadStep::Complete, {0x07, 0x02}});
  WaitForScript();
  reader->sink.store(tablet.get());
  Script({ReadStep::Complete, {0x07, 0x04}});
  WaitForScript();
  EXPECT_EQ(Drain(), std::vector<Record>{Padded({0x07, 0x04})});
}

TEST_F(ReadThread, FailedReadsWaitBeforeTheNextAttempt) {
  platform.state->inputReportLength = 8;
  Open(kHidPath);
  Script({ReadStep::Fail, {}});
  Script({ReadStep::Fail, {}});
  Script({ReadStep::Complete, {0x07, 0x05}});
  Start();
  WaitForScript();
  EXPECT_EQ(Drain(), std::vector<Record>{Padded({0x07, 0x05})});
  // Each failed read is followed by a 1000 pause.
  EXPECT_EQ(clock.Sleeps(), (std::vector<DWORD>{1000, 1000}));
}

// The read thread reaches the settings-application launch only through the
// context's hook, after every wait, whatever the wait's outcome.
std::atomic<int> g_launchChecks{0};
// Counts every call and answers false.
bool CountLaunchCheck(CServiceContext&) {
  ++g_launchChecks;
  return false;
}

TEST_F(ReadThread, EveryReportWaitEndsWithTheContextsLaunchCheck) {
  platform.state->inputReportLength = 8;
  g_launchChecks = 0;
  context.launchCheck = CountLaunchCheck;
  Open(kHidPath);
  Script({ReadStep::Complete, {0x07, 0x01}});
  Script({ReadStep::Fail, {}});
  Script({ReadStep::Complete, {0x07, 0x02}});
  Start();
  WaitForScript();
  // Three waits end (two completions and one failure), so at least three checks must be counted.
  ASSERT_TRUE(fake::WaitUntil([] { return g_launchChecks.load() >= 3; }));
  EXPECT_EQ(Drain().size(), 2u);
}

TEST_F(ReadThread, LongReportsAreClampedNotWrapped) {
  // 256 bytes would wrap to a length of 0 in 8 bits.
  platform.state->inputReportLength = 256;
  Open(kHidPath);
  Bytes report(256, 0x5A);
  Script({ReadStep::Complete, report});
  Start();
  WaitForScript();
  EXPECT_EQ(Drain(), std::vector<Record>{Padded(report)});
}

TEST_F(ReadThread, DestroyingTheTabletStopsTheThreadThenReleasesTheDevice) {
  platform.state->inputReportLength = 8;
  Open(kHidPath);
  Start();
  WaitForScript();  // the thread now waits on a read that never completes
  // Destroying the tablet must cancel the pending read exactly once before the device is
  // destroyed.
  tablet.reset();
  std::lock_guard<std::mutex> lock(platform.state->mutex);
  EXPECT_EQ(platform.state->cancels, 1);  // not left pending on a freed buffer
  EXPECT_TRUE(platform.state->destroyed);
}

// Without an input report length the thread ends before any read, and the device stays open until
// the connection is released.
TEST_F(ReadThread, HidInterfaceWithoutReportLengthEndsTheThread) {
  Open(kHidPath);  // no input report length
  Start();
  EXPECT_TRUE(reader->JoinThread(10000));
  EXPECT_EQ(platform.state->readsStarted, 0);
  EXPECT_FALSE(platform.state->destroyed);  // released only with the connection
}

USB_INTERFACE_DESCRIPTOR InterfaceWith(UCHAR endpoints) {
  USB_INTERFACE_DESCRIPTOR descriptor = {};
  descriptor.bNumEndpoints = endpoints;
  return descriptor;
}

WINUSB_PIPE_INFORMATION Pipe(UCHAR id, USHORT packetSize) {
  WINUSB_PIPE_INFORMATION pipe = {};
  pipe.PipeType = UsbdPipeTypeInterrupt;
  pipe.PipeId = id;
  pipe.MaximumPacketSize = packetSize;
  return pipe;
}

// Endpoint addresses with bit 0x80 set are IN endpoints. Of 0x02, 0x81 and 0x83, the first IN
// pipe, 0x81, is read, using its packet size of 12 as the read length.
TEST_F(ReadThread, WinUsbReadsTheFirstInEndpoint) {
  platform.state->interfaceSettings = InterfaceWith(3);
  platform.state->pipes = {Pipe(0x02, 64), Pipe(0x81, 12), Pipe(0x83, 16)};
  Open(kWinUsbPath);
  Script({ReadStep::Complete, {0x07, 0xC0}});
  Start();
  WaitForScript();
  EXPECT_EQ(Drain(), std::vector<Record>{Padded({0x07, 0xC0})});
  EXPECT_EQ(reader->inPipe, 0x81);
  std::lock_guard<std::mutex> lock(platform.state->mutex);
  EXPECT_EQ(platform.state->readPipes.front(), 0x81);
  EXPECT_EQ(platform.state->readLengths.front(), 12u);
}

struct WinUsbFailure {
  const char* name;
  std::optional<USB_INTERFACE_DESCRIPTOR> interface;
  std::vector<WINUSB_PIPE_INFORMATION> pipes;
  std::string line;
};

// Each case has an interface the thread cannot read from. The thread ends after one line, starts
// no read and releases nothing.
TEST_F(ReadThread, WinUsbInterfaceThatCannotBeReadEndsTheThread) {
  const WinUsbFailure cases[] = {
      {"no interface", std::nullopt, {}, "WinUsb_QueryInterfaceSettings failed to get USB interface.\n"},
      {"pipe query fails", InterfaceWith(2), {Pipe(0x02, 64)}, "WinUsb_QueryPipeEx failed to get USB pipe.\n"},
      {"no IN endpoint", InterfaceWith(2), {Pipe(0x01, 64), Pipe(0x02, 64)}, "WinUsb interface has no IN endpoint.\n"},
      {"no endpoints", InterfaceWith(0), {}, "WinUsb interface has no IN endpoint.\n"},
  };
  for (const WinUsbFailure& c : cases) {
    // A fresh DeviceState per case keeps the earlier case's scripts and flags out of the next
    // case.
    platform.state = std::make_shared<fake::DeviceState>();
    platform.state->interfaceSettings = c.interface;
    platform.state->pipes = c.pipes;
    fake::DiagCapture lines;
    Open(kWinUsbPath);
    Start();
    EXPECT_TRUE(reader->JoinThread(10000)) << c.name;
    EXPECT_EQ(lines.Lines(), Lines{c.line}) << c.name;
    EXPECT_EQ(platform.state->readsStarted, 0) << c.name;
    EXPECT_FALSE(platform.state->destroyed) << c.name;
    EXPECT_FALSE(platform.state->winUsbReleased) << c.name;
  }
}

}  // namespace
