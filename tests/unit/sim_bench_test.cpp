// The simulated machine behind the device pipe: what is present, what each
// device answers, reports waiting to be read, writes recorded, and arrival
// and removal handed to listeners.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/unit/sim_test_support.h"
#include "tools/simulator/bench.h"

namespace {

using sim::Bench;
using sim::Bytes;
using sim::ReadOutcome;
using simtest::FakeClock;
using simtest::Model;

// The interface path the sketch_s model gets when it is plugged with no path. Later plugs of the
// same model pass other paths so that Plug does not refuse them as duplicates.
const wchar_t kSketchPath[] =
    L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#7&2A4C19E1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// The fixture owns a fake clock and a bench driven by it, so pacing, delivery notes and record
// times change only when a test advances clock.now.
class BenchTest : public ::testing::Test {
 protected:
  // Plugs a model by key and returns the id the bench assigned. An empty id lets the bench choose
  // one, and an empty path keeps the model's own path if it has one. An unknown key records a
  // failure and returns an empty id without plugging anything.
  std::string Plug(const std::string& key, const std::string& id = "", const std::wstring& path = L"") {
    auto model = Model(key);
    EXPECT_NE(model, nullptr) << key;
    if (!model) return "";
    std::string assigned, error;
    bool confirmed = false;
    EXPECT_TRUE(bench.Plug(model, id, path, assigned, confirmed, error)) << error;
    return assigned;
  }

  // Expects the open to return 0 and returns the handle; if the open fails the handle stays 0.
  uint32_t Open(const std::wstring& path) {
    uint32_t handle = 0;
    EXPECT_EQ(bench.Open(path, handle), 0u);
    return handle;
  }

  // Queues a single report. With pad set it is filled out with zeros when it is read; without pad
  // it is delivered byte for byte as given.
  void Enqueue(const std::string& id, Bytes report, bool pad = true) {
    std::string error;
    ASSERT_TRUE(bench.Enqueue(id, {std::move(report)}, pad, error)) << error;
  }

  FakeClock clock;
  Bench bench{clock};
};

// Order of enumeration: a system mouse always comes first, then the virtual HID device while it is
// enabled, then the tablets in the order they were plugged. The second tablet's model has no
// hardware id. The third cannot give its path and reports an error code in its place. Disabling
// the virtual device brings the count down from 5 to 4.
TEST_F(BenchTest, EnumeratesMouseVirtualHidAndTabletsInOrder) {
  Plug("sketch_s");
  Plug("test/no_hardware_id", "nohw", L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#other");
  Plug("test/detail_error");
  bool confirmed = false;
  ASSERT_TRUE(bench.SetVirtualHid(true, confirmed));

  auto list = bench.Enumerate();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].hardwareId, L"HID\\VID_046D&PID_C077&REV_7200") << "an unrelated mouse first";
  EXPECT_EQ(list[1].hardwareId, L"HID\\VID_3A17&PID_FFFF&REV_0100");
  EXPECT_EQ(list[2].hardwareId, L"HID\\VID_3A17&PID_0001&REV_0100&MI_02");
  EXPECT_EQ(list[2].path, kSketchPath);
  EXPECT_FALSE(list[3].hardwareId.has_value());
  EXPECT_FALSE(list[4].hasPath);
  EXPECT_EQ(list[4].pathError, 1784u);

  ASSERT_TRUE(bench.SetVirtualHid(false, confirmed));
  EXPECT_EQ(bench.Enumerate().size(), 4u);
}

