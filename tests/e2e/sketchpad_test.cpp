// Sketchpad against the real service and library, where its load of the
// library fails: it must say what happened, not guess.

#include <gmock/gmock.h>

#include <string>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Starts Sketchpad with a log and a screenshot in folder and waits for it to
// end; the line of the log that tells why the library did not load.
std::string SketchpadLoadFailure(const std::wstring& bin, const std::wstring& folder) {
  const std::wstring log = folder + L"\\sketchpad.log";
  const std::wstring exe = bin + L"\\Sketchpad.exe";
  const std::wstring screenshot = folder + L"\\sketchpad.png";
  std::wstring commandLine =
      L"\"" + exe + L"\" --log \"" + log + L"\" --timeout 1000 --screenshot \"" + screenshot + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "Sketchpad did not start";
    return {};
  }
  CloseHandle(process.hThread);
  const bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hProcess);
  EXPECT_TRUE(ended) << "Sketchpad did not end";

  std::string failure, shot;
  for (const std::string& line : FileLines(log)) {
    if (line.rfind("load failed", 0) == 0) failure = line;
    if (line.rfind("screenshot", 0) == 0) shot = line;
  }
  // The window shows the text too, and its screenshot waits until the
  // screen does.
  EXPECT_EQ(shot, "screenshot saved");
  return failure;
}

// No service runs, and none is installed where the library would start
// one: the load fails, and Sketchpad says so rather than guessing.
TEST(SketchpadWithoutService, SaysTheServiceIsNotRunningAndCouldNotBeStarted) {
  ServiceHarness harness;
  ASSERT_FALSE(harness.ServiceRunning());
  const std::string failure = SketchpadLoadFailure(harness.binFolder(), harness.folder());
  EXPECT_THAT(failure, HasSubstr("load failed 1114: wintab32.dll did not load (error 1114"));
  EXPECT_THAT(failure, HasSubstr("is not running, and the library could not start it"));
  EXPECT_THAT(failure, Not(HasSubstr("asked the running")));
  EXPECT_FALSE(harness.ServiceRunning());
}

}  // namespace
}  // namespace e2e
