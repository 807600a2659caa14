// WinTab as drawing programs read it, through the real service and the
// simulated tablet: DrawingClient.exe of both builds (64-bit and 32-bit, side
// by side) reading a stroke as tilt-aware painting programs, polling
// programs and programs of many contexts do.
#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "e2e/e2e_fixture.h"
#include "wintab/library.h"

namespace e2e {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// "key=value" words of a log line.
std::map<std::string, std::string> Words(const std::string& line) {
  std::map<std::string, std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) words[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return words;
}

long long Number(const std::map<std::string, std::string>& words, const std::string& key) {
  const auto found = words.find(key);
  return found == words.end() ? -1 : std::stoll(found->second, nullptr, 0);
}

struct Log {
  std::vector<std::string> lines;
  std::vector<std::string> messages;  // "WT_PACKET", "WT_PROXIMITY 65537", ...
  std::vector<std::map<std::string, std::string>> packets;
  std::vector<std::string> wrong;     // poll mode's contradictions, and "packet-missing"
  std::string Starting(const std::string& prefix) const {
    for (const std::string& line : lines) {
      if (line.rfind(prefix, 0) == 0) return line;
    }
    return "";
  }
};

Log ReadLog(const std::wstring& path) {
  Log log;
  log.lines = FileLines(path);
  for (const std::string& line : log.lines) {
    std::istringstream in(line);
    std::string kind, name, wParam, lParam;
    in >> kind >> name >> wParam >> lParam;
    if (kind == "packet") log.packets.push_back(Words(line));
    if (kind == "wrong" || kind == "packet-missing") log.wrong.push_back(line);
    if (kind != "message") continue;
    log.messages.push_back(name == "WT_PROXIMITY" ? name + " " + lParam : name);
  }
  return log;
}

class DrawingPrograms : public ServiceTest {
 protected:
  struct Client {
    std::string name;
    std::wstring exe;
    std::wstring arguments;
    HANDLE process = nullptr;
    std::wstring log;
  };

  // The client of each build with the same arguments.
  void BothBuilds(const std::string& name, const std::wstring& arguments) {
    clients_.push_back({name + "64", harness->binFolder() + L"\\DrawingClient.exe", arguments});
    clients_.push_back({name + "32", harness->Win32BinFolder() + L"\\DrawingClient.exe", arguments});
  }

  void StartClient(Client& client) {
    client.log = harness->folder() + L"\\" + Widen(client.name) + L".log";
    client.process =
        harness->StartAsUser(client.exe, L"--log \"" + client.log + L"\" --timeout 30000 " + client.arguments);
    ASSERT_NE(client.process, nullptr) << harness->error;
  }

  // Waits until the client has opened its contexts.
  void AwaitReady(const Client& client) {
    ASSERT_TRUE(WaitFor([&] {
      const Log log = ReadLog(client.log);
      return !log.Starting("ready").empty() || !log.Starting("load failed").empty();
    })) << client.name << " never opened its contexts";
    const std::string ready = ReadLog(client.log).Starting("ready");
    ASSERT_EQ(ready.rfind("ready contexts=", 0), 0u) << client.name << ": " << ready;
  }

  // Waits until the client has ended (it does once the pen has left).
  static void AwaitEnd(const Client& client) {
    ASSERT_EQ(WaitForSingleObject(client.process, 45000), WAIT_OBJECT_0) << client.name << " did not end";
  }

  void StartClients() {
    for (Client& client : clients_) {
      StartClient(client);
      if (HasFatalFailure()) return;
    }
    for (const Client& client : clients_) {
      AwaitReady(client);
      if (HasFatalFailure()) return;
    }
  }

  void AwaitClients() {
    for (const Client& client : clients_) {
      AwaitEnd(client);
      if (HasFatalFailure()) return;
    }
  }

  // The stroke the tests draw: `count` samples while touching, tilted
  // 40 degrees toward the tablet's right.
  void Stroke(uint32_t count) {
    Sim("stroke studio_m 8192 5000 24576 15000 " + std::to_string(count) + " 4000 40 0");
  }

  void TearDown() override {
    if (HasFailure()) {
      for (const Client& client : clients_) {
        std::string text;
        for (const std::string& line : FileLines(client.log)) text += line + "\n";
        ADD_FAILURE() << client.name << " wrote:\n" << text;
      }
    }
    for (Client& client : clients_) {
      if (client.process == nullptr) continue;
      if (WaitForSingleObject(client.process, 0) == WAIT_TIMEOUT) TerminateProcess(client.process, 1);
      CloseHandle(client.process);
    }
    ServiceTest::TearDown();
  }

