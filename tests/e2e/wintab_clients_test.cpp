// Drawing programs under WinTab, a 64-bit one and a 32-bit one, receiving a
// stroke from the real service and the simulated tablet: the messages in
// the order the library posts them, and every packet's values worked out
// by hand from the stroke that was sent.
#include <gmock/gmock.h>

#include <map>
#include <sstream>

#include "common/messages.h"
#include "common/settings_pipe_client.h"
#include "common/wintab_api.h"
#include "e2e/e2e_fixture.h"
#include "e2e/pipe_fixture.h"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The Studio M (32767 x 20000, tilt) over the whole desktop of the test
// session, one 1920 x 1080 screen. By the mapping rules (see
// pen_path_test.cpp for the same steps on the Sketch S):
//   stretched s = p * max / (max + 1), truncated; WinTab = trunc(50000 * sx / 32767),
//   trunc(30000 * sy / 20000); the section holds y = 30000 - WinTab y.
//   (8192, 5000):   s = 8191, 4999;   WinTab 12498.86, 7498.5;  section y 22502
//   (16384, 10000): s = 16383, 9999;  WinTab 24999.24, 14998.5; section y 15002
//   (24576, 15000): s = 24575, 14999; WinTab 37499.62, 22498.5; section y 7502
// In a context over the 1920 x 1080 desktop: x = trunc(x / 50000 * 1920) =
// 479 (479.92), 959 (959.96), 1439 (1439.96); y from the bottom =
// trunc(y / 30000 * 1080) = 810 (810.07), 540 (540.07), 270 (270.07), and
// with the negative extent the programs use for rows from the top,
// 1080 minus that: 270, 540, 810.
struct Point {
  const char* pen;  // tablet x and y for the simulator
  long x, rowFromTop, rowFromBottom;
};
constexpr Point kStart{"8192 5000", 479, 270, 810};
constexpr Point kMiddle{"16384 10000", 959, 540, 540};
constexpr Point kEnd{"24576 15000", 1439, 810, 270};

struct ClientLog {
  std::vector<std::string> messages;  // "WT_PACKET <serial>", "WT_PROXIMITY 0x10001", ...
  std::vector<std::map<std::string, long long>> packets;
  std::string ready, summary, failure;
};

std::map<std::string, long long> Fields(const std::string& line) {
  std::map<std::string, long long> fields;
  std::istringstream in(line);
  std::string word;
  in >> word;
  while (in >> word) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) fields[word.substr(0, eq)] = std::stoll(word.substr(eq + 1), nullptr, 0);
  }
  return fields;
}

// The log's message lines with serials counted from `first`, so the
// expectations do not depend on what was published before.
ClientLog ReadLog(const std::wstring& path, long long first) {
  ClientLog log;
  for (const std::string& line : FileLines(path)) {
    std::istringstream in(line);
    std::string kind, name, wParam, lParam;
    in >> kind;
    if (kind == "ready") log.ready = line;
    if (kind == "summary") log.summary = line;
    if (kind == "load") log.failure = line;
    if (kind == "packet") log.packets.push_back(Fields(line));
    if (kind != "message") continue;
    in >> name >> wParam >> lParam;
    if (name == "WT_PACKET" || name == "WT_CSRCHANGE") {
      log.messages.push_back(name + " " + std::to_string(std::stoll(wParam) - first));
    } else if (name == "WT_PROXIMITY") {
      log.messages.push_back(name + " " + lParam);
    } else {
      log.messages.push_back(name);
    }
  }
  return log;
}

class WinTabClients : public ServiceTest {
 protected:
  struct Client {
    const char* name;
    std::wstring exe;
    std::wstring arguments;
    bool yUp;
    HANDLE process = nullptr;
    std::wstring log;
  };

  void StartClient(Client& client) {
    client.log = harness->folder() + L"\\" + Widen(client.name) + L".log";
    client.process = harness->StartAsUser(
        client.exe, L"--log \"" + client.log + L"\" --until-out --timeout 60000 " + client.arguments);
    ASSERT_NE(client.process, nullptr) << harness->error;
  }

