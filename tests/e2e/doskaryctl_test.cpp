// DoskaryCtl against the real service: list, get, set, default, save, export
// and import, its JSON read back, an exit code of its own for each kind of
// failure, and its changes beside a settings window that stays connected.
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>


#include "common/messages.h"
#include "e2e/pipe_fixture.h"
#include "service/ipc/settings_pipe.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::ordered_json;

using CtlRun = ProgramRun;

// DoskaryCtl.exe with the arguments (one command-line string).
CtlRun Ctl(const std::string& arguments) { return RunBeside(L"DoskaryCtl.exe", Widen(arguments)); }

void ExpectDone(const CtlRun& run) { EXPECT_EQ(run.code, 0u) << run.err; }

Json JsonOf(const CtlRun& run) {
  EXPECT_EQ(run.code, 0u) << run.err;
  try {
    return Json::parse(run.out);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "not JSON (" << error.what() << "):\n" << run.out;
    return Json();
  }
}

class CtlTest : public PipeTest {
 protected:
  // The CLI takes the pipe for itself: the fixture's client steps aside.
  void StartTablets(const std::vector<std::string>& tablets) {
    StartWith(tablets);
    client.Close();
  }

  std::string File(const std::string& name) { return Narrow(harness->folder()) + "\\" + name; }
};

TEST_F(CtlTest, ListShowsEveryTabletReadablyAndAsJson) {
  StartTablets({"sketch_s", "studio_m"});
  const CtlRun text = Ctl("list");
  ASSERT_EQ(text.code, 0u) << text.err;
  EXPECT_THAT(text.out, HasSubstr("Tablet 0: Corvex Sketch S (USB 3A17:0001"));
  EXPECT_THAT(text.out, HasSubstr("Tablet 1: Corvex Studio M (USB 3A17:0007"));
  EXPECT_THAT(text.out, HasSubstr("sensing area 32767 x 20000, pressure 0..8191, firmware 0x02000105"));
  EXPECT_THAT(text.out, HasSubstr("express keys 8, on-screen keys 0, dial 2, touch 0"));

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
  EXPECT_EQ(JsonOf(Ctl("get keys --json"))["entries"].size(), 9u);
  EXPECT_EQ(JsonOf(Ctl("get dial --json"))["entries"].size(), 8u);
  EXPECT_EQ(JsonOf(Ctl("--json get monitors")), Json::parse("[[0,0,1920,1080]]"));

  // A set saves unless told not to; what it prints is the new group.
  const Json mode = JsonOf(Ctl("--json set workmode workArea=0,0,7600,4750 mouseRate=6"));
  EXPECT_EQ(mode["workArea"], Json::parse("[0,0,7600,4750]"));
  EXPECT_EQ(mode["mouseRate"], 6);
  EXPECT_EQ(ElementText(SavedDevice("PX_3A17_0007"), "MouseRate"), "6");
  JsonOf(Ctl("--json set pen reportRate=2.5 --no-save"));
  EXPECT_EQ(JsonOf(Ctl("--json get pen"))["reportRate"], 2.5);
  EXPECT_EQ(ElementText(SavedDevice("PX_3A17_0007"), "ReportRate"), "1.000000");
  ASSERT_EQ(Ctl("save").code, 0u);
  EXPECT_EQ(ElementText(SavedDevice("PX_3A17_0007"), "ReportRate"), "2.500000");

  const Json keys = JsonOf(Ctl("--json set keys --entry 2 function=7 keyStroke={CTRL}z"));
  EXPECT_EQ(keys["entries"][2]["function"], 7);
  EXPECT_EQ(keys["entries"][2]["keyStroke"], "{CTRL}z");
  EXPECT_EQ(keys["entries"][1]["function"], 9) << "the other entries keep their values";
  const Json restored = JsonOf(Ctl("--json default keys --entry 2"));
  EXPECT_EQ(restored["entries"][2]["function"], 32);
  EXPECT_EQ(restored["entries"][2]["keyStroke"], "");

  const Json factory = JsonOf(Ctl("--json default workmode"));
  EXPECT_EQ(factory["workArea"], Json::parse("[0,0,32767,20000]"));
  EXPECT_EQ(ElementText(SavedDevice("PX_3A17_0007"), "MouseRate"), "4");

  // A list from a file: what get --json printed, changed.
  Json dial = JsonOf(Ctl("--json get dial"));
  dial["entries"][3]["function"] = 12;
  dial["entries"][3]["keyStroke"] = "{ALT}\u00e9";
  WriteText(Widen(File("dial.json")), dial.dump());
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
  ExpectDone(Ctl("set profiles --add Paint --path C:\\paint.exe"));
  ExpectDone(Ctl("set buttons --profile 1 --entry 0 function=12 appPath=C:\\notes.exe"));
  ExpectDone(Ctl("set screen screenId=1 screenMap=0,0,960,540"));
  const std::string file = File("backup.json");
  const CtlRun exported = Ctl("export \"" + file + "\"");
  ASSERT_EQ(exported.code, 0u) << exported.err;
  EXPECT_THAT(exported.out, HasSubstr("exported to"));
  const Json backup = Json::parse(ReadText(Widen(file)));
  EXPECT_EQ(backup, JsonOf(Ctl("--json get all")));

  // Everything changed after the backup...
  ExpectDone(Ctl("set profiles --remove 1"));
  ExpectDone(Ctl("set workmode workArea=1,2,3000,4000 tabletWorkMode=0"));
  ExpectDone(Ctl("default screen"));
  ExpectDone(Ctl("set pen pressureMiddleX=0.2"));
  ExpectDone(Ctl("set keys --entry 0 function=1"));
  ASSERT_NE(JsonOf(Ctl("--json get all")), backup);
  // ...comes back with the import, and is saved.
  const CtlRun imported = Ctl("import \"" + file + "\"");
  ASSERT_EQ(imported.code, 0u) << imported.err;
  EXPECT_EQ(JsonOf(Ctl("--json get all")), backup);
  const std::string saved = SavedDevice("PX_3A17_0007");
  EXPECT_EQ(ElementText(saved, "CurrentUseCount"), "2");
  EXPECT_EQ(ElementText(saved, "ApplicationName", saved.find("<AppID1>")), "Paint");
}

