// The settings pipe's server side with its own threads and files: a set
// waits for a tablet thread that runs an assignment, each command takes the
// lock its work needs and refuses a record shorter than its own, the
// service's end writes what the pipe changed, a save outlasts a scanner on
// its fresh file, the server loop over scripted pipe instances (several
// clients at once, one request at a time), and what the settings window is
// told of another client's change.
#include <gmock/gmock.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "app_fakes.h"
#include "common/messages.h"
#include "common/pipe_lists.h"
#include "common/pipe_text.h"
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
  return {[] { return POINT{0, 0}; }, [](uintptr_t, LPARAM) {}, [](CServiceContext&) { return 0; },
          [] { return DWORD{0}; }};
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

  // A request of `command` for the tablet that the service acts on.
  Bytes ValidRecord(PipeCommand command) const {
    const uint64_t h = tablet.deviceHandle;
    switch (command) {
      case PipeCommand::GetDeviceCount:
      case PipeCommand::GetMonitorRects:
      case PipeCommand::GetFineModeRects:
        return {};
      case PipeCommand::GetDeviceHandle:
        return BytesOf(corvex::DeviceIndexRequest{0});
      case PipeCommand::GetPenButtonData:
      case PipeCommand::GetHotkeyData:
      case PipeCommand::GetDialData:
      case PipeCommand::GetTouchData:
      case PipeCommand::GetSoftkeyData:
        return BytesOf(corvex::ListRequest{h, 0});
      case PipeCommand::DefaultPenButtonData:
      case PipeCommand::DefaultHotkeyData:
      case PipeCommand::DefaultDialData:
      case PipeCommand::DefaultTouchData:
      case PipeCommand::DefaultSoftkeyData:
        return BytesOf(corvex::DefaultListRequest{h, 0, -1});
      case PipeCommand::SetPenButtonData:
      case PipeCommand::SetHotkeyData:
      case PipeCommand::SetSoftkeyData:
        return corvex::EncodeListRecord(h, 0, corvex::ListShape::kPlain, {{7, L"x", L"", L""}});
      case PipeCommand::SetDialData:
        return corvex::EncodeListRecord(h, 0, corvex::ListShape::kDial,
                                        std::vector<corvex::WireAssignment>(4, {51, L"", L"", L""}));
      case PipeCommand::SetTouchData:
        return corvex::EncodeListRecord(h, 0, corvex::ListShape::kTouch, {{5, L"", L"", L"ScrollUp"}});
      case PipeCommand::SetAppList:
        return corvex::EncodeAppListRecord(h, {{L"All applications", L""}});
      case PipeCommand::SetPenInfo:
        return BytesOf(corvex::PenInfoRecord{h, 0.0f, 0.25f, 0.75f, 1.0f, 1.0f, 0, 0});
      case PipeCommand::SetWorkMode:
        return BytesOf(corvex::WorkModeRecord{h, 0, 0, 1000, 1000, 0, 1, 1, 4, 0, 0});
      case PipeCommand::SetUserSettingScreenMapInfo: {
        corvex::ScreenMapRecord screen{};
        screen.deviceHandle = h;
        corvex::PutRecordText(screen.screenName, L"\\\\.\\DISPLAY1");
        return BytesOf(screen);
      }
      case PipeCommand::SetCalibration:
        return BytesOf(corvex::CalibrationRecord{h, 1, 1.0f, 1.0f, 1.0f, 1.0f});
      case PipeCommand::SetPenInputDisabled:
        return BytesOf(corvex::PenInputDisabledRequest{h, 0});
      case PipeCommand::WriteDeviceBytes: {
        corvex::WriteDeviceBytesRequest write{};
        write.deviceHandle = h;
        return BytesOf(write);
      }
      default:
        return BytesOf(corvex::DeviceHandleRequest{h});
    }
  }

  apptest::FakePlatform platform;
  testclock::FakeClock clock;
  CServiceContext context;
  CTabletRecord& tablet;
  ipc::SettingsPipeCommands commands{context, NoSystem()};
};

