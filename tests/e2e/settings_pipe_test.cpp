// The settings pipe of the real service: every get against the settings in
// the user file, every set read back, saving, factory values, the edge
// cases of the protocol, and what a command does to the running tablet.
#include <gmock/gmock.h>

#include <aclapi.h>

#include <atomic>
#include <thread>

#include "common/messages.h"
#include "common/session_name.h"
#include "e2e/pipe_fixture.h"
#include "service/ipc/settings_pipe.h"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The vendor id the Studio M reports. The same value follows "PX_" in the device element of
// kStudioSettings, so the GetDeviceInfo check ties the reply to the tablet those settings were
// written for.
constexpr uint16_t kVendor = 0x3A17;

// A Studio M (32767 x 20000, 8 express keys, a dial of two groups) whose
// every setting differs from the factory's, with a second profile. ScreenId 1
// keeps the stored rectangle as it is.
const char kStudioSettings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<CorvexTablet>
  <PX_3A17_0007>
    <fpsGameMode>1</fpsGameMode>
    <WindowsInk>0</WindowsInk>
    <ScreenId>1</ScreenId>
    <PenFirstBtnReassigned>1</PenFirstBtnReassigned>
    <PenSecondBtnReassigned>1</PenSecondBtnReassigned>
    <MatchRation>1</MatchRation>
    <ScreenName>\\.\DISPLAY1</ScreenName>
    <TabletMonitorNumber>0</TabletMonitorNumber>
    <WorkOrientation>2</WorkOrientation>
    <TabletWorkMode>1</TabletWorkMode>
    <ClickDisable>1</ClickDisable>
    <MouseRate>7</MouseRate>
    <AntiAliasing>1</AntiAliasing>
    <PenInfo>
      <PressureLeft>0.125000</PressureLeft>
      <PressureMiddleX>0.375000</PressureMiddleX>
      <PressureMiddleY>0.625000</PressureMiddleY>
      <PressureRight>0.875000</PressureRight>
      <ReportRate>3.000000</ReportRate>
    </PenInfo>
    <ScreenMap><left>100</left><top>50</top><right>1060</right><bottom>590</bottom></ScreenMap>
    <WorkArea><left>1000</left><top>2000</top><right>30000</right><bottom>18000</bottom></WorkArea>
    <Calibration>
      <bCalibrated>1</bCalibrated>
      <kX>1.500000</kX><kY>0.750000</kY><kcLX>1.250000</kcLX><kcLY>0.500000</kcLY>
    </Calibration>
    <AppList>
      <CurrentUseCount>2</CurrentUseCount>
      <AppID0><ApplicationName>All applications</ApplicationName><ApplicationPath></ApplicationPath></AppID0>
      <AppID1><ApplicationName>Krita</ApplicationName><ApplicationPath>C:\Program Files\Krita\bin\krita.exe</ApplicationPath></AppID1>
    </AppList>
    <AppID0>
      <PenButtonData>
        <PData00><ButtonFunction>1</ButtonFunction><AppPath></AppPath><KeyStroke></KeyStroke></PData00>
        <PData01><ButtonFunction>7</ButtonFunction><AppPath></AppPath><KeyStroke>{CTRL}z</KeyStroke></PData01>
        <PData02><ButtonFunction>40</ButtonFunction><AppPath>C:\Tools\notes.exe</AppPath><KeyStroke></KeyStroke></PData02>
      </PenButtonData>
      <HotkeyData>
        <KData00><ButtonFunction>7</ButtonFunction><AppPath></AppPath><KeyStroke>Ü</KeyStroke></KData00>
        <KData01><ButtonFunction>9</ButtonFunction><AppPath></AppPath><KeyStroke></KeyStroke></KData01>
      </HotkeyData>
      <SoftkeyData></SoftkeyData>
      <DialData>
        <DData00><ButtonFunction>52</ButtonFunction><KeyStroke></KeyStroke></DData00>
        <DData01><ButtonFunction>53</ButtonFunction><KeyStroke></KeyStroke></DData01>
        <DData02><ButtonFunction>51</ButtonFunction><KeyStroke></KeyStroke></DData02>
        <DData03><ButtonFunction>99</ButtonFunction><KeyStroke></KeyStroke></DData03>
        <DData04><ButtonFunction>7</ButtonFunction><KeyStroke>+</KeyStroke></DData04>
        <DData05><ButtonFunction>7</ButtonFunction><KeyStroke>-</KeyStroke></DData05>
        <DData06><ButtonFunction>51</ButtonFunction><KeyStroke></KeyStroke></DData06>
        <DData07><ButtonFunction>99</ButtonFunction><KeyStroke></KeyStroke></DData07>
      </DialData>
      <TouchData></TouchData>
    </AppID0>
    <AppID1>
      <PenButtonData>
        <PData00><ButtonFunction>4</ButtonFunction><AppPath></AppPath><KeyStroke></KeyStroke></PData00>
      </PenButtonData>
      <HotkeyData></HotkeyData>
      <SoftkeyData></SoftkeyData>
      <DialData></DialData>
      <TouchData></TouchData>
    </AppID1>
  </PX_3A17_0007>
</CorvexTablet>
)";

// Builds a WireAssignment in field order: function, key stroke, application path, gesture. The
// texts default to empty, so Entry(7, L"{CTRL}z") has no path and no gesture. ElementsAre and
// EXPECT_EQ compare these entries whole.
WireAssignment Entry(int32_t function, std::wstring keyStroke = {}, std::wstring appPath = {},
                     std::wstring gesture = {}) {
  return {function, std::move(keyStroke), std::move(appPath), std::move(gesture)};
}