// A second plug of the same model gets the numbered id sketch_s_2 and needs a path of its own. A
// test/ model takes the last part of its key as its id. Plug refuses an id that is already
// plugged, the reserved id vhid, and a path that equals a plugged one when case is ignored.
TEST_F(BenchTest, PlugNamesTabletsAndRefusesClashes) {
  EXPECT_EQ(Plug("sketch_s"), "sketch_s");
  EXPECT_EQ(Plug("sketch_s", "", L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#second"), "sketch_s_2");
  EXPECT_EQ(Plug("test/mi01"), "mi01");

  std::string assigned, error;
  bool confirmed = false;
  EXPECT_FALSE(bench.Plug(Model("pro_l"), "sketch_s", L"", assigned, confirmed, error));
  EXPECT_NE(error.find("already plugged"), std::string::npos) << error;
  EXPECT_FALSE(bench.Plug(Model("pro_l"), "vhid", L"", assigned, confirmed, error));
  EXPECT_NE(error.find("reserved"), std::string::npos) << error;
  // Interface paths compare without regard to case, as Windows does.
  std::wstring lower = kSketchPath;
  for (auto& c : lower) c = static_cast<wchar_t>(towlower(c));
  EXPECT_FALSE(bench.Plug(Model("sketch_s"), "again", lower, assigned, confirmed, error));
  EXPECT_NE(error.find("already has that interface path"), std::string::npos) << error;

  auto list = bench.List();
  ASSERT_EQ(list.size(), 3u);
  // Each List entry holds the id, the model key, the kind and the path, separated by single
  // spaces.
  EXPECT_EQ(list[0], "sketch_s sketch_s hid " + std::string(kSketchPath, kSketchPath + wcslen(kSketchPath)));
  EXPECT_EQ(list[2].rfind("mi01 test/mi01 hid ", 0), 0u) << list[2];
}

// Open matches paths without regard to case and hands out a distinct handle on each call.
// Failures: a model can refuse with its own error code, the mouse refuses with access denied, an
// unknown path gives file-not-found, and the virtual HID device cannot be opened while it is
// disabled.
TEST_F(BenchTest, OpenFindsPluggedInterfacesOnly) {
  Plug("sketch_s");
  Plug("test/open_denied", "denied", L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#denied");
  std::wstring upper = kSketchPath;
  for (auto& c : upper) c = static_cast<wchar_t>(towupper(c));
  uint32_t a = 0, b = 0;
  EXPECT_EQ(bench.Open(upper, a), 0u) << "the service opens the upper-case path";
  EXPECT_EQ(bench.Open(kSketchPath, b), 0u);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);

  uint32_t h = 0;
  EXPECT_EQ(bench.Open(L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#denied", h), 5u);
  EXPECT_EQ(bench.Open(bench.Enumerate()[0].path, h), static_cast<uint32_t>(ERROR_ACCESS_DENIED))
      << "the mouse is the system's";
  EXPECT_EQ(bench.Open(L"\\\\?\\HID#NOTHING", h), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(bench.OpenVirtualHid(h), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

// A HID string request names a string id and the caller's buffer size. A longer answer is cut to
// the buffer: 2 with 4 bytes gives the first two UTF-16 units. An id the model does not answer
// fails generically, and an unknown handle fails as invalid. The report length comes from the
// model's capabilities, which the nocaps model lacks. WinUSB calls on a HID handle are refused.
TEST_F(BenchTest, HidStringsAndCapabilities) {
  Plug("sketch_s");
  Plug("test/no_caps", "nocaps", L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#nocaps");
  const uint32_t h = Open(kSketchPath);

  Bytes out;
  ASSERT_EQ(bench.HidString(h, 21, 6, out), 0u);
  EXPECT_EQ(out, (Bytes{0x04, 0x03, 0x02, 0x01, 0x00, 0x00}));
  ASSERT_EQ(bench.HidString(h, 2, 4, out), 0u);
  EXPECT_EQ(out, (Bytes{'C', 0, 'o', 0})) << "cut to the caller's buffer";
  EXPECT_EQ(bench.HidString(h, 22, 20, out), static_cast<uint32_t>(ERROR_GEN_FAILURE)) << "no extension";
  EXPECT_EQ(bench.HidString(h + 100, 2, 64, out), static_cast<uint32_t>(ERROR_INVALID_HANDLE));

  uint16_t length = 0;
  EXPECT_EQ(bench.HidReportLength(h, length), 0u);
  EXPECT_EQ(length, 16);
  EXPECT_NE(bench.HidReportLength(Open(L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#nocaps"), length), 0u);
  EXPECT_EQ(bench.WinUsbInitialize(h), static_cast<uint32_t>(ERROR_INVALID_FUNCTION)) << "not a WinUSB device";
}

// Interface, pipe and string queries on a WinUSB tablet fail as an invalid handle until
// WinUsbInitialize is called, and fail again after WinUsbRelease. HID string requests on it are
// refused. Pipe index 2 is past the interface's two endpoints, so it ends the list.
TEST_F(BenchTest, WinUsbAnswersOnlyAfterInitialize) {
  Plug("link_u");
  const uint32_t h = Open(Model("link_u")->path);
  simwire::InterfaceSettings settings{};
  simwire::PipeInfo pipe{};
  Bytes out;
  EXPECT_EQ(bench.WinUsbInterface(h, settings), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(bench.WinUsbString(h, 6, 128, out), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(bench.HidString(h, 2, 64, out), static_cast<uint32_t>(ERROR_INVALID_FUNCTION));

  ASSERT_EQ(bench.WinUsbInitialize(h), 0u);
  ASSERT_EQ(bench.WinUsbInterface(h, settings), 0u);
  EXPECT_EQ(settings.bLength, 9);
  EXPECT_EQ(settings.bDescriptorType, 4);
  EXPECT_EQ(settings.bInterfaceNumber, 2);
  EXPECT_EQ(settings.bAlternateSetting, 0);
  EXPECT_EQ(settings.bNumEndpoints, 2);
  ASSERT_EQ(bench.WinUsbPipe(h, 0, pipe), 0u);
  EXPECT_EQ(pipe.pipeId, 0x81);
  EXPECT_EQ(pipe.pipeType, 3);
  EXPECT_EQ(pipe.maximumPacketSize, 64);
  EXPECT_EQ(pipe.interval, 1);
  EXPECT_EQ(bench.WinUsbPipe(h, 2, pipe), static_cast<uint32_t>(ERROR_NO_MORE_ITEMS));
  ASSERT_EQ(bench.WinUsbString(h, 100, 4, out), 0u);
  EXPECT_EQ(out, (Bytes{0x0C, 0x03, 0x20, 0x4E}));
  EXPECT_EQ(bench.WinUsbString(h, 7, 128, out), static_cast<uint32_t>(ERROR_GEN_FAILURE));

  bench.WinUsbRelease(h);
  EXPECT_EQ(bench.WinUsbString(h, 6, 128, out), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
}

// An empty queue gives a Wait outcome with no deadline and an event that becomes set as soon as a
// report is queued. Padded reports are filled with zeros up to the 16 bytes read. Raw reports go
// out unchanged, except that a 40-byte raw report is cut to the 16 the reader asked for.
TEST_F(BenchTest, ReportsWaitForAReaderPaddedToTheReportLength) {
  Plug("sketch_s");
  const uint32_t h = Open(kSketchPath);

  ReadOutcome empty = bench.TakeReport(h, 0, 16);
  ASSERT_EQ(empty.kind, ReadOutcome::Wait);
  EXPECT_EQ(empty.waitMs, INFINITE);
  ASSERT_NE(empty.wake, nullptr);
  EXPECT_EQ(WaitForSingleObject(empty.wake, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  Enqueue("sketch_s", {0x09, 0x41, 0xA1});
  EXPECT_EQ(WaitForSingleObject(empty.wake, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "the waiting reader is woken";
  Enqueue("sketch_s", {0x07, 0xE0}, false);
  Enqueue("sketch_s", Bytes(40, 0x5A), false);

  ReadOutcome first = bench.TakeReport(h, 0, 16);
  ASSERT_EQ(first.kind, ReadOutcome::Report);
  Bytes expected(16, 0);
  expected[0] = 0x09;
  expected[1] = 0x41;
  expected[2] = 0xA1;
  EXPECT_EQ(first.report, expected);
  EXPECT_EQ(bench.TakeReport(h, 0, 16).report, (Bytes{0x07, 0xE0})) << "raw goes out as given";
  EXPECT_EQ(bench.TakeReport(h, 0, 16).report, Bytes(16, 0x5A)) << "cut to the reader's buffer";
  EXPECT_EQ(bench.TakeReport(h, 0, 16).kind, ReadOutcome::Wait);
}

// A count of 3 takes reports 1 to 3: the first in report, the rest in later. PutBack puts all
// three back ahead of report 4, so the following single reads return 1, 2, 3 and then 4.
TEST_F(BenchTest, ReportsPutBackAreReadNextInOrder) {
  Plug("sketch_s");
  const uint32_t h = Open(kSketchPath);
  for (uint8_t id = 1; id <= 4; ++id) Enqueue("sketch_s", {id}, false);
  ReadOutcome taken = bench.TakeReport(h, 0, 16, 3);
  ASSERT_EQ(taken.kind, ReadOutcome::Report);
  bench.PutBack(h, {taken.report, taken.later[0], taken.later[1]});
  for (uint8_t id = 1; id <= 4; ++id) EXPECT_EQ(bench.TakeReport(h, 0, 16).report, Bytes{id});
}

// One read takes every report that is due, up to the count asked for;
// those not yet due stay for a later read.
TEST_F(BenchTest, AReadTakesEveryDueReportUpToItsCount) {
  Plug("sketch_s");
  const uint32_t h = Open(kSketchPath);
  std::string error;
  // With no rate set every queued report is due at once, so only the count limits a batch: 3 takes
  // reports 1 to 3, and 64 takes the remaining two.
  ASSERT_TRUE(bench.Enqueue("sketch_s", {{1}, {2}, {3}, {4}, {5}}, false, error));
  ReadOutcome batch = bench.TakeReport(h, 0, 16, 3);
  ASSERT_EQ(batch.kind, ReadOutcome::Report);
  EXPECT_EQ(batch.report, Bytes{1});
  EXPECT_EQ(batch.later, (std::vector<Bytes>{{2}, {3}}));
  ReadOutcome rest = bench.TakeReport(h, 0, 16, 64);
  EXPECT_EQ(rest.report, Bytes{4});
  EXPECT_EQ(rest.later, (std::vector<Bytes>{{5}}));

  bench.SetRate(100);  // one report every 10 ms after the last
  ASSERT_TRUE(bench.Enqueue("sketch_s", {{6}, {7}, {8}}, false, error));
  // Report 6 becomes due after the first 10 ms. Report 7 falls due 10 ms after that delivery, so
  // the same read cannot take it.
  clock.now += 10;
  ReadOutcome paced = bench.TakeReport(h, 0, 16, 64);
  EXPECT_EQ(paced.report, Bytes{6});
  EXPECT_TRUE(paced.later.empty()) << "the next is not due yet";
  clock.now += 20;
  // After 20 ms more, both report 7 and report 8 are past their due times and come out in one
  // read.
  ReadOutcome late = bench.TakeReport(h, 0, 16, 64);
  EXPECT_EQ(late.report, Bytes{7});
  EXPECT_EQ(late.later, (std::vector<Bytes>{{8}})) << "both due by now";
}

// A HID handle reads from pipe 0 and a WinUSB handle from an IN endpoint. A pipe on a HID handle
// fails as an invalid handle, and pipe 0 on WinUSB fails as unsupported. After initialize, 0x81 is
// accepted and 0x82 is refused as well.
TEST_F(BenchTest, ReadsMustMatchTheInterface) {
  Plug("sketch_s");
  Plug("link_u");
  const uint32_t hid = Open(kSketchPath);
  const uint32_t usb = Open(Model("link_u")->path);
  EXPECT_EQ(bench.TakeReport(hid, 0x81, 64).error, static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(bench.TakeReport(usb, 0, 64).error, static_cast<uint32_t>(ERROR_INVALID_FUNCTION));
  ASSERT_EQ(bench.WinUsbInitialize(usb), 0u);
  EXPECT_EQ(bench.TakeReport(usb, 0x02, 64).error, static_cast<uint32_t>(ERROR_INVALID_PARAMETER))
      << "0x02 is the OUT endpoint";
  EXPECT_EQ(bench.TakeReport(usb, 0x82, 64).error, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(bench.TakeReport(usb, 0x81, 64).kind, ReadOutcome::Wait);
}

// At a rate of 100 the interval is 10 ms. Report 1 is due at once. An early read is told to wait
// 10 ms, and its event is left unset because no new report arrived. A reader 25 ms late gets
// report 3 at once rather than being held back. Rate 0 turns pacing off again.
TEST_F(BenchTest, RatePacesReports) {
  Plug("sketch_s");
  const uint32_t h = Open(kSketchPath);
  bench.SetRate(100);  // one report every 10 ms
  std::string error;
  ASSERT_TRUE(bench.Enqueue("sketch_s", {{1}, {2}, {3}}, false, error));

  EXPECT_EQ(bench.TakeReport(h, 0, 16).report, Bytes{1});
  ReadOutcome early = bench.TakeReport(h, 0, 16);
  ASSERT_EQ(early.kind, ReadOutcome::Wait);
  EXPECT_EQ(early.waitMs, 10u);
  EXPECT_EQ(WaitForSingleObject(early.wake, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "nothing to wake for until it is due";
  clock.now += 10;
  EXPECT_EQ(bench.TakeReport(h, 0, 16).report, Bytes{2});
  clock.now += 25;  // late readers get what is due at once
  EXPECT_EQ(bench.TakeReport(h, 0, 16).report, Bytes{3});

  bench.SetRate(0);
  ASSERT_TRUE(bench.Enqueue("sketch_s", {{4}, {5}}, false, error));
  EXPECT_EQ(bench.TakeReport(h, 0, 16).report, Bytes{4});
  EXPECT_EQ(bench.TakeReport(h, 0, 16).report, Bytes{5});
}

// A HID tablet answers a report-mode command (09 01 <mode>) by announcing
// the mode (09 81 <mode>) as its next report: after the reports already due,
// before the samples still to come. Nothing else is answered.
TEST_F(BenchTest, AReportModeCommandIsAnsweredWithTheNewMode) {
  Plug("sketch_s");
  Plug("link_u");
  const uint32_t h = Open(kSketchPath);
  const uint32_t usb = Open(Model("link_u")->path);
  // The expected answer is zero-filled to the model's report length, or to 3 bytes when that
  // length is shorter or missing.
  const size_t length = Model("sketch_s")->reportLength.value_or(0);
  bench.SetRate(100);
  std::string error;
  ASSERT_TRUE(bench.Enqueue("sketch_s", {{1}, {2}}, false, error));

  // The other command is accepted but queues nothing. The mode command's answer goes behind report
  // 1, which is already due, and ahead of report 2, which is due only 10 ms later.
  EXPECT_EQ(bench.Write(h, {0x09, 0x02, 0x02, 0, 0, 0, 0, 0, 0}), 0u);  // keys on: no answer
  EXPECT_EQ(bench.Write(h, {0x09, 0x01, 0x06, 0, 0, 0, 0, 0, 0}), 0u);
  Bytes answer{0x09, 0x81, 0x06};
  answer.resize(std::max<size_t>(length, 3), 0);
  EXPECT_EQ(bench.TakeReport(h, 0, 64).report, Bytes{1});
  EXPECT_EQ(bench.TakeReport(h, 0, 64).report, answer);
  EXPECT_EQ(bench.TakeReport(h, 0, 64).kind, ReadOutcome::Wait) << "the next sample is not due yet";
  clock.now += 10;
  EXPECT_EQ(bench.TakeReport(h, 0, 64).report, Bytes{2});

  // The same mode command sent to an initialized WinUSB tablet queues no answer.
  ASSERT_EQ(bench.WinUsbInitialize(usb), 0u);
  EXPECT_EQ(bench.Write(usb, {0x09, 0x01, 0x06, 0, 0, 0, 0, 0, 0}), 0u);
  EXPECT_EQ(bench.TakeReport(usb, 0x81, 64).kind, ReadOutcome::Wait) << "WinUSB tablets are switched otherwise";
}

// Each time noting is turned on it starts an empty list. Each entry is a time value followed by
// the tablet id, and the two entries' values differ by 3000 after the fake clock moved 3. Reads
// made while noting is off are left out.
TEST_F(BenchTest, DeliveriesAreNotedWhileAskedFor) {
  Plug("sketch_s");
  const uint32_t h = Open(kSketchPath);
  std::string error;
  ASSERT_TRUE(bench.Enqueue("sketch_s", {{1}, {2}, {3}, {4}}, false, error));
  bench.TakeReport(h, 0, 16);
  EXPECT_TRUE(bench.Deliveries().empty()) << "not noted until asked for";
  bench.NoteDeliveries(true);
  bench.TakeReport(h, 0, 16);
  clock.now += 3;
  bench.TakeReport(h, 0, 16);
  bench.NoteDeliveries(false);
  bench.TakeReport(h, 0, 16);
  EXPECT_EQ(bench.Deliveries(), (std::vector<std::string>{"5000000 sketch_s", "5003000 sketch_s"}));
  bench.NoteDeliveries(true);
  EXPECT_TRUE(bench.Deliveries().empty()) << "a new list";
}

// Unplugging wakes the pending reader and, with no listeners, confirms at once. The old handle
// then fails reads, writes and string requests as not connected, and the refused write is not
// recorded. The id can no longer be unplugged or fed.
TEST_F(BenchTest, UnpluggedDevicesFailReadsAndWrites) {
  Plug("sketch_s");
  const uint32_t h = Open(kSketchPath);
  ReadOutcome waiting = bench.TakeReport(h, 0, 16);
  ASSERT_EQ(waiting.kind, ReadOutcome::Wait);
  Enqueue("sketch_s", {9, 0x41});

  std::string error;
  bool confirmed = false;
  ASSERT_TRUE(bench.Unplug("sketch_s", confirmed, error)) << error;
  EXPECT_TRUE(confirmed) << "nobody listens, so nothing to wait for";
  EXPECT_EQ(WaitForSingleObject(waiting.wake, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "the waiter wakes";
  ReadOutcome gone = bench.TakeReport(h, 0, 16);
  EXPECT_EQ(gone.kind, ReadOutcome::Fail);
  EXPECT_EQ(gone.error, static_cast<uint32_t>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(bench.Write(h, Bytes(9, 1)), static_cast<uint32_t>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_TRUE(bench.Record().empty());
  Bytes out;
  EXPECT_EQ(bench.HidString(h, 2, 64, out), static_cast<uint32_t>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_FALSE(bench.Unplug("sketch_s", confirmed, error));
  EXPECT_FALSE(bench.Enqueue("sketch_s", {{1}}, true, error));

  // Plugged again, it is a new device: the old handle stays dead.
  Plug("sketch_s");
  // The earlier handle stays failed; only a fresh open reaches the new device.
  EXPECT_EQ(bench.TakeReport(h, 0, 16).kind, ReadOutcome::Fail);
  EXPECT_EQ(bench.TakeReport(Open(kSketchPath), 0, 16).kind, ReadOutcome::Wait);
}

// Every write is recorded with the fake clock's time since the start, an id and a kind. The 9-byte
// write beginning 09 is filed as a command, while the 3-byte write and the empty write are plain
// writes. Writes to the virtual HID device are filed under the id vhid.
TEST_F(BenchTest, WritesAreRecordedByKind) {
  Plug("sketch_s");
  bool confirmed = false;
  bench.SetVirtualHid(true, confirmed);
  const uint32_t tablet = Open(kSketchPath);
  uint32_t vhid = 0;
  ASSERT_EQ(bench.OpenVirtualHid(vhid), 0u);

  clock.now += 250;
  EXPECT_EQ(bench.Write(tablet, {0x09, 0x01, 0x04, 0, 0, 0, 0, 0, 0}), 0u);
  EXPECT_EQ(bench.Write(tablet, {0x09, 0x7E, 0x01}), 0u);
  EXPECT_EQ(bench.Write(tablet, {}), 0u);
  EXPECT_EQ(bench.Write(vhid, Bytes(65, 0x11)), 0u);

  auto record = bench.Record();
  ASSERT_EQ(record.size(), 4u);
  EXPECT_EQ(record[0].ms, 250u) << "milliseconds since the start";
  EXPECT_EQ(record[0].id, "sketch_s");
  EXPECT_EQ(record[0].kind, sim::RecordKind::Command);
  EXPECT_EQ(record[1].kind, sim::RecordKind::Write);
  EXPECT_EQ(record[1].bytes, (Bytes{0x09, 0x7E, 0x01}));
  EXPECT_EQ(record[2].kind, sim::RecordKind::Write);
  EXPECT_TRUE(record[2].bytes.empty());
  EXPECT_EQ(record[3].id, "vhid");
  EXPECT_EQ(record[3].kind, sim::RecordKind::VirtualHid);
  EXPECT_EQ(record[3].bytes.size(), 65u);

  bench.ClearRecord();
  EXPECT_TRUE(bench.Record().empty());
}

// The record file gets one line per write: time, id, kind, byte count, then the bytes in
// upper-case hex. The fake clock never moves here, so both times are 0. GetTempFileNameW creates
// the file before the bench is given its name.
TEST_F(BenchTest, RecordFileGetsEveryLine) {
  wchar_t folder[MAX_PATH], file[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"rec", 0, file);
  ASSERT_TRUE(bench.SetRecordFile(file));
  Plug("sketch_s");
  const uint32_t h = Open(kSketchPath);
  bench.Write(h, {0x09, 0x02, 0x02, 0, 0, 0, 0, 0, 0});
  bench.Write(h, {0xAB});

  FILE* f = _wfopen(file, L"rb");
  ASSERT_NE(f, nullptr);
  char text[512] = {};
  fread(text, 1, sizeof text - 1, f);
  fclose(f);
  DeleteFileW(file);
  EXPECT_STREQ(text,
               "0 sketch_s command 9 09 02 02 00 00 00 00 00 00\n"
               "0 sketch_s write 1 AB\n");
}

// WaitForReader succeeds only when the tablet's queue is empty and a read request is pending in a
// ReadScope that has already called TakeReport. A scope that has not read yet, a report still
// queued, or a read that has just taken the last report each make it fail. An unknown id fails
// with its own message.
TEST_F(BenchTest, WaitForReaderMeansEverythingTakenAndARead) {
  Plug("sketch_s");
  const uint32_t h = Open(kSketchPath);
  std::string error;
  EXPECT_FALSE(bench.WaitForReader("sketch_s", 0, error));
  EXPECT_NE(error.find("no read outstanding on 'sketch_s'"), std::string::npos) << error;
  EXPECT_FALSE(bench.WaitForReader("ghost", 0, error));
  EXPECT_NE(error.find("no tablet 'ghost'"), std::string::npos) << error;

  {
    Bench::ReadScope reading(bench, h);
    EXPECT_FALSE(bench.WaitForReader("sketch_s", 0, error)) << "a request that has not asked yet";
    ASSERT_EQ(bench.TakeReport(h, 0, 16, 1, &reading).kind, ReadOutcome::Wait);
    EXPECT_TRUE(bench.WaitForReader("sketch_s", 0, error)) << error;
    Enqueue("sketch_s", {1});
    EXPECT_FALSE(bench.WaitForReader("sketch_s", 0, error)) << "a report still waits";

    // The waiting read takes it: while its reply is on the way the service
    // does not have the report yet, so nothing is outstanding.
    ASSERT_EQ(bench.TakeReport(h, 0, 16, 1, &reading).kind, ReadOutcome::Report);
    EXPECT_FALSE(bench.WaitForReader("sketch_s", 0, error)) << "the read that took it counted";

    // The next request, from another thread, waits; the wait ends then.
    std::thread reader([&] {
      Bench::ReadScope next(bench, h);
      bench.TakeReport(h, 0, 16, 1, &next);
      // The sleep keeps the scope, and with it the pending request, alive long enough for the main
      // thread's wait to see it.
      Sleep(200);
    });
    EXPECT_TRUE(bench.WaitForReader("sketch_s", 10000, error)) << error;
    reader.join();
  }
  EXPECT_FALSE(bench.WaitForReader("sketch_s", 0, error)) << "the read is over";
}

// Plug and Unplug block until every listener acknowledges the event by its sequence number or the
// delivery timeout runs out, and set confirmed to say which. The answering thread handles the
// arrival and the removal, then exits.
TEST_F(BenchTest, ListenersHearArrivalAndRemoval) {
  auto listener = bench.Subscribe();
  sim::DeviceEvent event;
  EXPECT_FALSE(bench.NextEvent(*listener, event));

  // The listener answers from another thread, as the platform's would.
  std::thread answering([&] {
    // Exactly two events are expected, one for the plug and one for the unplug; counting them lets
    // the thread exit after draining both.
    for (int handled = 0; handled < 2;) {
      WaitForSingleObject(listener->signal(), INFINITE);
      sim::DeviceEvent e;
      while (bench.NextEvent(*listener, e)) {
        bench.Acknowledge(*listener, e.sequence);
        ++handled;
      }
    }
  });
  std::string assigned, error;
  bool confirmed = false;
  ASSERT_TRUE(bench.Plug(Model("sketch_s"), "", L"", assigned, confirmed, error));
  EXPECT_TRUE(confirmed) << "plug returns once the listener has handled it";
  ASSERT_TRUE(bench.Unplug("sketch_s", confirmed, error));
  EXPECT_TRUE(confirmed);
  answering.join();

  // Events were taken in order with the path; check with a second listener.
  auto second = bench.Subscribe();
  // The first listener no longer answers, so with a 50 ms timeout the plug returns unconfirmed.
  // The second listener, subscribed after the earlier events, holds only this arrival.
  bench.SetDeliveryTimeout(50);
  ASSERT_TRUE(bench.Plug(Model("pro_l"), "", L"", assigned, confirmed, error));
  EXPECT_FALSE(confirmed) << "neither listener answered this time";
  ASSERT_TRUE(bench.NextEvent(*second, event));
  EXPECT_EQ(event.kind, simwire::EventKind::Arrival);
  EXPECT_EQ(event.path, Model("pro_l")->path);
  EXPECT_FALSE(bench.NextEvent(*second, event)) << "nothing from before it listened";

  // A listener that goes away is not waited for.
  bench.Unsubscribe(listener);
  bench.Unsubscribe(second);
  bench.SetDeliveryTimeout(60000);
  ASSERT_TRUE(bench.Unplug("pro_l", confirmed, error));
  EXPECT_TRUE(confirmed);
}

// A tablet without an interface path has nothing to name in a notification,
// so it sends none, and plug and unplug have nothing to wait for.
TEST_F(BenchTest, TabletsWithoutAPathSendNoNotifications) {
  auto listener = bench.Subscribe();  // never answers
  bench.SetDeliveryTimeout(10000);
  std::string assigned, error;
  bool confirmed = false;
  ASSERT_TRUE(bench.Plug(Model("test/detail_error"), "", L"", assigned, confirmed, error)) << error;
  EXPECT_TRUE(confirmed);
  ASSERT_TRUE(bench.Unplug(assigned, confirmed, error)) << error;
  EXPECT_TRUE(confirmed);
  sim::DeviceEvent event;
  EXPECT_FALSE(bench.NextEvent(*listener, event));

  // Given a path when plugged, the same model is announced.
  bench.SetDeliveryTimeout(0);
  ASSERT_TRUE(bench.Plug(Model("test/detail_error"), "", L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#given", assigned,
                         confirmed, error))
      << error;
  ASSERT_TRUE(bench.NextEvent(*listener, event));
  EXPECT_EQ(event.kind, simwire::EventKind::Arrival);
  EXPECT_EQ(event.path, L"\\\\?\\HID#VID_3A17&PID_0001&MI_02#given");
  bench.Unsubscribe(listener);
}

// Confirmation needs acknowledgements only from the listeners present when the event was sent. One
// acknowledgement from the early listener ends the blocked plug, and the late listener's queue
// stays empty.
TEST_F(BenchTest, LateListenersOweNothing) {
  bench.SetDeliveryTimeout(60000);
  auto early = bench.Subscribe();
  std::string assigned, error;
  bool confirmed = false;
  std::thread plugging([&] { bench.Plug(Model("sketch_s"), "", L"", assigned, confirmed, error); });
  // The plug is now waiting for `early`; a listener joining now never saw it.
  WaitForSingleObject(early->signal(), INFINITE);
  auto late = bench.Subscribe();
  sim::DeviceEvent event;
  ASSERT_TRUE(bench.NextEvent(*early, event));
  bench.Acknowledge(*early, event.sequence);
  plugging.join();
  EXPECT_TRUE(confirmed);
  EXPECT_FALSE(bench.NextEvent(*late, event));
}

// A new bench starts unelevated, and SetElevated changes what Elevated returns.
TEST_F(BenchTest, ElevationIsSettable) {
  EXPECT_FALSE(bench.Elevated()) << "unelevated by default";
  bench.SetElevated(true);
  EXPECT_TRUE(bench.Elevated());
}

}  // namespace
