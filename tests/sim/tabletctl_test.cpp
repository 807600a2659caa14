// The simulator's programs as a person runs them: TabletSim.exe ending with
// its scenario (what tools/run-scenario relies on to fail at the failed
// step), and TabletCtl.exe driving a running simulator by hand.

#include <cstdio>

#include "tests/sim/sim_fixture.h"

namespace {

struct ProgramRun {
  DWORD code = 0xFFFFFFFF;
  std::string out;
};

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// Runs a program of this folder with the arguments; its standard output and
// error, read to the end, and its exit code.
ProgramRun RunProgram(const std::wstring& program, const std::wstring& arguments) {
  ProgramRun run;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return run;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = write;
  startup.hStdError = write;
  const std::wstring exe = ProgramFolder() + program;
  std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                      nullptr, nullptr, &startup, &process);
  CloseHandle(write);
  if (started) {
    char chunk[4096];
    DWORD n = 0;
    while (ReadFile(read, chunk, sizeof chunk, &n, nullptr) && n > 0) run.out.append(chunk, n);
    WaitForSingleObject(process.hProcess, 30000);
    GetExitCodeProcess(process.hProcess, &run.code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(read);
  return run;
}

std::wstring Scenario(const std::string& text) {
  wchar_t folder[MAX_PATH], file[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"scn", 0, file);
  if (FILE* f = _wfopen(file, L"wb")) {
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  return file;
}

std::wstring PipeArgument() {
  return L"\\\\.\\pipe\\TabletSim_ctltest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(GetTickCount64());
}

TEST(TabletSimScenario, EndsWithTheScenarioAndNamesTheStepThatFailed) {
  struct Case {
    const char* scenario;
    DWORD code;
    const char* says;
  } const cases[] = {
      {"plug sketch_s as a\n\npen a 1 2\nplug pro_l\n", 1, "failed at line 3 (pen a 1 2): pen: usage"},
      // A step that times out fails the same way, once its time is up.
      {"plug sketch_s as a\nwait-read a 200\n", 1, "failed at line 2 (wait-read a 200)"},
      // Without quit it still ends, with success.
      {"# all good\nplug sketch_s as a\n", 0, "done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    const std::wstring file = Scenario(c.scenario);
    const ProgramRun run = RunProgram(L"TabletSim.exe", L"--pipe " + PipeArgument() + L" --scenario \"" + file +
                                                     L"\" --end-with-scenario");
    DeleteFileW(file.c_str());
    EXPECT_EQ(run.code, c.code) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
  }
  // It only makes sense with a scenario to end with.
  EXPECT_EQ(RunProgram(L"TabletSim.exe", L"--pipe " + PipeArgument() + L" --end-with-scenario").code, 2u);
}

TEST(TabletCtl, DrivesARunningSimulatorByHand) {
  simctl::Simulator sim;
  ASSERT_TRUE(sim.Start()) << sim.error();
  const std::wstring pipe = L"--pipe " + sim.pipeName() + L" ";

  ProgramRun run = RunProgram(L"TabletCtl.exe", pipe + L"plug studio_m as s");
  EXPECT_EQ(run.code, 0u) << run.out;
  EXPECT_NE(run.out.find("plug studio_m as s: ok s"), std::string::npos) << run.out;

  run = RunProgram(L"TabletCtl.exe", pipe + L"list");
  EXPECT_EQ(run.code, 0u) << run.out;
  EXPECT_NE(run.out.find("  s studio_m hid "), std::string::npos) << run.out;

  // The third key, pressed and released: two reports queued for the tablet.
  run = RunProgram(L"TabletCtl.exe", pipe + L"key s 3");
  EXPECT_EQ(run.code, 0u) << run.out;
  EXPECT_NE(run.out.find("key s 4 1: ok"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("key s 4 0: ok"), std::string::npos) << run.out;

  // Refused by TabletCtl itself, and by the simulator.
  run = RunProgram(L"TabletCtl.exe", pipe + L"key s 30");
  EXPECT_EQ(run.code, 1u);
  EXPECT_NE(run.out.find("n from 1 to 24"), std::string::npos) << run.out;
  run = RunProgram(L"TabletCtl.exe", pipe + L"unplug nobody");
  EXPECT_EQ(run.code, 1u);
  EXPECT_NE(run.out.find("unplug nobody: error"), std::string::npos) << run.out;

  run = RunProgram(L"TabletCtl.exe", pipe + L"unplug s");
  EXPECT_EQ(run.code, 0u) << run.out;
  EXPECT_TRUE(sim.Send("list").lines.empty());

  EXPECT_EQ(RunProgram(L"TabletCtl.exe", L"--pipe \\\\.\\pipe\\TabletSim_nobody_here list").code, 3u);
  EXPECT_EQ(RunProgram(L"TabletCtl.exe", L"--bogus").code, 2u);
}

}  // namespace