// Keeps only the function codes of a list, for checks where the texts do not matter. For example,
// a dial list of eight entries becomes 52, 53, 51, 99, ...
std::vector<int32_t> Functions(const std::vector<WireAssignment>& entries) {
  std::vector<int32_t> functions;
  for (const WireAssignment& entry : entries) functions.push_back(entry.function);
  return functions;
}

// Reads a fixed-width wide text field of a record. If GetRecordText fails, a non-fatal failure is
// recorded and the text is returned as the call left it.
std::wstring Text(const wchar_t* field, size_t units) {
  std::wstring text;
  EXPECT_TRUE(corvex::GetRecordText(field, units, text));
  return text;
}

// Uses kStudioSettings, so each value checked below is the one written in that XML and not a
// factory default.
TEST_F(PipeTest, EveryGetAnswersWithTheTabletsOwnSettings) {
  StartWith({"studio_m"}, kStudioSettings);
  uint32_t count = 0;
  ASSERT_EQ(client.DeviceCount(count), PipeStatus::kOk);
  EXPECT_EQ(count, 1u);
  const uint64_t handle = HandleOf(0);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(HandleOf(1), 0u) << "an index equal to the tablet count names no tablet";

  const auto info = Get<corvex::DeviceInfoRecord>(PipeCommand::GetDeviceInfo, handle);
  EXPECT_EQ(info.deviceHandle, handle);
  EXPECT_EQ(info.vendorId, kVendor);
  EXPECT_EQ(info.productId, 0x0007);
  // modelName is a fixed char array. Building a string over its full size and taking c_str makes
  // EXPECT_STREQ stop at the first zero, so the zero padding after the name is ignored.
  EXPECT_STREQ(std::string(info.modelName, sizeof info.modelName).c_str(), "Corvex Studio M");

  const auto caps = Get<corvex::DeviceCapsRecord>(PipeCommand::GetDeviceCaps, handle);
  EXPECT_EQ(caps.deviceHandle, handle);
  EXPECT_EQ(caps.maxX, 32767u);
  EXPECT_EQ(caps.maxY, 20000u);
  EXPECT_EQ(caps.maxPressure, 8191);
  EXPECT_EQ(caps.attributeWord, 0x0002);
  EXPECT_EQ(caps.attributeByte, 0x01);
  // 8 hot keys and 2 dial groups match the Studio M described above kStudioSettings. No on-screen
  // keys and no touch entries are reported.
  EXPECT_EQ(caps.hotkeyCount, 8);
  EXPECT_EQ(caps.softkeyCount, 0);
  EXPECT_EQ(caps.dialCount, 2);
  EXPECT_EQ(caps.touchCount, 0);
  EXPECT_EQ(caps.newGeneration, 0);
  EXPECT_EQ(caps.firmwareVersion, 0x02000105u);

  const auto pen = Get<corvex::PenInfoRecord>(PipeCommand::GetPenInfo, handle);
  EXPECT_EQ(pen.deviceHandle, handle);
  // Each stored value (0.125, 0.375, 0.625, 0.875, 3.0) is exactly representable as a float, so
  // exact equality is a sound check after the text-to-float load.
  EXPECT_EQ(pen.pressureLeft, 0.125f);
  EXPECT_EQ(pen.pressureMiddleX, 0.375f);
  EXPECT_EQ(pen.pressureMiddleY, 0.625f);
  EXPECT_EQ(pen.pressureRight, 0.875f);
  EXPECT_EQ(pen.reportRate, 3.0f);
  EXPECT_EQ(pen.penFirstBtnReassigned, 1);
  EXPECT_EQ(pen.penSecondBtnReassigned, 1);

  const auto mode = Get<corvex::WorkModeRecord>(PipeCommand::GetWorkMode, handle);
  EXPECT_EQ(mode.deviceHandle, handle);
  EXPECT_EQ(mode.workAreaLeft, 1000);
  EXPECT_EQ(mode.workAreaTop, 2000);
  EXPECT_EQ(mode.workAreaRight, 30000);
  EXPECT_EQ(mode.workAreaBottom, 18000);
  EXPECT_EQ(mode.workOrientation, 2);
  EXPECT_EQ(mode.tabletWorkMode, 1);
  EXPECT_EQ(mode.windowsInk, 0);
  EXPECT_EQ(mode.mouseRate, 7);
  EXPECT_EQ(mode.clickDisable, 1);
  EXPECT_EQ(mode.fpsGameMode, 1);

  const auto screen = Get<corvex::ScreenMapRecord>(PipeCommand::GetScreenMap, handle);
  EXPECT_EQ(screen.deviceHandle, handle);
  // ScreenId 1 keeps the stored rectangle, so the map comes back as the XML's 100, 50, 1060, 590
  // rather than a computed desktop area.
  EXPECT_EQ(screen.screenId, 1u);
  EXPECT_EQ(screen.screenMapLeft, 100);
  EXPECT_EQ(screen.screenMapTop, 50);
  EXPECT_EQ(screen.screenMapRight, 1060);
  EXPECT_EQ(screen.screenMapBottom, 590);
  // The C++ literal spells \\.\DISPLAY1, the same text that appears in the XML ScreenName.
  EXPECT_EQ(Text(screen.screenName, corvex::kScreenNameUnits), L"\\\\.\\DISPLAY1");
  EXPECT_EQ(screen.antiAliasing, 1);
  EXPECT_EQ(screen.matchRation, 1);

  const auto calibration = Get<corvex::CalibrationRecord>(PipeCommand::GetCalibration, handle);
  EXPECT_EQ(calibration.calibrated, 1);
  EXPECT_EQ(calibration.kX, 1.5f);
  EXPECT_EQ(calibration.kY, 0.75f);
  EXPECT_EQ(calibration.kcLX, 1.25f);
  EXPECT_EQ(calibration.kcLY, 0.5f);

  // Profile order follows AppID0 and AppID1 of the AppList. The empty path of profile 0 comes back
  // as an empty string.
  EXPECT_THAT(Profiles(handle),
              ElementsAre(corvex::WireProfile{L"All applications", L""},
                          corvex::WireProfile{L"Krita", L"C:\\Program Files\\Krita\\bin\\krita.exe"}));
  EXPECT_THAT(ListOf(PipeCommand::GetPenButtonData, handle, 0),
              ElementsAre(Entry(1), Entry(7, L"{CTRL}z"), Entry(40, L"", L"C:\\Tools\\notes.exe")));
  EXPECT_THAT(ListOf(PipeCommand::GetHotkeyData, handle, 0),
              ElementsAre(Entry(7, L"\u00DC"), Entry(9)));
  EXPECT_THAT(ListOf(PipeCommand::GetSoftkeyData, handle, 0), ElementsAre());
  EXPECT_THAT(ListOf(PipeCommand::GetTouchData, handle, 0), ElementsAre());
  // Two groups of four: the reply's count says 2.
  std::vector<uint8_t> dial;
  // Takes the raw reply so the list head itself can be inspected, not only the decoded entries.
  ASSERT_EQ(client.List(PipeCommand::GetDialData, handle, 0, dial), PipeStatus::kOk);
  // The dial's count is in groups of four: a head count of 2 means 2 × 4 = 8 entries, which is the
  // eight DData elements.
  EXPECT_EQ(dial.size(), corvex::AssignmentListRecordSize(8));
  corvex::AssignmentListRecord head{};
  // Copying the head out of the byte vector avoids reading a struct from an unaligned buffer.
  std::memcpy(&head, dial.data(), sizeof head);
  EXPECT_EQ(head.count, 2u);
  EXPECT_THAT(Functions(ListOf(PipeCommand::GetDialData, handle, 0)),
              ElementsAre(52, 53, 51, 99, 7, 7, 51, 99));
  // Profile 1 is AppID1, whose pen-button list holds the single function 4.
  EXPECT_THAT(ListOf(PipeCommand::GetPenButtonData, handle, 1), ElementsAre(Entry(4)));

  // The test desktop: one 1920 x 1080 monitor.
  std::vector<uint8_t> monitors;
  // GetMonitorRects takes no record, so nothing but the header is sent.
  ASSERT_EQ(client.Request(PipeCommand::GetMonitorRects, nullptr, 0, monitors), PipeStatus::kOk);
  // One head plus exactly one PipeRect means the test desktop reports a single monitor.
  ASSERT_EQ(monitors.size(), sizeof(corvex::MonitorRectsReply) + sizeof(corvex::PipeRect));
  corvex::PipeRect rect{};
  // The rectangle is read from byte 4, after the head. The head's first byte, checked next, is the
  // monitor count.
  std::memcpy(&rect, monitors.data() + 4, sizeof rect);
  EXPECT_EQ(monitors[0], 1);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 1920);
  EXPECT_EQ(rect.bottom, 1080);
}

