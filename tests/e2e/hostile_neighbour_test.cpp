// Another process on the desktop (of this user here: under Wine every
// process is the same account) that takes the service's names first, or
// sends the service's window the messages any process can send.

#include <gmock/gmock.h>
#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/development_switches.h"
#include "common/draw_protocol.h"
#include "common/messages.h"
#include "common/object_security.h"
#include "common/pipe_records.h"
#include "common/session_name.h"
#include "common/settings_pipe_client.h"
#include "common/shell_start.h"
#include "common/unique_handle.h"
#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;

// A security descriptor owned by the Administrators group rather than by
// the user, as an object made by another account (or by an elevated
// program, whose objects the Administrators own) is, with the given DACL.
class ForeignSecurity {
 public:
  explicit ForeignSecurity(const wchar_t* dacl) {
    const std::wstring sddl = std::wstring(L"O:BA") + dacl;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr);
    attributes_ = {sizeof attributes_, descriptor_, FALSE};
  }
  ~ForeignSecurity() { LocalFree(descriptor_); }
  SECURITY_ATTRIBUTES* attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

TEST_F(ServiceTest, AQuitMessageFromAnyProcessIsIgnoredAndOnlyThePipesQuitRequestEndsTheService) {
  Start({"sketch_s"});
  HWND window = ServiceWindowOf(GetProcessId(harness->serviceProcess()));
  ASSERT_NE(window, nullptr);
  DWORD_PTR result = 0;
  // Sent, not posted: when the call returns the window has handled it.
  ASSERT_NE(SendMessageTimeoutW(window, corvex::WM_SERVICE_QUIT, 0, 0, SMTO_BLOCK, 10000, &result), 0);
  EXPECT_EQ(WaitForSingleObject(harness->serviceProcess(), 2000), static_cast<DWORD>(WAIT_TIMEOUT));

  ASSERT_EQ(corvex::QuitService(20000), corvex::PipeStatus::kOk);
  ASSERT_EQ(WaitForSingleObject(harness->serviceProcess(), 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(harness->ServiceExitCode(), 0u);
}

// A process that holds one of the service's pipe names before it starts:
// the service ends at once, before it opens a tablet or the settings, and
// says why; it neither joins the other process's pipe nor runs without it.
TEST_F(ServiceTest, APipeNameHeldByAnotherProcessEndsTheStartBeforeItTouchesAnything) {
  const struct {
    const char* what;
    const wchar_t* base;
  } cases[] = {
      {"settings pipe", corvex::kSettingsPipeBaseName},
      {"notice pipe", corvex::kDrawPipeBase},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    ASSERT_TRUE(harness->StartSimulator()) << harness->error;
    Plug("sketch_s");
    // Open to everyone and to any number of instances, as a squatter would
    // make it to catch the service's own instances and its clients.
    ForeignSecurity open(L"D:(A;;GA;;;WD)");
    const corvex::UniqueKernelHandle held(CreateNamedPipeW(
        corvex::SessionPipeName(c.base).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0,
        open.attributes()));
    ASSERT_TRUE(held) << GetLastError();

    const corvex::UniqueKernelHandle service(harness->LaunchServiceProcess());
    ASSERT_TRUE(service) << harness->error;
    const bool ended = WaitForSingleObject(service.get(), 20000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(service.get(), 1);
    ASSERT_TRUE(ended) << "the service runs beside a pipe name held by someone else";
    DWORD code = 0;
    GetExitCodeProcess(service.get(), &code);
    EXPECT_EQ(code, 2u);
    EXPECT_THAT(harness->ServiceOutput(), HasSubstr("held by another process"));
    EXPECT_TRUE(harness->Commands("sketch_s").empty()) << "the service opened the tablet";
    harness.reset();
  }
}

// A mutex under the service's single-instance name that someone else made
// first, one that admits nobody, does not keep the service from starting.
TEST_F(ServiceTest, ASingleInstanceMutexMadeFirstByAnotherOwnerDoesNotKeepTheServiceFromStarting) {
  ForeignSecurity nobody(L"D:P");
  ASSERT_NE(nobody.attributes(), nullptr);
  const corvex::UniqueKernelHandle mutex(CreateMutexW(nobody.attributes(), FALSE, corvex::kServiceMutexName));
  ASSERT_TRUE(mutex) << GetLastError();
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  Start({"sketch_s"});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(harness->ServiceRunning());
  Sim("stroke sketch_s 1000 1000 2000 2000 4 3000");
  EXPECT_TRUE(WaitFor([&] { return TraceOf("pen").size() >= 4; }));
}

// The reload message, which any process can send, does not move the pen's
// samples into a global section someone else made.
TEST_F(ServiceTest, AReloadMessageDoesNotSwitchToAGlobalSectionOfAnotherOwner) {
  ForeignSecurity open(L"D:(A;;GA;;;WD)");
  const corvex::UniqueKernelHandle global(CreateFileMappingW(INVALID_HANDLE_VALUE, open.attributes(),
                                                             PAGE_READWRITE, 0, sizeof(corvex::DrawProtocolSection),
                                                             corvex::kDrawGlobalSectionName));
  ASSERT_TRUE(global) << GetLastError();
  const corvex::UniqueMappedView globalView(
      MapViewOfFile(global.get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(corvex::DrawProtocolSection)));
  ASSERT_TRUE(globalView);
  const auto* hostile = static_cast<const corvex::DrawProtocolSection*>(globalView.get());

  Start({"sketch_s"});
  ASSERT_FALSE(HasFatalFailure());
  const corvex::UniqueKernelHandle local(OpenFileMappingW(FILE_MAP_READ, FALSE, corvex::kDrawSectionName));
  ASSERT_TRUE(local) << GetLastError();
  const corvex::UniqueMappedView localView(
      MapViewOfFile(local.get(), FILE_MAP_READ, 0, 0, sizeof(corvex::DrawProtocolSection)));
  ASSERT_TRUE(localView);
  const auto* ours = static_cast<const corvex::DrawProtocolSection*>(localView.get());

  HWND window = ServiceWindowOf(GetProcessId(harness->serviceProcess()));
  ASSERT_NE(window, nullptr);
  DWORD_PTR result = 0;
  ASSERT_NE(SendMessageTimeoutW(window, corvex::WM_SERVICE_RELOAD, 0, 0, SMTO_BLOCK, 10000, &result), 0);
  const uint32_t before = ours->counter;
  Sim("stroke sketch_s 1000 1000 2000 2000 4 3000");
  ASSERT_TRUE(WaitFor([&] { return TraceOf("pen").size() >= 4; }));
  EXPECT_GE(ours->counter - before, 4u) << "the samples went elsewhere";
  EXPECT_EQ(hostile->counter, 0u) << "the samples went into the other owner's section";
}

// An elevated service reads assignments from the user's settings file,
// which the user's unelevated programs can write: it starts what they name
// under the desktop's shell, as the shell would start it for the user, and
// never as a child of its own with its own rights.
TEST_F(ServiceTest, AnElevatedServiceStartsTheUsersProgramsUnderTheDesktopsShell) {
  HarnessOptions options;
  options.elevated = true;
  Prepare(options);
  ASSERT_FALSE(HasFatalFailure());
  const std::string folder = Narrow(harness->folder());
  SeedAssignment("PX_3A17_0007", "HotkeyData", "KData00", 40, "", folder + "\\Veltrane.exe");
  Launch({"studio_m"});
  ASSERT_FALSE(HasFatalFailure());
  const DWORD shell = corvex::DesktopShellProcess();
  ASSERT_NE(shell, 0u) << "the session has a desktop shell";

  Sim("key studio_m 0x01 1");
  Sim("key studio_m 0x01 0");
  const std::wstring parents = harness->folder() + L"\\veltrane.parents";
  ASSERT_TRUE(WaitFor([&] { return !FileLines(parents).empty(); })) << harness->ServiceOutput();
  // Also the settings window the service starts for a tablet that arrived
  // while none was open.
  ASSERT_TRUE(WaitFor([&] { return FileLines(parents).size() >= 2; }, 20000)) << harness->ServiceOutput();
  for (const std::string& parent : FileLines(parents)) {
    EXPECT_NE(std::stoul(parent), GetProcessId(harness->serviceProcess())) << "started with the service's rights";
    EXPECT_EQ(std::stoul(parent), shell);
  }
}

// An unelevated process of the user (medium integrity, as the user's
// programs run under UAC) beside a service that runs elevated: it may read
// what the service tells, but change nothing and not end it.
TEST_F(ServiceTest, AnElevatedServiceTakesOnlyReadsFromAnUnelevatedClient) {
  Start({"sketch_s"});
  ASSERT_FALSE(HasFatalFailure());
  const std::wstring ctl = harness->binFolder() + L"\\DoskaryCtl.exe";
  const auto run = [&](const wchar_t* arguments, const wchar_t* file) {
    const std::wstring output = harness->folder() + L"\\" + file;
    const corvex::UniqueKernelHandle process(harness->StartUnelevated(ctl, arguments, output));
    EXPECT_TRUE(process) << harness->error;
    DWORD code = 99;
    if (process && WaitForSingleObject(process.get(), 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.get(), &code);
    std::string text;
    for (const std::string& line : FileLines(output)) text += line + "\n";
    return std::make_pair(code, text);
  };
  const auto [listed, list] = run(L"list", L"list.txt");
  EXPECT_EQ(listed, 0u) << list;
  EXPECT_THAT(list, HasSubstr("Sketch S"));
  const auto [quitCode, quit] = run(L"quit", L"quit.txt");
  EXPECT_NE(quitCode, 0u) << quit;
  EXPECT_TRUE(harness->ServiceRunning()) << "an unelevated program ended the elevated service";
  EXPECT_THAT(harness->ServiceOutput(), HasSubstr("unelevated client of the elevated service ignored"));

  // The elevated test process may.
  ASSERT_EQ(corvex::QuitService(20000), corvex::PipeStatus::kOk);
  EXPECT_EQ(WaitForSingleObject(harness->serviceProcess(), 20000), static_cast<DWORD>(WAIT_OBJECT_0));
}

// The installed service, started elevated (as a drawing program with more
// rights starts it), takes nothing from the DOSKARY_* variables any program
// of the user can put in the user's environment: no simulated tablet, no
// settings folder, no trace file of their choosing.
TEST_F(ServiceTest, AnElevatedInstalledServiceIgnoresTheDevelopmentVariables) {
  Prepare();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(corvex::ProcessElevation(GetCurrentProcess()), 0) << "the service runs elevated here";
  const std::wstring installed = harness->folder() + L"\\Doskary.exe";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, corvex::kInstallKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const LSTATUS written =
      RegSetValueExW(key, corvex::kServicePathValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(installed.c_str()),
                     static_cast<DWORD>((installed.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  struct Forget {
    ~Forget() { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, corvex::kInstallKey, corvex::kServicePathValue); }
  } forget;
  ASSERT_EQ(written, ERROR_SUCCESS);

  const corvex::UniqueKernelHandle service(harness->LaunchServiceProcess());
  ASSERT_TRUE(service) << harness->error;
  const DWORD id = GetProcessId(service.get());
  ASSERT_TRUE(WaitFor([&] { return ServiceWindowOf(id) != nullptr; }, 30000)) << harness->ServiceOutput();
  // Ended through its pipe, which it serves only once its trace is set up.
  EXPECT_EQ(corvex::QuitService(20000), corvex::PipeStatus::kOk);
  if (WaitForSingleObject(service.get(), 20000) != WAIT_OBJECT_0) TerminateProcess(service.get(), 1);
  EXPECT_FALSE(std::filesystem::exists(harness->TraceFile())) << "the trace variable was read";
  EXPECT_THAT(harness->ServiceOutput(), ::testing::Not(HasSubstr("simulator")));
}

}  // namespace
}  // namespace e2e
