// The WinTab publisher against real pipe clients and a real section, under
// names of its own so a running service is never touched.
#include <aclapi.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/diag.h"
#include "common/object_security.h"
#include "common/session_name.h"
#include "common/unique_handle.h"
#include "service/ipc/wintab_publisher.h"

namespace {

using corvex::DrawNotice;
using corvex::DrawPacket;
using corvex::DrawProtocolSection;
using ipc::CDrawingProtocol;

ipc::DrawChannelNames UniqueNames() {
  static std::atomic<int> counter{0};
  const std::wstring tag =
      std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(counter++);
  ipc::DrawChannelNames names;
  names.section = L"Local\\DrawProtocolMapTest_" + tag;
  names.globalSection = L"Local\\DrawProtocolGlobalTest_" + tag;
  names.pipeBase = L"\\\\.\\pipe\\DrawingProtocolTest_" + tag;
  return names;
}

// A section put under a name before the publisher looks: by an earlier
// service, by someone else, or as the global section. Mapped whole.
struct PlantedSection {
  PlantedSection(const std::wstring& name, SECURITY_ATTRIBUTES* attributes)
      : mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, attributes, PAGE_READWRITE, 0,
                                   sizeof(DrawProtocolSection), name.c_str())),
        view(mapping ? MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr) {}
  bool valid() const { return static_cast<bool>(view); }
  DrawProtocolSection* operator->() const { return static_cast<DrawProtocolSection*>(view.get()); }

  corvex::UniqueKernelHandle mapping;
  corvex::UniqueMappedView view;
};

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 10000) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (!condition()) {
    if (GetTickCount64() > end) return false;
    Sleep(5);
  }
  return true;
}

// A library instance's end of the notice pipe, read with a time-out so a
// missing notice fails the test instead of hanging it.
class NoticeClient {
 public:
  explicit NoticeClient(const std::wstring& pipeBase) {
    const std::wstring name = corvex::SessionPipeName(pipeBase.c_str());
    // The server may not have made its first instance yet, and waiting for
    // an instance of a pipe that does not exist returns at once.
    WaitUntil([&] {
      if (!WaitNamedPipeW(name.c_str(), 1000)) return false;
      pipe_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
      if (pipe_ != INVALID_HANDLE_VALUE) return true;
      pipe_ = nullptr;
      return false;
    }, 5000);
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~NoticeClient() { Close(); }
  NoticeClient(const NoticeClient&) = delete;
  NoticeClient& operator=(const NoticeClient&) = delete;

  bool connected() const { return pipe_ != nullptr; }
  HANDLE pipe() const { return pipe_; }

  void Close() {
    if (pipe_ != nullptr) CloseHandle(pipe_);
    if (event_ != nullptr) CloseHandle(event_);
    pipe_ = event_ = nullptr;
  }

  // False when nothing came in time (lastError WAIT_TIMEOUT) or the pipe
  // broke (the system's error).
  bool Read(DrawNotice& notice, DWORD timeoutMs = 5000) {
    lastError = ERROR_INVALID_HANDLE;
    if (pipe_ == nullptr) return false;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event_;
    DWORD read = 0;
    if (!ReadFile(pipe_, &notice, sizeof notice, &read, &overlapped)) {
      lastError = GetLastError();
      if (lastError != ERROR_IO_PENDING) return false;
      if (WaitForSingleObject(event_, timeoutMs) != WAIT_OBJECT_0) {
        CancelIoEx(pipe_, &overlapped);
        GetOverlappedResult(pipe_, &overlapped, &read, TRUE);
        lastError = WAIT_TIMEOUT;
        return false;
      }
      if (!GetOverlappedResult(pipe_, &overlapped, &read, FALSE)) {
        lastError = GetLastError();
        return false;
      }
    }
    lastError = ERROR_SUCCESS;
    return read == sizeof notice;
  }

  // The pipe was closed from the server's side.
  bool Broken() const { return lastError == ERROR_BROKEN_PIPE || lastError == ERROR_PIPE_NOT_CONNECTED; }

  DWORD lastError = ERROR_SUCCESS;

 private:
  HANDLE pipe_ = nullptr;
  HANDLE event_ = nullptr;
};

class PublisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    names = UniqueNames();
    publisher = std::make_unique<CDrawingProtocol>(names);
  }

  void Serve() { ASSERT_TRUE(publisher->StartThread()); }

  // A client the publisher has taken into a slot, so it hears the next sample.
  std::unique_ptr<NoticeClient> Connect() {
    const size_t before = publisher->ClientCount();
    auto client = std::make_unique<NoticeClient>(names.pipeBase);
    EXPECT_TRUE(client->connected());
    EXPECT_TRUE(WaitUntil([&] { return publisher->ClientCount() == before + 1; }));
    return client;
  }

  const DrawProtocolSection& Section() { return *publisher->section(); }

  // Publishes and waits until the notifier has written the notice to every
  // client's pipe, so what a client or the publisher's counts show next
  // follows from this sample.
  void Publish(uint8_t status, uint32_t x = 100, uint32_t row = 200, uint32_t pressure = 0) {
    publisher->Publish(status, x, row, pressure, 0, 0);
    EXPECT_TRUE(publisher->AwaitNotified(10000));
  }

  ipc::DrawChannelNames names;
  std::unique_ptr<CDrawingProtocol> publisher;
};