// Each set is followed at once by a get, so the check reads the service's memory. Nothing is saved
// to the file in this test.
TEST_F(PipeTest, EverySetIsReadBackByItsGet) {
  StartWith({"studio_m"}, kStudioSettings);
  const uint64_t handle = HandleOf(0);

  // The positions are handle, the four pressure points, report rate, then the two
  // button-reassigned flags, as the gets below confirm.
  Set(PipeCommand::SetPenInfo, corvex::PenInfoRecord{handle, 0.0f, 0.25f, 0.75f, 1.0f, 2.0f, 0, 1});
  const auto pen = Get<corvex::PenInfoRecord>(PipeCommand::GetPenInfo, handle);
  EXPECT_EQ(pen.pressureMiddleX, 0.25f);
  EXPECT_EQ(pen.pressureMiddleY, 0.75f);
  EXPECT_EQ(pen.reportRate, 2.0f);
  EXPECT_EQ(pen.penFirstBtnReassigned, 0);
  EXPECT_EQ(pen.penSecondBtnReassigned, 1);

  // The first nine positions are handle, the work area's left, top, right and bottom, orientation,
  // work mode, Windows Ink and mouse rate. The checks below read each of them back.
  Set(PipeCommand::SetWorkMode, corvex::WorkModeRecord{handle, 10, 20, 16000, 9000, 1, 0, 1, 9, 0, 0});
  const auto mode = Get<corvex::WorkModeRecord>(PipeCommand::GetWorkMode, handle);
  EXPECT_EQ(mode.workAreaLeft, 10);
  EXPECT_EQ(mode.workAreaTop, 20);
  EXPECT_EQ(mode.workAreaRight, 16000);
  EXPECT_EQ(mode.workAreaBottom, 9000);
  EXPECT_EQ(mode.workOrientation, 1);
  EXPECT_EQ(mode.tabletWorkMode, 0);
  EXPECT_EQ(mode.windowsInk, 1);
  EXPECT_EQ(mode.mouseRate, 9);

  // Right and bottom 0 stand for the whole tablet.
  Set(PipeCommand::SetWorkMode, corvex::WorkModeRecord{handle, 0, 0, 0, 0, 0, 1, 1, 4, 0, 0});
  const auto whole = Get<corvex::WorkModeRecord>(PipeCommand::GetWorkMode, handle);
  // Zero right and bottom are replaced by the tablet's maxX and maxY from GetDeviceCaps: 32767 and
  // 20000.
  EXPECT_EQ(whole.workAreaRight, 32767);
  EXPECT_EQ(whole.workAreaBottom, 20000);

  corvex::ScreenMapRecord screen{};
  screen.deviceHandle = handle;
  screen.screenId = 1;
  screen.screenMapLeft = 960;
  screen.screenMapTop = 0;
  screen.screenMapRight = 1920;
  screen.screenMapBottom = 540;
  // Set to 777, it comes back 0. This shows the value sent over the pipe is not taken.
  screen.tabletMonitorNumber = 777;  // not stored
  // Writes the screen name into the record's fixed text field.
  corvex::PutRecordText(screen.screenName, L"\\\\.\\DISPLAY1");
  screen.antiAliasing = 0;
  screen.matchRation = 0;
  Set(PipeCommand::SetUserSettingScreenMapInfo, screen);
  const auto screenBack = Get<corvex::ScreenMapRecord>(PipeCommand::GetScreenMap, handle);
  EXPECT_EQ(screenBack.screenMapLeft, 960);
  EXPECT_EQ(screenBack.screenMapBottom, 540);
  EXPECT_EQ(screenBack.antiAliasing, 0);
  EXPECT_EQ(screenBack.tabletMonitorNumber, 0) << "tabletMonitorNumber is never set over the pipe";

  Set(PipeCommand::SetCalibration, corvex::CalibrationRecord{handle, 1, 2.0f, 3.0f, 4.0f, 5.0f});
  const auto calibration = Get<corvex::CalibrationRecord>(PipeCommand::GetCalibration, handle);
  EXPECT_EQ(calibration.kX, 2.0f);
  EXPECT_EQ(calibration.kcLY, 5.0f);
  // Without a result only the calibration ends; the factors stay.
  Set(PipeCommand::BeginCalibration, corvex::DeviceHandleRequest{handle});
  Set(PipeCommand::SetCalibration, corvex::CalibrationRecord{handle, 0, 9.0f, 9.0f, 9.0f, 9.0f});
  const auto kept = Get<corvex::CalibrationRecord>(PipeCommand::GetCalibration, handle);
  EXPECT_EQ(kept.calibrated, 1);
  EXPECT_EQ(kept.kX, 2.0f);
  EXPECT_EQ(kept.kcLY, 5.0f);

  // A new application list, then each profile's lists, as the settings
  // application sends them.
  const std::vector<corvex::WireProfile> profiles = {
      {L"All applications", L""}, {L"Paint", L"C:\\Windows\\mspaint.exe"}, {L"Notes", L"D:\\n.exe"}};
  // The application list has variable length, so its bytes are encoded here and sent raw rather
  // than through the fixed-record Set.
  const auto apps = corvex::EncodeAppListRecord(handle, profiles);
  SendBytes(PipeCommand::SetAppList, apps.data(), apps.size());
  EXPECT_EQ(Profiles(handle), profiles);
  // Profile 2, "Notes", did not exist before this list, so its hot-key list starts empty.
  EXPECT_THAT(ListOf(PipeCommand::GetHotkeyData, handle, 2), ElementsAre())
      << "a new profile starts with empty lists";
  // Gives each profile a different last dial function (99, 55, 98), so a dial read shows which
  // profile's list came back.
  const int32_t kLastDial[] = {99, 55, 98};
  for (int32_t profile = 0; profile < 3; ++profile) {
    // The middle pen-button entry is 2 + profile: profile 1 reads back as 1, 3, 3 below.
    SetList(PipeCommand::SetPenButtonData, handle, profile, {Entry(1), Entry(2 + profile), Entry(3)});
    SetList(PipeCommand::SetHotkeyData, handle, profile, {Entry(7, L"{ALT}" + std::to_wstring(profile))});
    // Sent although the Studio M has no on-screen keys. The read below shows the list cut to
    // nothing.
    SetList(PipeCommand::SetSoftkeyData, handle, profile, {Entry(40, L"", L"C:\\a.exe"), Entry(99)});
    SetList(PipeCommand::SetDialData, handle, profile,
            {Entry(52), Entry(53), Entry(51), Entry(kLastDial[profile])});
    SetList(PipeCommand::SetTouchData, handle, profile, {Entry(5, L"", L"", L"ScrollUp")});
  }
  EXPECT_THAT(ListOf(PipeCommand::GetPenButtonData, handle, 1), ElementsAre(Entry(1), Entry(3), Entry(3)));
  EXPECT_THAT(ListOf(PipeCommand::GetHotkeyData, handle, 2), ElementsAre(Entry(7, L"{ALT}2")));
  // The Studio M has no on-screen keys: a list for them is cut to what the
  // device can use, as a load cuts it.
  EXPECT_THAT(ListOf(PipeCommand::GetSoftkeyData, handle, 0), ElementsAre());
  // Profile 2's dial ends in 98, kLastDial[2], so the per-profile lists did not overwrite one
  // another.
  EXPECT_THAT(Functions(ListOf(PipeCommand::GetDialData, handle, 2)), ElementsAre(52, 53, 51, 98));
  EXPECT_THAT(ListOf(PipeCommand::GetTouchData, handle, 1),
              ElementsAre(Entry(5, L"", L"", L"ScrollUp")));
}

