// The service link against a pipe server of our own: the load sequence,
// the request discipline, and a service that misbehaves or restarts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "settings_app/link/service_link.h"
#include "tests/veltrane/support/fake_service.h"

namespace {

using svclink::CServiceLink;

std::wstring UniquePipe() {
  static int counter = 0;
  return L"\\\\.\\pipe\\VeltraneLinkTest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(++counter);
}

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name = UniquePipe();
    service = std::make_unique<fake::FakeService>(name, false);
    svclink::LinkOptions options;
    options.pipeName = name;
    options.servicePath = L"C:\\nowhere\\Doskary.exe";
    options.exchangeTimeoutMs = 1500;
    options.startWaitMs = 10;
    link = std::make_unique<CServiceLink>(options);
  }
  void TearDown() override {
    link.reset();
    service.reset();
  }

  fake::Tablet Tablet(uint64_t handle, uint32_t profiles) {
    fake::Tablet tablet;
    tablet.handle = handle;
    tablet.profiles = profiles;
    return tablet;
  }

  std::wstring name;
  std::unique_ptr<fake::FakeService> service;
  std::unique_ptr<CServiceLink> link;
};

TEST_F(LinkTest, LoadsEveryRecordOfEveryProfile) {
  service->AddTablet(Tablet(0x11, 1));
  service->AddTablet(Tablet(0x22, 3));
  ASSERT_TRUE(link->ConnectPipe());
  EXPECT_EQ(link->GetDeviceCount(), 2u);
  EXPECT_EQ(link->GetDeviceHandle(1), 0x22u);
  EXPECT_EQ(link->GetDeviceHandle(2), 0u);  // beyond the count

  DeviceEntry entry;
  entry.deviceHandle = 0x22;
  link->LoadDevice(entry);
  EXPECT_EQ(entry.info.deviceHandle, 0x22u);
  EXPECT_EQ(entry.ModelName(), L"Corvex Studio M");
  EXPECT_EQ(entry.caps.hotkeyCount, 8);
  EXPECT_EQ(entry.workMode.workAreaRight, 32767);
  EXPECT_EQ(entry.screenMap.screenMapRight, 1920);
  ASSERT_EQ(entry.AppCount(), 3u);
  ASSERT_EQ(entry.profiles.size(), 3u);
  // Decoded once: the lists as values, the names of the profile list.
  const doc::Assignments& hotkeys = entry.profiles[2].list(doc::ListKind::kHotkeys);
  ASSERT_EQ(hotkeys.size(), 8u);
  EXPECT_EQ(hotkeys[7].function, 8);
  EXPECT_EQ(entry.profiles[2].list(doc::ListKind::kDial).size(), 2u * corvex::kDialGroupEntries);
  EXPECT_EQ(entry.profiles[2].name, L"App2.exe");

  // 5 fixed records, the list, then 5 lists per profile, in this order.
  std::vector<uint16_t> expected = {0x1000, 0x1007, 0x1007, 0x1001, 0x1002, 0x1003, 0x1005, 0x1004, 0x1008};
  for (int k = 0; k < 3; ++k) {
    for (uint16_t command : {0x1009, 0x100A, 0x100D, 0x100B, 0x100C}) expected.push_back(command);
  }
  std::vector<uint16_t> sent;
  for (const fake::Request& request : service->Requests()) sent.push_back(request.command);
  EXPECT_EQ(sent, expected);
  // Each list request carries the handle and the profile, at least at the
  // record's initial size.
  int32_t profile = 0;
  for (const fake::Request& request : service->Requests()) {
    if (request.command == 0x100B) {
      EXPECT_EQ(request.Handle(), 0x22u);
      EXPECT_GE(request.body.size(), svclink::kDialInitial);
      corvex::AssignmentListRecord head;
      std::memcpy(&head, request.body.data(), sizeof head);
      EXPECT_EQ(head.profileIndex, profile++);
    }
  }
}

TEST_F(LinkTest, CommitSendsSaveWithTheHandleAndWaitsForNoReply) {
  service->AddTablet(Tablet(0x33, 1));
  ASSERT_TRUE(link->ConnectPipe());
  DeviceEntry entry;
  entry.deviceHandle = 0x33;
  link->CommitDevice(entry);
  EXPECT_EQ(link->GetDeviceCount(), 1u);  // the stream is still in step
  ASSERT_EQ(service->Count(0x1100), 1u);
  EXPECT_EQ(service->Requests()[0].Handle(), 0x33u);
  EXPECT_EQ(service->Requests()[0].body.size(), 8u);
}

