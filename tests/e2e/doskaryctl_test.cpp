// DoskaryCtl against the real service: list, get, set, default, save, export
// and import, its JSON read back, an exit code of its own for each kind of
// failure, and its changes beside a settings window that stays connected.
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/function_names.h"
#include "common/messages.h"
#include "common/pipe_lists.h"
#include "e2e/pipe_fixture.h"
#include "service/ipc/settings_pipe.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::ordered_json;

using CtlRun = ProgramRun;

// DoskaryCtl.exe with the arguments (one command-line string).
CtlRun Ctl(const std::string& arguments) { return RunBeside(L"DoskaryCtl.exe", Widen(arguments)); }

// Fails the test on a nonzero exit code and prints what DoskaryCtl wrote to stderr.
void ExpectDone(const CtlRun& run) { EXPECT_EQ(run.code, 0u) << run.err; }

// Checks the exit code, then parses stdout. On bad JSON it records a failure and returns a null
// Json, so the caller's comparisons fail instead of the exception ending the test.
Json JsonOf(const CtlRun& run) {
  EXPECT_EQ(run.code, 0u) << run.err;
  try {
    return Json::parse(run.out);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "not JSON (" << error.what() << "):\n" << run.out;
    return Json();
  }
}

// Tests that call StartWith directly keep the fixture's client and must Close it before running
// DoskaryCtl, as in the pipe-level tests below.
class CtlTest : public PipeTest {
 protected:
  // The CLI takes the pipe for itself: the fixture's client steps aside.
  void StartTablets(const std::vector<std::string>& tablets) {
    StartWith(tablets);
    client.Close();
  }

  // A path in the harness's folder, narrowed because it goes into a DoskaryCtl command line.
  std::string File(const std::string& name) { return Narrow(harness->folder()) + "\\" + name; }
};

TEST_F(CtlTest, ListShowsEveryTabletReadablyAndAsJson) {
  StartTablets({"sketch_s", "studio_m"});
  const CtlRun text = Ctl("list");
  ASSERT_EQ(text.code, 0u) << text.err;
  EXPECT_THAT(text.out, HasSubstr("Tablet 0: Corvex Sketch S (USB 3A17:0001"));
  EXPECT_THAT(text.out, HasSubstr("Tablet 1: Corvex Studio M (USB 3A17:0007"));
  EXPECT_THAT(text.out, HasSubstr("sensing area 32767 x 20000, pressure 0..8191, firmware 2.0.1.5"));
  // The readable listing leaves out the service's handles, which appear only in the JSON.
  EXPECT_THAT(text.out, Not(HasSubstr("handle"))) << "the service's handles are for --json";
  EXPECT_THAT(text.out, HasSubstr("express keys 8, on-screen keys 0, dial 2, touch 0"));

  // With --json the same list comes back as one object per tablet, in the order of the text's
  // Tablet 0 and Tablet 1.
  const Json tablets = JsonOf(Ctl("--json list"));
  ASSERT_EQ(tablets.size(), 2u);
  EXPECT_EQ(tablets[0]["model"], "Corvex Sketch S");
  EXPECT_EQ(tablets[0]["maxX"], 15200);
  EXPECT_EQ(tablets[1]["productId"], 7);
  EXPECT_EQ(tablets[1]["hotkeyCount"], 8);
  EXPECT_EQ(tablets[1]["dialCount"], 2);
  EXPECT_EQ(tablets[1]["penDisplay"], false);
}