// The pro_l's factory touch list has eight entries, each named by its gesture.
TEST_F(PipeTest, TouchListsCarryGestureNamesAndComeBackFromTheFactory) {
  StartWith({"pro_l"});
  const uint64_t handle = HandleOf(0);
  const auto factory = ListOf(PipeCommand::GetTouchData, handle, 0);
  ASSERT_EQ(factory.size(), 8u);
  EXPECT_EQ(factory[0], Entry(5, L"", L"", L"ScrollUp"));
  EXPECT_EQ(factory[4], Entry(7, L"]", L"", L"BrushBigger"));

  // Every entry is replaced so the factory list can be told apart from the changed one. Entry 2
  // differs again, to check entries keep their positions.
  std::vector<WireAssignment> changed(8, Entry(99, L"", L"", L"Nothing"));
  changed[2] = Entry(7, L"{CTRL}{SHIFT}z", L"", L"Redo");
  SetList(PipeCommand::SetTouchData, handle, 0, changed);
  EXPECT_EQ(ListOf(PipeCommand::GetTouchData, handle, 0), changed);

  // Entry index -1 restores every entry of profile 0's touch list.
  const corvex::DefaultListRequest all{handle, 0, -1};
  std::vector<uint8_t> reply;
  ASSERT_EQ(client.Request(PipeCommand::DefaultTouchData, &all, sizeof all, reply), PipeStatus::kOk);
  // The reply carries the whole restored list of eight entries, and a get afterwards matches the
  // factory list exactly.
  EXPECT_EQ(reply.size(), corvex::TouchListRecordSize(8));
  EXPECT_EQ(ListOf(PipeCommand::GetTouchData, handle, 0), factory);
}

