// What Sketchpad says when wintab32.dll did not load: the load's error and
// what became of the service, so the person knows what to do next.

#include "tools/sketchpad/load_failure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One load failure, with the phrases its description must contain and those it must not, both
// matched as substrings.
struct Case {
  const char* name;
  sketchpad::LoadFailure failure;
  std::vector<std::wstring> says;
  std::vector<std::wstring> neverSays;
};

TEST(SketchpadLoadFailure, SaysWhatHappenedAndWhetherTheServiceIsThere) {
  const std::wstring init = L"initialization routine failed";
  // Each LoadFailure is the error code, the system message, then three flags, and the cases vary
  // the flags to pick what is said about the service. A message is quoted after the error number
  // with its trailing period and line break removed, so ".)" never appears. With no message, the
  // number closes the sentence, as in "(error 1114).". Code ERROR_SUCCESS produces no error number
  // at all.
  const std::vector<Case> cases = {
      {"the library made the service quit for an elevated program",
       {ERROR_DLL_INIT_FAILED, init + L".\r\n", true, false, true},
       {L"error 1114: " + init + L")", L"asked the running tablet service to quit",
        L"The tablet service is not running now", L"without administrator rights"},
       {L"is the tablet service running?", L".)"}},
      {"the service ended on its own while the library connected",
       {ERROR_DLL_INIT_FAILED, L"", true, false, false},
       {L"(error 1114).", L"ended while the library connected", L"not running now"},
       {L"administrator"}},
      {"the service runs but its pipe did not answer",
       {ERROR_DLL_INIT_FAILED, L"", true, true, false},
       {L"is running, but the library could not connect"},
       {L"not running"}},
      {"no service, and none could be started",
       {ERROR_DLL_INIT_FAILED, L"", false, false, true},
       {L"is not running, and the library could not start it"},
       {L"asked the running"}},
      {"the service came up too late for this load",
       {ERROR_DLL_INIT_FAILED, L"", false, true, false},
       {L"has started since", L"Start Sketchpad again"},
       {}},
      {"the file is missing",
       {ERROR_MOD_NOT_FOUND, L"Module not found.", true, true, false},
       {L"error 126: Module not found)", L"not beside Sketchpad.exe", L"is running now"},
       {L"could not connect"}},
      {"any other error names the error and the service",
       {ERROR_ACCESS_DENIED, L"", false, false, false},
       {L"(error 5).", L"is not running now"},
       {}},
      {"a library without the WinTab functions",
       {ERROR_SUCCESS, L"", true, true, false},
       {L"not a WinTab library"},
       {L"error"}},
  };
  // SCOPED_TRACE labels each failed expectation with its case name, since every case runs inside
  // one test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring text = sketchpad::DescribeLoadFailure(c.failure);
    for (const std::wstring& part : c.says) EXPECT_THAT(text, HasSubstr(part));
    for (const std::wstring& part : c.neverSays) EXPECT_THAT(text, Not(HasSubstr(part)));
  }
}

}  // namespace