// --- the section ---------------------------------------------------------------

TEST_F(PublisherTest, CreatesTheSectionWithItsHeaderAndNothingElse) {
  ASSERT_TRUE(publisher->CreateSection());
  const auto* bytes = reinterpret_cast<const uint8_t*>(publisher->section());
  const uint8_t header[20] = {0x50, 0xC3, 0, 0,  // 50000
                              0x30, 0x75, 0, 0,  // 30000
                              0xFF, 0x1F, 0, 0,  // 8191
                              32, 1, 2, 4, 0, 0, 0, 0};
  EXPECT_THAT(std::vector<uint8_t>(bytes, bytes + 20), ::testing::ElementsAreArray(header));
  size_t nonZero = 0;
  for (size_t i = 20; i < sizeof(DrawProtocolSection); ++i) nonZero += bytes[i] != 0;
  EXPECT_EQ(nonZero, 0u);

  // The mapping is as large as the record, which every side maps whole.
  MEMORY_BASIC_INFORMATION region = {};
  ASSERT_NE(VirtualQuery(bytes, &region, sizeof region), 0u);
  EXPECT_GE(region.RegionSize, sizeof(DrawProtocolSection));
}

TEST_F(PublisherTest, TakesOverTheSectionOfAnEarlierServiceAndClearsIt) {
  // Drawing programs keep the section of a service that has ended mapped.
  corvex::UserOnlySecurity security;
  PlantedSection old(names.section, security.attributes());
  ASSERT_TRUE(old.valid());
  old->counter = 77;
  old->open[3] = 1;

  ASSERT_TRUE(publisher->CreateSection());
  EXPECT_EQ(old->counter, 0u) << "the same section, cleared";
  EXPECT_EQ(old->open[3], 0);
  EXPECT_EQ(old->extentX, 50000u);
}

TEST_F(PublisherTest, RefusesASectionThatAnotherOwnerPutUnderItsName) {
  // Someone else's section under the name: owned by the Administrators
  // group, not by the user the service runs as.
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                       DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
  SetSecurityDescriptorOwner(&descriptor, admins, FALSE);
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
  PlantedSection planted(names.section, &attributes);
  ASSERT_TRUE(planted.valid());
  planted->counter = 5;

  std::string said;
  diag::Sink previous = diag::SetSink([&](const std::string& text) { said += text; });
  EXPECT_FALSE(publisher->CreateSection());
  diag::SetSink(previous);
  EXPECT_EQ(said, "CreateFileMapping error 5\n");
  EXPECT_EQ(publisher->section(), nullptr);
  EXPECT_EQ(planted->counter, 5u) << "nothing is written into it";
  FreeSid(admins);
}

// The section and the notice pipe admit the user the service runs as and
// nobody else: one allowing entry, for that user.
TEST_F(PublisherTest, SectionAndPipeAdmitOnlyTheUser) {
  ASSERT_TRUE(publisher->CreateSection());
  Serve();
  auto client = Connect();
  corvex::UniqueKernelHandle section(OpenFileMappingW(FILE_MAP_READ | READ_CONTROL, FALSE, names.section.c_str()));
  ASSERT_TRUE(section);
  const std::vector<BYTE> user = corvex::ProcessUserSid();
  ASSERT_FALSE(user.empty());

  for (HANDLE object : {section.get(), client->pipe()}) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(object, SE_KERNEL_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr) << "a null DACL admits everyone";
    ASSERT_EQ(dacl->AceCount, 1);
    ACE_HEADER* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->AceType, ACCESS_ALLOWED_ACE_TYPE);
    PSID granted = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    EXPECT_TRUE(EqualSid(granted, const_cast<BYTE*>(user.data())));
    EXPECT_TRUE(owner != nullptr && EqualSid(owner, const_cast<BYTE*>(user.data())));
    LocalFree(descriptor);
  }
}