TEST_F(PipeTest, SaveWritesTheChangesToTheUserFile) {
  StartWith({"studio_m"}, kStudioSettings);
  const uint64_t handle = HandleOf(0);
  Set(PipeCommand::SetWorkMode, corvex::WorkModeRecord{handle, 11, 22, 12345, 6789, 3, 0, 1, 5, 0, 0});
  SetList(PipeCommand::SetHotkeyData, handle, 1, {Entry(7, L"{CTRL}{ALT}q"), Entry(8)});
  // Read before SaveSettings: the file still holds kStudioSettings' work-area right of 30000.
  const std::string before = SavedDevice("PX_3A17_0007");
  EXPECT_EQ(ElementText(before, "right", before.find("<WorkArea>")), "30000")
      << "a set changes memory only";

  Set(PipeCommand::SaveSettings, corvex::DeviceHandleRequest{handle});
  const std::string saved = SavedDevice("PX_3A17_0007");
  const size_t area = saved.find("<WorkArea>");
  EXPECT_EQ(ElementText(saved, "left", area), "11");
  EXPECT_EQ(ElementText(saved, "top", area), "22");
  EXPECT_EQ(ElementText(saved, "right", area), "12345");
  EXPECT_EQ(ElementText(saved, "bottom", area), "6789");
  EXPECT_EQ(ElementText(saved, "WorkOrientation"), "3");
  EXPECT_EQ(ElementText(saved, "TabletWorkMode"), "0");
  EXPECT_EQ(ElementText(saved, "MouseRate"), "5");
  // The search starts after </AppList> so the AppID0 inside the application list is skipped. It
  // then moves past the profile-0 block's </AppID0>, landing on the HotkeyData of AppID1, which is
  // profile 1.
  const size_t profile1 = saved.find("<HotkeyData>", saved.find("</AppID0>", saved.find("</AppList>")));
  EXPECT_EQ(ElementText(saved, "KeyStroke", profile1), "{CTRL}{ALT}q");
  // KData01 after profile 1's start is that profile's second hot key, Entry(8).
  EXPECT_EQ(ElementText(saved, "ButtonFunction", saved.find("<KData01>", profile1)), "8");
}