TEST_F(CtlTest, GetPrintsEachGroupAndSetDefaultAndSaveChangeIt) {
  StartTablets({"studio_m"});
  const CtlRun pen = Ctl("get pen");
  ASSERT_EQ(pen.code, 0u) << pen.err;
  EXPECT_THAT(pen.out, HasSubstr("pressureRight: 1"));
  // Nine entries: the 8 express keys and then the dial's centre key, as the readable "get keys"
  // output shows further down.
  EXPECT_EQ(JsonOf(Ctl("get keys --json"))["entries"].size(), 9u);
  // Eight entries, for the two dials this model reports as dialCount.
  EXPECT_EQ(JsonOf(Ctl("get dial --json"))["entries"].size(), 8u);
  EXPECT_EQ(JsonOf(Ctl("--json get monitors")), Json::parse("[[0,0,1920,1080]]"));

  // A set saves unless told not to; what it prints is the new group.
  const Json mode = JsonOf(Ctl("--json set workmode workArea=0,0,7600,4750 mouseRate=6"));
  EXPECT_EQ(mode["workArea"], Json::parse("[0,0,7600,4750]"));
  EXPECT_EQ(mode["mouseRate"], 6);
  // The saved settings file already holds the new rate, because a set saves unless given
  // --no-save.
  EXPECT_EQ(ElementText(SavedDevice("PX_3A17_0007"), "MouseRate"), "6");
  // With --no-save the service holds the new rate while the file keeps the old one until the
  // explicit save below.
  JsonOf(Ctl("--json set pen reportRate=3 --no-save"));
  EXPECT_EQ(JsonOf(Ctl("--json get pen"))["reportRate"], 3);
  EXPECT_EQ(ElementText(SavedDevice("PX_3A17_0007"), "ReportRate"), "1.000000");
  ASSERT_EQ(Ctl("save").code, 0u);
  EXPECT_EQ(ElementText(SavedDevice("PX_3A17_0007"), "ReportRate"), "3.000000");

  // --entry 2 changes only that entry of the list; the check on entry 1 shows the others are sent
  // back unchanged.
  const Json keys = JsonOf(Ctl("--json set keys --entry 2 function=7 keyStroke={CTRL}z"));
  EXPECT_EQ(keys["entries"][2]["function"], 7);
  EXPECT_EQ(keys["entries"][2]["keyStroke"], "{CTRL}z");
  EXPECT_EQ(keys["entries"][1]["function"], 9) << "the other entries keep their values";
  // A default with --entry restores the factory value of that one entry only.
  const Json restored = JsonOf(Ctl("--json default keys --entry 2"));
  EXPECT_EQ(restored["entries"][2]["function"], 32);
  EXPECT_EQ(restored["entries"][2]["keyStroke"], "");

  // A default of a whole group also saves: the file's MouseRate goes back to the factory 4 without
  // a separate save.
  const Json factory = JsonOf(Ctl("--json default workmode"));
  EXPECT_EQ(factory["workArea"], Json::parse("[0,0,32767,20000]"));
  EXPECT_EQ(ElementText(SavedDevice("PX_3A17_0007"), "MouseRate"), "4");

  // A list from a file: what get --json printed, changed.
  Json dial = JsonOf(Ctl("--json get dial"));
  // A non-ASCII keystroke checks that the file is read back with its characters intact.
  dial["entries"][3]["function"] = 50;
  dial["entries"][3]["keyStroke"] = "{ALT}\u00e9";
  WriteText(Widen(File("dial.json")), dial.dump());
  // Setting from the file must give back exactly the entries written, so get --json output can be
  // edited and fed back as it is.
  EXPECT_EQ(JsonOf(Ctl("--json set dial --file \"" + File("dial.json") + "\""))["entries"], dial["entries"]);

  // A new profile starts with profile 0's lists; removing it leaves one.
  const Json profiles = JsonOf(Ctl("--json set profiles --add Krita --path C:\\krita.exe"));
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[1]["name"], "Krita");
  EXPECT_EQ(JsonOf(Ctl("--json get dial --profile 1"))["entries"], dial["entries"]);
  EXPECT_EQ(JsonOf(Ctl("--json set profiles --remove 1")).size(), 1u);
}

