// Reaching the service when a program loads the library: every path through
// the window, the administrator test, the pipe and the start of the
// service, with the waits recorded instead of slept.
#include <gmock/gmock.h>

#include <deque>
#include <string>
#include <vector>

#include "wintab/service_link.h"

namespace {

using ::testing::ElementsAreArray;

// Never dereferenced: the fake compares against kServiceWindow to tell which window it was asked
// about, and the test expects kPipe back exactly when a case connects.
const HWND kServiceWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(0x77));
const HANDLE kPipe = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x99));

// Answers from a script; records what the library did.
class FakeLink final : public movrel::IServiceLink {
 public:
  // The lookup itself is not recorded, so the expected call lists never show it; it finds nothing
  // unless a case sets window.
  HWND FindServiceWindow() override { return window; }
  bool CallerIsElevated() override {
    calls.push_back("elevated?");
    return callerElevated;
  }
  bool ServiceIsUnelevated(HWND target) override {
    // Recording a different entry for any other handle makes the expected list fail if the
    // question goes to a window other than the one found.
    calls.push_back(target == window ? "service unelevated?" : "another window?");
    return serviceUnelevated;
  }
  // An empty path means nothing is installed; cases with installed false expect no "start" and no
  // "quit" in their calls.
  std::wstring ServiceExecutable() override { return installed ? L"Doskary.exe" : L""; }
  void PostQuit(HWND target) override {
    calls.push_back(target == window ? "quit" : "quit elsewhere");
  }
  void Sleep(DWORD ms) override { calls.push_back("sleep " + std::to_string(ms)); }
  std::wstring PipeName() override { return L"pipe"; }
  // Each call takes one scripted answer from the front of the queue. Once the script is used up
  // the pipe reads as absent, so a case that scripts too few answers fails by its expected calls.
  bool WaitForPipe(const std::wstring&, DWORD ms) override {
    calls.push_back("wait " + std::to_string(ms));
    const bool free = pipeFree.empty() ? false : pipeFree.front();
    if (!pipeFree.empty()) pipeFree.pop_front();
    return free;
  }
  // Errors are drained the same way, and an empty script means success. Only ERROR_SUCCESS yields
  // kPipe; any error yields nullptr with that code left in error.
  HANDLE OpenPipe(const std::wstring&, DWORD& error) override {
    calls.push_back("open");
    error = openErrors.empty() ? ERROR_SUCCESS : openErrors.front();
    if (!openErrors.empty()) openErrors.pop_front();
    return error == ERROR_SUCCESS ? kPipe : nullptr;
  }
  bool StartService(const std::wstring& executable) override {
    calls.push_back(executable == L"Doskary.exe" ? "start" : "start elsewhere");
    return startWorks;
  }

  // Defaults describe a user with no service window, an unelevated caller, an installed service
  // and a start that works. Each case overwrites them.
  HWND window = nullptr;
  bool callerElevated = false;
  bool serviceUnelevated = true;
  bool installed = true;
  bool startWorks = true;
  std::deque<bool> pipeFree;
  std::deque<DWORD> openErrors;
  std::vector<std::string> calls;
};

// Each case holds the fake's settings, the answers for its pipe queues, whether a pipe comes back,
// and the exact calls expected.
struct LinkCase {
  const char* name;
  bool window;
  bool callerElevated;
  bool serviceUnelevated;
  bool installed;
  bool startWorks;
  std::vector<bool> pipeFree;
  std::vector<DWORD> openErrors;
  bool connects;
  std::vector<std::string> calls;
};

