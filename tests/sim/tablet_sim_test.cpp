// TabletSim.exe as a program: its command line, control pipe, scenarios and
// record file.

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/sim/sim_fixture.h"

namespace {

// GetTempFileNameW with unique value 0 creates the file empty and returns its name; callers delete
// it.
std::wstring TempFile(const wchar_t* prefix) {
  wchar_t folder[MAX_PATH], file[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, prefix, 0, file);
  return file;
}

// Reads in 4096-byte binary chunks; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::wstring& file) {
  std::string text;
  if (FILE* f = _wfopen(file.c_str(), L"rb")) {
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    fclose(f);
  }
  return text;
}

// On failure the ASSERT returns only from this helper; the calling test goes on.
void WriteAll(const std::wstring& file, const std::string& text) {
  FILE* f = _wfopen(file.c_str(), L"wb");
  ASSERT_NE(f, nullptr);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

TEST(TabletSim, ControlRepliesOverThePipe) {
  simctl::Simulator sim;
  ASSERT_TRUE(sim.Start()) << sim.error();
  // An unknown command is answered with ok false and text naming it.
  simctl::Reply reply = sim.Send("jump");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.text, "unknown command 'jump'");
  // The 'as' name becomes the device id and is what the reply returns.
  reply = sim.Send("plug studio_m as left");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.text, "left");
  reply = sim.Send("list");
  ASSERT_TRUE(reply.ok);
  ASSERT_EQ(reply.lines.size(), 1u);
  // rfind at position 0 tests that the line starts with the id, the model and 'hid '.
  EXPECT_EQ(reply.lines[0].rfind("left studio_m hid ", 0), 0u) << reply.lines[0];
  // With 0 ms and no reader the command fails at once.
  reply = sim.Send("wait-read left 0");
  EXPECT_FALSE(reply.ok) << "nobody reads";
  EXPECT_EQ(reply.text, "no read outstanding on 'left' after 0 ms");
}

TEST(TabletSim, CommandsFromSeveralThreadsDoNotWaitForEachOther) {
  simctl::Simulator sim;
  ASSERT_TRUE(sim.Start()) << sim.error();
  auto platform = dev::MakeSimulatedPlatform(sim.pipeName());
  ASSERT_NE(platform, nullptr);
  ASSERT_TRUE(sim.Send("plug sketch_s").ok);
  DWORD error = 0;
  auto device = platform->Open(simtest::Model("sketch_s")->path, error);
  ASSERT_NE(device, nullptr);

  // wait-read holds its command until the read below; another command from
  // this thread still gets its answer meanwhile, whichever goes first.
  simctl::Reply waited;
  // This wait-read stays unanswered until the read below is outstanding.
  std::thread waiter([&] { waited = sim.Send("wait-read sketch_s 20000"); });
  // Answered whether or not wait-read has reached the simulator yet; if commands waited on each
  // other, this would block until wait-read gave up.
  simctl::Reply list = sim.Send("list");
  EXPECT_TRUE(list.ok);
  EXPECT_EQ(list.lines.size(), 1u);
  uint8_t report[16];
  // Times out but stays outstanding, which is what lets wait-read succeed.
  EXPECT_EQ(device->Read(report, sizeof report, 0, simtest::kQuietReadMs), dev::WaitResult::TimedOut);
  waiter.join();
  EXPECT_TRUE(waited.ok) << waited.text;
}