TEST_F(CtlTest, AnExportImportedBackRestoresEverySetting) {
  StartTablets({"studio_m"});
  // Changes made before the backup, so the export carries values that differ from the factory's,
  // including a second profile's list.
  ExpectDone(Ctl("set profiles --add Paint --path C:\\paint.exe"));
  ExpectDone(Ctl("set buttons --profile 1 --entry 0 function=run appPath=C:\\notes.exe"));
  ExpectDone(Ctl("set screen screenId=1 screenMap=0,0,960,540"));
  const std::string file = File("backup.json");
  const CtlRun exported = Ctl("export \"" + file + "\"");
  ASSERT_EQ(exported.code, 0u) << exported.err;
  EXPECT_THAT(exported.out, HasSubstr("exported to"));
  const Json backup = Json::parse(ReadText(Widen(file)));
  // The exported file is the same JSON that get all prints.
  EXPECT_EQ(backup, JsonOf(Ctl("--json get all")));

  // Everything changed after the backup...
  ExpectDone(Ctl("set profiles --remove 1"));
  ExpectDone(Ctl("set workmode workArea=1,2,3000,4000 tabletWorkMode=0"));
  ExpectDone(Ctl("default screen"));
  ExpectDone(Ctl("set pen pressureMiddleX=0.2"));
  ExpectDone(Ctl("set keys --entry 0 function=1"));
  // Guards against the import below passing only because nothing differed.
  ASSERT_NE(JsonOf(Ctl("--json get all")), backup);
  // ...comes back with the import, and is saved.
  const CtlRun imported = Ctl("import \"" + file + "\"");
  ASSERT_EQ(imported.code, 0u) << imported.err;
  EXPECT_EQ(JsonOf(Ctl("--json get all")), backup);
  const std::string saved = SavedDevice("PX_3A17_0007");
  // The import also saves: the file lists both profiles again, with the removed one restored under
  // AppID1.
  EXPECT_EQ(ElementText(saved, "CurrentUseCount"), "2");
  // The search starts at <AppID1>, so the name read is the second profile's, not profile 0's.
  EXPECT_EQ(ElementText(saved, "ApplicationName", saved.find("<AppID1>")), "Paint");
}

TEST_F(CtlTest, AnExportOfATabletWithOtherKeysIsRefused) {
  StartTablets({"sketch_s", "studio_m"});
  const std::string file = File("studio.json");
  ASSERT_EQ(Ctl("--tablet 1 export \"" + file + "\"").code, 0u);
  const Json before = JsonOf(Ctl("--json get all"));
  const CtlRun refused = Ctl("--tablet 0 import \"" + file + "\"");
  // An import meant for a tablet with other keys counts as bad input (2), not a tablet error.
  EXPECT_EQ(refused.code, 2u);
  EXPECT_THAT(refused.err, HasSubstr("was made for a Corvex Studio M with 8 express keys"));
  EXPECT_THAT(refused.err, HasSubstr("(Corvex Sketch S) has 0 express keys"));
  // The refused import changes nothing on tablet 0.
  EXPECT_EQ(JsonOf(Ctl("--json get all")), before);
}

