// CorvexRepair.exe: the diagnose tool's repair of what only administrators
// may write (the default settings file, the WinTab libraries in the system
// folders), for a settings window that runs without those rights. It takes
// no arguments and trusts nothing of its caller: the paths come from its own
// folder and the system's, the expected digests are built in, and the same
// checks as the tool's decide what is replaced. Its report is its exit code.
#include <windows.h>

#include "movrel_digests.h"
#include "settings_app/pages/about/diagnose_core.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  dgn::Places places = dgn::LocalPlaces();
  // The user's own file is the settings window's to mend: an administrator
  // who answered the prompt may be another account, with another folder.
  places.userFolder.clear();
  const dgn::Paths paths = dgn::BuildPaths(places, dgn::kMovrel32Sha256, dgn::kMovrel64Sha256);
  dgn::FileSystem& files = dgn::SystemFiles();
  const dgn::CheckResult found = dgn::Check(paths, files);
  return static_cast<int>(dgn::EncodeOutcome(paths, dgn::RepairMachine(paths, found, files)));
}
