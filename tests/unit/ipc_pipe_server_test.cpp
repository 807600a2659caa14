// The settings pipe's server side with its own threads and files: a set
// waits for a tablet thread that runs an assignment, the service's end
// writes what the pipe changed, a save outlasts a scanner on its fresh file,
// and the server loop over a scripted pipe instance.
#include <gmock/gmock.h>

#include <atomic>
#include <climits>
#include <limits>
#include <deque>
#include <thread>

#include "app_fakes.h"
#include "common/pipe_lists.h"
#include "service/core/service_context.h"
#include "service/ipc/pipe_commands.h"
#include "service/ipc/settings_pipe.h"
#include "service/settings/settings_store.h"
#include "service/tablet/tablet.h"
#include "mapping_fixture.h"
#include "settings_test_support.h"

namespace {

using corvex::PipeCommand;
using Bytes = std::vector<uint8_t>;

Bytes Message(PipeCommand command, const Bytes& record) {
  return corvex::FrameMessage(command, record.data(), record.size());
}

template <class T>
Bytes BytesOf(const T& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  return Bytes(bytes, bytes + sizeof record);
}

ipc::PipeEnvironment NoSystem() {
  return {[] { return POINT{0, 0}; }, [](uintptr_t, LPARAM) {}, [](CServiceContext&) { return 0; }};
}

// A service context with one listed tablet (no device) of a Studio M: eight
// express keys and a dial of two groups.
class PipeServerTest : public ::testing::Test {
 protected:
  PipeServerTest() : context(platform, clock), tablet(List(context)) {
    tablet.info = settings_test::Model(0x3A17, 0x0007);
    tablet.info.hotkeyCount = 8;
    tablet.info.dialCount = 2;
  }

  static CTabletRecord& List(CServiceContext& context) {
    context.tablets.push_back(std::make_unique<CTabletRecord>(context));
    return *context.tablets.back();
  }

  void AddProfile(std::initializer_list<const wchar_t*> hotkeys) {
    auto profile = std::make_unique<AppProfile>();
    for (const wchar_t* keyStroke : hotkeys) {
      auto assignment = std::make_unique<ButtonAssignment>();
      assignment->function = 7;
      assignment->keyStroke = keyStroke;
      assignment->owner = &tablet;
      profile->hotkeys.push_back(std::move(assignment));
    }
    tablet.settings.apps.push_back(std::move(profile));
  }