TEST_F(CtlTest, EveryKindOfFailureHasItsOwnExitCode) {
  // No service in the session yet.
  const CtlRun notRunning = Ctl("list");
  // Exit code 3 is kept for a service that is not running, checked before any tablet is started.
  EXPECT_EQ(notRunning.code, 3u);
  EXPECT_THAT(notRunning.err, HasSubstr("not running"));

  // StartTablets also closes the fixture's client, so the cases below can take a pipe instance.
  StartTablets({"sketch_s"});
  WriteText(Widen(File("garbage.json")), "{ not json");
  WriteText(Widen(File("other.json")), "{\"format\": \"something else\"}");
  struct Case {
    std::string arguments;
    DWORD code;
    const char* says;
  };
  // 4 means the asked-for tablet does not exist; 2 covers every mistake in the command line or an
  // input file.
  const Case cases[] = {
      {"--tablet 5 get pen", 4, "no tablet 5: 1 tablet is connected"},
      {"get pen --bogus", 2, "unknown option --bogus"},
      {"frobnicate", 2, "unknown command"},
      {"get colours", 2, "unknown group"},
      {"--tablet x list", 2, "--tablet takes a whole number"},
      {"get keys --profile 3", 2, "no profile 3: the tablet has 1"},
      {"set workmode workArea=1,2", 2, "workArea: takes left,top,right,bottom, not 1,2"},
      {"set workmode colour=3", 2, "colour: is not a work-mode setting"},
      {"set workmode mouseRate=300", 2, "mouseRate: takes a whole number from 1 to 50, not 300"},
      {"set buttons --entry 7 function=1", 2, "no entry 7: the list has 3"},
      {"set dial --file \"" + File("dial.json") + "\"", 2, "dial.json: "},
      {"import \"" + File("garbage.json") + "\"", 2, "is not JSON: it stops making sense at line 1, column 4"},
      {"import \"" + File("other.json") + "\"", 2, "is not a tablet settings export"},
      {"export", 2, "export takes one file name"},
  };
  for (const Case& c : cases) {
    const CtlRun run = Ctl(c.arguments);
    EXPECT_EQ(run.code, c.code) << c.arguments << "\n" << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.says)) << c.arguments;
  }

  // Help for the tool and each command.
  for (const char* help : {"--help", "help set", "get --help", "import --help"}) {
    const CtlRun run = Ctl(help);
    EXPECT_EQ(run.code, 0u) << help;
    EXPECT_THAT(run.out, HasSubstr("usage: DoskaryCtl")) << help;
  }

  // Other clients hold every instance of the pipe for longer than the CLI
  // waits; one of them leaving lets it in.
  ASSERT_EQ(client.Connect(20000), PipeStatus::kOk);
  std::vector<std::unique_ptr<corvex::SettingsPipeClient>> others;
  for (unsigned i = 1; i < ipc::kSettingsPipeInstances; ++i) {
    others.push_back(std::make_unique<corvex::SettingsPipeClient>());
    ASSERT_EQ(others.back()->Connect(20000), PipeStatus::kOk) << "instance " << i + 1;
  }
  const CtlRun busy = Ctl("--wait 1 list");
  // Exit code 5 means every pipe instance stayed taken for the whole --wait.
  EXPECT_EQ(busy.code, 5u);
  EXPECT_THAT(busy.err, HasSubstr("busy"));
  // Destroying the last client frees one instance, so a longer wait gets in.
  others.pop_back();
  ExpectDone(Ctl("--wait 10 list"));
}