// The mapping page's dialogs see the tablet's actions as values: each value
// must land in its own field of the record, and a capture the service did
// not answer must leave the caller's taps alone.
TEST_F(LinkTest, TheTabletActionsCarryEachValueInItsOwnField) {
  service->AddTablet(Tablet(0x44, 1));
  ASSERT_TRUE(link->ConnectPipe());
  const auto code = [](corvex::PipeCommand c) { return static_cast<uint16_t>(c); };
  const auto calibrations = [&] {
    std::vector<corvex::CalibrationRecord> sent;
    for (const fake::Request& r : service->Requests()) {
      if (r.command != code(corvex::PipeCommand::SetCalibration)) continue;
      corvex::CalibrationRecord record{};
      EXPECT_EQ(r.body.size(), sizeof record);
      std::memcpy(&record, r.body.data(), std::min(r.body.size(), sizeof record));
      sent.push_back(record);
    }
    return sent;
  };

  EXPECT_TRUE(link->BeginCalibration(0x44));
  EXPECT_TRUE(link->EndCalibration(0x44, doc::CalibrationResult{1.25f, 0.75f, 1.5f, 0.5f}));
  EXPECT_TRUE(link->EndCalibration(0x44, std::nullopt));
  EXPECT_EQ(link->GetDeviceCount(), 1u);  // in step: the sends waited for no reply
  ASSERT_EQ(service->Count(code(corvex::PipeCommand::BeginCalibration)), 1u);
  const std::vector<corvex::CalibrationRecord> sent = calibrations();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].deviceHandle, 0x44u);
  EXPECT_EQ(sent[0].calibrated, 1);
  EXPECT_FLOAT_EQ(sent[0].kX, 1.25f);
  EXPECT_FLOAT_EQ(sent[0].kY, 0.75f);
  EXPECT_FLOAT_EQ(sent[0].kcLX, 1.5f);
  EXPECT_FLOAT_EQ(sent[0].kcLY, 0.5f);
  EXPECT_EQ(sent[1].deviceHandle, 0x44u);
  EXPECT_EQ(sent[1].calibrated, 0);
  EXPECT_EQ(sent[1].kX, 0.0f);  // no result: nothing the service could take for one

  EXPECT_TRUE(link->BeginPointCapture(0x44));
  doc::CapturedTaps taps{-1, -2, -3, -4};
  ASSERT_TRUE(link->EndPointCapture(0x44, &taps));
  EXPECT_EQ(taps.firstX, 1000);
  EXPECT_EQ(taps.firstY, 1500);
  EXPECT_EQ(taps.secondX, 12000);
  EXPECT_EQ(taps.secondY, 9000);
  EXPECT_EQ(service->Count(code(corvex::PipeCommand::BeginPointCapture)), 1u);

  // A framed reply that is not a captured-points record.
  service->SetFault(code(corvex::PipeCommand::GetCapturedPoints), fake::Fault::WrongCount);
  taps = {-1, -2, -3, -4};
  EXPECT_FALSE(link->EndPointCapture(0x44, &taps));
  EXPECT_EQ(taps.firstX, -1);
  EXPECT_EQ(taps.secondY, -4);
  service->SetFault(code(corvex::PipeCommand::GetCapturedPoints), fake::Fault::None);
}

TEST_F(LinkTest, BrokenRepliesAreNotUsedAndTheNextRequestWorks) {
  struct Case {
    uint16_t command;
    fake::Fault fault;
  };
  for (const Case& c : {Case{0x1008, fake::Fault::TinyLength}, Case{0x1008, fake::Fault::HugeLength},
                        Case{0x1001, fake::Fault::TinyLength}, Case{0x1001, fake::Fault::ShortHeader},
                        Case{0x100A, fake::Fault::WrongCount}}) {
    SCOPED_TRACE(c.command);
    TearDown();
    SetUp();
    service->AddTablet(Tablet(0x44, 1));
    service->SetFault(c.command, c.fault);
    ASSERT_TRUE(link->ConnectPipe());
    DeviceEntry entry;
    entry.deviceHandle = 0x44;
    entry.info.vendorId = 0x1234;
    link->LoadDevice(entry);
    if (c.command == 0x1001) {
      EXPECT_EQ(entry.info.vendorId, 0x1234) << "a broken reply was used";
    } else if (c.command == 0x1008) {
      EXPECT_TRUE(entry.profiles.empty());
    } else {
      EXPECT_TRUE(entry.profiles.at(0).list(doc::ListKind::kHotkeys).empty());
    }
    // Whatever came before, the next exchange reads its own reply.
    EXPECT_EQ(link->GetDeviceHandle(0), 0x44u);
  }
}

