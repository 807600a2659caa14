/*
 * Checks and mends the settings files and the tablet library copies through the FileSystem
 * interface. BuildPaths turns the folders into Paths; Check records per-library presence and
 * digests in Paths order; RepairUser and RepairMachine act on that same CheckResult, indexed the
 * same way. RepairMachine's report can cross a process boundary packed into an exit code by
 * EncodeOutcome and unpacked by DecodeOutcome, both against the same Paths. RealFiles maps the
 * interface onto Win32 file calls, and LocalPlaces gathers this machine's folders.
 */
#include "settings_app/pages/about/diagnose_core.h"

#include <shlobj.h>

#include "common/development_switches.h"

#include "settings_app/resources/language.h"
#include "settings_app/pages/about/file_digest.h"

namespace dgn {
namespace {

// An empty folder gives the bare name, and a trailing backslash is not doubled: "C:\x\" and "C:\x"
// both give "C:\x\name".
std::wstring Join(const std::wstring& folder, const wchar_t* name) {
  if (folder.empty()) return name;
  return folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

// Every side name is the target with a suffix appended, so the target "...\lib.dll" gives
// "...\lib.dll.bak", ".new" and ".old" beside it.
Library MakeLibrary(const std::wstring& programFolder, const wchar_t* sourceName, const std::wstring& folder,
                    const std::string& expected, bool loadedByPenPage) {
  Library library;
  library.source = Join(programFolder, sourceName);
  library.target = Join(folder, kLibraryName);
  library.backup = library.target + kBackupSuffix;
  library.temporary = library.target + kTemporarySuffix;
  library.replaced = library.target + kReplacedSuffix;
  library.expectedSha256 = expected;
  library.loadedByPenPage = loadedByPenPage;
  return library;
}

// Puts the source in the library's place, or leaves the place as it was and
// says why not.
bool ReplaceLibrary(const Library& library, FileSystem& files, std::vector<Failure>& failures) {
  // A damaged or missing source would only swap one broken library for another.
  if (library.expectedSha256.empty() || files.Digest(library.source) != library.expectedSha256) {
    // An empty expected digest also counts as a wrong source, so nothing is copied without a
    // digest to compare against.
    failures.push_back({L"source_wrong", library.source});
    return false;
  }
  // A temporary left by an interrupted run is removed first; a failure here only means there was
  // none.
  files.Delete(library.temporary);
  // The copy is hashed again, so a truncated or altered copy never reaches the target.
  if (!files.Copy(library.source, library.temporary) || files.Digest(library.temporary) != library.expectedSha256) {
    files.Delete(library.temporary);
    failures.push_back({L"copy_failed", library.target});
    return false;
  }
  const bool hadOld = files.Exists(library.target);
  // The first backup is what was there before any repair: it stays.
  const bool keepOld = hadOld && !files.Exists(library.backup);
  // On the first repair the old file becomes the lasting backup; once a backup exists, the old
  // file goes to the replaced name and is deleted after the swap.
  const std::wstring& aside = keepOld ? library.backup : library.replaced;
  if (hadOld) {
    // Move needs a free destination, so a replaced file left by an earlier run is removed first.
    if (!keepOld && files.Exists(aside) && !files.Delete(aside)) {
      files.Delete(library.temporary);
      failures.push_back({L"copy_failed", aside});
      return false;
    }
    if (!files.Move(library.target, aside)) {
      files.Delete(library.temporary);
      failures.push_back({L"copy_failed", library.target});
      return false;
    }
  }
  if (!files.Move(library.temporary, library.target)) {
    // The old file is moved back so the target is as it was before the repair.
    if (hadOld) files.Move(aside, library.target);
    files.Delete(library.temporary);
    failures.push_back({L"copy_failed", library.target});
    return false;
  }
  // Only the replaced name is cleaned up; a backup made now stays.
  if (hadOld && !keepOld) files.Delete(aside);
  return true;
}

}  // namespace

std::wstring UserSettingsFolder(const std::wstring& programFolder, DWORD windowsMajorVersion,
                                const std::wstring& localAppData, const std::wstring& simulatorFolder) {
  // The simulator folder wins over the version rule; an empty local application data folder gives
  // an empty folder, which BuildPaths turns into no user settings path.
  if (!simulatorFolder.empty()) return simulatorFolder;
  if (windowsMajorVersion == 5) return Join(programFolder, L"res");
  if (localAppData.empty()) return {};
  return Join(localAppData, L"CorvexTablet");
}

Paths BuildPaths(const Places& places, const std::string& expectedSha256Of32, const std::string& expectedSha256Of64) {
  Paths paths;
  paths.userFolder = places.userFolder;
  paths.userSettings = places.userFolder.empty() ? std::wstring() : Join(places.userFolder, L"config_user.xml");
  paths.defaultSettings = Join(places.programFolder, L"res\\config_default.xml");
  paths.settingsTemplate = Join(places.programFolder, L"res\\config_user.xml");
  // Without a WOW64 folder the single 32-bit library sits in the system folder and is the pen
  // page's; otherwise the 32-bit one goes to the WOW64 folder and only the 64-bit one is the pen
  // page's.
  if (places.wow64Folder.empty()) {
    paths.libraries.push_back(
        MakeLibrary(places.programFolder, L"Movrel.32.dll", places.systemFolder, expectedSha256Of32, true));
  } else {
    paths.libraries.push_back(
        MakeLibrary(places.programFolder, L"Movrel.32.dll", places.wow64Folder, expectedSha256Of32, false));
    paths.libraries.push_back(
        MakeLibrary(places.programFolder, L"Movrel.64.dll", places.systemFolder, expectedSha256Of64, true));
  }
  return paths;
}

CheckResult Check(const Paths& paths, FileSystem& files) {
  CheckResult result;
  // No user settings path counts as a missing file.
  result.userFile = !paths.userSettings.empty() && files.Exists(paths.userSettings);
  result.defaultFile = files.Exists(paths.defaultSettings);
  // Both start true so that each library can only clear them; an empty library list reports both
  // present and right.
  result.librariesPresent = true;
  result.librariesRight = true;
  for (const Library& library : paths.libraries) {
    bool present = files.Exists(library.target);
    // A library is right only if present and its digest matches a non-empty expected value.
    bool right = present && !library.expectedSha256.empty() && files.Digest(library.target) == library.expectedSha256;
    result.present.push_back(present);
    result.right.push_back(right);
    result.librariesPresent = result.librariesPresent && present;
    result.librariesRight = result.librariesRight && right;
  }
  return result;
}

std::array<Row, 4> Rows(const CheckResult& result) {
  return {{
      {result.userFile ? L"usersetting_exist" : L"usersetting_notexist", !result.userFile},
      {result.defaultFile ? L"defaultsetting_exist" : L"defaultsetting_notexist", !result.defaultFile},
      {result.librariesPresent ? L"wintab_exist" : L"wintab_notexist", !result.librariesPresent},
      {result.librariesRight ? L"wintab_right" : L"wintab_notright", !result.librariesRight},
  }};
}

bool AnyProblem(const CheckResult& result) {
  for (const Row& row : Rows(result)) {
    if (row.problem) return true;
  }
  return false;
}

// An existing file is success; a folder that cannot be made shows up as the copy failing.
bool SeedUserFile(const Paths& paths, FileSystem& files) {
  if (paths.userSettings.empty()) return false;
  if (files.Exists(paths.userSettings)) return true;
  files.CreateFolder(paths.userFolder);
  return files.Copy(paths.settingsTemplate, paths.userSettings);
}

bool NeedsMachineRepair(const CheckResult& result) { return !result.defaultFile || !result.librariesRight; }

RepairReport RepairUser(const Paths& paths, const CheckResult& result, FileSystem& files) {
  RepairReport report;
  // Seeding is tried only when the check found no user file.
  if (!result.userFile && !SeedUserFile(paths, files)) {
    report.failures.push_back({L"copy_failed", paths.userSettings});
  }
  return report;
}

RepairReport RepairMachine(const Paths& paths, const CheckResult& result, FileSystem& files) {
  RepairReport report;
  if (!result.defaultFile && !files.Copy(paths.settingsTemplate, paths.defaultSettings)) {
    report.failures.push_back({L"copy_failed", paths.defaultSettings});
  }
  for (size_t i = 0; i < paths.libraries.size(); ++i) {
    const Library& library = paths.libraries[i];
    // A right vector shorter than the library list counts the missing entries as needing repair.
    bool needed = i >= result.right.size() || !result.right[i];
    if (!needed) continue;
    // Only a library the pen page loads sets repaired; a written WOW64 copy alone leaves it false.
    if (ReplaceLibrary(library, files, report.failures) && library.loadedByPenPage) report.repaired = true;
  }
  return report;
}

RepairReport Repair(const Paths& paths, const CheckResult& result, FileSystem& files) {
  // The user part runs first; repaired comes from the machine part alone, and failures are listed
  // user first.
  RepairReport report = RepairUser(paths, result, files);
  RepairReport machine = RepairMachine(paths, result, files);
  report.repaired = machine.repaired;
  report.failures.insert(report.failures.end(), machine.failures.begin(), machine.failures.end());
  return report;
}

namespace {

constexpr DWORD kSourceWrong = 1;
constexpr DWORD kCopyFailed = 2;
// The default file and two libraries at most: seven bits below the mark.
constexpr size_t kMaxSteps = 1 + 2;

// Step 0 is the default file and library i is step i + 1, matched by any of its five paths; any
// other path gives -1 and is not encoded.
int StepOf(const Paths& paths, const std::wstring& path) {
  if (path == paths.defaultSettings) return 0;
  for (size_t i = 0; i < paths.libraries.size(); ++i) {
    const Library& l = paths.libraries[i];
    if (path == l.source || path == l.target || path == l.backup || path == l.temporary || path == l.replaced) {
      return static_cast<int>(i) + 1;
    }
  }
  return -1;
}

}  // namespace

DWORD EncodeOutcome(const Paths& paths, const RepairReport& report) {
  DWORD code = kOutcomeMark | (report.repaired ? 1u : 0u);
  for (const Failure& failure : report.failures) {
    const int step = StepOf(paths, failure.path);
    // A failure on no step, or beyond the three steps the bits hold, is dropped from the code.
    if (step < 0 || static_cast<size_t>(step) >= kMaxSteps) continue;
    // Any key other than "source_wrong" is sent as a failed copy.
    const DWORD kind = std::wstring(failure.textKey) == L"source_wrong" ? kSourceWrong : kCopyFailed;
    // Step s takes bits 1 + 2s and 2 + 2s: a failed copy of the second library (step 2) is 2 << 5
    // = 0x40, so with the pen library written the code is 0x52000041.
    code |= kind << (1 + 2 * step);
  }
  return code;
}

std::optional<RepairReport> DecodeOutcome(const Paths& paths, DWORD exitCode) {
  // Only bits 0 to 6 may carry a report: 0x52000080 or a code without the mark is not one.
  if ((exitCode & 0xFF000000u) != kOutcomeMark || (exitCode & 0x00FFFF80u) != 0) return std::nullopt;
  RepairReport report;
  report.repaired = (exitCode & 1u) != 0;
  for (size_t step = 0; step < kMaxSteps; ++step) {
    const DWORD kind = (exitCode >> (1 + 2 * step)) & 3u;
    if (kind == 0) continue;
    const bool isLibrary = step > 0;
    // Bits for a library this machine does not have, such as step 2 with one library, reject the
    // whole code.
    if (isLibrary && step - 1 >= paths.libraries.size()) return std::nullopt;
    // Kind 1 on the default file, or kind 3 anywhere, is not a valid report.
    if (kind == kSourceWrong && isLibrary) {
      report.failures.push_back({L"source_wrong", paths.libraries[step - 1].source});
    } else if (kind == kCopyFailed) {
      report.failures.push_back({L"copy_failed", isLibrary ? paths.libraries[step - 1].target : paths.defaultSettings});
    } else {
      return std::nullopt;
    }
  }
  return report;
}

namespace {

class RealFiles : public FileSystem {
 public:
  bool Exists(const std::wstring& path) override {
    // Anything with attributes, a folder included, counts as existing.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  std::string Digest(const std::wstring& path) override { return dig::HashFile(path); }
  bool CreateFolder(const std::wstring& path) override {
    int code = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    // The call makes every missing parent folder; a folder already there is success.
    return code == ERROR_SUCCESS || code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
  }
  bool Copy(const std::wstring& from, const std::wstring& to) override {
    // FALSE lets the copy overwrite an existing destination.
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
  }
  bool Move(const std::wstring& from, const std::wstring& to) override {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the destination exists; write-through
    // makes it return only once the move is flushed to disk.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
  }
  bool Delete(const std::wstring& path) override { return DeleteFileW(path.c_str()) != FALSE; }
};

}  // namespace

FileSystem& SystemFiles() {
  // One instance serves every caller.
  static RealFiles files;
  return files;
}

Places LocalPlaces() {
  Places places;
  places.programFolder = res::ProgramFolder();
  wchar_t folder[MAX_PATH] = {};
  // A length of MAX_PATH or more means the buffer was too small, and the folder stays empty.
  if (UINT length = GetSystemDirectoryW(folder, MAX_PATH); length > 0 && length < MAX_PATH) {
    places.systemFolder.assign(folder, length);
  }
  // The system names its WOW64 folder; it is not always on drive C: or
  // under "Windows". 32-bit Windows has none and answers 0.
  SYSTEM_INFO info = {};
  GetNativeSystemInfo(&info);
  // The native architecture is the machine's, not this process's, so it decides whether a WOW64
  // folder is looked up.
  bool windows64 = info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                   info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64 ||
                   info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64;
  if (windows64) {
    if (UINT length = GetSystemWow64DirectoryW(folder, MAX_PATH); length > 0 && length < MAX_PATH) {
      places.wow64Folder.assign(folder, length);
    }
  }
  wchar_t appData[MAX_PATH] = {};
  std::wstring localAppData;
  if (SHGetSpecialFolderPathW(nullptr, appData, CSIDL_LOCAL_APPDATA, FALSE)) localAppData = appData;
  // The service moves its settings when it runs against the simulator; the
  // tool follows it there so both see the same file.
  // An elevated installed copy reads neither (common/development_switches.h).
  std::wstring simulator;
  // The same string receives both variables: the folder used is the second variable's value, kept
  // only when the first reads non-empty and the second reads at all.
  if (!corvex::ReadDevelopmentVariable(L"DOSKARY_SIMULATOR", simulator) || simulator.empty() ||
      !corvex::ReadDevelopmentVariable(L"DOSKARY_SETTINGS_DIR", simulator)) {
    simulator.clear();
  }
  // The low byte of GetVersion's low word is the major version.
  DWORD major = LOBYTE(LOWORD(GetVersion()));
  places.userFolder = UserSettingsFolder(places.programFolder, major, localAppData, simulator);
  return places;
}

}  // namespace dgn