// Polls until flag is set; false after a few seconds.
bool Eventually(const std::atomic<bool>& flag) {
  for (int i = 0; i < 500 && !flag.load(); ++i) Sleep(10);
  return flag.load();
}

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
  clock.Advance(svc::LineRateLimit::kIntervalMs);  // its refusal is due a line of its own
  EXPECT_FALSE(commands.Handle(keys, reply));
  EXPECT_EQ(tablet.settings.apps.size(), 1u);
  EXPECT_EQ(tablet.settings.apps[0]->hotkeys.size(), 1u);
  EXPECT_THAT(diagnostics.text(), ::testing::HasSubstr("no tablet has device handle " + std::to_string(other)));
  EXPECT_THAT(diagnostics.text(), ::testing::HasSubstr("profile index 1 is not below the profile count 1"));
}

// The settings file holds up to 255 profiles, one list carries 90: a list
// sent back to a tablet with more lacks the rest, and is refused rather than
// taken; up to what one list carries, it replaces the profiles as before.
TEST_F(PipeServerTest, AnAppListIsRefusedWhenTheTabletHoldsMoreProfilesThanOneListCarries) {
  struct Case {
    size_t held;
    size_t sent;
    bool taken;
  };
  for (const Case& c : {Case{100, 90, false}, Case{91, 89, false}, Case{90, 89, true}, Case{3, 90, true}}) {
    SCOPED_TRACE(std::to_string(c.held) + " held, " + std::to_string(c.sent) + " sent");
    tablet.settings.apps.clear();
    for (size_t k = 0; k < c.held; ++k) AddProfile({L"a"});
    settings_test::DiagCapture diagnostics;
    clock.Advance(svc::LineRateLimit::kIntervalMs);
    const std::vector<corvex::WireProfile> sent(c.sent, corvex::WireProfile{L"App", L"C:\\app.exe"});
    Bytes reply;
    commands.Handle(Message(PipeCommand::SetAppList, corvex::EncodeAppListRecord(tablet.deviceHandle, sent)), reply);
    EXPECT_EQ(tablet.settings.apps.size(), c.taken ? c.sent : c.held);
    if (!c.taken) {
      EXPECT_THAT(diagnostics.text(), ::testing::HasSubstr("refused, not cut"));
    }
  }
}

// Refused requests by the thousand (a script gone wrong) make one line a
// second, whatever the reasons, and the next line counts the ones left out.
TEST_F(PipeServerTest, RefusedRequestsMakeOneLineASecondWithTheCountLeftOut) {
  AddProfile({L"a"});
  maptest::DiagCapture diagnostics;
  const Bytes refused[] = {
      Message(PipeCommand::GetPenInfo, BytesOf(corvex::DeviceHandleRequest{tablet.deviceHandle + 1000})),
      Message(static_cast<PipeCommand>(0x7777), {}),
      Message(PipeCommand::SetPenInfo, Bytes(3, 0)),
  };
  Bytes reply;
  for (int i = 0; i < 3000; ++i) {
    commands.Serve(refused[i % std::size(refused)], reply);
    if (i % 100 == 99) clock.Advance(10);  // 3000 in 300 ms
  }
  ASSERT_EQ(diagnostics.lines().size(), 1u);
  EXPECT_THAT(diagnostics.lines()[0], ::testing::HasSubstr("no tablet has device handle"));
  EXPECT_THAT(diagnostics.lines()[0], ::testing::Not(::testing::HasSubstr("more refused")));

  // A good request is no refusal: it neither prints nor counts.
  EXPECT_TRUE(commands.Handle(Message(PipeCommand::GetPenInfo, BytesOf(corvex::DeviceHandleRequest{tablet.deviceHandle})),
                              reply));
  clock.Advance(svc::LineRateLimit::kIntervalMs - 300 - 1);
  commands.Serve(refused[1], reply);
  EXPECT_EQ(diagnostics.lines().size(), 1u) << "a second line within the second";
  clock.Advance(1);
  commands.Serve(refused[2], reply);
  ASSERT_EQ(diagnostics.lines().size(), 2u);
  EXPECT_THAT(diagnostics.lines()[1], ::testing::HasSubstr("3 bytes after the header"));
  EXPECT_THAT(diagnostics.lines()[1], ::testing::HasSubstr("(3000 more refused since the last line)"));

  // After a quiet second the next refusal prints at once, with nothing left out.
  clock.Advance(svc::LineRateLimit::kIntervalMs);
  commands.Serve(refused[0], reply);
  ASSERT_EQ(diagnostics.lines().size(), 3u);
  EXPECT_THAT(diagnostics.lines()[2], ::testing::Not(::testing::HasSubstr("more refused")));
}

