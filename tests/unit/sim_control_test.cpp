// Commands run against the bench, as the control pipe and scenarios run them.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/unit/sim_test_support.h"
#include "tools/simulator/control.h"

namespace {

using sim::Bytes;
using sim::ControlReply;
using sim::ReadOutcome;

// Drives sim::Controller::Execute one line at a time and inspects what lands on a sim::Bench, the
// way the control pipe and scenario files do. The fixture shares one FakeClock between bench and
// controller and plugs tablets by command. It then opens each tablet's device path on the bench
// and drains the queued reports to compare their bytes. Tests cover reply rendering, report
// layouts per model, error texts, settings, the recording log, quit, and RunScenario stopping at
// the first error. A last test parses every shipped .scn file without running it.
class ControlTest : public ::testing::Test {
 protected:
  ControlReply Run(const std::string& line) { return controller.Execute(line); }

  // text defaults to empty, so a plain command must reply with no text, while plug replies carry
  // the assigned id.
  void Ok(const std::string& line, const std::string& text = "") {
    ControlReply reply = Run(line);
    EXPECT_TRUE(reply.ok) << line << " -> " << reply.text;
    EXPECT_EQ(reply.text, text) << line;
  }

  // Opens the tablet's interface and takes what it has queued.
  std::vector<Bytes> Drain(const std::wstring& path) {
    // Open returns 0 on success and fills handle.
    uint32_t handle = 0;
    EXPECT_EQ(bench.Open(path, handle), 0u);
    std::vector<Bytes> reports;
    // Reads until the first outcome that is not a Report, so an empty queue ends the loop. Reports
    // queued before the Open are still returned, and the tests below rely on that.
    for (;;) {
      ReadOutcome outcome = bench.TakeReport(handle, 0, 64);
      if (outcome.kind != ReadOutcome::Report) break;
      reports.push_back(outcome.report);
    }
    bench.Close(handle);
    return reports;
  }