  std::vector<Client> clients_;
};

// One sample in range before the tip touches, the tip's samples, one after
// it lifts, and the one that leaves the range.
constexpr size_t SamplesOfAStroke(uint32_t touching) { return touching + 3; }

// Every serial a polling client took, by WTDataGet or WTPacketsGet, in order.
std::vector<long long> TakenSerials(const Log& log) {
  std::vector<long long> serials;
  for (const auto& p : log.packets) serials.push_back(Number(p, "serial"));
  const std::string dataGet = log.Starting("dataget ");
  if (!dataGet.empty()) {
    const long long first = std::stoll(dataGet.substr(8));
    for (long long n = 0; n < Number(Words(dataGet), "copied"); ++n) serials.push_back(first + n);
  }
  std::sort(serials.begin(), serials.end());
  return serials;
}

// One after the other, without a gap or a second time.
void ExpectContiguous(const std::vector<long long>& serials, size_t count) {
  ASSERT_EQ(serials.size(), count);
  for (size_t i = 0; i < serials.size(); ++i) EXPECT_EQ(serials[i], serials[0] + static_cast<long long>(i));
}

// What a contexts client's summary says of each context: "<told>/<taken>"
// and "/left" once told the pen left.
std::vector<std::string> ToldOf(const Log& log) {
  const std::string summary = log.Starting("summary");
  std::vector<std::string> entries;
  const size_t told = summary.find("told");
  if (told == std::string::npos) return entries;
  std::istringstream in(summary.substr(told + 4));
  for (std::string entry; in >> entry;) entries.push_back(entry.substr(entry.find(':') + 1));
  return entries;
}

// Packet times: when the sample arrived, so within the stroke and never
// going back.
void ExpectTimesWithin(const std::vector<std::map<std::string, std::string>>& packets, DWORD before, DWORD after) {
  long long previous = before;
  for (const auto& p : packets) {
    const long long time = Number(p, "time");
    EXPECT_GE(time, previous) << "serial " << Number(p, "serial");
    EXPECT_LE(time, static_cast<long long>(after)) << "serial " << Number(p, "serial");
    previous = time;
  }
}

// A tilt-aware program: the device's azimuth axis makes a whole turn, each
// packet of the tilted stroke reads 40 degrees of tilt toward the right
// (azimuth 90, altitude 50), the pen comes in and leaves once, and only the
// packet that leaves the range says so in its status: touching is no margin.
TEST_F(DrawingPrograms, TiltAwareProgramsReadTheTiltStatusAndTimesOfAStroke) {
  Start({"studio_m"});
  BothBuilds("tilt", L"--mode tilt");
  StartClients();
  if (HasFatalFailure()) return;
  const DWORD before = GetTickCount();
  Stroke(20);
  AwaitClients();
  if (HasFatalFailure()) return;
  const DWORD after = GetTickCount();

  const size_t samples = SamplesOfAStroke(20);
  std::vector<std::string> messages = {"WT_CTXOPEN", "WT_CTXOVERLAP", "WT_CSRCHANGE", "WT_PROXIMITY 65537"};
  messages.insert(messages.end(), samples, "WT_PACKET");
  messages.push_back("WT_PROXIMITY 65536");
  for (const Client& client : clients_) {
    SCOPED_TRACE(client.name);
    const Log log = ReadLog(client.log);
    EXPECT_EQ(log.Starting("axes"), "axes azimuth=0..3599 units=3 resolution=3600 altitude=0..900");
    EXPECT_THAT(log.messages, ElementsAreArray(messages));
    EXPECT_THAT(log.wrong, IsEmpty());
    ASSERT_EQ(log.packets.size(), samples);
    for (size_t i = 0; i < samples; ++i) {
      const auto& p = log.packets[i];
      SCOPED_TRACE("packet " + std::to_string(i));
      EXPECT_EQ(Number(p, "serial"), Number(log.packets[0], "serial") + static_cast<long long>(i));
      EXPECT_EQ(Number(p, "status"), i + 1 == samples ? static_cast<long long>(TPS_PROXIMITY) : 0LL);
      EXPECT_EQ(Number(p, "buttons"), i == 0 || i + 2 >= samples ? 0 : 1);
      EXPECT_EQ(p.at("azimuth"), "900");
      EXPECT_EQ(p.at("altitude"), "500");
      EXPECT_EQ(p.at("degrees"), "90.00,50.00");
    }
    ExpectTimesWithin(log.packets, before, after);
  }
}

// A polling program: no messages, a look at the queue every 20 ms and the
// packets seen there taken at the next tick. Every sample arrives exactly
// once, with the time it showed when first looked at, the queue's ends and
// counts agree with what it holds, and what WTDataGet took never comes back.
TEST_F(DrawingPrograms, PollingProgramsTakeEverySampleOnceWithItsTime) {
  Start({"studio_m"});
  BothBuilds("poll", L"--mode poll");
  StartClients();
  if (HasFatalFailure()) return;
  Sim("rate 500");
  const DWORD before = GetTickCount();
  Stroke(600);
  AwaitClients();
  if (HasFatalFailure()) return;
  const DWORD after = GetTickCount();

  const size_t samples = SamplesOfAStroke(600);
  for (const Client& client : clients_) {
    SCOPED_TRACE(client.name);
    const Log log = ReadLog(client.log);
    EXPECT_THAT(log.wrong, IsEmpty());
    EXPECT_GE(Number(Words(log.Starting("dataget ")), "copied"), 1) << "half a look taken by WTDataGet";
    ExpectContiguous(TakenSerials(log), samples);
    ASSERT_FALSE(log.packets.empty());
    EXPECT_EQ(Number(log.packets.back(), "status"), TPS_PROXIMITY) << "the last packet left the range";
    for (size_t i = 0; i + 1 < log.packets.size(); ++i) EXPECT_EQ(Number(log.packets[i], "status"), 0) << i;
    ExpectTimesWithin(log.packets, before, after);
  }
}

// A polling program that looks away while more samples come than the ring
// holds resumes at the oldest sample still kept, told so by the first
// packet's status, and reads on from there in order.
TEST_F(DrawingPrograms, APollingProgramFarBehindIsToldItLostSamples) {
  Start({"studio_m"});
  const std::wstring hold = harness->folder() + L"\\hold";
  BothBuilds("behind", L"--mode poll --hold \"" + hold + L"\"");
  StartClients();
  if (HasFatalFailure()) return;
  const size_t pensBefore = TraceOf("pen").size();
  Sim("rate 1000");
  Stroke(1500);
  const size_t samples = SamplesOfAStroke(1500);
  ASSERT_TRUE(WaitFor([&] { return TraceOf("pen").size() >= pensBefore + samples; }, 60000))
      << "the service published " << TraceOf("pen").size() - pensBefore << " samples";
  HANDLE released = CreateFileW(hold.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(released, INVALID_HANDLE_VALUE);
  CloseHandle(released);
  AwaitClients();
  if (HasFatalFailure()) return;

  for (const Client& client : clients_) {
    SCOPED_TRACE(client.name);
    const Log log = ReadLog(client.log);
    EXPECT_THAT(log.wrong, IsEmpty());
    // As many as the ring keeps whole, the newest of them last.
    const std::vector<long long> serials = TakenSerials(log);
    ExpectContiguous(serials, movrel::kQueueDepth);
    ASSERT_FALSE(log.packets.empty());
    EXPECT_EQ(Number(log.packets.front(), "serial"), serials.front());
    EXPECT_EQ(Number(log.packets.front(), "status"), TPS_QUEUE_ERR) << "the first packet after the loss";
    for (size_t i = 1; i + 1 < log.packets.size(); ++i) EXPECT_EQ(Number(log.packets[i], "status"), 0) << i;
    EXPECT_EQ(Number(log.packets.back(), "serial"), serials.back());
    EXPECT_EQ(Number(log.packets.back(), "status"), TPS_PROXIMITY);
  }
}

// Programs with more contexts than ten, on one window and on a window each:
// every context hears of every sample and of the pen's coming and going.
TEST_F(DrawingPrograms, EveryContextOfAProgramWithThirteenIsTold) {
  Start({"studio_m"});
  clients_.push_back({"contexts64", harness->binFolder() + L"\\DrawingClient.exe", L"--mode contexts --contexts 13"});
  clients_.push_back(
      {"contexts32", harness->Win32BinFolder() + L"\\DrawingClient.exe", L"--mode contexts --contexts 13 --windows"});
  StartClients();
  if (HasFatalFailure()) return;
  Stroke(20);
  AwaitClients();
  if (HasFatalFailure()) return;
  const std::string every = std::to_string(SamplesOfAStroke(20));
  for (const Client& client : clients_) {
    EXPECT_THAT(ToldOf(ReadLog(client.log)), ElementsAreArray(std::vector<std::string>(13, every + "/" + every + "/left")))
        << client.name;
  }
}

// A program that opens as many contexts as the interface says it offers
// gets every one of them, and every one is told; in each build in turn, as
// the table is the machine's.
TEST_F(DrawingPrograms, AProgramGetsEveryContextTheInterfaceOffers) {
  Start({"studio_m"});
  BothBuilds("all", L"--mode contexts --contexts 0");
  const std::string every = std::to_string(SamplesOfAStroke(5));
  for (Client& client : clients_) {
    StartClient(client);
    if (HasFatalFailure()) return;
    AwaitReady(client);
    if (HasFatalFailure()) return;
    Stroke(5);
    AwaitEnd(client);
    if (HasFatalFailure()) return;
    EXPECT_THAT(ToldOf(ReadLog(client.log)),
                ElementsAreArray(std::vector<std::string>(movrel::kContextHandles, every + "/" + every + "/left")))
        << client.name;
  }
}

}  // namespace
}  // namespace e2e