// A tablet thread holds its settingsLock shared while it handles a report,
// and mapping holds the monitor tables shared: a command that changes what
// they read must wait for them, one that only reads must not.
TEST_F(PipeServerTest, ACommandWaitsForTheReadersOfWhatItChangesAndNoOther) {
  AddProfile({L"a"});
  context.monitors = maptest::DeskBuilder().Add({0, 0, 1920, 1080}, 500, L"\\\\.\\DISPLAY1").Build();
  enum class Held { kSettings, kMonitors };
  struct LockCase {
    PipeCommand command;
    Held held;
    bool waits;
  };
  using C = PipeCommand;
  const LockCase cases[] = {
      // Reads run beside a tablet thread.
      {C::GetDeviceCount, Held::kSettings, false},
      {C::GetDeviceHandle, Held::kSettings, false},
      {C::GetDeviceCaps, Held::kSettings, false},
      {C::GetPenInfo, Held::kSettings, false},
      {C::GetWorkMode, Held::kSettings, false},
      {C::GetScreenMap, Held::kSettings, false},
      {C::GetCalibration, Held::kSettings, false},
      {C::GetAppList, Held::kSettings, false},
      {C::GetPenButtonData, Held::kSettings, false},
      {C::GetHotkeyData, Held::kSettings, false},
      {C::GetDialData, Held::kSettings, false},
      {C::GetTouchData, Held::kSettings, false},
      {C::GetSoftkeyData, Held::kSettings, false},
      {C::SetPenInputDisabled, Held::kSettings, false},
      {C::WriteDeviceBytes, Held::kSettings, false},
      // The model-name substitution and the end of point capture change
      // what the tablet thread reads, though they answer like gets.
      {C::GetDeviceInfo, Held::kSettings, true},
      {C::GetCapturedPoints, Held::kSettings, true},
      {C::BeginCalibration, Held::kSettings, true},
      {C::BeginPointCapture, Held::kSettings, true},
      {C::SetPenInfo, Held::kSettings, true},
      {C::SetWorkMode, Held::kSettings, true},
      {C::SetUserSettingScreenMapInfo, Held::kSettings, true},
      {C::SetCalibration, Held::kSettings, true},
      {C::SetPenButtonData, Held::kSettings, true},
      {C::SetHotkeyData, Held::kSettings, true},
      {C::SetDialData, Held::kSettings, true},
      {C::SetTouchData, Held::kSettings, true},
      {C::SetSoftkeyData, Held::kSettings, true},
      {C::DefaultPenInfo, Held::kSettings, true},
      {C::DefaultWorkMode, Held::kSettings, true},
      {C::DefaultScreenMap, Held::kSettings, true},
      {C::DefaultCalibration, Held::kSettings, true},
      {C::DefaultPenButtonData, Held::kSettings, true},
      {C::DefaultHotkeyData, Held::kSettings, true},
      {C::DefaultDialData, Held::kSettings, true},
      {C::DefaultTouchData, Held::kSettings, true},
      {C::DefaultSoftkeyData, Held::kSettings, true},
      {C::SetAppList, Held::kSettings, true},
      // The monitor tables: the fine-mode placement and a work mode's screen
      // choice write them; the rest read them.
      {C::GetMonitorRects, Held::kMonitors, false},
      {C::GetFineModeRects, Held::kSettings, false},
      {C::GetFineModeRects, Held::kMonitors, true},
      {C::SetWorkMode, Held::kMonitors, true},
      {C::DefaultWorkMode, Held::kMonitors, true},
      {C::SetPenInfo, Held::kMonitors, false},
      {C::SetUserSettingScreenMapInfo, Held::kMonitors, false},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "command 0x" << std::hex << static_cast<int>(c.command)
                                      << (c.held == Held::kSettings ? " beside a tablet thread"
                                                                    : " beside a mapping"));
    SRWLOCK& lock = c.held == Held::kSettings ? tablet.settingsLock : context.monitorsLock;
    const Bytes request = Message(c.command, ValidRecord(c.command));
    AcquireSRWLockShared(&lock);
    std::atomic<bool> done{false};
    std::thread pipe([&] {
      Bytes reply;
      commands.Handle(request, reply);
      done = true;
    });
    if (c.waits) {
      Sleep(100);
      EXPECT_FALSE(done.load()) << "it ran under the readers' feet";
    } else {
      EXPECT_TRUE(Eventually(done)) << "it waited for the readers";
    }
    ReleaseSRWLockShared(&lock);
    pipe.join();
  }
}

