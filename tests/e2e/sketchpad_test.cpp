// Sketchpad against the real service and library, where its load of the
// library fails: it must say what happened, not guess.

#include <gmock/gmock.h>

#include <string>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;

// Under Wine every process is an administrator. A library loaded by one asks
// the running, unelevated service to quit so that a service with the
// caller's rights can take over; none is installed here, so none comes back
// and the load fails. Sketchpad must tell exactly that.
TEST_F(ServiceTest, SketchpadSaysTheLibraryMadeTheServiceQuitForAnAdministrator) {
  Start({"studio_m"});
  const std::wstring log = harness->folder() + L"\\sketchpad.log";
  const std::wstring exe = harness->binFolder() + L"\\Sketchpad.exe";
  const std::wstring screenshot = harness->folder() + L"\\sketchpad.png";
  std::wstring commandLine =
      L"\"" + exe + L"\" --log \"" + log + L"\" --timeout 1000 --screenshot \"" + screenshot + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  CloseHandle(process.hThread);
  const bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hProcess);
  ASSERT_TRUE(ended) << "Sketchpad did not end";

  std::string failure, shot;
  for (const std::string& line : FileLines(log)) {
    if (line.rfind("load failed", 0) == 0) failure = line;
    if (line.rfind("screenshot", 0) == 0) shot = line;
  }
  // The window shows the text too, and its screenshot waits until the
  // screen does.
  EXPECT_EQ(shot, "screenshot saved");
  EXPECT_THAT(failure, HasSubstr("load failed 1114: wintab32.dll did not load (error 1114"));
  EXPECT_THAT(failure, HasSubstr("asked the running tablet service to quit"));
  EXPECT_THAT(failure, HasSubstr("The tablet service is not running now"));
  // And it is not: it ended on the library's request, as it should.
  EXPECT_TRUE(WaitFor([&] { return !harness->ServiceRunning(); }, 10000));
  EXPECT_EQ(harness->ServiceExitCode(), 0u);
}

}  // namespace
}  // namespace e2e
