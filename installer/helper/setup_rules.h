#pragma once
// What the installer and the uninstaller decide about the files they share
// with the rest of the machine: the WinTab library in the system folders,
// which other products may have put there before or after us, and the
// installation folder, whose programs run at every log-on. Plain rules over
// what was found; CorvexSetup.exe (setup_helper.cpp) finds it and acts.

#include <string>
#include <vector>

namespace setup {

// The names around the library in a system folder.
constexpr wchar_t kLibraryName[] = L"wintab32.dll";
// What was there before our first installation; the uninstaller puts it back.
constexpr wchar_t kKeptSuffix[] = L".orig";
// What the diagnose tool replaced in a repair, kept until it is put back.
constexpr wchar_t kBackupSuffix[] = L".bak";
// Ours alone: the installer's copy before it is swapped in, and what the
// diagnose tool writes or sets aside while it swaps.
constexpr wchar_t kStagedSuffix[] = L".setup";
constexpr const wchar_t* kLeftoverSuffixes[] = {L".setup", L".new", L".old"};

// What one system folder holds.
struct LibrarySlot {
  bool present = false;        // wintab32.dll
  std::string digest;          // its SHA-256 in lower-case hex; empty when it cannot be read
  bool keptPresent = false;    // wintab32.dll.orig
  bool backupPresent = false;  // wintab32.dll.bak
};

// Whether a digest is one of ours: the library this installer ships, or one
// an earlier version of ours recorded when it installed. An empty digest (a
// file that cannot be read) is never ours.
bool IsOurs(const std::string& digest, const std::vector<std::string>& ours);

struct PlacePlan {
  bool upToDate = false;   // our library is there already: nothing is written
  bool keepFound = false;  // the library found is another product's: kept under the kept name first
};
// Installing: a library of another product is kept (once: a second one
// found later is replaced, the first stays kept); one of ours is replaced.
PlacePlan PlanPlace(const LibrarySlot& slot, const std::vector<std::string>& ours);

enum class PutBack { Nothing, Kept, Backup };

struct RestorePlan {
  bool removeOurs = false;    // our library goes
  PutBack putBack = PutBack::Nothing;
  bool deleteBackup = false;  // the diagnose tool's backup goes (it is not the one put back)
  bool foreign = false;       // another product's library is in place: it stays, as do the files kept beside it
};
// Uninstalling: only our own library is removed; in its place goes what was
// there before our installation, or else what the diagnose tool replaced.
RestorePlan PlanRestore(const LibrarySlot& slot, const std::vector<std::string>& ours);

// How a step ended, and the code the helper ends with: installers report a
// restart that completes their work as 3010.
enum class Outcome { Done, AtRestart, Failed };
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;
constexpr int kExitNoShell = 4;
constexpr int kExitRestart = 3010;
Outcome Worse(Outcome a, Outcome b);
int ExitCode(Outcome outcome);

// The installation folder. Its programs run at every user's log-on and,
// for elevated drawing programs, elevated: only administrators and the
// system may write there. A folder that does not exist yet or is empty gets
// those permissions; so does this product's own installation on an upgrade.
// A folder that already holds files of unknown origin is refused (a file put
// there while anyone could write would be loaded by our programs), unless it
// lies inside one of the protected folders (Program Files), where only
// administrators could have put them; so is a drive's or a share's root.
enum class FolderVerdict { Use, Refuse };
FolderVerdict JudgeFolder(const std::wstring& folder, bool holdsFiles, const std::wstring& registered,
                          const std::vector<std::wstring>& protectedFolders);
// The same folder whatever the case and trailing backslashes.
bool SameFolder(const std::wstring& a, const std::wstring& b);
// `folder` lies strictly inside `parent`.
bool Inside(const std::wstring& folder, const std::wstring& parent);
bool IsRoot(const std::wstring& folder);

// Owner: administrators; administrators and the system: full control;
// users: read and run. Not inherited from the parent.
constexpr wchar_t kFolderSecurity[] = L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// A command line that starts `program` with `arguments`, each quoted the way
// the C runtime splits it again.
std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments);

}  // namespace setup
