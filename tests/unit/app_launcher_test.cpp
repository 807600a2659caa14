// The launch of the settings application: when it becomes due, that exactly
// one read thread starts it, and how it is started.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "service/app/launcher.h"
#include "service/core/session.h"
#include "service/core/service_context.h"
#include "tests/unit/app_fakes.h"

namespace {

using testclock::FakeClock;
using apptest::FakePlatform;

struct LaunchDelayCase {
  const char* name;
  DWORD pendingSince;
  DWORD checkedAt;
  bool due;
};

void PrintTo(const LaunchDelayCase& c, std::ostream* out) {
  *out << "pending since " << c.pendingSince << ", checked at " << c.checkedAt;
}

class LaunchDelay : public testing::TestWithParam<LaunchDelayCase> {};

TEST_P(LaunchDelay, FollowsTheUnsignedTickDifference) {
  const LaunchDelayCase& c = GetParam();
  FakePlatform platform;
  FakeClock clock(c.pendingSince);
  CServiceContext context(platform, clock);
  svc::SetLaunchPending(context);
  clock.SetTick(c.checkedAt);

  EXPECT_EQ(svc::TakeDueLaunch(context), c.due);
  // Taken once, it is gone; not yet due, it stays pending.
  EXPECT_EQ(context.launchPending.load() == CServiceContext::kNoLaunch, c.due);
  EXPECT_FALSE(c.due && svc::TakeDueLaunch(context));
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, LaunchDelay,
    testing::Values(LaunchDelayCase{"SameTick", 50'000, 50'000, false},
                    LaunchDelayCase{"OneShort", 50'000, 51'999, false},
                    LaunchDelayCase{"Exactly2000", 50'000, 52'000, true},
                    LaunchDelayCase{"Later", 50'000, 900'000, true},
                    LaunchDelayCase{"ShortAcrossWrap", 0xFFFFFF00u, 0x000006CFu, false},
                    LaunchDelayCase{"DueAcrossWrap", 0xFFFFFF00u, 0x000006D0u, true},
                    // The last tick before the wrap is a tick like any other, not "none".
                    LaunchDelayCase{"PendingAtLastTick", 0xFFFFFFFFu, 0x000007CFu, true},
                    LaunchDelayCase{"PendingAtLastTickShort", 0xFFFFFFFFu, 0x000007CEu, false}),
    [](const testing::TestParamInfo<LaunchDelayCase>& info) { return std::string(info.param.name); });

TEST(Launch, NothingPendingIsNeverDue) {
  FakePlatform platform;
  FakeClock clock;
  CServiceContext context(platform, clock);
  clock.SetTick(clock.TickCount() + 100'000);
  EXPECT_FALSE(svc::TakeDueLaunch(context));
}

TEST(Launch, ClearingCancelsAPendingLaunch) {
  FakePlatform platform;
  FakeClock clock;
  CServiceContext context(platform, clock);
  svc::SetLaunchPending(context);
  svc::ClearLaunchPending(context);
  clock.SetTick(clock.TickCount() + 5000);
  EXPECT_FALSE(svc::TakeDueLaunch(context));
}

TEST(Launch, ExactlyOneOfManyConcurrentChecksWins) {
  FakePlatform platform;
  FakeClock clock;
  CServiceContext context(platform, clock);
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;

  for (int round = 0; round < kRounds; ++round) {
    svc::SetLaunchPending(context);
    clock.SetTick(clock.TickCount() + svc::kLaunchDelayMs);
    std::atomic<int> ready{0};
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        // Start together, so the checks overlap as on many read threads.
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        if (svc::TakeDueLaunch(context)) ++winners;
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(winners.load(), 1) << "round " << round;
  }
}

// A temporary folder holding the settings-application stand-in as
// "Veltrane.exe", and the log it writes.
class SettingsApplicationStart : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"doskary_launch_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
    program_ = folder_ + L"\\Veltrane.exe";
    log_ = folder_ + L"\\starts.log";
    DeleteFileW(log_.c_str());
    ASSERT_TRUE(CopyFileW(svc::ProgramFolderFile(L"VeltraneStub.exe").c_str(), program_.c_str(), FALSE))
        << "VeltraneStub.exe must be built next to the tests";
    SetEnvironmentVariableW(L"VELTRANE_STUB_LOG", log_.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"VELTRANE_STUB_LOG", nullptr);
    DeleteFileW(log_.c_str());
    DeleteFileW(program_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  // The lines the stand-in logged, once it has logged at least one.
  std::vector<std::string> WaitForStarts() {
    const ULONGLONG deadline = GetTickCount64() + 30'000;
    std::vector<std::string> lines;
    do {
      std::istringstream text(ReadLog());
      lines.clear();
      for (std::string line; std::getline(text, line);) lines.push_back(line);
      if (!lines.empty()) break;
      Sleep(20);
    } while (GetTickCount64() < deadline);
    return lines;
  }

  std::string ReadLog() {
    HANDLE file = CreateFileW(log_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string text(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
    CloseHandle(file);
    text.resize(read);
    return text;
  }

  std::wstring folder_, program_, log_;
};

TEST_F(SettingsApplicationStart, StartsTheProgramHidden) {
  svc::StartSettingsApplication(program_);
  std::vector<std::string> starts = WaitForStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NE(starts[0].find("Veltrane.exe"), std::string::npos) << starts[0];
  EXPECT_NE(starts[0].find(" -hide"), std::string::npos) << starts[0];
}

TEST_F(SettingsApplicationStart, AMissingProgramIsSkippedSilently) {
  // An error box would block the start until someone closed it, so the
  // start runs on a thread of its own and has to come back in time.
  const std::wstring missing = folder_ + L"\\Missing.exe";
  std::packaged_task<void()> start([missing] { svc::StartSettingsApplication(missing); });
  std::future<void> started = start.get_future();
  std::thread starter(std::move(start));
  if (started.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
    starter.join();
  } else {
    // Left to the process's end, which closes whatever it is showing.
    starter.detach();
    ADD_FAILURE() << "the start of a missing program did not come back within 10 s";
  }

  svc::StartSettingsApplication(program_);
  EXPECT_EQ(WaitForStarts().size(), 1u);
}

}  // namespace