  // As any program of the session starts it: the default token, which under
  // Wine is in the Administrators group.
  void StartPlainly(Client& client) {
    client.log = harness->folder() + L"\\" + Widen(client.name) + L".log";
    std::wstring commandLine = L"\"" + client.exe + L"\" --log \"" + client.log +
                               L"\" --until-out --timeout 60000 " + client.arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(client.exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               harness->folder().c_str(), &startup, &process))
        << GetLastError();
    CloseHandle(process.hThread);
    client.process = process.hProcess;
  }

  // Waits until the client has opened its context (or said why not).
  void AwaitReady(const Client& client) {
    ASSERT_TRUE(WaitFor([&] {
      const ClientLog log = ReadLog(client.log, 0);
      return !log.ready.empty() || !log.failure.empty();
    })) << client.name << " never opened its context";
    const ClientLog log = ReadLog(client.log, 0);
    ASSERT_EQ(log.failure, "") << client.name;
    ASSERT_THAT(log.ready, ::testing::Not(::testing::HasSubstr("context=0"))) << client.name;
  }

  // Into range, down with the pen tilted toward the top right, on at full
  // pressure tilted toward the user, up, out of range; every client ends
  // when the pen leaves.
  void DrawStroke() {
    Sim(std::string("pen studio_m 0xA0 ") + kStart.pen + " 0 0 0");
    Sim(std::string("pen studio_m 0xA1 ") + kMiddle.pen + " 4096 20 -20");
    Sim(std::string("pen studio_m 0xA1 ") + kEnd.pen + " 8191 0 30");
    Sim(std::string("pen studio_m 0xA0 ") + kEnd.pen + " 0 0 0");
    Sim(std::string("pen studio_m 0xC0 ") + kEnd.pen + " 0 0 0");
    for (Client* client : clients) {
      ASSERT_EQ(WaitForSingleObject(client->process, 30000), WAIT_OBJECT_0)
          << client->name << " did not see the pen leave";
    }
  }

  // Every message and packet of the stroke, in order, with its values.
  void ExpectStroke(const Client& client) {
    SCOPED_TRACE(client.name);
    const std::vector<std::string> lines = FileLines(client.log);
    long long first = -1;
    for (const std::string& line : lines) {
      if (line.rfind("message WT_CSRCHANGE", 0) == 0) {
        first = std::stoll(line.substr(std::string("message WT_CSRCHANGE ").size()));
        break;
      }
    }
    ASSERT_GE(first, 0) << "no cursor change";
    ClientLog log = ReadLog(client.log, first);
    EXPECT_THAT(log.messages,
                ElementsAre("WT_CTXOPEN", "WT_CTXOVERLAP",
                            // into range: the cursor, proximity, then its packet
                            "WT_CSRCHANGE 0", "WT_PROXIMITY 0x10001", "WT_PACKET 0",
                            "WT_PACKET 1", "WT_PACKET 2",
                            // lifting the tip: the pen stays in range
                            "WT_PACKET 3",
                            // out of range: the packet, then proximity
                            "WT_PACKET 4", "WT_PROXIMITY 0x10000"));

    ASSERT_EQ(log.packets.size(), 5u);
    const Point points[] = {kStart, kMiddle, kEnd, kEnd, kEnd};
    const long long buttons[] = {0, 1, 1, 0, 0};
    const long long azimuths[] = {0, 449, 1800, 0, 0};
    const long long altitudes[] = {900, 627, 600, 900, 900};
    for (size_t i = 0; i < 5; ++i) {
      auto& p = log.packets[i];
      SCOPED_TRACE("packet " + std::to_string(i));
      EXPECT_EQ(p["serial"], first + static_cast<long long>(i));
      EXPECT_EQ(p["buttons"], buttons[i]);
      EXPECT_EQ(p["x"], points[i].x);
      EXPECT_EQ(p["y"], client.yUp ? points[i].rowFromBottom : points[i].rowFromTop);
      EXPECT_EQ(p["azimuth"], azimuths[i]);
      EXPECT_EQ(p["altitude"], altitudes[i]);
      // In the context throughout but for the packet that leaves it.
      EXPECT_EQ(p["status"], i == 4 ? static_cast<long long>(TPS_PROXIMITY) : 0LL);
    }
    // A straight pressure curve keeps the pressure sent.
    EXPECT_NEAR(log.packets[1]["pressure"], 4096, 1);
    EXPECT_NEAR(log.packets[2]["pressure"], 8191, 1);
    EXPECT_EQ(log.packets[0]["pressure"] + log.packets[3]["pressure"] + log.packets[4]["pressure"], 0);
  }

  void TearDown() override {
    for (Client* client : clients) {
      if (client->process == nullptr) continue;
      if (WaitForSingleObject(client->process, 0) == WAIT_TIMEOUT) TerminateProcess(client->process, 1);
      CloseHandle(client->process);
    }
    ServiceTest::TearDown();
  }

  std::vector<Client*> clients;
};

TEST_F(WinTabClients, SixtyFourAndThirtyTwoBitProgramsReceiveTheSameStroke) {
  Start({"studio_m"});
  // The 64-bit one opens through WTOpenA with rows from the top, the 32-bit
  // one through WTOpenW with y from the bottom.
  Client sketch64{"sketch64", harness->binFolder() + L"\\Sketchpad.exe", L"", false};
  Client sketch32{"sketch32", harness->Win32BinFolder() + L"\\Sketchpad.exe", L"--y-up --wide", true};
  clients = {&sketch64, &sketch32};
  for (Client* client : clients) {
    StartClient(*client);
    if (HasFatalFailure()) return;
  }
  for (Client* client : clients) {
    AwaitReady(*client);
    if (HasFatalFailure()) return;
  }
  DrawStroke();
  if (HasFatalFailure()) return;

  // The samples as the service published them, from its trace.
  const std::vector<TraceLine> pens = TraceOf("pen");
  ASSERT_EQ(pens.size(), 5u);
  EXPECT_EQ(pens[1].Field("wintab"), "24999,14998");
  for (Client* client : clients) ExpectStroke(*client);
}

