// The shell thread's jobs against a double of the windows and the shell, and
// the real shell on a file that is not there.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/messages.h"
#include "service/tablet/desktop_shell.h"
#include "tests/unit/input_fixture.h"
#include "tests/unit/mapping_fixture.h"

namespace {

using inputtest::Format;
using inputtest::Log;
using inputtest::Narrow;

class FakeShellSystem final : public shell::IShellSystem {
 public:
  explicit FakeShellSystem(Log& log) : log_(log) {}

  // Windows that exist, by class; a start of the settings program makes one.
  std::vector<std::wstring> windows;
  bool startMakesSettingsWindow = false;
  DWORD openError = 0;  // 0: opening works

  HWND FindTopWindow(const wchar_t* className, const wchar_t* title) override {
    log_.push_back("find " + Narrow(className) + (title == nullptr ? " (any title)" : " \"" + Narrow(title) + "\""));
    for (size_t i = 0; i < windows.size(); ++i) {
      if (windows[i] == className) return reinterpret_cast<HWND>(0x100 + i);
    }
    return nullptr;
  }
  void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    log_.push_back(Format("post %llx %u %lu %ld", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)), message,
                          static_cast<unsigned long>(wParam), static_cast<long>(lParam)));
  }
  bool SendText(HWND window, const std::wstring& text) override {
    log_.push_back(Format("send %llx ", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window))) + Narrow(text));
    return true;
  }
  bool OpenFile(const std::wstring& file, DWORD& error) override {
    log_.push_back("open " + Narrow(file));
    if (openError != 0) {
      error = openError;
      return false;
    }
    if (startMakesSettingsWindow) windows.push_back(corvex::kSettingsWindowClass);
    return true;
  }

 private:
  Log& log_;
};

class ShellJobsTest : public ::testing::Test {
 protected:
  Log log;
  FakeShellSystem system{log};
  testclock::FakeClock clock{testclock::FakeClock::kStart, inputtest::SleepsInto(log)};
};

TEST_F(ShellJobsTest, AMessageGoesToTheDisplayWindowWhenThereIsOne) {
  shell::ShowMessageJob(system, L"erasemode");
  system.windows = {L"Other", L"MsgDisplay"};
  shell::ShowMessageJob(system, L"penmode");
  EXPECT_EQ(log, (Log{"find MsgDisplay (any title)", "find MsgDisplay (any title)", "send 101 penmode"}));
}

TEST_F(ShellJobsTest, OpenSettingsStartsTheSettingsApplicationWhenItsWindowIsMissing) {
  system.windows = {L"Veltrane"};
  shell::OpenSettingsJob(system, clock, L"C:\\Corvex\\Veltrane.exe");
  EXPECT_EQ(log, (Log{"find Veltrane \"\"", "post 100 1124 1 0"}));
  log.clear();

  system.windows.clear();
  system.startMakesSettingsWindow = true;
  shell::OpenSettingsJob(system, clock, L"C:\\Corvex\\Veltrane.exe");
  EXPECT_EQ(log, (Log{"find Veltrane \"\"", "open C:\\Corvex\\Veltrane.exe", "sleep 200", "find Veltrane \"\"",
                      "post 100 1124 1 0"}));
  log.clear();

  // Still none after the wait: nothing is posted.
  system.windows.clear();
  system.startMakesSettingsWindow = false;
  shell::OpenSettingsJob(system, clock, L"C:\\Corvex\\Veltrane.exe");
  EXPECT_EQ(log, (Log{"find Veltrane \"\"", "open C:\\Corvex\\Veltrane.exe", "sleep 200", "find Veltrane \"\""}));
}