// What cannot be stored as asked is refused with one line naming what is
// allowed, and nothing reaches the service: every setting stays as it was.
TEST_F(CtlTest, AValueOutsideItsRangeIsRefusedAndNothingIsSent) {
  StartTablets({"studio_m"});
  // A second profile makes the "--profile 99" cases report two profiles.
  ExpectDone(Ctl("set profiles --add Krita --path C:\\krita.exe"));
  const Json before = JsonOf(Ctl("--json get all"));
  // The whole-tablet export is written out so that a group's --file can be shown refusing it.
  WriteText(Widen(File("backup.json")), before.dump());
  const struct {
    std::string arguments;
    const char* says;
  } cases[] = {
      {"set workmode workArea=0,0,40000,20000", "inside the surface (0,0,32767,20000 units"},
      {"set workmode workArea=8000,0,4000,20000", "left before right"},
      {"set workmode workArea=0,0,101%,50%", "inside the surface"},
      {"set pen pressureMiddleX=1.5", "pressureMiddleX: takes a number from 0 to 1, not 1.5"},
      {"set pen pressureLeft=0.8 pressureRight=0.2", "pressureLeft <= pressureMiddleX <= pressureRight"},
      {"set pen reportRate=-5", "reportRate: takes a whole number from 0 to 4, not -5"},
      {"set pen reportRate=nan", "reportRate: takes a whole number from 0 to 4"},
      {"set pen penFirstBtnReassigned=7", "penFirstBtnReassigned: takes 0 or 1"},
      {"set workmode tabletWorkMode=2", "tabletWorkMode: takes 0 or 1 (false or true), not 2"},
      {"set workmode mouseRate=2.5", "mouseRate: takes a whole number from 1 to 50, not 2.5"},
      {"set workmode workOrientation=65535", "workOrientation: takes a whole number from 0 to 3"},
      {"set keys --entry 2 function=9999", "function: takes a function name or number"},
      {"set keys --entry 2 function=keystroke keyStroke={CTRLL}z", "{CTRLL} is not a key name keystroke knows"},
      {"set calibration calibrated=true kX=1.1", "only a pen display is calibrated"},
      {"set screen screenId=77", "screenId: takes 0 (the whole desktop), 1 (the screenMap area) or the id of"},
      {"set profiles --add Krita --path C:\\other.exe", "already called \"Krita\""},
      {"set profiles --add \"\" --path C:\\other.exe", "takes a name that is not empty"},
      {"set pen --profile 99 reportRate=2", "--profile is for the lists"},
      {"get keys --profile 99", "no profile 99: the tablet has 2"},
      {"set pen reportRate", "\"reportRate\" has no value; write reportRate=VALUE"},
      {"set pen reportRate=", "reportRate= has no value after ="},
      {"set pen --file \"" + File("backup.json") + "\"", "is an export of a whole tablet"},
  };
  for (const auto& c : cases) {
    const CtlRun run = Ctl(c.arguments);
    EXPECT_EQ(run.code, 2u) << c.arguments << "\n" << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.says)) << c.arguments;
    // Each refusal is exactly one line on stderr.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
  }
  // None of the refused commands reached the service: every setting equals the snapshot.
  EXPECT_EQ(JsonOf(Ctl("--json get all")), before);

  // An import is checked whole before anything is sent: a bad entry in the
  // last profile's last list keeps the changes before it from being made.
  Json spoiled = before;
  // A valid change early in the file, then a bad function code in the last profile's touch list.
  spoiled["pen"]["reportRate"] = 2;
  spoiled["profiles"][1]["touch"] = Json::parse(R"([{"gestureName": "tap", "function": 9999, "keyStroke": ""}])");
  WriteText(Widen(File("spoiled.json")), spoiled.dump());
  const CtlRun refused = Ctl("import \"" + File("spoiled.json") + "\"");
  EXPECT_EQ(refused.code, 2u);
  EXPECT_THAT(refused.err, HasSubstr("profile 1, touch, entry 0, function"));
  EXPECT_THAT(refused.err, HasSubstr("Nothing was changed"));
  // The valid pen change before the bad entry was not applied either.
  EXPECT_EQ(JsonOf(Ctl("--json get all")), before);
}