TEST_F(PipeTest, DefaultsRestoreTheFactoryValues) {
  StartWith({"studio_m"}, kStudioSettings);
  const uint64_t handle = HandleOf(0);
  const corvex::DeviceHandleRequest request{handle};

  // A default command answers with the factory record and also applies it. The get two lines down
  // sees pressureRight 1.0 rather than the stored 0.875.
  const auto pen = Get<corvex::PenInfoRecord>(PipeCommand::DefaultPenInfo, handle);
  EXPECT_EQ(pen.deviceHandle, handle);
  EXPECT_EQ(pen.pressureLeft, 0.0f);
  EXPECT_EQ(pen.pressureMiddleX, 0.5f);
  EXPECT_EQ(pen.pressureMiddleY, 0.5f);
  EXPECT_EQ(pen.pressureRight, 1.0f);
  EXPECT_EQ(pen.reportRate, 1.0f);
  EXPECT_EQ(pen.penFirstBtnReassigned, 0);
  EXPECT_EQ(Get<corvex::PenInfoRecord>(PipeCommand::GetPenInfo, handle).pressureRight, 1.0f);

  // The factory work area's right and bottom are 0: the reply carries the
  // tablet's maximum, as set-work-mode stored it.
  const auto mode = Get<corvex::WorkModeRecord>(PipeCommand::DefaultWorkMode, handle);
  EXPECT_EQ(mode.workAreaLeft, 0);
  EXPECT_EQ(mode.workAreaTop, 0);
  EXPECT_EQ(mode.workAreaRight, 32767);
  EXPECT_EQ(mode.workAreaBottom, 20000);
  EXPECT_EQ(mode.workOrientation, 0);
  EXPECT_EQ(mode.tabletWorkMode, 1);
  EXPECT_EQ(mode.windowsInk, 1);
  EXPECT_EQ(mode.mouseRate, 4);
  EXPECT_EQ(mode.fpsGameMode, 0);
  EXPECT_EQ(Get<corvex::WorkModeRecord>(PipeCommand::GetWorkMode, handle).workAreaRight, 32767);

  // Factory: the whole desktop.
  const auto screen = Get<corvex::ScreenMapRecord>(PipeCommand::DefaultScreenMap, handle);
  EXPECT_EQ(screen.screenId, 0u);
  EXPECT_EQ(screen.screenMapLeft, 0);
  EXPECT_EQ(screen.screenMapTop, 0);
  EXPECT_EQ(screen.screenMapRight, 1920);
  EXPECT_EQ(screen.screenMapBottom, 1080);
  EXPECT_EQ(Get<corvex::ScreenMapRecord>(PipeCommand::GetScreenMap, handle).screenId, 0u);

  // DefaultCalibration is sent through Set. The restored values are checked by the get that
  // follows.
  Set(PipeCommand::DefaultCalibration, request);
  const auto calibration = Get<corvex::CalibrationRecord>(PipeCommand::GetCalibration, handle);
  EXPECT_EQ(calibration.calibrated, 0);
  EXPECT_EQ(calibration.kX, 1.0f);
  EXPECT_EQ(calibration.kcLY, 1.0f);

  // One entry: only that one comes back; the reply is the whole list.
  const corvex::DefaultListRequest second{handle, 0, 1};
  std::vector<uint8_t> reply;
  ASSERT_EQ(client.Request(PipeCommand::DefaultPenButtonData, &second, sizeof second, reply),
            PipeStatus::kOk);
  EXPECT_EQ(reply.size(), corvex::AssignmentListRecordSize(3));
  EXPECT_THAT(ListOf(PipeCommand::GetPenButtonData, handle, 0),
              ElementsAre(Entry(1), Entry(2), Entry(40, L"", L"C:\\Tools\\notes.exe")));

  // Every entry of the dial: the tablet's two groups.
  const corvex::DefaultListRequest dial{handle, 0, -1};
  ASSERT_EQ(client.Request(PipeCommand::DefaultDialData, &dial, sizeof dial, reply), PipeStatus::kOk);
  EXPECT_EQ(reply.size(), corvex::AssignmentListRecordSize(8));
  EXPECT_THAT(Functions(ListOf(PipeCommand::GetDialData, handle, 0)),
              ElementsAre(52, 53, 51, 99, 53, 52, 51, 99));

  // A profile's hot-key list of two entries takes the factory's first two.
  const corvex::DefaultListRequest keys{handle, 0, -1};
  ASSERT_EQ(client.Request(PipeCommand::DefaultHotkeyData, &keys, sizeof keys, reply), PipeStatus::kOk);
  EXPECT_THAT(ListOf(PipeCommand::GetHotkeyData, handle, 0), ElementsAre(Entry(8), Entry(9)));
}

// With no tablets, the count reply is 4 zero bytes with no header, and HandleOf(0) gives 0.
TEST_F(PipeTest, WithoutTabletsTheCountIsFourZeroBytesWithoutHeader) {
  StartWith({});
  ASSERT_EQ(client.Send(PipeCommand::GetDeviceCount, nullptr, 0), PipeStatus::kOk);
  std::vector<uint8_t> message;
  ASSERT_EQ(client.ReadMessage(message), PipeStatus::kOk);
  EXPECT_THAT(message, ElementsAre(0, 0, 0, 0));
  EXPECT_EQ(HandleOf(0), 0u);
}

// The frame is centred on the cursor and shifted to stay inside the monitor. Cursor 960,540 gives
// 960 ± 160 and 540 ± 105, which is 800,435 to 1120,645. Cursor 1919,1079 would reach 2079,1184,
// so the frame is pushed back to 1600,870 to 1920,1080.
TEST_F(PipeTest, TheFineModeFrameStaysOnTheMonitorUnderTheCursor) {
  StartWith({"sketch_s"});
  struct Case {
    POINT cursor;
    corvex::PipeRect placed;
  };
  // One 1920 x 1080 monitor, physical = logical: the frame is 320 x 210.
  const Case cases[] = {
      {{960, 540}, {800, 435, 1120, 645}},
      {{0, 540}, {0, 435, 320, 645}},         // at the left edge: the monitor's left side
      {{1919, 1079}, {1600, 870, 1920, 1080}},  // the far corner
  };
  for (const Case& c : cases) {
    // Moves the real cursor; the service reads its position when answering GetFineModeRects.
    ASSERT_TRUE(SetCursorPos(c.cursor.x, c.cursor.y));
    corvex::FineModeRectsReply rects{};
    ASSERT_EQ(client.RequestRecord(PipeCommand::GetFineModeRects, nullptr, 0, rects), PipeStatus::kOk);
    EXPECT_EQ(rects.physical.right, 1920);
    EXPECT_EQ(rects.physical.bottom, 1080);
    EXPECT_EQ(rects.placed.left, c.placed.left) << c.cursor.x << "," << c.cursor.y;
    EXPECT_EQ(rects.placed.top, c.placed.top) << c.cursor.x << "," << c.cursor.y;
    EXPECT_EQ(rects.placed.right, c.placed.right) << c.cursor.x << "," << c.cursor.y;
    EXPECT_EQ(rects.placed.bottom, c.placed.bottom) << c.cursor.x << "," << c.cursor.y;
  }
}

