#pragma once
// The diagnose tool's checks and repairs over a small file-system interface,
// so that every way a repair can go wrong is tested without touching the
// system folders.

#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace dgn {

// The name the WinTab standard gives its library in the system folders.
constexpr wchar_t kLibraryName[] = L"wintab32.dll";
// Where the diagnose tool keeps the library it replaced. The installer keeps
// what it found under a name of its own (".orig"), so a repair never
// overwrites the file the uninstaller puts back.
constexpr wchar_t kBackupSuffix[] = L".bak";
// A replacement is written here first and swapped in only when complete.
constexpr wchar_t kTemporarySuffix[] = L".new";
// Where a wrong library waits while its replacement is swapped in, when a
// backup from an earlier repair already exists: that backup is kept until it
// is put back, and the file replaced now is deleted once the swap is done.
constexpr wchar_t kReplacedSuffix[] = L".old";

// The folders the paths are built from, as the system reports them.
struct Places {
  std::wstring programFolder;  // the executable's folder, no trailing backslash
  std::wstring systemFolder;   // the system folder of this (64-bit) program
  std::wstring wow64Folder;    // the 32-bit system folder; empty on 32-bit Windows
  std::wstring userFolder;     // where the service keeps config_user.xml
};

// The service's rule for the user settings folder, so that both look at the
// same file: "<program>\res" on Windows major version 5, the folder the
// simulator redirects to when one is given, otherwise "CorvexTablet" under
// the local application data folder.
std::wstring UserSettingsFolder(const std::wstring& programFolder, DWORD windowsMajorVersion,
                                const std::wstring& localAppData, const std::wstring& simulatorFolder);

struct Library {
  std::wstring source;     // the shipped copy in the program folder
  std::wstring target;     // the file in a system folder
  std::wstring backup;
  std::wstring temporary;
  std::wstring replaced;
  std::string expectedSha256;  // lower-case hexadecimal, as the installer records it
  bool loadedByPenPage = false;
};

struct Paths {
  std::wstring userFolder;
  std::wstring userSettings;
  std::wstring defaultSettings;
  std::wstring settingsTemplate;
  // The 32-bit library first; on 64-bit Windows the 64-bit one second.
  std::vector<Library> libraries;
};

// On 64-bit Windows (wow64Folder given) the 32-bit library lives in the WOW64
// folder and the 64-bit one in the system folder; on 32-bit Windows the one
// library lives in the system folder. The pen page loads whichever lives in
// the system folder.
Paths BuildPaths(const Places& places, const std::string& expectedSha256Of32, const std::string& expectedSha256Of64);

// What the tool does to files, behind an interface.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual bool Exists(const std::wstring& path) = 0;
  // Lower-case SHA-256, empty when the file cannot be read.
  virtual std::string Digest(const std::wstring& path) = 0;
  virtual bool CreateFolder(const std::wstring& path) = 0;
  virtual bool Copy(const std::wstring& from, const std::wstring& to) = 0;  // overwrites
  virtual bool Move(const std::wstring& from, const std::wstring& to) = 0;  // to must not exist
  virtual bool Delete(const std::wstring& path) = 0;
};

struct CheckResult {
  bool userFile = false;
  bool defaultFile = false;
  bool librariesPresent = false;  // every library of this Windows
  bool librariesRight = false;    // every library's digest as expected
  std::vector<bool> present;      // per library, in Paths order
  std::vector<bool> right;
};

CheckResult Check(const Paths& paths, FileSystem& files);

// One row of the tool's list.
struct Row {
  const wchar_t* textKey;
  bool problem;
};
std::array<Row, 4> Rows(const CheckResult& result);
bool AnyProblem(const CheckResult& result);

// Why one repair step failed; the language key of the row that says so.
struct Failure {
  const wchar_t* textKey;
  std::wstring path;
};

struct RepairReport {
  // The library the pen page loads was written (replaced or created); the
  // page must load it again.
  bool repaired = false;
  std::vector<Failure> failures;
};

// Seeds a missing user settings file from the template, creating its folder.
bool SeedUserFile(const Paths& paths, FileSystem& files);

// Mends what the check found, in order: user file, default file, then each
// library that is missing or wrong. A library is replaced only from a source
// whose digest is the expected one, through its temporary name, keeping the
// old file as the backup unless a backup already exists (the first one is
// kept until it is put back); any failure leaves the old file in place.
RepairReport Repair(const Paths& paths, const CheckResult& result, FileSystem& files);

// A repair in two parts: what belongs to the user (the settings file), and
// what lives where only administrators may write (the default settings file
// in the program folder, the libraries in the system folders). A settings
// window without administrator rights mends the first itself and has the
// second done by the elevated repair helper.
bool NeedsMachineRepair(const CheckResult& result);
RepairReport RepairUser(const Paths& paths, const CheckResult& result, FileSystem& files);
RepairReport RepairMachine(const Paths& paths, const CheckResult& result, FileSystem& files);

// The helper's report travels back in its exit code: a mark in the high
// byte (so a code from anything else is not taken for a report), bit 0 for
// the pen page's library written, then two bits a step (the default file,
// then each library in Paths order): 0 done or not needed, 1 its source was
// wrong, 2 its copy failed. A failed copy is reported on the step's target.
constexpr DWORD kOutcomeMark = 0x52000000;
constexpr wchar_t kRepairHelperName[] = L"CorvexRepair.exe";
DWORD EncodeOutcome(const Paths& paths, const RepairReport& report);
std::optional<RepairReport> DecodeOutcome(const Paths& paths, DWORD exitCode);

// The real file system.
FileSystem& SystemFiles();

// The folders of this machine and user.
Places LocalPlaces();

}  // namespace dgn