TEST_F(CtlTest, PeopleSeeNamesMillimetresAndPlainNumbers) {
  StartTablets({"studio_m"});
  const CtlRun version = Ctl("--version");
  EXPECT_EQ(version.code, 0u);
  EXPECT_THAT(version.out, ::testing::StartsWith("DoskaryCtl 1."));
  const CtlRun functions = Ctl("functions");
  EXPECT_EQ(functions.code, 0u);
  // The function table prints each name, padding and its number, such as undo as 8.
  EXPECT_THAT(functions.out, ::testing::ContainsRegex("undo +8 "));
  EXPECT_EQ(JsonOf(Ctl("--json functions")).size(), std::size(corvex::kFunctionNames));

  ExpectDone(Ctl("set keys --entry 0 function=undo"));
  // A function set by name is stored and printed in JSON as its number.
  EXPECT_EQ(JsonOf(Ctl("--json get keys"))["entries"][0]["function"], 8) << "scripts keep the number";
  const CtlRun keys = Ctl("get keys");
  EXPECT_THAT(keys.out, HasSubstr("0: function undo"));
  EXPECT_THAT(keys.out, HasSubstr("dial centre key: function")) << "8 keys, then the dial's centre key";
  EXPECT_THAT(keys.out, ::testing::Not(HasSubstr("8: function")));

  ExpectDone(Ctl("set pen pressureMiddleX=0.9"));
  const CtlRun pen = Ctl("get pen");
  // The readable value prints as 0.9 rather than the float's longer expansion, and lines end in
  // \r\n.
  EXPECT_THAT(pen.out, HasSubstr("pressureMiddleX: 0.9\r\n"));
  EXPECT_EQ(JsonOf(Ctl("--json get pen"))["pressureMiddleX"].dump(), "0.9");

  const Json half = JsonOf(Ctl("--json set workmode workArea=0,0,50%,50%"));
  // 50% of 32767 rounds to 16384 and 50% of 20000 gives 10000.
  EXPECT_EQ(half["workArea"], Json::parse("[0,0,16384,10000]"));
  const CtlRun mode = Ctl("get workmode");
  // The same area in units, millimetres and percent: 10000 units is 50 mm, so 200 units make a
  // millimetre, and 16384 units show as 81.9 mm.
  EXPECT_THAT(mode.out, HasSubstr("workArea: 0, 0, 16384, 10000 units = 0, 0, 81.9, 50 mm = 0%, 0%, 50%, 50%"));
  ExpectDone(Ctl("set workmode workArea=10mm,10mm,50mm,30mm"));
  // At 200 units per millimetre, 10, 50 and 30 mm become 2000, 10000 and 6000.
  EXPECT_EQ(JsonOf(Ctl("--json get workmode"))["workArea"], Json::parse("[2000,2000,10000,6000]"));

  const CtlRun screen = Ctl("get screen");
  // matchRation is left out of the readable output but kept in the JSON.
  EXPECT_THAT(screen.out, ::testing::Not(HasSubstr("matchRation")));
  EXPECT_THAT(JsonOf(Ctl("--json get screen")).contains("matchRation"), true);

  // Every group back to the factory's at once.
  ExpectDone(Ctl("set pen reportRate=2"));
  ExpectDone(Ctl("set keys --entry 0 function=redo"));
  // One default all restores the work mode, pen and keys changed above.
  ExpectDone(Ctl("default all"));
  EXPECT_EQ(JsonOf(Ctl("--json get workmode"))["workArea"], Json::parse("[0,0,32767,20000]"));
  EXPECT_EQ(JsonOf(Ctl("--json get pen"))["reportRate"], 1);
  EXPECT_EQ(JsonOf(Ctl("--json get keys"))["entries"][0]["function"], 8);
}