// Every record is read at its own size: one byte less is refused before
// anything happens, and exactly its size is enough.
TEST_F(PipeServerTest, EveryCommandRefusesARecordShorterThanItsOwn) {
  AddProfile({L"a"});
  context.monitors = maptest::DeskBuilder().Add({0, 0, 1920, 1080}, 500, L"\\\\.\\DISPLAY1").Build();
  struct SizeCase {
    PipeCommand command;
    size_t bytes;
  };
  using C = PipeCommand;
  constexpr size_t kHandle = sizeof(corvex::DeviceHandleRequest);
  constexpr size_t kListHead = sizeof(corvex::AssignmentListRecord);
  const SizeCase cases[] = {
      {C::GetDeviceInfo, kHandle},
      {C::GetDeviceCaps, kHandle},
      {C::GetPenInfo, kHandle},
      {C::GetWorkMode, kHandle},
      {C::GetScreenMap, kHandle},
      {C::GetDeviceHandle, sizeof(corvex::DeviceIndexRequest)},
      {C::GetAppList, kHandle},
      {C::GetPenButtonData, sizeof(corvex::ListRequest)},
      {C::GetHotkeyData, sizeof(corvex::ListRequest)},
      {C::GetDialData, sizeof(corvex::ListRequest)},
      {C::GetTouchData, sizeof(corvex::ListRequest)},
      {C::GetSoftkeyData, sizeof(corvex::ListRequest)},
      {C::GetCapturedPoints, kHandle},
      {C::BeginCalibration, kHandle},
      {C::GetCalibration, kHandle},
      {C::SaveSettings, kHandle},
      {C::SetPenInputDisabled, sizeof(corvex::PenInputDisabledRequest)},
      {C::WriteDeviceBytes, sizeof(corvex::WriteDeviceBytesRequest)},
      {C::ReloadSettings, kHandle},
      {C::SetPenInfo, sizeof(corvex::PenInfoRecord)},
      {C::SetWorkMode, sizeof(corvex::WorkModeRecord)},
      {C::SetUserSettingScreenMapInfo, sizeof(corvex::ScreenMapRecord)},
      {C::SetAppList, sizeof(corvex::AppListRecord)},
      {C::SetPenButtonData, kListHead},
      {C::SetHotkeyData, kListHead},
      {C::SetDialData, kListHead},
      {C::SetTouchData, kListHead},
      {C::SetSoftkeyData, kListHead},
      {C::DefaultPenInfo, kHandle},
      {C::DefaultWorkMode, kHandle},
      {C::DefaultScreenMap, kHandle},
      {C::DefaultCalibration, kHandle},
      {C::DefaultPenButtonData, sizeof(corvex::DefaultListRequest)},
      {C::DefaultHotkeyData, sizeof(corvex::DefaultListRequest)},
      {C::DefaultDialData, sizeof(corvex::DefaultListRequest)},
      {C::DefaultTouchData, sizeof(corvex::DefaultListRequest)},
      {C::DefaultSoftkeyData, sizeof(corvex::DefaultListRequest)},
      {C::BeginPointCapture, kHandle},
      {C::SetCalibration, sizeof(corvex::CalibrationRecord)},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "command 0x" << std::hex << static_cast<int>(c.command));
    Bytes record = ValidRecord(c.command);
    ASSERT_GE(record.size(), c.bytes);
    record.resize(c.bytes);
    Bytes shorter = record;
    shorter.pop_back();
    Bytes reply;
    {
      clock.Advance(svc::LineRateLimit::kIntervalMs);  // each refusal is due its line
      settings_test::DiagCapture diagnostics;
      const ipc::Handled handled = commands.Serve(Message(c.command, shorter), reply);
      EXPECT_FALSE(handled.replies);
      EXPECT_TRUE(reply.empty());
      EXPECT_EQ(handled.changedTablet, 0u);
      EXPECT_THAT(diagnostics.text(), ::testing::HasSubstr(std::to_string(c.bytes - 1) + " bytes after the header, " +
                                                           std::to_string(c.bytes) + " needed"));
    }
    settings_test::DiagCapture diagnostics;
    commands.Serve(Message(c.command, record), reply);
    EXPECT_THAT(diagnostics.text(), ::testing::Not(::testing::HasSubstr("bytes after the header")));
  }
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
  std::deque<bool> writes;  // each write's result; true once the script ends
  std::vector<std::string> calls;
  std::vector<Bytes> written;
  std::vector<DWORD> readWaits, writeWaits;  // how long each read and write was given
  uint32_t client = 0;

  bool Create() override { return Next("create", creates); }
  bool WaitForClient() override { return Next("wait", waits); }
  uint32_t ClientProcess() override { return client; }
  ReadResult Read(uint8_t* buffer, size_t capacity, size_t& length, DWORD waitMs) override {
    calls.push_back("read");
    readWaits.push_back(waitMs);
    if (reads.empty()) return ReadResult::kFailed;
    auto [result, bytes] = reads.front();
    reads.pop_front();
    length = std::min(bytes.size(), capacity);
    std::memcpy(buffer, bytes.data(), length);
    return result;
  }
  bool Write(const uint8_t* bytes, size_t length, DWORD waitMs) override {
    calls.push_back("write");
    writeWaits.push_back(waitMs);
    written.emplace_back(bytes, bytes + length);
    if (writes.empty()) return true;
    const bool taken = writes.front();
    writes.pop_front();
    return taken;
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

// A client that connects and never writes, and one that never takes its
// reply, each lose their connection after their bound; the instance serves
// the next client. One that has talked may wait between requests unbounded
// (the settings application does, all day).
TEST_F(PipeServerTest, AClientThatHoldsOnIsDisconnectedAfterItsBound) {
  using R = ipc::IPipePort::ReadResult;
  const Bytes count = Message(PipeCommand::GetDeviceCount, {});
  ScriptedPort port;
  port.creates = {true};
  port.waits = {true, true, true, true};
  port.disconnects = {true, true, true, true};
  port.reads = {{R::kTimedOut, {}},                     // connects, never writes
                {R::kMessage, count},                   // writes, never reads the reply
                {R::kTooLong, Bytes(10, 0)},            // talks, if only nonsense
                {R::kMessage, count}, {R::kFailed, {}},
                {R::kMessage, count}, {R::kMessage, count}, {R::kFailed, {}}};
  port.writes = {false, true, true, true};
  ipc::ServeSettingsPipe(port, commands);
  EXPECT_THAT(port.calls, ::testing::ElementsAre("create", "wait", "read", "disconnect",   // held on, dropped
                                                 "wait", "read", "write", "disconnect",    // reply not taken
                                                 "wait", "read", "read", "write", "read", "disconnect",
                                                 "wait", "read", "write", "read", "write", "read", "disconnect",
                                                 "wait", "close", "create"));
  constexpr DWORD kFirst = ipc::kFirstRequestMs;
  EXPECT_THAT(port.readWaits, ::testing::ElementsAre(kFirst, kFirst, kFirst, INFINITE, INFINITE, kFirst, INFINITE,
                                                     INFINITE));
  EXPECT_THAT(port.writeWaits, ::testing::Each(ipc::kReplyTakenMs));
  EXPECT_EQ(port.writeWaits.size(), 4u);
}

// --- Several clients at once ---------------------------------------------------------

// A client on an instance of its own, fed by the test: it is connected from
// the start, reads block until the test sends something or lets it leave,
// and its replies are kept. Its instance cannot be made again.
class FedPort final : public ipc::IPipePort {
 public:
  explicit FedPort(uint32_t process = 0) : process_(process) {}

  void Send(Bytes message) {
    std::lock_guard<std::mutex> hold(mutex_);
    inbox_.push_back(std::move(message));
    changed_.notify_all();
  }
  void Leave() {
    std::lock_guard<std::mutex> hold(mutex_);
    leaving_ = true;
    changed_.notify_all();
  }
  bool WaitForReplies(size_t count) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return replies_.size() >= count; });
  }
  std::vector<Bytes> Replies() {
    std::lock_guard<std::mutex> hold(mutex_);
    return replies_;
  }

  bool Create() override { return !created_.exchange(true); }
  bool WaitForClient() override { return true; }
  uint32_t ClientProcess() override { return process_; }
  ReadResult Read(uint8_t* buffer, size_t capacity, size_t& length, DWORD) override {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return !inbox_.empty() || leaving_; });
    if (inbox_.empty()) return ReadResult::kFailed;
    length = std::min(inbox_.front().size(), capacity);
    std::memcpy(buffer, inbox_.front().data(), length);
    inbox_.pop_front();
    return ReadResult::kMessage;
  }
  bool Write(const uint8_t* bytes, size_t length, DWORD) override {
    std::lock_guard<std::mutex> hold(mutex_);
    replies_.emplace_back(bytes, bytes + length);
    changed_.notify_all();
    return true;
  }
  bool Disconnect() override { return false; }
  void Close() override {}

 private:
  const uint32_t process_;
  std::atomic<bool> created_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Bytes> inbox_;
  std::vector<Bytes> replies_;
  bool leaving_ = false;
};