TEST_F(PipeTest, ThePipeAdmitsOnlyItsUserAndLetsNoClientAddInstances) {
  StartWith({});
  // Every instance taken shows that every one was made, the last ones
  // after the DACL was opened to add them: it must be closed again. One is
  // let go for the look at the DACL.
  std::vector<std::unique_ptr<corvex::SettingsPipeClient>> others;
  // The fixture's client already holds the first instance. This loop takes instances 2 through
  // kSettingsPipeInstances.
  for (unsigned i = 1; i < ipc::kSettingsPipeInstances; ++i) {
    others.push_back(std::make_unique<corvex::SettingsPipeClient>());
    ASSERT_EQ(others.back()->Connect(20000), PipeStatus::kOk) << "instance " << i + 1;
  }
  // Frees one instance so this test can open the pipe directly.
  client.Close();
  HANDLE pipe = INVALID_HANDLE_VALUE;
  // Tries for up to 100 × 50 ms, giving the service time to listen on the freed instance again.
  for (int i = 0; i < 100 && pipe == INVALID_HANDLE_VALUE; ++i) {
    // Opens with READ_CONTROL so GetSecurityInfo may read the pipe's DACL.
    pipe = CreateFileW(corvex::SessionPipeName(corvex::kSettingsPipeBaseName).c_str(),
                       GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) Sleep(50);
  }
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr) << "a null DACL admits everybody";
  // Exactly one entry: the single allowed user and no other.
  ASSERT_EQ(dacl->AceCount, 1);
  ACCESS_ALLOWED_ACE* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void**>(&ace)));
  EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  // Without FILE_CREATE_PIPE_INSTANCE, a client of this pipe cannot create further instances under
  // its name.
  EXPECT_EQ(ace->Mask & FILE_CREATE_PIPE_INSTANCE, 0u);
  EXPECT_EQ(ace->Mask & (FILE_READ_DATA | FILE_WRITE_DATA), static_cast<DWORD>(FILE_READ_DATA | FILE_WRITE_DATA));

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  // The 256-byte buffer is assumed to hold TOKEN_USER. If it is too small, GetTokenInformation
  // fails and the assertion stops the test.
  std::vector<uint8_t> user(256);
  DWORD bytes = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &bytes));
  CloseHandle(token);
  // The ACE's SID begins at SidStart. It must be the user running the test, which is the user the
  // service serves.
  EXPECT_TRUE(EqualSid(&ace->SidStart, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));
  // The dacl pointer points into the descriptor, so only the descriptor is freed.
  LocalFree(descriptor);
  CloseHandle(pipe);
}

// The settings application stays connected for as long as it runs: a
// client beside it is served at once, and both go on being served, each its
// own replies.
TEST_F(PipeTest, AClientThatSitsConnectedKeepsNoOtherClientOut) {
  StartWith({"sketch_s", "studio_m"});
  const uint64_t sketch = HandleOf(0);
  const uint64_t studio = HandleOf(1);
  corvex::SettingsPipeClient other;
  // A 1000 ms bound, short compared with the hold bounds of the robustness tests, shows the second
  // client was not queued behind the first.
  ASSERT_EQ(other.Connect(1000), PipeStatus::kOk) << "the connected client kept the second one out";
  uint32_t count = 0;
  ASSERT_EQ(other.DeviceCount(count), PipeStatus::kOk);
  EXPECT_EQ(count, 2u);

  // Both at once, each asking about its own tablet.
  std::atomic<int> otherWrong{0};
  // Each connection runs on its own thread. Every reply's deviceHandle is compared with the tablet
  // that connection asked about, so a crossed reply would show as a wrong handle.
  std::thread second([&] {
    for (int i = 0; i < 100; ++i) {
      corvex::WorkModeRecord mode{};
      if (other.Get(PipeCommand::GetWorkMode, studio, mode) != PipeStatus::kOk || mode.deviceHandle != studio) {
        // Failures on the second thread are counted and checked after the join.
        ++otherWrong;
      }
    }
  });
  for (int i = 0; i < 100; ++i) {
    corvex::PenInfoRecord pen{};
    ASSERT_EQ(client.Get(PipeCommand::GetPenInfo, sketch, pen), PipeStatus::kOk);
    EXPECT_EQ(pen.deviceHandle, sketch);
  }
  second.join();
  EXPECT_EQ(otherWrong.load(), 0);
}

TEST_F(PipeTest, AHandleKeptPastItsTabletsRemovalIsIgnored) {
  StartWith({"sketch_s", "studio_m"});
  const uint64_t sketch = HandleOf(0);
  const uint64_t studio = HandleOf(1);
  Sim("unplug sketch_s");
  corvex::PenInfoRecord pen{};
  const corvex::DeviceHandleRequest stale{sketch};
  std::vector<uint8_t> reply;
  // A request with a removed tablet's handle gets no reply at all, so it times out after 1000 ms.
  EXPECT_EQ(client.Request(PipeCommand::GetPenInfo, &stale, sizeof stale, reply, 1000),
            PipeStatus::kNoAnswer);
  Set(PipeCommand::SetWorkMode, corvex::WorkModeRecord{sketch, 1, 1, 5, 5, 0, 0, 0, 0, 0, 0});
  // The service goes on serving the tablet that is still there.
  uint32_t count = 0;
  ASSERT_EQ(client.DeviceCount(count), PipeStatus::kOk);
  EXPECT_EQ(count, 1u);
  // Indexes shift after a removal: index 0 now names the Studio M.
  EXPECT_EQ(HandleOf(0), studio);
  EXPECT_EQ(client.Get(PipeCommand::GetPenInfo, studio, pen), PipeStatus::kOk);
  // The refusal is written to the service's output together with the stale handle.
  EXPECT_THAT(harness->ServiceOutput(),
              HasSubstr("no tablet has device handle " + std::to_string(sketch)));
}