// --- samples ---------------------------------------------------------------------

TEST_F(PublisherTest, WritesTheSampleIntoTheRingWithYFromTheBottom) {
  ASSERT_TRUE(publisher->CreateSection());
  publisher->Publish(0xA1, 12345, 1000, 4096, 0, 30);
  const DrawPacket& packet = Section().ring[0];
  EXPECT_EQ(packet.status, 0xA1u);
  EXPECT_EQ(packet.x, 12345u);
  EXPECT_EQ(packet.y, 29000u);
  EXPECT_EQ(packet.pressure, 4096u);
  EXPECT_EQ(packet.azimuth, 1800);
  EXPECT_EQ(packet.altitude, 600);
  EXPECT_EQ(packet.twist, 0);
  EXPECT_EQ(Section().counter, 1u);
}

TEST_F(PublisherTest, TheThousandAndFirstSampleOverwritesSlotZero) {
  ASSERT_TRUE(publisher->CreateSection());
  for (uint32_t n = 0; n < 1001; ++n) Publish(0xA1, n);
  EXPECT_EQ(Section().counter, 1001u);
  EXPECT_EQ(Section().ring[0].x, 1000u);
  EXPECT_EQ(Section().ring[1].x, 1u);
  EXPECT_EQ(Section().ring[999].x, 999u);
}