TEST_F(ShellJobsTest, AFileThatCannotBeOpenedPrintsOneLine) {
  maptest::DiagCapture diagnostics;
  system.openError = ERROR_FILE_NOT_FOUND;
  shell::OpenFileJob(system, L"C:\\missing\\paint.exe");
  EXPECT_EQ(diagnostics.lines(), (std::vector<std::string>{"open \"C:\\missing\\paint.exe\" error 2\n"}));
  system.openError = 0;
  shell::OpenFileJob(system, L"C:\\Tools\\paint.exe");
  EXPECT_EQ(diagnostics.lines().size(), 1u);
}

TEST_F(ShellJobsTest, PostsGoOnlyToAnExistingSettingsWindow) {
  shell::PostSettingsEvent(system, corvex::kEventFineMode, 1);
  system.windows = {L"Veltrane"};
  shell::PostSettingsEvent(system, corvex::kEventDisplaySwitch, 1548);
  EXPECT_EQ(log, (Log{"find Veltrane \"\"", "find Veltrane \"\"", "post 100 1124 2 1548"}));
}

// The real shell thread: a program that is not there shows nothing (no
// error box would ever be answered in a service) and says so in one line.
TEST(SystemShell, AMissingProgramPrintsOneLineAndShowsNothing) {
  std::vector<std::string> lines;
  HANDLE printed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  diag::Sink previous = diag::SetSink([&](const std::string& line) {
    lines.push_back(line);
    SetEvent(printed);
  });
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring missing = std::wstring(folder) + L"doskary-no-such-program.exe";
  shell::SystemShell().Open(missing);
  const DWORD waited = WaitForSingleObject(printed, 20000);
  // An error box would be a top-level window of this process.
  bool box = false;
  EnumWindows(
      [](HWND window, LPARAM found) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t className[16] = {};
        GetClassNameW(window, className, 16);
        if (process == GetCurrentProcessId() && std::wstring(className) == L"#32770") {
          *reinterpret_cast<bool*>(found) = true;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&box));
  diag::SetSink(std::move(previous));
  CloseHandle(printed);
  ASSERT_EQ(waited, WAIT_OBJECT_0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("open \"", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("doskary-no-such-program.exe\" error "), std::string::npos) << lines[0];
  EXPECT_FALSE(box);
}

// The service's end: whatever the shell thread was asked to do before runs
// to its end first (a program start cut short by the process's end leaves a
// program that never runs and never ends), nothing asked after runs at all.
std::vector<std::wstring> g_ran;
std::mutex g_ranLock;
void SlowJob(const std::wstring& name) {
  Sleep(150);
  std::lock_guard<std::mutex> lock(g_ranLock);
  g_ran.push_back(name);
}
void HangingJob(const std::wstring&) { Sleep(3000); }

TEST(ShellThreadEnd, RunsWhatWasQueuedBeforeAndNothingAfter) {
  g_ran.clear();
  auto thread = std::make_unique<shell::CShellThread>();
  thread->RunCall(&SlowJob, L"first");
  thread->RunCall(&SlowJob, L"second");
  ASSERT_TRUE(thread->Finish(10000));
  thread->RunCall(&SlowJob, L"late");
  Sleep(300);
  std::lock_guard<std::mutex> lock(g_ranLock);
  EXPECT_EQ(g_ran, (std::vector<std::wstring>{L"first", L"second"}));
}

TEST(ShellThreadEnd, GivesUpOnAJobThatOutlastsTheBound) {
  // Left running on purpose: it is still inside its job when Finish gives up.
  auto* thread = new shell::CShellThread;
  thread->RunCall(&HangingJob, L"");
  Sleep(50);
  EXPECT_FALSE(thread->Finish(200));
}

TEST(ShellThreadEnd, AThreadThatNeverStartedFinishesAtOnce) {
  g_ran.clear();
  shell::CShellThread thread;
  EXPECT_TRUE(thread.Finish(0));
  thread.RunCall(&SlowJob, L"after");
  Sleep(300);
  std::lock_guard<std::mutex> lock(g_ranLock);
  EXPECT_TRUE(g_ran.empty());
}

}  // namespace