TEST_F(CtlTest, AnExportOfATabletWithOtherKeysIsRefused) {
  StartTablets({"sketch_s", "studio_m"});
  const std::string file = File("studio.json");
  ASSERT_EQ(Ctl("--tablet 1 export \"" + file + "\"").code, 0u);
  const Json before = JsonOf(Ctl("--json get all"));
  const CtlRun refused = Ctl("--tablet 0 import \"" + file + "\"");
  EXPECT_EQ(refused.code, 2u);
  EXPECT_THAT(refused.err, HasSubstr("was made for a Corvex Studio M with 8 express keys"));
  EXPECT_THAT(refused.err, HasSubstr("(Corvex Sketch S) has 0 express keys"));
  EXPECT_EQ(JsonOf(Ctl("--json get all")), before);
}

TEST_F(CtlTest, EveryKindOfFailureHasItsOwnExitCode) {
  // No service in the session yet.
  const CtlRun notRunning = Ctl("list");
  EXPECT_EQ(notRunning.code, 3u);
  EXPECT_THAT(notRunning.err, HasSubstr("not running"));

  StartTablets({"sketch_s"});
  WriteText(Widen(File("garbage.json")), "{ not json");
  WriteText(Widen(File("other.json")), "{\"format\": \"something else\"}");
  struct Case {
    std::string arguments;
    DWORD code;
    const char* says;
  };
  const Case cases[] = {
      {"--tablet 5 get pen", 4, "no tablet 5: 1 tablet is connected"},
      {"get pen --bogus", 2, "unknown option --bogus"},
      {"frobnicate", 2, "unknown command"},
      {"get colours", 2, "unknown group"},
      {"--tablet x list", 2, "--tablet takes a whole number"},
      {"get keys --profile 3", 2, "no profile 3: the tablet has 1"},
      {"set workmode workArea=1,2", 2, "\"workArea\": [left, top, right, bottom] is expected"},
      {"set workmode colour=3", 2, "\"colour\": not a work-mode setting"},
      {"set workmode mouseRate=300", 2, "\"mouseRate\": a whole number from 0 to 255"},
      {"set buttons --entry 7 function=1", 2, "no entry 7: the list has 3"},
      {"set dial --file \"" + File("dial.json") + "\"", 2, "cannot read"},
      {"import \"" + File("garbage.json") + "\"", 2, "is not JSON"},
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
  EXPECT_EQ(busy.code, 5u);
  EXPECT_THAT(busy.err, HasSubstr("busy"));
  others.pop_back();
  ExpectDone(Ctl("--wait 10 list"));
}

// The settings window's process stays connected from log-on, as Veltrane
// does. A script changes a tablet beside it: the window hears of that tablet,
// and reads the new value at once; of its own change it hears nothing.
TEST_F(CtlTest, AChangeBesideTheConnectedSettingsWindowReachesIt) {
  StartWith({"sketch_s", "studio_m"});
  SettingsWindow window;
  const uint64_t sketch = HandleOf(0);
  const uint64_t studio = HandleOf(1);

  // The window's own change, on the other tablet.
  Set(PipeCommand::SetPenInfo, corvex::PenInfoRecord{sketch, 0.0f, 0.5f, 0.5f, 1.0f, 3.0f, 0, 0});

  ExpectDone(Ctl("--tablet 1 set pen reportRate=2.5 --no-save"));
  // Whatever the service posted came before DoskaryCtl ended: a mark posted
  // now arrives after all of it.
  HWND settingsWindow = FindWindowW(corvex::kSettingsWindowClass, L"");
  ASSERT_NE(settingsWindow, nullptr);
  constexpr uintptr_t kMark = 99;
  ASSERT_TRUE(PostMessageW(settingsWindow, corvex::WM_SETTINGS_EVENT, kMark, 0));
  ASSERT_TRUE(WaitFor([&] { return !window.Events().empty() && window.Events().back().first == kMark; }));
  EXPECT_THAT(window.Events(),
              ::testing::ElementsAre(std::make_pair(uintptr_t{corvex::kEventSettingsReload},
                                                    static_cast<intptr_t>(studio)),
                                     std::make_pair(kMark, intptr_t{0})));

  EXPECT_EQ(Get<corvex::PenInfoRecord>(PipeCommand::GetPenInfo, studio).reportRate, 2.5f);
  EXPECT_EQ(Get<corvex::PenInfoRecord>(PipeCommand::GetPenInfo, sketch).reportRate, 3.0f);
}

}  // namespace
}  // namespace e2e
