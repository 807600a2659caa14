#include "common/development_switches.h"

#include <gtest/gtest.h>

namespace {

// The DOSKARY_* variables, which any program of the user can set, steer an
// unelevated program and a build run from elsewhere, never the installed
// program when it runs elevated (nor when its elevation is unknown).
TEST(DevelopmentSwitches, AreIgnoredByAnElevatedInstalledProgramOnly) {
  const std::wstring installed = L"C:\\Program Files\\CorvexTablet\\Doskary.exe";
  struct Case {
    const char* what;
    int elevation;
    const wchar_t* program;
    std::wstring installedService;
    bool allowed;
  } cases[] = {
      {"unelevated installed service", 0, L"C:\\Program Files\\CorvexTablet\\Doskary.exe", installed, true},
      {"elevated installed service", 1, L"C:\\Program Files\\CorvexTablet\\Doskary.exe", installed, false},
      {"elevated installed settings window", 1, L"C:\\Program Files\\CorvexTablet\\Veltrane.exe", installed, false},
      {"the folder in other letter case", 1, L"c:\\program files\\corvextablet\\Doskary.exe", installed, false},
      {"elevation unknown", -1, L"C:\\Program Files\\CorvexTablet\\Doskary.exe", installed, false},
      {"elevated build elsewhere", 1, L"C:\\work\\build\\bin\\Doskary.exe", installed, true},
      {"elevated, nothing installed", 1, L"C:\\work\\build\\bin\\Doskary.exe", L"", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(corvex::DevelopmentSwitchesAllowed(c.elevation, c.program, c.installedService), c.allowed) << c.what;
  }
}

// Without the installer's value the service is looked for under the
// machine's program folder wherever it lies, never under a fixed
// "C:\Program Files" (on a system installed on another drive, a folder any
// user may create); with no program folder known, there is none.
TEST(ServicePath, IsTheInstallersValueElseUnderTheKnownProgramFolder) {
  struct Case {
    const char* what;
    const wchar_t* registered;
    const wchar_t* programFiles;
    const wchar_t* expected;
  } cases[] = {
      {"the installer's value", L"D:\\Tablet\\Doskary.exe", L"C:\\Program Files", L"D:\\Tablet\\Doskary.exe"},
      {"the program folder on another drive", L"", L"E:\\Programs", L"E:\\Programs\\CorvexTablet\\Doskary.exe"},
      {"no value and no program folder", L"", L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(corvex::ServicePathFrom(c.registered, c.programFiles), c.expected) << c.what;
  }
}

}  // namespace