  // Declared first because members are built in declaration order and bench and controller both
  // take the clock.
  simtest::FakeClock clock;
  sim::Bench bench{clock};
  sim::Controller controller{bench, simtest::ModelsDir(), clock};
};

TEST_F(ControlTest, RepliesRenderAsLines) {
  // Render gives 'ok' or 'error' plus optional text. A block gives a count header and then one
  // line per entry, and an empty block still says '0 lines'.
  EXPECT_EQ((ControlReply{true, "", false, {}}).Render(), "ok\n");
  EXPECT_EQ((ControlReply{true, "sketch_s", false, {}}).Render(), "ok sketch_s\n");
  EXPECT_EQ((ControlReply{false, "no tablet 'x' is plugged", false, {}}).Render(),
            "error no tablet 'x' is plugged\n");
  EXPECT_EQ((ControlReply{true, "", true, {"a b", "c"}}).Render(), "ok 2 lines\na b\nc\n");
  EXPECT_EQ((ControlReply{true, "", true, {}}).Render(), "ok 0 lines\n");
  // The control pipe name is the main pipe name with '_control' appended.
  EXPECT_EQ(sim::ControlPipeName(L"\\\\.\\pipe\\TabletSim_1"), L"\\\\.\\pipe\\TabletSim_1_control");
}

TEST_F(ControlTest, PenReportsFollowTheTabletsLayout) {
  Ok("plug sketch_s", "sketch_s");
  Ok("plug pro_l as big", "big");
  Ok("pen sketch_s 0xA1 15200 9500 8191");
  Ok("pen big 0xA1 100000 62500 16383 -3 4");
  // The parser allows a 24-bit x, but the controller rejects 70000 for this narrow-coordinate
  // model. The rejected pen queues nothing, so only one report drains below.
  ControlReply tooWide = Run("pen sketch_s 0xA1 70000 1 1");
  EXPECT_FALSE(tooWide.ok);
  EXPECT_NE(tooWide.text.find("16 bits"), std::string::npos) << tooWide.text;

  Bytes narrow(16, 0);
  // Values go out little-endian at the model's width: x 15200 = 0x3B60 becomes 60 3B, y 9500 =
  // 0x251C becomes 1C 25, and pressure 8191 = 0x1FFF becomes FF 1F. Zero padding then fills the
  // report to 16 bytes.
  const uint8_t narrowBytes[] = {0x09, 0x41, 0xA1, 0x60, 0x3B, 0x1C, 0x25, 0xFF, 0x1F};
  std::copy(std::begin(narrowBytes), std::end(narrowBytes), narrow.begin());
  EXPECT_EQ(Drain(simtest::Model("sketch_s")->path), std::vector<Bytes>{narrow});

  Bytes wide(64, 0);  // the Pro L sends 64-byte reports
  // On the wide model x 100000 = 0x0186A0 takes three bytes, A0 86 01, and y 62500 = 0x00F424
  // gives 24 F4 00. Pressure 16383 becomes FF 3F, and tilt -3 and 4 become FD and 04.
  const uint8_t wideBytes[] = {0x09, 0x41, 0xA1, 0xA0, 0x86, 0x01, 0x24, 0xF4, 0x00, 0xFF, 0x3F, 0xFD, 0x04};
  std::copy(std::begin(wideBytes), std::end(wideBytes), wide.begin());
  EXPECT_EQ(Drain(simtest::Model("pro_l")->path), std::vector<Bytes>{wide});
}

TEST_F(ControlTest, KeysDialTouchModeAndRawReachTheQueue) {
  Ok("plug display_13 as d", "d");
  Ok("key d 0x20 1");
  Ok("softkey d 0x08 1");
  Ok("key7 d 4 1");
  Ok("key7 d 4 0");
  Ok("dial d 2");
  Ok("dial7 d 1");
  Ok("touch d 1 2");
  Ok("mode d 5");
  Ok("pen7 d 0xC0 100 200 0");
  Ok("raw d 01 02 03");
  Ok("raw d");

  // Eleven commands give eleven reports, in the order sent.
  auto reports = Drain(simtest::Model("display_13")->path);
  ASSERT_EQ(reports.size(), 11u);
  // Compares only the first n bytes, clipped to the report's length, so the padding is checked
  // separately below.
  auto head = [](const Bytes& r, size_t n) { return Bytes(r.begin(), r.begin() + std::min(n, r.size())); };
  EXPECT_EQ(head(reports[0], 7), (Bytes{0x09, 0x42, 0x01, 0x01, 0x20, 0x00, 0x00}));
  EXPECT_EQ(head(reports[1], 7), (Bytes{0x09, 0x42, 0x02, 0x01, 0x08, 0x00, 0x00}));
  EXPECT_EQ(head(reports[2], 5), (Bytes{0x07, 0xE0, 0x00, 0x01, 0x04}));
  EXPECT_EQ(head(reports[3], 5), (Bytes{0x07, 0xE0, 0x00, 0x01, 0x00})) << "a release carries no code";
  EXPECT_EQ(head(reports[4], 5), (Bytes{0x09, 0x42, 0x03, 0x01, 0x02}));
  EXPECT_EQ(head(reports[5], 5), (Bytes{0x07, 0xE0, 0x00, 0x10, 0x01}));
  EXPECT_EQ(head(reports[6], 4), (Bytes{0x09, 0x43, 0x01, 0x04}));
  EXPECT_EQ(head(reports[7], 3), (Bytes{0x09, 0x81, 0x05}));
  EXPECT_EQ(head(reports[8], 8), (Bytes{0x07, 0xC0, 100, 0, 200, 0, 0, 0}));
  // The first nine reports, all built by the simulator, are padded to 16 bytes; raw reports are
  // not.
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(reports[i].size(), 16u) << "padded, report " << i;
  EXPECT_EQ(reports[9], (Bytes{1, 2, 3})) << "raw is sent exactly as given";
  // An empty raw command still queues a report, one with no bytes.
  EXPECT_TRUE(reports[10].empty());
}

TEST_F(ControlTest, StrokeQueuesTheWholeGesture) {
  Ok("plug link_u", "link_u");
  Ok("stroke link_u 0 0 1000 500 5 4000");
  uint32_t handle = 0;
  ASSERT_EQ(bench.Open(simtest::Model("link_u")->path, handle), 0u);
  // The WinUSB model is read through its 0x81 pipe, and only after WinUsbInitialize on the handle.
  ASSERT_EQ(bench.WinUsbInitialize(handle), 0u);
  // A count of 5 yields five 0xC1 reports, framed by in-range reports before and after and a
  // leaving report at the end.
  std::vector<uint8_t> statuses;
  for (ReadOutcome o = bench.TakeReport(handle, 0x81, 64); o.kind == ReadOutcome::Report;
       o = bench.TakeReport(handle, 0x81, 64)) {
    // at(2) throws on a report shorter than three bytes, so the test fails instead of reading past
    // the end.
    statuses.push_back(o.report.at(2));
  }
  // The Link U marks "in range" with 0xC0 and "leaving" with 0x80.
  EXPECT_EQ(statuses, (std::vector<uint8_t>{0xC0, 0xC1, 0xC1, 0xC1, 0xC1, 0xC1, 0xC0, 0x80}));
}

TEST_F(ControlTest, ErrorsNameTheProblem) {
  struct Case {
    const char* line;
    const char* expected;
  };
  const Case cases[] = {
      {"plug nothing_like_it", "no model 'nothing_like_it'"},
      {"plug ../sketch_s", "is not a model name"},
      {"pen ghost 0xA1 1 2 3", "no tablet 'ghost' is plugged"},
      {"stroke ghost 1 2 3 4 5 6", "no tablet 'ghost' is plugged"},
      {"key ghost 1 1", "no tablet 'ghost' is plugged"},
      {"raw ghost 01", "no tablet 'ghost' is plugged"},
      {"unplug ghost", "no tablet 'ghost' is plugged"},
      {"wait-read ghost 0", "no tablet 'ghost' is plugged"},
      {"pen", "usage: pen"},
  };
  for (const Case& c : cases) {
    ControlReply reply = Run(c.line);
    EXPECT_FALSE(reply.ok) << c.line;
    EXPECT_NE(reply.text.find(c.expected), std::string::npos) << c.line << " -> " << reply.text;
    // Every failure must render with the 'error ' prefix; rfind at position 0 is a starts-with
    // test.
    EXPECT_EQ(reply.Render().rfind("error ", 0), 0u);
  }
}

TEST_F(ControlTest, SettingsRecordListAndQuit) {
  Ok("elevated 1");
  EXPECT_TRUE(bench.Elevated());
  Ok("virtualhid on");
  // With virtual HID on, enumeration shows two entries before any tablet is plugged.
  EXPECT_EQ(bench.Enumerate().size(), 2u);
  Ok("rate 500");
  Ok("wait 1500");
  EXPECT_EQ(clock.now, 6500u) << "wait takes the simulator's time";

  Ok("plug sketch_s", "sketch_s");
  uint32_t handle = 0;
  ASSERT_EQ(bench.Open(simtest::Model("sketch_s")->path, handle), 0u);
  // This nine-byte write shows in the record log as time, id, kind, the byte count 9 and the bytes
  // in hex.
  bench.Write(handle, {0x09, 0x01, 0x04, 0, 0, 0, 0, 0, 0});
  ControlReply record = Run("record");
  ASSERT_TRUE(record.ok);
  ASSERT_TRUE(record.isBlock);
  EXPECT_EQ(record.lines, std::vector<std::string>{"1500 sketch_s command 9 09 01 04 00 00 00 00 00 00"});
  Ok("record clear");
  // record clear empties the log, so the next record returns a block with no lines.
  EXPECT_TRUE(Run("record").lines.empty());

  ControlReply list = Run("list");
  ASSERT_EQ(list.lines.size(), 1u);
  // A list line starts with the id, the model key, the mode word 'hid' and the device path.
  EXPECT_EQ(list.lines[0].rfind("sketch_s sketch_s hid \\\\?\\HID#VID_3A17&PID_0001&MI_02#", 0), 0u);

  EXPECT_FALSE(controller.quitRequested());
  Ok("quit");
  EXPECT_TRUE(controller.quitRequested());
}

TEST_F(ControlTest, ScenarioRunsUntilTheFirstError) {
  std::string error;
  // Scenario text may use CRLF, blank lines and indented comments, all of which are skipped.
  EXPECT_TRUE(sim::RunScenario(controller,
                               "# comment\r\n\nplug sketch_s as a\r\n  # indented comment\npen a 0xA0 1 2 0\n",
                               error))
      << error;
  EXPECT_EQ(bench.List().size(), 1u);

  EXPECT_FALSE(sim::RunScenario(controller, "plug pro_l as b\n\npen b 1 2\nplug mini_1005\n", error));
  // Line numbers count blank lines too. The error quotes the failing line and prefixes the
  // parser's message with the verb.
  EXPECT_EQ(error, "line 3 (pen b 1 2): pen: usage: pen <id> <status> <x> <y> <pressure> [<tiltx> <tilty>]");
  EXPECT_EQ(bench.List().size(), 2u) << "nothing after the failing line ran";

  // quit succeeds and ends the run, so the plug after it never happens.
  EXPECT_TRUE(sim::RunScenario(controller, "quit\nplug mini_1005\n", error));
  EXPECT_TRUE(controller.quitRequested());
  EXPECT_EQ(bench.List().size(), 2u) << "quit ends the scenario";
}

}  // namespace