// Lets a failing case print as its name rather than as raw bytes.
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class ServiceLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ServiceLink, Connects) {
  const LinkCase& c = GetParam();
  FakeLink link;
  link.window = c.window ? kServiceWindow : nullptr;
  link.callerElevated = c.callerElevated;
  link.serviceUnelevated = c.serviceUnelevated;
  link.installed = c.installed;
  link.startWorks = c.startWorks;
  // The case's vectors become the fake's queues, so their order is the order in which answers are
  // handed out.
  link.pipeFree.assign(c.pipeFree.begin(), c.pipeFree.end());
  link.openErrors.assign(c.openErrors.begin(), c.openErrors.end());
  const HANDLE pipe = movrel::ConnectToService(link);
  EXPECT_EQ(pipe, c.connects ? kPipe : nullptr);
  // ElementsAreArray checks order and count, so an extra sleep, wait or question fails a case as
  // surely as a missing one.
  EXPECT_THAT(link.calls, ElementsAreArray(c.calls));
}

// Each instantiation is named after the case's name field, so those names must be unique and valid
// test names.
INSTANTIATE_TEST_SUITE_P(
    Paths, ServiceLink,
    ::testing::Values(
        // window, caller elevated, service unelevated, installed, start works
        LinkCase{"ServiceRunningForThisUser", true, false, true, true, true, {true}, {}, true,
                 {"elevated?", "wait 1000", "open"}},
        LinkCase{"NoServiceAndNoPipeStartsOne", false, false, true, true, true, {false, true}, {}, true,
                 {"wait 1000", "start", "sleep 3000", "wait 1000", "open"}},
        LinkCase{"AStartedServiceThatNeverServesFailsAfterOneStart", false, false, true, true, true,
                 {false, false}, {}, false, {"wait 1000", "start", "sleep 3000", "wait 1000"}},
        LinkCase{"AServiceThatCannotBeStartedFailsAtOnce", false, false, true, true, false, {false}, {},
                 false, {"wait 1000", "start"}},
        LinkCase{"NothingInstalledStartsNothing", false, false, true, false, true, {false}, {}, false,
                 {"wait 1000"}},
        LinkCase{"AnElevatedCallerAsksAnUnelevatedServiceToMakeWay", true, true, true, true, true,
                 {false, true}, {}, true,
                 {"elevated?", "service unelevated?", "quit", "sleep 3000", "wait 1000", "start",
                  "sleep 3000", "wait 1000", "open"}},
        // Under Wine every program is as elevated as the service it finds.
        LinkCase{"AnElevatedCallerBesideAnElevatedServiceConnectsToIt", true, true, false, true, true,
                 {true}, {}, true, {"elevated?", "service unelevated?", "wait 1000", "open"}},
        LinkCase{"AnUnelevatedCallerLeavesTheServiceAlone", true, false, true, true, true, {true}, {},
                 true, {"elevated?", "wait 1000", "open"}},
        // Asked to end, it could not be started again: the pen would be
        // gone for every program.
        LinkCase{"NoExecutableToStartAgainLeavesTheServiceAlone", true, true, true, false, true, {true},
                 {}, true, {"wait 1000", "open"}},
        LinkCase{"AUserBesideAServiceWithoutItsPipeStartsNothing", true, false, true, true, true, {false},
                 {}, false, {"elevated?", "wait 1000"}},
        LinkCase{"ABusyPipeIsWaitedForAgain", false, false, true, true, true, {true, true},
                 {ERROR_PIPE_BUSY, ERROR_SUCCESS}, true, {"wait 1000", "open", "wait 1000", "open"}},
        LinkCase{"APipeOfAnotherOwnerIsNotTaken", false, false, true, true, true, {true},
                 {ERROR_ACCESS_DENIED}, false, {"wait 1000", "open"}}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// Every attempt records one "wait" and one "open". With every open busy, the count is 2 ×
// kPipeAttempts. The five extra scripted answers are never reached, which shows the loop stops
// after kPipeAttempts.
TEST(ServiceLinkBusy, APipeThatStaysBusyIsGivenUp) {
  FakeLink link;
  link.pipeFree.assign(movrel::kPipeAttempts + 5, true);
  link.openErrors.assign(movrel::kPipeAttempts + 5, ERROR_PIPE_BUSY);
  EXPECT_EQ(movrel::ConnectToService(link), nullptr);
  EXPECT_EQ(link.calls.size(), 2u * movrel::kPipeAttempts);
}

}  // namespace