TEST_F(PipeTest, PointCaptureTakesTheNextTwoTapsAndEndsWhenRead) {
  StartWith({"sketch_s"});
  SettingsWindow window;
  const uint64_t handle = HandleOf(0);
  Set(PipeCommand::BeginPointCapture, corvex::DeviceHandleRequest{handle});
  // A point is taken where the tip lifts.
  Sim("pen sketch_s 0xA1 1000 2000 500");
  Sim("pen sketch_s 0xA0 1100 2100 0");
  Sim("pen sketch_s 0xA1 9000 7000 500");
  Sim("pen sketch_s 0xA0 9100 7100 0");
  // Each captured point posts one kEventCapturedPoint to the settings window, with a zero second
  // value.
  ASSERT_TRUE(window.WaitForEvents(2));
  const auto captured = std::make_pair(uintptr_t{corvex::kEventCapturedPoint}, intptr_t{0});
  EXPECT_THAT(window.Events(), ElementsAre(captured, captured));
  const auto points = Get<corvex::CapturedPointsRecord>(PipeCommand::GetCapturedPoints, handle);
  EXPECT_EQ(points.deviceHandle, handle);
  EXPECT_EQ(points.firstX, 1100);
  EXPECT_EQ(points.firstY, 2100);
  EXPECT_EQ(points.secondX, 9100);
  EXPECT_EQ(points.secondY, 7100);
  // Capture has ended: the pen draws again.
  Sim("stroke sketch_s 100 100 200 200 3 4000");
  EXPECT_TRUE(WaitFor([&] { return !TraceOf("pen").empty(); }));
}

TEST_F(PipeTest, PenInputDisabledDropsThePensSamplesUntilEnabled) {
  StartWith({"sketch_s"});
  const uint64_t handle = HandleOf(0);
  // Drawn on the right half while disabled, on the left half once enabled.
  Set(PipeCommand::SetPenInputDisabled, corvex::PenInputDisabledRequest{handle, 1});
  // The disabled stroke stays at x 9000 to 15000, all at or beyond 7600.
  Sim("stroke sketch_s 9000 100 15000 4000 4 4000");
  Sim("pen sketch_s 0xA0 12000 5000 0");
  Sim("pen sketch_s 0xA0 12000 5000 0");
  AwaitReading("sketch_s");
  // The tablet thread takes a queued report within a millisecond or so.
  Sleep(500);
  Set(PipeCommand::SetPenInputDisabled, corvex::PenInputDisabledRequest{handle, 0});
  Sim("stroke sketch_s 200 300 7100 4300 4 4000");
  ASSERT_TRUE(WaitFor([&] { return TraceOf("pen").size() >= 4; }));
  for (const TraceLine& pen : TraceOf("pen")) {
    // Only the enabled stroke, x 200 to 7100, may appear. Any x of 7600 or more was drawn while
    // disabled.
    EXPECT_LT(std::stol(pen.Field("tablet")), 7600) << "drawn while disabled: " << pen.raw;
  }
}

TEST_F(PipeTest, DeviceBytesAreWrittenToTheTabletUpToTheirDataField) {
  StartWith({"sketch_s"});
  const uint64_t handle = HandleOf(0);
  corvex::WriteDeviceBytesRequest write{};
  write.deviceHandle = handle;
  write.data[0] = 0x09;
  write.data[1] = 0x05;
  write.data[2] = 0x7E;
  write.length = 3;
  Set(PipeCommand::WriteDeviceBytes, write);
  // The same record with length 65 is refused. Only the first 3-byte write reaches the tablet, and
  // the refusal is written to the output.
  write.length = 65;  // longer than the data field: refused
  Set(PipeCommand::WriteDeviceBytes, write);
  EXPECT_TRUE(WaitFor([&] { return !harness->Writes("sketch_s").empty(); }));
  EXPECT_THAT(harness->Writes("sketch_s"), ElementsAre(std::vector<uint8_t>{0x09, 0x05, 0x7E}));
  EXPECT_THAT(harness->ServiceOutput(), HasSubstr("length 65 is longer than the data field"));
}

TEST_F(PipeTest, ReloadReadsTheUserFileAgainAndTellsTheSettingsWindow) {
  StartWith({"studio_m"}, kStudioSettings);
  SettingsWindow window;
  const uint64_t handle = HandleOf(0);
  std::string xml = kStudioSettings;
  const std::string from = "<MouseRate>7</MouseRate>";
  // Changes only the mouse rate in the file, from 7 to 2, so a reload is the only way the get can
  // return 2.
  xml.replace(xml.find(from), from.size(), "<MouseRate>2</MouseRate>");
  WriteText(harness->SettingsFile(), xml);
  Set(PipeCommand::ReloadSettings, corvex::DeviceHandleRequest{handle});
  EXPECT_EQ(Get<corvex::WorkModeRecord>(PipeCommand::GetWorkMode, handle).mouseRate, 2);
  // The reload also posts kEventSettingsReload to the settings window.
  ASSERT_TRUE(window.WaitForEvents(1));
  EXPECT_THAT(window.Events(),
              ElementsAre(std::make_pair(uintptr_t{corvex::kEventSettingsReload}, intptr_t{0})));
}

TEST_F(PipeTest, ANewWorkAreaMovesWhereTheNextStrokeLands) {
  StartWith({"sketch_s"});
  const uint64_t handle = HandleOf(0);
  // The whole tablet: its centre is the desktop's centre.
  Sim("pen sketch_s 0xA1 7600 4750 4000");
  ASSERT_TRUE(WaitFor([&] { return TraceOf("pen").size() >= 1; }));
  EXPECT_EQ(TraceOf("pen").back().Field("absolute"), "32733,32706");
  // The left half of the tablet over the whole desktop: the same point is now
  // its right edge.
  Set(PipeCommand::SetWorkMode, corvex::WorkModeRecord{handle, 0, 0, 7600, 9500, 0, 1, 1, 4, 0, 0});
  Sim("pen sketch_s 0xA1 7600 4750 4000");
  ASSERT_TRUE(WaitFor([&] { return TraceOf("pen").size() >= 2; }));
  EXPECT_EQ(TraceOf("pen").back().Field("absolute"), "65500,32706");
}

}  // namespace
}  // namespace e2e