// Values no setting can hold, sent straight through the pipe, are never
// stored as sent: what the service keeps saves as numbers, exports, and
// imports back.
TEST_F(CtlTest, WhatThePipeCannotStoreLeavesABackupThatRestores) {
  // StartWith keeps the fixture's client open, so the records below go straight through the pipe.
  StartWith({"studio_m"});
  const uint64_t handle = HandleOf(0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float rate : {nan, inf, -5.0f}) {
    Set(PipeCommand::SetPenInfo, corvex::PenInfoRecord{handle, 0.0f, 0.5f, 0.5f, 1.0f, rate, 7, 255});
    const auto pen = Get<corvex::PenInfoRecord>(PipeCommand::GetPenInfo, handle);
    // NaN, infinity and a negative rate each become the factory rate 1.0, and the button flags 7
    // and 255 become 0.
    EXPECT_EQ(pen.reportRate, 1.0f) << rate << ": the factory's";
    EXPECT_EQ(pen.penFirstBtnReassigned, 0) << rate;
    EXPECT_EQ(pen.penSecondBtnReassigned, 0) << rate;
  }
  // Orientation 65535 and flags 255 and 4 lie outside what each field holds; the service stores
  // the values checked below instead.
  Set(PipeCommand::SetWorkMode, corvex::WorkModeRecord{handle, 0, 0, 0, 0, 65535, 255, 255, 4, 255, 255});
  const auto mode = Get<corvex::WorkModeRecord>(PipeCommand::GetWorkMode, handle);
  EXPECT_EQ(mode.workOrientation, 0);
  EXPECT_EQ(mode.tabletWorkMode, 1);
  EXPECT_EQ(mode.windowsInk, 1);
  EXPECT_EQ(mode.clickDisable, 0);
  EXPECT_EQ(mode.fpsGameMode, 0);
  // A code that runs nothing known is kept as "none".
  corvex::WireAssignment unknown;
  unknown.function = 9999;
  SetList(PipeCommand::SetPenButtonData, handle, 0, {unknown, unknown, unknown});
  for (const corvex::WireAssignment& entry : ListOf(PipeCommand::GetPenButtonData, handle, 0)) {
    // Every entry of the list, all sent with code 9999, comes back as kFunctionNone.
    EXPECT_EQ(entry.function, corvex::kFunctionNone);
  }
  // An application list without profile 0 is refused whole.
  const auto none = corvex::EncodeAppListRecord(handle, {});
  ASSERT_EQ(client.Send(PipeCommand::SetAppList, none.data(), none.size()), PipeStatus::kOk);
  uint32_t count = 0;
  ASSERT_EQ(client.DeviceCount(count), PipeStatus::kOk);
  // Closed so that DoskaryCtl can connect.
  client.Close();
  // The refused list left the one existing profile in place.
  EXPECT_EQ(JsonOf(Ctl("--json get profiles")).size(), 1u);

  ExpectDone(Ctl("save"));
  const std::string saved = SavedDevice("PX_3A17_0007");
  // The saved file holds numbers only, never the text of a NaN or an infinity.
  for (const char* notANumber : {">nan", ">-nan", ">inf", ">-inf"}) {
    EXPECT_EQ(saved.find(notANumber), std::string::npos) << notANumber;
  }
  const std::string file = File("backup.json");
  ExpectDone(Ctl("export \"" + file + "\""));
  const Json backup = JsonOf(Ctl("--json get all"));
  ExpectDone(Ctl("set pen reportRate=4"));
  ExpectDone(Ctl("import \"" + file + "\""));
  // The export of these repaired values imports back to the same settings.
  EXPECT_EQ(JsonOf(Ctl("--json get all")), backup);
}

// A settings file with 100 application profiles, more than one list
// carries (90): a list sent back over the pipe is refused by the service,
// DoskaryCtl refuses an add and a remove with a message, and after a save
// and a restart of the service all 100 are still there.
TEST_F(CtlTest, AHundredProfilesSurviveAnAddAndARemove) {
  // A settings file is built with 100 profiles named App000 to App099; for k = 5 the name is
  // "App005", for k = 42 "App042".
  std::string apps = "<AppList><CurrentUseCount>100</CurrentUseCount>";
  for (int k = 0; k < 100; ++k) {
    const std::string id = std::to_string(k);
    const std::string name = "App" + std::string(k < 10 ? "00" : "0") + id;
    apps += "<AppID" + id + "><ApplicationName>" + name + "</ApplicationName><ApplicationPath>C:\\Apps\\" + name +
            ".exe</ApplicationPath></AppID" + id + ">";
  }
  apps += "</AppList>";
  StartWith({"studio_m"},
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CorvexTablet><PX_3A17_0007>" + apps +
                "</PX_3A17_0007></CorvexTablet>");
  const uint64_t handle = HandleOf(0);
  std::vector<uint8_t> cut;
  ASSERT_EQ(client.Request(PipeCommand::GetAppList, &handle, sizeof handle, cut), PipeStatus::kOk);
  corvex::AppListRecord head{};
  std::memcpy(&head, cut.data(), sizeof head);
  // The reply holds only the first kMaxAppListProfiles of the 100.
  ASSERT_EQ(head.count, corvex::kMaxAppListProfiles);
  // The cut list, one removed, as a client of the old kind would send it.
  std::vector<corvex::WireProfile> profiles;
  std::string reason;
  ASSERT_TRUE(corvex::DecodeAppListRecord(cut, head, profiles, reason)) << reason;
  // Dropping App005 from the cut list; the saved file below still holding App005 shows that the
  // service refused this list.
  profiles.erase(profiles.begin() + 5);
  const auto fewer = corvex::EncodeAppListRecord(handle, profiles);
  // Sent as raw bytes through the fixture's client.
  SendBytes(PipeCommand::SetAppList, fewer.data(), fewer.size());
  client.Close();

  const CtlRun remove = Ctl("set profiles --remove 5");
  // DoskaryCtl refuses to remove a profile from a list it cannot carry whole, with exit code 2.
  EXPECT_EQ(remove.code, 2u) << remove.out << remove.err;
  EXPECT_THAT(remove.err, HasSubstr("as many as one list carries"));
  const CtlRun add = Ctl("set profiles --add Paint --path C:\\Paint\\paint.exe");
  EXPECT_EQ(add.code, 2u) << add.out << add.err;
  // This save writes what the service holds, so the restart below reads back every one of the 100
  // profiles.
  ExpectDone(Ctl("save"));

  harness->StopService();
  ASSERT_TRUE(harness->StartService()) << harness->error;
  AwaitReading(IdOf("studio_m"));
  // The pipe comes up just after the service's window.
  ASSERT_TRUE(WaitFor([&] { return Ctl("save").code == 0; }));
  const std::string saved = SavedDevice("PX_3A17_0007");
  size_t listed = 0;
  for (size_t at = saved.find("<ApplicationName>"); at != std::string::npos;
       at = saved.find("<ApplicationName>", at + 1)) {
    ++listed;
  }
  // Each profile has one ApplicationName, so the count is the number of profiles saved.
  EXPECT_EQ(listed, 100u);
  for (const char* name : {"App005", "App090", "App099"}) EXPECT_THAT(saved, HasSubstr(name));
  // The refused add left no trace in the file.
  EXPECT_THAT(saved, Not(HasSubstr("Paint")));
}