// The reload command's reopening of the user file, held up until the test
// lets it go: a request the test knows to be half done.
HANDLE g_reopenEntered = nullptr;
HANDLE g_reopenMayGo = nullptr;
int HeldReopen(CServiceContext&) {
  SetEvent(g_reopenEntered);
  WaitForSingleObject(g_reopenMayGo, INFINITE);
  return 0;
}

TEST_F(PipeServerTest, AConnectedClientKeepsNoOtherOutAndARequestIsDoneBeforeAnotherStarts) {
  g_reopenEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_reopenMayGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ipc::PipeEnvironment environment = NoSystem();
  environment.reopenUserSettings = HeldReopen;
  ipc::SettingsPipeCommands held(context, environment);
  FedPort window, script;
  std::thread server([&] {
    ipc::IPipePort* const ports[] = {&window, &script};
    ipc::ServeSettingsPipe(ports, held);
  });
  const Bytes count = Message(PipeCommand::GetDeviceCount, {});

  // The window's client is connected and says nothing: the script is
  // answered all the same.
  script.Send(count);
  ASSERT_TRUE(script.WaitForReplies(1)) << "an idle client kept another out";

  // The window's request is half done when the script asks again.
  window.Send(Message(PipeCommand::ReloadSettings, BytesOf(corvex::DeviceHandleRequest{tablet.deviceHandle})));
  ASSERT_EQ(WaitForSingleObject(g_reopenEntered, 10000), WAIT_OBJECT_0);
  script.Send(count);
  Sleep(200);
  EXPECT_EQ(script.Replies().size(), 1u) << "a request was served in the middle of another client's";
  SetEvent(g_reopenMayGo);
  EXPECT_TRUE(script.WaitForReplies(2));

  window.Leave();
  script.Leave();
  server.join();
  CloseHandle(g_reopenEntered);
  CloseHandle(g_reopenMayGo);
}