TEST(TabletSim, RunsAScenarioAndKeepsARecordFile) {
  const std::wstring scenario = TempFile(L"scn");
  const std::wstring recordFile = TempFile(L"rec");
  // A comment line and three steps; 'as one' and 'as two' name the tablets.
  WriteAll(scenario, "# plug two tablets\nplug sketch_s as one\nplug pro_l as two\nvirtualhid on\n");
  simctl::Options options;
  options.scenario = scenario;
  options.recordFile = recordFile;
  simctl::Simulator sim;
  ASSERT_TRUE(sim.Start(options)) << sim.error();

  // The scenario runs beside the pipes; wait for its last line to be done.
  simctl::Reply list;
  // The scenario runs beside the pipes, so the test polls every 20 ms, for up to 20 s, until four
  // devices enumerate.
  const ULONGLONG deadline = GetTickCount64() + 20000;
  std::vector<dev::HidDeviceEntry> present;
  auto platform = dev::MakeSimulatedPlatform(sim.pipeName());
  ASSERT_NE(platform, nullptr);
  while (GetTickCount64() < deadline) {
    ASSERT_TRUE(platform->EnumerateHidDevices(present));
    if (present.size() == 4) break;
    Sleep(20);
  }
  ASSERT_EQ(present.size(), 4u) << "mouse, virtual HID device and two tablets";
  list = sim.Send("list");
  // list shows only the two plugged tablets, not the mouse or the virtual HID device.
  ASSERT_EQ(list.lines.size(), 2u);

  DWORD error = 0;
  auto device = platform->Open(simtest::Model("pro_l")->path, error);
  ASSERT_NE(device, nullptr);
  // A 9-byte write, recorded as a Command under the id 'two'.
  const uint8_t command[9] = {0x09, 0x03, 0x02, 0, 0, 0, 0, 0, 0};
  device->Write(command, sizeof command, simtest::kGenerous);
  auto vhid = platform->OpenVirtualHid();
  ASSERT_NE(vhid, nullptr);
  const uint8_t output[3] = {0x01, 0x02, 0x03};
  vhid->Write(output, sizeof output);

  // Each line is in the file by the time the write has been answered.
  std::istringstream lines(ReadAll(recordFile));
  std::string line;
  std::vector<sim::RecordEntry> entries;
  // Each line is one record entry; a line that fails to parse fails the test and shows that line.
  while (std::getline(lines, line)) {
    sim::RecordEntry entry;
    ASSERT_TRUE(sim::ParseRecordLine(line, entry)) << line;
    entries.push_back(entry);
  }
  // Two entries: the pro_l command, then the virtual HID write.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "two");
  EXPECT_EQ(entries[0].kind, sim::RecordKind::Command);
  EXPECT_EQ(entries[1].id, "vhid");
  EXPECT_EQ(entries[1].bytes, (sim::Bytes{1, 2, 3}));

  sim.Stop();
  DeleteFileW(scenario.c_str());
  DeleteFileW(recordFile.c_str());
}

TEST(TabletSim, StartsWithTheVirtualHidDeviceAndElevationWhenAsked) {
  simctl::Options options;
  // Both can be set at start instead of by command.
  options.virtualHid = true;
  options.elevated = true;
  simctl::Simulator sim;
  ASSERT_TRUE(sim.Start(options)) << sim.error();
  auto platform = dev::MakeSimulatedPlatform(sim.pipeName());
  ASSERT_NE(platform, nullptr);
  EXPECT_NE(platform->OpenVirtualHid(), nullptr);
  EXPECT_TRUE(platform->IsElevated());
}

TEST(TabletSim, QuitEndsTheProcess) {
  simctl::Simulator sim;
  ASSERT_TRUE(sim.Start()) << sim.error();
  EXPECT_TRUE(sim.Send("quit").ok);
  // Polls every 20 ms, for up to 20 s, for the process to end.
  const ULONGLONG deadline = GetTickCount64() + 20000;
  while (sim.running() && GetTickCount64() < deadline) Sleep(20);
  EXPECT_FALSE(sim.running());
  simctl::Reply reply = sim.Send("list");
  EXPECT_FALSE(reply.ok);
  // Once the process has ended, Send fails with this text.
  EXPECT_EQ(reply.text, "the simulator is not running");
}

TEST(TabletSim, AMissingProgramIsReported) {
  simctl::Options options;
  options.exePath = L"C:\\nowhere\\TabletSim.exe";
  simctl::Simulator sim;
  EXPECT_FALSE(sim.Start(options));
  EXPECT_NE(sim.error().find("cannot start TabletSim.exe"), std::string::npos) << sim.error();
  EXPECT_FALSE(sim.running());
}

TEST(SimControl, ParsesTheRecord) {
  std::vector<sim::RecordEntry> entries;
  // Each line reads 'ms id kind length bytes': 12 ms, id a, kind command, 9 bytes in hex; a length
  // of 0 has no bytes.
  ASSERT_TRUE(simctl::ParseRecord({"12 a command 9 09 01 04 00 00 00 00 00 00", "13 vhid vhid 0"}, entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].ms, 12u);
  EXPECT_EQ(entries[1].kind, sim::RecordKind::VirtualHid);
  // A length of 9 with one byte fails, and the entries from before stay untouched.
  EXPECT_FALSE(simctl::ParseRecord({"12 a command 9 09"}, entries)) << "length and bytes disagree";
  EXPECT_EQ(entries.size(), 2u) << "left as it was";
  // Each call returns a different name.
  EXPECT_NE(simctl::UniquePipeName(), simctl::UniquePipeName());
}

}  // namespace