// The settings window's process stays connected from log-on, as Veltrane
// does. A script changes a tablet beside it: the window hears of that tablet,
// and reads the new value at once; of its own change it hears nothing.
TEST_F(CtlTest, AChangeBesideTheConnectedSettingsWindowReachesIt) {
  // StartWith keeps the fixture's client open, and that client makes the window's own change
  // below.
  StartWith({"sketch_s", "studio_m"});
  SettingsWindow window;
  const uint64_t sketch = HandleOf(0);
  const uint64_t studio = HandleOf(1);

  // The window's own change, on the other tablet.
  Set(PipeCommand::SetPenInfo, corvex::PenInfoRecord{sketch, 0.0f, 0.5f, 0.5f, 1.0f, 3.0f, 0, 0});

  // --no-save keeps the file out of it; the window should hear only of tablet 1's change.
  ExpectDone(Ctl("--tablet 1 set pen reportRate=2 --no-save"));
  // Whatever the service posted came before DoskaryCtl ended: a mark posted
  // now arrives after all of it.
  HWND settingsWindow = FindWindowW(corvex::kSettingsWindowClass, L"");
  ASSERT_NE(settingsWindow, nullptr);
  constexpr uintptr_t kMark = 99;
  // WM_SETTINGS_EVENT with kMark as its first value marks the end of what the service posted.
  ASSERT_TRUE(PostMessageW(settingsWindow, corvex::WM_SETTINGS_EVENT, kMark, 0));
  ASSERT_TRUE(WaitFor([&] { return !window.Events().empty() && window.Events().back().first == kMark; }));
  // Exactly one reload, naming tablet 1's handle; the fixture client's own change to tablet 0
  // produced no event.
  EXPECT_THAT(window.Events(),
              ::testing::ElementsAre(std::make_pair(uintptr_t{corvex::kEventSettingsReload},
                                                    static_cast<intptr_t>(studio)),
                                     std::make_pair(kMark, intptr_t{0})));

  // The script's change can be read at once, and tablet 0 keeps the value its own client set.
  EXPECT_EQ(Get<corvex::PenInfoRecord>(PipeCommand::GetPenInfo, studio).reportRate, 2.0f);
  EXPECT_EQ(Get<corvex::PenInfoRecord>(PipeCommand::GetPenInfo, sketch).reportRate, 3.0f);
}

}  // namespace
}  // namespace e2e