TEST_F(LinkTest, AServiceThatStopsAnsweringDoesNotHoldTheWindow) {
  service->AddTablet(Tablet(0x55, 1));
  service->SetFault(0x1003, fake::Fault::Stall);
  ASSERT_TRUE(link->ConnectPipe());
  corvex::PenInfoRecord pen = {};
  pen.deviceHandle = 0x55;
  pen.reportRate = 42.0f;
  EXPECT_FALSE(link->Exchange(corvex::PipeCommand::GetPenInfo, &pen, sizeof pen, &pen, sizeof pen));
  EXPECT_EQ(pen.reportRate, 42.0f);
  EXPECT_EQ(link->lastStatus(), corvex::PipeStatus::kNoAnswer);
  // Its reply could still come and be taken for the next request's.
  EXPECT_FALSE(link->connected());
}

TEST_F(LinkTest, ARestartedServiceIsReachedAgainByTheNextRequest) {
  service->AddTablet(Tablet(0x66, 1));
  ASSERT_TRUE(link->ConnectPipe());
  int reconnected = 0;
  link->onReconnected = [&] { ++reconnected; };
  EXPECT_EQ(link->GetDeviceCount(), 1u);

  service->StopPipe();
  service->StartPipe();
  EXPECT_EQ(link->GetDeviceCount(), 1u);
  EXPECT_EQ(link->reconnects(), 1u);
  EXPECT_EQ(reconnected, 1);

  // A request made while the service is gone fails; it is not sent twice.
  service->StopPipe();
  service->ClearRequests();
  EXPECT_EQ(link->GetDeviceCount(), 0u);
  service->StartPipe();
  EXPECT_EQ(link->GetDeviceCount(), 1u);
  EXPECT_EQ(service->Count(0x1000), 1u);
}

// The service read the request and then went away (it ended, or dropped the
// client): the request may have been acted on, so it is not sent again to
// the service that comes up next; the request after it reconnects.
TEST_F(LinkTest, AReconnectNeverSendsAgainARequestTheServiceRead) {
  service->AddTablet(Tablet(0x67, 1));
  service->SetFault(0x1003, fake::Fault::ReadAndClose);
  service->SetFault(0x1100, fake::Fault::ReadAndClose);
  ASSERT_TRUE(link->ConnectPipe());
  corvex::PenInfoRecord pen = {};
  pen.deviceHandle = 0x67;
  pen.reportRate = 42.0f;
  EXPECT_FALSE(link->Exchange(corvex::PipeCommand::GetPenInfo, &pen, sizeof pen, &pen, sizeof pen));
  EXPECT_EQ(pen.reportRate, 42.0f);
  EXPECT_EQ(service->Count(0x1003), 1u);
  EXPECT_EQ(link->reconnects(), 0u);

  EXPECT_EQ(link->GetDeviceCount(), 1u);
  EXPECT_EQ(link->reconnects(), 1u);

  DeviceEntry entry;
  entry.deviceHandle = 0x67;
  link->CommitDevice(entry);
  EXPECT_EQ(link->GetDeviceCount(), 1u);
  EXPECT_EQ(service->Count(0x1100), 1u);
  EXPECT_EQ(service->Count(0x1003), 1u);
}

// A header that claims more than any record of its kind can hold, sent in a
// short message by a service that then keeps the connection and stays
// silent: the reply is refused as it is (kBroken), never waited for until
// the time-out (kNoAnswer), and the record is left as it was.
TEST_F(LinkTest, AReplyClaimingMoreThanAnyRecordIsRefusedAtOnce) {
  for (uint16_t command : {uint16_t{0x1005}, uint16_t{0x1008}, uint16_t{0x100B}}) {
    SCOPED_TRACE(command);
    TearDown();
    SetUp();
    service->AddTablet(Tablet(0x45, 1));
    service->SetFault(command, fake::Fault::HugeLength);
    ASSERT_TRUE(link->ConnectPipe());
    const auto code = static_cast<corvex::PipeCommand>(command);
    if (command == 0x1005) {
      corvex::ScreenMapRecord map = {};
      map.deviceHandle = 0x45;
      map.screenMapRight = 777;
      EXPECT_FALSE(link->Exchange(code, &map, sizeof map, &map, sizeof map));
      EXPECT_EQ(map.screenMapRight, 777);
    } else {
      const corvex::ListRequest request{0x45, 0};
      std::vector<uint8_t> body = {1, 2, 3};
      EXPECT_FALSE(link->ExchangeVariable(code, &request, sizeof request, body));
      EXPECT_EQ(body, (std::vector<uint8_t>{1, 2, 3}));
    }
    EXPECT_EQ(link->lastStatus(), corvex::PipeStatus::kBroken);
    // The stream is still in step: the next request reads its own reply.
    EXPECT_EQ(link->GetDeviceHandle(0), 0x45u);
  }
}