  apptest::FakePlatform platform;
  testclock::FakeClock clock;
  CServiceContext context;
  CTabletRecord& tablet;
  ipc::SettingsPipeCommands commands{context, NoSystem()};
};

TEST_F(PipeServerTest, ASetWaitsUntilNoTabletThreadRunsAnAssignmentAndFreesTheOldOnesAfter) {
  AddProfile({L"{CTRL}z"});
  ButtonAssignment* running = tablet.settings.apps[0]->hotkeys[0].get();
  const Bytes set = Message(PipeCommand::SetHotkeyData,
                            corvex::EncodeListRecord(tablet.deviceHandle, 0, corvex::ListShape::kPlain,
                                                     {{9, L"{ALT}x", L"", L""}, {10, L"", L"", L""}}));

  // The tablet thread is inside an assignment: it holds the lock shared.
  AcquireSRWLockShared(&tablet.settingsLock);
  std::atomic<bool> done{false};
  std::thread pipe([&] {
    Bytes reply;
    commands.Handle(set, reply);
    done = true;
  });
  Sleep(200);
  EXPECT_FALSE(done.load()) << "the list was replaced under a running assignment";
  EXPECT_EQ(running->keyStroke, L"{CTRL}z");
  EXPECT_EQ(tablet.settings.apps[0]->hotkeys[0].get(), running);
  ReleaseSRWLockShared(&tablet.settingsLock);
  pipe.join();

  corvex::SharedHold hold(tablet.settingsLock);
  ASSERT_EQ(tablet.settings.apps[0]->hotkeys.size(), 2u);
  EXPECT_EQ(tablet.settings.apps[0]->hotkeys[0]->keyStroke, L"{ALT}x");
  EXPECT_EQ(tablet.settings.apps[0]->hotkeys[1]->owner, &tablet);
}

// The pipe is as much a way in as the file: what a set-command stores is
// brought into range as a load would be (the factory file is missing here,
// so the built-in factory values stand in).
TEST_F(PipeServerTest, SetCommandsBringWhatTheyStoreIntoRange) {
  AddProfile({L"a"});
  tablet.info.maxX = 32767;
  tablet.info.maxY = 20000;
  context.monitors = maptest::DeskBuilder().Add({0, 0, 1920, 1080}, 500, L"\\\\.\\DISPLAY1").Build();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Bytes reply;

  commands.Handle(Message(PipeCommand::SetPenInfo,
                          BytesOf(corvex::PenInfoRecord{tablet.deviceHandle, nan, 1e30f, -1.0f, 0.9f, 1.0f, 0, 0})),
                  reply);
  commands.Handle(Message(PipeCommand::SetWorkMode,
                          BytesOf(corvex::WorkModeRecord{tablet.deviceHandle, INT_MIN, INT_MIN, INT_MAX, 5, 0, 1, 0, 0, 0, 0})),
                  reply);
  corvex::ScreenMapRecord screen{};
  screen.deviceHandle = tablet.deviceHandle;
  screen.screenId = 1;  // a custom area, kept as stored but for its range
  screen.screenMapLeft = INT_MIN;
  screen.screenMapTop = 100;
  screen.screenMapRight = INT_MAX;
  screen.screenMapBottom = 900;
  commands.Handle(Message(PipeCommand::SetUserSettingScreenMapInfo, BytesOf(screen)), reply);
  commands.Handle(Message(PipeCommand::SetCalibration,
                          BytesOf(corvex::CalibrationRecord{tablet.deviceHandle, 1, 0.0f, 1.0f, nan, 1.0f})),
                  reply);
  std::vector<corvex::WireAssignment> keys(20, corvex::WireAssignment{7, L"x", L"", L""});
  commands.Handle(Message(PipeCommand::SetHotkeyData,
                          corvex::EncodeListRecord(tablet.deviceHandle, 0, corvex::ListShape::kPlain, keys)),
                  reply);

  corvex::SharedHold hold(tablet.settingsLock);
  const TabletSettings& s = tablet.settings;
  EXPECT_EQ(s.pressureLeft, 0.0f);
  EXPECT_EQ(s.pressureMiddleX, 0.5f);
  EXPECT_EQ(s.pressureMiddleY, 0.5f);
  EXPECT_EQ(s.pressureRight, 0.9f) << "a usable point stays";
  EXPECT_EQ(s.workArea.left, 0);
  EXPECT_EQ(s.workArea.top, 0);
  EXPECT_EQ(s.workArea.right, 32767);
  EXPECT_EQ(s.workArea.bottom, 5);
  EXPECT_EQ(s.mouseRate, 4) << "mouse rate 0 cannot divide";
  EXPECT_EQ(s.screenMap.left, 0);
  EXPECT_EQ(s.screenMap.top, 100);
  EXPECT_EQ(s.screenMap.right, 1920);
  EXPECT_EQ(s.screenMap.bottom, 900);
  EXPECT_EQ(s.calibrated, 0) << "factors that cannot scale: the factory calibration";
  EXPECT_EQ(s.kX, 1.0f);
  EXPECT_EQ(s.apps[0]->hotkeys.size(), 9u) << "eight express keys and the dial's centre key";
}

TEST_F(PipeServerTest, RequestsForAnotherHandleOrProfileLeaveTheTabletAlone) {
  AddProfile({L"a"});
  settings_test::DiagCapture diagnostics;
  Bytes reply;
  const uint64_t other = tablet.deviceHandle + 1000;
  EXPECT_FALSE(commands.Handle(Message(PipeCommand::GetPenInfo, BytesOf(corvex::DeviceHandleRequest{other})), reply));
  EXPECT_TRUE(reply.empty());
  const Bytes apps = Message(PipeCommand::SetAppList, corvex::EncodeAppListRecord(other, {}));
  EXPECT_FALSE(commands.Handle(apps, reply));
  const Bytes keys = Message(PipeCommand::SetHotkeyData,
                             corvex::EncodeListRecord(tablet.deviceHandle, 1, corvex::ListShape::kPlain, {}));
  EXPECT_FALSE(commands.Handle(keys, reply));
  EXPECT_EQ(tablet.settings.apps.size(), 1u);
  EXPECT_EQ(tablet.settings.apps[0]->hotkeys.size(), 1u);
  EXPECT_THAT(diagnostics.text(), ::testing::HasSubstr("no tablet has device handle " + std::to_string(other)));
  EXPECT_THAT(diagnostics.text(), ::testing::HasSubstr("profile index 1 is not below the profile count 1"));
}

TEST_F(PipeServerTest, TheServicesEndWritesWhatThePipeChangedAndNeverSaved) {
  settings_test::TempFolder folder;
  const std::wstring file = folder.CopyFixture(L"full.xml", L"config_user.xml");
  context.userSettings = std::make_unique<SettingsDocument>();
  ASSERT_EQ(context.userSettings->Open(file), 0);
  ASSERT_EQ(settings::LoadTabletSettings(context, tablet), 0);

  Bytes reply;
  commands.Handle(Message(PipeCommand::SetWorkMode,
                          BytesOf(corvex::WorkModeRecord{tablet.deviceHandle, 111, 222, 3333, 4444, 0, 1, 1, 4, 0, 0})),
                  reply);
  EXPECT_THAT(settings_test::ReadBytes(file), ::testing::Not(::testing::HasSubstr("<right>3333</right>")));

  settings::SaveAtServiceEnd(context);
  const std::string saved = settings_test::ReadBytes(file);
  EXPECT_THAT(saved, ::testing::HasSubstr("<left>111</left>"));
  EXPECT_THAT(saved, ::testing::HasSubstr("<right>3333</right>"));
  EXPECT_THAT(saved, ::testing::HasSubstr("<bottom>4444</bottom>"));
  context.userSettings.reset();
}

// --- A save and a scanner on its fresh file ------------------------------------

std::atomic<int> g_sleeps{0};
void WINAPI CountSleep(DWORD ms) {
  ++g_sleeps;
  Sleep(ms);
}

TEST(SettingsSave, AScannerHoldingTheFreshFileOnlyDelaysTheReplace) {
  settings_test::TempFolder folder;
  const std::wstring target = folder.Write(L"config_user.xml", "old");
  const std::wstring temp = folder.Write(L"config_user.xml.tmp", "new");
  // Scanners read with sharing for readers and writers, but not deletion.
  HANDLE scanner = CreateFileW(temp.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(scanner, INVALID_HANDLE_VALUE);
  std::thread letGo([&] {
    Sleep(300);
    CloseHandle(scanner);
  });
  g_sleeps = 0;
  EXPECT_TRUE(SettingsDocument::CommitTempFile(temp, target, CountSleep));
  letGo.join();
  EXPECT_GT(g_sleeps.load(), 0) << "the replace never met the scanner";
  EXPECT_EQ(settings_test::ReadBytes(target), "new");
  EXPECT_FALSE(settings_test::Exists(temp));
}

TEST(SettingsSave, AFileHeldForGoodGivesUpAndLeavesTheOldOne) {
  settings_test::TempFolder folder;
  const std::wstring target = folder.Write(L"config_user.xml", "old");
  const std::wstring temp = folder.Write(L"config_user.xml.tmp", "new");
  HANDLE holder = CreateFileW(temp.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  g_sleeps = 0;
  EXPECT_FALSE(SettingsDocument::CommitTempFile(temp, target, [](DWORD) { ++g_sleeps; }));
  CloseHandle(holder);
  EXPECT_EQ(g_sleeps.load(), SettingsDocument::kCommitTries - 1);
  EXPECT_EQ(settings_test::ReadBytes(target), "old");
}

// --- The loop over a scripted pipe instance --------------------------------------

// Each step of the script answers one call of the loop.
class ScriptedPort final : public ipc::IPipePort {
 public:
  std::deque<bool> creates, waits, disconnects;
  std::deque<std::pair<ReadResult, Bytes>> reads;
  std::vector<std::string> calls;
  std::vector<Bytes> written;

  bool Create() override { return Next("create", creates); }
  bool WaitForClient() override { return Next("wait", waits); }
  ReadResult Read(uint8_t* buffer, size_t capacity, size_t& length) override {
    calls.push_back("read");
    if (reads.empty()) return ReadResult::kFailed;
    auto [result, bytes] = reads.front();
    reads.pop_front();
    length = std::min(bytes.size(), capacity);
    std::memcpy(buffer, bytes.data(), length);
    return result;
  }
  bool Write(const uint8_t* bytes, size_t length) override {
    calls.push_back("write");
    written.emplace_back(bytes, bytes + length);
    return true;
  }
  bool Disconnect() override { return Next("disconnect", disconnects); }
  void Close() override { calls.push_back("close"); }

 private:
  bool Next(const char* call, std::deque<bool>& script) {
    calls.push_back(call);
    if (script.empty()) return false;
    bool result = script.front();
    script.pop_front();
    return result;
  }
};

TEST_F(PipeServerTest, TheLoopKeepsItsInstanceForTheNextClientAndEndsWhenNoneCanBeMade) {
  ScriptedPort port;
  const Bytes count = Message(PipeCommand::GetDeviceCount, {});
  port.creates = {true, true};  // the third create fails: the loop ends
  port.waits = {true, true, true};
  port.disconnects = {true, false};
  port.reads = {{ipc::IPipePort::ReadResult::kMessage, count},
                {ipc::IPipePort::ReadResult::kTooLong, Bytes(10, 0)},
                {ipc::IPipePort::ReadResult::kMessage, count},
                {ipc::IPipePort::ReadResult::kFailed, {}},   // the first client leaves
                {ipc::IPipePort::ReadResult::kFailed, {}},   // the second leaves at once
                {ipc::IPipePort::ReadResult::kFailed, {}}};  // the third, on a new instance
  ipc::ServeSettingsPipe(port, commands);
  EXPECT_THAT(port.calls,
              ::testing::ElementsAre("create", "wait", "read", "write", "read", "read", "write", "read",
                                     "disconnect",                       // kept for the next client
                                     "wait", "read", "disconnect",        // cannot be reused
                                     "close", "create", "wait", "read", "disconnect", "close",
                                     "create"));
  ASSERT_EQ(port.written.size(), 2u);
  EXPECT_EQ(port.written[0], (Bytes{1, 0, 0, 0}));
}

}  // namespace