// --- What the settings window hears of a change -------------------------------------

constexpr uint32_t kWindowProcess = 4242;
constexpr uint32_t kScriptProcess = 777;
std::vector<std::pair<uintptr_t, LPARAM>> g_posted;

TEST_F(PipeServerTest, TheSettingsWindowHearsOfAnotherClientsChangeOnceAndOfItsOwnNever) {
  AddProfile({L"a", L"b"});
  context.monitors = maptest::DeskBuilder().Add({0, 0, 1920, 1080}, 500, L"\\\\.\\DISPLAY1").Build();
  ipc::PipeEnvironment environment = NoSystem();
  environment.postSettingsEvent = [](uintptr_t event, LPARAM lParam) { g_posted.emplace_back(event, lParam); };
  environment.settingsWindowProcess = [] { return DWORD{kWindowProcess}; };
  ipc::SettingsPipeCommands told(context, environment);
  const auto h = static_cast<LPARAM>(tablet.deviceHandle);
  using Posts = std::vector<std::pair<uintptr_t, LPARAM>>;
  const Posts thisTablet = {{corvex::kEventSettingsReload, h}};
  struct TellCase {
    const char* name;
    uint32_t client;
    Bytes message;
    Posts posted;
  };
  const TellCase cases[] = {
      {"ASetFromAScript", kScriptProcess, Message(PipeCommand::SetPenInfo, ValidRecord(PipeCommand::SetPenInfo)),
       thisTablet},
      {"ASetFromTheWindowsProcess", kWindowProcess,
       Message(PipeCommand::SetPenInfo, ValidRecord(PipeCommand::SetPenInfo)), {}},
      {"AClientWhoseProcessIsNotKnown", 0, Message(PipeCommand::SetWorkMode, ValidRecord(PipeCommand::SetWorkMode)),
       thisTablet},
      {"AListSet", kScriptProcess, Message(PipeCommand::SetHotkeyData, ValidRecord(PipeCommand::SetHotkeyData)),
       thisTablet},
      {"ADefaultWithItsReply", kScriptProcess,
       Message(PipeCommand::DefaultHotkeyData, ValidRecord(PipeCommand::DefaultHotkeyData)), thisTablet},
      {"TheFactoryCalibration", kScriptProcess,
       Message(PipeCommand::DefaultCalibration, ValidRecord(PipeCommand::DefaultCalibration)), thisTablet},
      {"AGet", kScriptProcess, Message(PipeCommand::GetPenInfo, ValidRecord(PipeCommand::GetPenInfo)), {}},
      {"ASaveChangesNothingShown", kScriptProcess,
       Message(PipeCommand::SaveSettings, ValidRecord(PipeCommand::SaveSettings)), {}},
      {"ASetForAnotherTablet", kScriptProcess,
       Message(PipeCommand::SetPenInfo,
               BytesOf(corvex::PenInfoRecord{tablet.deviceHandle + 1, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f, 0, 0})),
       {}},
      {"ARefusedSet", kScriptProcess,
       Message(PipeCommand::SetHotkeyData,
               corvex::EncodeListRecord(tablet.deviceHandle, 9, corvex::ListShape::kPlain, {})),
       {}},
      // A reload reads the whole document again: the window hears of that,
      // as it always has, with no tablet named, and only of that.
      {"AReloadFromAScript", kScriptProcess,
       Message(PipeCommand::ReloadSettings, ValidRecord(PipeCommand::ReloadSettings)),
       {{corvex::kEventSettingsReload, 0}}},
      {"AReloadFromTheWindowsProcess", kWindowProcess,
       Message(PipeCommand::ReloadSettings, ValidRecord(PipeCommand::ReloadSettings)),
       {{corvex::kEventSettingsReload, 0}}},
  };
  for (const TellCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_posted.clear();
    ScriptedPort port;
    port.client = c.client;
    port.creates = {true};
    port.waits = {true};
    port.reads = {{ipc::IPipePort::ReadResult::kMessage, c.message}};
    ipc::ServeSettingsPipe(port, told);
    EXPECT_EQ(g_posted, c.posted);
  }
}

}  // namespace