TEST_F(PublisherTest, WithoutASectionNothingIsPublishedAndNoNoticeSent) {
  Serve();
  auto client = Connect();
  Publish(0xA0);
  DrawNotice notice;
  EXPECT_FALSE(client->Read(notice, 300));
  EXPECT_EQ(client->lastError, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(publisher->section(), nullptr);
}

struct TiltCase {
  int tiltX, tiltY;
  int32_t azimuth, altitude;
};

TEST(TiltToOrientation, Table) {
  // Worked from the tilt rule with pi taken as 3.1415926535, which is a hair
  // short: 45 degrees come out a hair above 45, so 90 - 45 truncates to
  // 44.9 and 90 + 45 to 135.0.
  const TiltCase cases[] = {
      {0, 0, 0, 900},        {0, 30, 1800, 600},    {0, -30, 0, 600},
      {30, 0, 900, 600},     {-30, 0, 2700, 600},   {20, -20, 449, 627},
      {20, 20, 1350, 627},   {-20, 20, 2249, 627},  {-20, -20, 3150, 627},
      {10, 30, 1630, 588},   {-45, -10, 2800, 445}, {60, 60, 1350, 222},
  };
  for (const TiltCase& c : cases) {
    const ipc::PenOrientation o = ipc::TiltToOrientation(c.tiltX, c.tiltY);
    EXPECT_EQ(o.azimuth, c.azimuth) << c.tiltX << "," << c.tiltY;
    EXPECT_EQ(o.altitude, c.altitude) << c.tiltX << "," << c.tiltY;
  }
}

// --- notices ---------------------------------------------------------------------

struct KindCase {
  const char* name;
  std::vector<uint8_t> statuses;
  std::vector<uint8_t> kinds;
};

class NoticeKinds : public PublisherTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(NoticeKinds, FollowTheChangesOfStatus) {
  ASSERT_TRUE(publisher->CreateSection());
  Serve();
  auto client = Connect();
  for (uint8_t status : GetParam().statuses) Publish(status);
  for (size_t i = 0; i < GetParam().kinds.size(); ++i) {
    DrawNotice notice = {};
    ASSERT_TRUE(client->Read(notice)) << "notice " << i;
    EXPECT_EQ(notice.serial, i);
    EXPECT_EQ(notice.kind, GetParam().kinds[i]) << "notice " << i;
    EXPECT_EQ(notice.zero[0] | notice.zero[1] | notice.zero[2], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, NoticeKinds,
    ::testing::Values(KindCase{"HeldStillInRange", {0xA0, 0xA0, 0xA0}, {1, 0, 0}},
                      KindCase{"TipDownAndUp", {0xA0, 0xA1, 0xA0}, {1, 0, 1}},
                      KindCase{"LeavingRange", {0xA0, 0xC0, 0xC0}, {1, 2, 0}},
                      KindCase{"FirstSampleWithTheTipDown", {0xA1, 0xA3, 0xA1}, {0, 0, 0}},
                      KindCase{"BackIntoRange", {0xC0, 0xA0}, {2, 1}}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST_F(PublisherTest, SamplesAreCountedWhileNoClientListens) {
  ASSERT_TRUE(publisher->CreateSection());
  Serve();
  for (int i = 0; i < 5; ++i) Publish(0xA1);
  EXPECT_EQ(Section().counter, 5u);
  // A client that comes later hears the next sample with its serial.
  auto client = Connect();
  Publish(0xA1);
  DrawNotice notice;
  ASSERT_TRUE(client->Read(notice));
  EXPECT_EQ(notice.serial, 5u);
}

TEST_F(PublisherTest, AClientThatLeftIsDroppedAtTheNextNoticeAndTheOthersCarryOn) {
  ASSERT_TRUE(publisher->CreateSection());
  Serve();
  auto first = Connect();
  auto leaving = Connect();
  auto last = Connect();
  leaving->Close();
  Publish(0xA0);
  EXPECT_EQ(publisher->ClientCount(), 2u);
  DrawNotice notice;
  EXPECT_TRUE(first->Read(notice));
  EXPECT_TRUE(last->Read(notice));
}

TEST_F(PublisherTest, AClientThatStopsReadingIsDisconnectedWithoutHoldingUpTheOthers) {
  ASSERT_TRUE(publisher->CreateSection());
  Serve();
  auto hung = Connect();    // never reads
  auto reader = Connect();  // drains as it goes
  std::atomic<uint32_t> received{0};
  std::atomic<bool> gap{false};
  std::thread drain([&] {
    DrawNotice notice;
    while (reader->Read(notice, 2000)) {
      if (notice.serial != received.load()) gap = true;
      ++received;
    }
  });
  // More than the hung client's pipe holds: publishing would block for good
  // if it waited for a reader.
  const uint32_t total = ipc::kNoticeBufferBytes / sizeof(DrawNotice) + 100;
  for (uint32_t n = 0; n < total; ++n) Publish(0xA1, n);
  EXPECT_EQ(publisher->StalledClients(), 1u);
  EXPECT_EQ(publisher->ClientCount(), 1u);
  // Closed by the pipe server thread, off the pen's path.
  EXPECT_TRUE(WaitUntil([&] { return publisher->LeavingClients() == 0; }));
  EXPECT_TRUE(WaitUntil([&] { return received.load() == total; }));
  reader->Close();
  drain.join();
  EXPECT_FALSE(gap.load()) << "the reading client missed notices";
  // The hung client's pipe was closed under it.
  DrawNotice notice;
  EXPECT_FALSE(hung->Read(notice, 2000));
  EXPECT_TRUE(hung->Broken()) << "error " << hung->lastError;
}

TEST_F(PublisherTest, TwoTabletsPublishingAtOnceNeverTearTheRingOrTheCounter) {
  ASSERT_TRUE(publisher->CreateSection());
  Serve();
  auto client = Connect();
  constexpr uint32_t kEach = 3000;
  std::vector<uint32_t> serials;
  std::thread listen([&] {
    DrawNotice notice;
    while (client->Read(notice, 1000)) serials.push_back(notice.serial);
  });
  // Each sample's fields agree with each other (pressure and row follow x),
  // so a packet mixed from two samples shows.
  std::atomic<bool> torn{false};
  auto tablet = [&](uint32_t base) {
    for (uint32_t n = 0; n < kEach; ++n) {
      const uint32_t x = base + n;
      publisher->Publish(0xA1, x, x % 30000, x % 8192, 0, 0);
      const uint32_t counter = corvex::LoadCounter(Section());
      for (uint32_t back = 1; back <= 3 && back <= counter; ++back) {
        const DrawPacket& p = Section().ring[corvex::RingSlot(counter - back)];
        if (p.pressure != p.x % 8192 || p.y != 30000 - p.x % 30000) torn = true;
      }
      // About two tablets at 1000 reports a second: a reader kept further
      // behind than its pipe holds would be dropped as hung.
      Sleep(1);
    }
  };
  std::thread first(tablet, 0);
  std::thread second(tablet, 100000);
  first.join();
  second.join();
  ASSERT_TRUE(publisher->AwaitNotified(10000));
  listen.join();
  EXPECT_FALSE(torn.load());
  EXPECT_EQ(Section().counter, 2 * kEach);
  // The notices come in the order of their serials, each once; any the
  // notifier could not keep up with are counted as dropped.
  EXPECT_EQ(publisher->StalledClients(), 0u);
  EXPECT_EQ(serials.size() + publisher->DroppedNotices(), 2 * kEach);
  for (uint32_t i = 1; i < serials.size(); ++i) ASSERT_LT(serials[i - 1], serials[i]) << "notice " << i;
  std::set<uint32_t> xs;
  for (const DrawPacket& p : Section().ring) xs.insert(p.x);
  EXPECT_EQ(xs.size(), corvex::kDrawRingSlots) << "every slot holds a different sample";
}

// A notifier that falls behind loses notices, never the pen's time: the
// publisher neither waits for it nor for the clients.
TEST_F(PublisherTest, PublishingOutrunsTheNotifierWithoutWaitingAndCountsWhatItDrops) {
  ASSERT_TRUE(publisher->CreateSection());
  // No pipe server, hence no notifier: every notice stays queued.
  for (uint32_t n = 0; n < ipc::kPendingNotices + 10; ++n) publisher->Publish(0xA1, n, 0, 0, 0, 0);
  EXPECT_EQ(Section().counter, ipc::kPendingNotices + 10);
  EXPECT_EQ(publisher->DroppedNotices(), 10u);
}

TEST_F(PublisherTest, AThirtyFirstClientFindsNoPipeAndTheThirtyKeepTheirSlots) {
  ASSERT_TRUE(publisher->CreateSection());
  Serve();
  std::vector<std::unique_ptr<NoticeClient>> clients;
  for (uint32_t i = 0; i < ipc::kMaxDrawClients; ++i) clients.push_back(Connect());
  ASSERT_EQ(publisher->ClientCount(), ipc::kMaxDrawClients);

  // No instance is offered: the library's wait for one fails, so its load
  // fails at once instead of connecting to a pipe that never speaks.
  const std::wstring name = corvex::SessionPipeName(names.pipeBase.c_str());
  EXPECT_FALSE(WaitNamedPipeW(name.c_str(), 3 * ipc::kFullTableRecheckMs));
  HANDLE extra = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(extra, INVALID_HANDLE_VALUE);
  if (extra != INVALID_HANDLE_VALUE) CloseHandle(extra);

  DrawNotice notice;
  Publish(0xA0);
  for (auto& client : clients) {
    ASSERT_TRUE(client->Read(notice));
    EXPECT_EQ(notice.serial, 0u);
  }
  EXPECT_EQ(publisher->ClientCount(), ipc::kMaxDrawClients);

  // A slot whose client went away while nothing was published is found
  // while the table is full, and an instance is offered again for it.
  clients[7]->Close();
  NoticeClient late(names.pipeBase);
  ASSERT_TRUE(late.connected());
  EXPECT_TRUE(WaitUntil([&] { return publisher->ClientCount() == ipc::kMaxDrawClients; }));
  Publish(0xA1);
  ASSERT_TRUE(late.Read(notice));
  EXPECT_EQ(notice.serial, 1u);
}

// --- the global section ---------------------------------------------------------

TEST_F(PublisherTest, SwitchesToAnExistingGlobalSectionWithoutWritingItsHeader) {
  ASSERT_TRUE(publisher->CreateSection());
  corvex::UserOnlySecurity ours;  // the switch takes only a section of the user's
  PlantedSection seen(names.globalSection, ours.attributes());
  ASSERT_TRUE(seen.valid());
  seen->extentY = 20000;  // whatever its creator wrote stays
  seen->counter = 41;

  EXPECT_EQ(publisher->SwitchToGlobalSection(), 0);
  publisher->Publish(0xA0, 10, 5000, 0, 0, 0);
  EXPECT_EQ(seen->counter, 42u);
  EXPECT_EQ(seen->ring[41].y, 15000u) << "y is measured against the section's own extent";
  EXPECT_EQ(seen->extentX, 0u) << "the header is not written";
}

TEST_F(PublisherTest, KeepsItsSectionWhenThereIsNoGlobalOne) {
  ASSERT_TRUE(publisher->CreateSection());
  std::string said;
  diag::Sink previous = diag::SetSink([&](const std::string& text) { said += text; });
  EXPECT_EQ(publisher->SwitchToGlobalSection(), -1);
  diag::SetSink(previous);
  EXPECT_EQ(said, "open global map error 2\n");
  Publish(0xA0);
  EXPECT_EQ(Section().counter, 1u);
}

}  // namespace