// The selected profile is kept while the tablet has it; one at or past the
// profile count (profiles removed since, by this window or another client)
// becomes the default profile.
TEST_F(LinkTest, ASelectedProfileTheTabletNoLongerHasBecomesTheDefault) {
  struct Case {
    uint32_t profiles;
    int32_t selected;
    int32_t expected;
  };
  const Case cases[] = {{3, 2, 2}, {3, 3, 0}, {3, 9, 0}, {1, 1, 0}, {1, 0, 0}, {4, -1, 0}};
  uint64_t handle = 0x70;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.profiles << " profiles, selected " << c.selected);
    service->AddTablet(Tablet(++handle, c.profiles));
    if (!link->connected()) {
      ASSERT_TRUE(link->ConnectPipe());
    }
    DeviceEntry entry;
    entry.deviceHandle = handle;
    entry.selectedProfile = c.selected;
    link->LoadDevice(entry);
    ASSERT_EQ(entry.AppCount(), c.profiles);
    EXPECT_EQ(entry.selectedProfile, c.expected);
  }
}

TEST_F(LinkTest, WithoutServiceConnectStartsItOnceAndGivesUp) {
  service->StopPipe();
  EXPECT_FALSE(link->ConnectPipe());
  EXPECT_FALSE(link->connected());
  EXPECT_EQ(link->GetDeviceCount(), 0u);
}

// The window's first list, read in line or on the reader's worker: every
// tablet named, the first read whole, the others by their info alone.
TEST_F(LinkTest, TheFirstListReadsTheFirstTabletWholeAndTheOthersByName) {
  service->AddTablet(Tablet(0x11, 2));
  service->AddTablet(Tablet(0x22, 3));
  service->AddTablet(Tablet(0x33, 1));
  for (bool onWorker : {false, true}) {
    service->ClearRequests();
    link->Disconnect();
    std::vector<std::unique_ptr<DeviceEntry>> entries;
    if (onWorker) {
      svclink::CDeviceListReader reader;
      reader.Start(*link);
      EXPECT_TRUE(reader.pending());
      entries = reader.Take();
      EXPECT_FALSE(reader.pending());
    } else {
      ASSERT_TRUE(link->ConnectPipe());
      entries = svclink::ReadDeviceList(*link);
    }
    ASSERT_EQ(entries.size(), 3u) << "on the worker: " << onWorker;
    EXPECT_EQ(entries[0]->deviceHandle, 0x11u);
    EXPECT_EQ(entries[0]->profiles.size(), 2u);
    EXPECT_EQ(entries[0]->caps.hotkeyCount, 8);
    for (size_t i : {1u, 2u}) {
      EXPECT_EQ(entries[i]->deviceHandle, entries[i]->info.deviceHandle);
      EXPECT_FALSE(entries[i]->ModelName().empty());
      EXPECT_TRUE(entries[i]->profiles.empty()) << "tablet " << i << " was read whole";
    }
    std::vector<uint16_t> sent;
    for (const fake::Request& request : service->Requests()) sent.push_back(request.command);
    // The count; the first handle and its tablet's whole load; then each
    // other handle and its info.
    ASSERT_GE(sent.size(), 7u);
    EXPECT_EQ(std::vector<uint16_t>(sent.begin(), sent.begin() + 3), (std::vector<uint16_t>{0x1000, 0x1007, 0x1001}));
    EXPECT_EQ(std::vector<uint16_t>(sent.end() - 4, sent.end()),
              (std::vector<uint16_t>{0x1007, 0x1001, 0x1007, 0x1001}));
  }
}

TEST_F(LinkTest, TheListReaderWithoutServiceGivesAnEmptyList) {
  service->StopPipe();
  svclink::CDeviceListReader reader;
  reader.Start(*link);
  EXPECT_TRUE(reader.Take().empty());
  EXPECT_FALSE(link->connected());
}

}  // namespace