namespace {

// The shipped scenarios wait for a service to read, so they are not run
// here; every line of them must at least be a valid command. They are run by
// hand, so each ends the simulator when it is through.
TEST(ShippedScenarios, AreValidCommandsEndingWithQuit) {
  std::wstring folder = simtest::ModelsDir();
  // Replaces the last backslash component of the models path, so scenarios are read from a
  // 'scenarios' folder beside the models folder.
  folder = folder.substr(0, folder.find_last_of(L'\\')) + L"\\scenarios\\";
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"*.scn").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  int files = 0;
  do {
    ++files;
    FILE* f = _wfopen((folder + found.cFileName).c_str(), L"rb");
    ASSERT_NE(f, nullptr);
    const std::string name(found.cFileName, found.cFileName + wcslen(found.cFileName));
    char line[8192];
    int number = 0;
    std::optional<sim::Verb> last;
    while (fgets(line, sizeof line, f) != nullptr) {
      ++number;
      // fgets keeps the line ending; the loop below strips LF and any CR, so CRLF files parse like
      // LF ones.
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (sim::IsBlankOrComment(text)) continue;
      sim::Command command;
      std::string error;
      EXPECT_TRUE(sim::ParseCommand(text, command, error)) << name << ":" << number << ": " << error;
      // Only the verb of the last command line is kept; blank lines and comments after it do not
      // count.
      last = command.verb;
    }
    fclose(f);
    // A file with no commands leaves last empty, which also fails this check.
    EXPECT_TRUE(last == sim::Verb::Quit) << name << " does not end with quit";
  } while (FindNextFileW(find, &found));
  FindClose(find);
  // At least three scenario files must ship.
  EXPECT_GE(files, 3);
}

}  // namespace