// The installation's record of the service's executable, pointing at the
// service under test for as long as it lives, so a library that asked the
// service to make way would find something to start again.
class InstalledService {
 public:
  explicit InstalledService(const std::wstring& executable) {
    HKEY key = nullptr;
    written_ = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Corvex\\Tablet", 0, nullptr, 0, KEY_SET_VALUE,
                               nullptr, &key, nullptr) == ERROR_SUCCESS &&
               RegSetValueExW(key, L"ServicePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(executable.c_str()),
                              static_cast<DWORD>((executable.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    if (key != nullptr) RegCloseKey(key);
  }
  ~InstalledService() { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Corvex\\Tablet", L"ServicePath"); }
  bool written() const { return written_; }

 private:
  bool written_ = false;
};

// Two programs as the session starts them, one after the other, with the
// service installed: each load of the library finds the service it runs
// beside no less elevated than itself (under Wine every program is in the
// Administrators group and as elevated as the service), so neither asks it
// to make way; both hear the whole stroke from the one service, which is
// still there afterwards.
TEST_F(WinTabClients, ProgramsStartedOneAfterTheOtherShareTheServiceThatRuns) {
  Start({"studio_m"});
  const InstalledService installed(harness->binFolder() + L"\\Doskary.exe");
  ASSERT_TRUE(installed.written());
  Client sketch64{"plain64", harness->binFolder() + L"\\Sketchpad.exe", L"", false};
  Client sketch32{"plain32", harness->Win32BinFolder() + L"\\Sketchpad.exe", L"--y-up --wide", true};
  clients = {&sketch64, &sketch32};
  const DWORD service = GetProcessId(harness->serviceProcess());
  for (Client* client : clients) {
    StartPlainly(*client);
    if (HasFatalFailure()) return;
    AwaitReady(*client);
    if (HasFatalFailure()) return;
  }
  DrawStroke();
  if (HasFatalFailure()) return;
  for (Client* client : clients) ExpectStroke(*client);
  EXPECT_TRUE(harness->ServiceRunning());
  EXPECT_EQ(WaitForSingleObject(harness->serviceProcess(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(GetProcessId(harness->serviceProcess()), service);
}

TEST_F(WinTabClients, DoskaryCtlLiveShowsThePublishedSamples) {
  Start({"studio_m"});
  const std::wstring output = harness->folder() + L"\\live.txt";
  HANDLE view = harness->StartAsUser(harness->binFolder() + L"\\DoskaryCtl.exe", L"live --seconds 6", output);
  ASSERT_NE(view, nullptr) << harness->error;
  const auto said = [&] {
    std::string text;
    for (const std::string& line : FileLines(output)) text += line + "\n";
    return text;
  };
  // Once it says what it shows, it reads every sample published after.
  EXPECT_TRUE(WaitFor([&] { return said().find("pen samples as the service publishes them") != std::string::npos; }))
      << said();
  Sim(std::string("pen studio_m 0xA0 ") + kStart.pen + " 0 0 0");
  Sim(std::string("pen studio_m 0xA3 ") + kMiddle.pen + " 4096 20 -20");
  const bool ended = WaitForSingleObject(view, 30000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(view, 1);
  CloseHandle(view);
  ASSERT_TRUE(ended);
  const std::string text = said();
  // Published at 24999, 15002 of 50000 x 30000: the middle of the 1920 x 1080 desktop.
  EXPECT_NE(text.find("screen   959,   539 px  pressure 4096  azimuth  44.9  altitude 62.7  buttons tip lower"),
            std::string::npos) << text;
  EXPECT_NE(text.find("samples 2, lost 0"), std::string::npos) << text;
}

// An unelevated service that makes way for a program with more rights ends
// in order: what the settings pipe changed and nobody saved is in the file.
TEST_F(PipeTest, MakingWayForAnElevatedProgramSavesWhatThePipeChanged) {
  StartWith({"studio_m"});
  const uint64_t handle = HandleOf(0);
  Set(PipeCommand::SetWorkMode, corvex::WorkModeRecord{handle, 11, 22, 12345, 6789, 3, 0, 1, 5, 0, 0});
  client.Close();
  ASSERT_NE(SavedDevice("PX_3A17_0007"), "");
  const std::string before = SavedDevice("PX_3A17_0007");
  EXPECT_NE(ElementText(before, "right", before.find("<WorkArea>")), "12345") << "a set changes memory only";

  ASSERT_EQ(corvex::QuitService(20000), corvex::PipeStatus::kOk);
  ASSERT_EQ(WaitForSingleObject(harness->serviceProcess(), 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(harness->ServiceExitCode(), 0u);
  const std::string saved = SavedDevice("PX_3A17_0007");
  const size_t area = saved.find("<WorkArea>");
  EXPECT_EQ(ElementText(saved, "left", area), "11");
  EXPECT_EQ(ElementText(saved, "right", area), "12345");
  EXPECT_EQ(ElementText(saved, "WorkOrientation"), "3");
}

}  // namespace
}  // namespace e2e
