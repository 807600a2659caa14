// CorvexSetup.exe: the installer's and the uninstaller's hands where NSIS
// alone would skip a file it cannot write, or start programs with its own
// elevated rights. The installer carries it and runs it from its plug-in
// folder; it is not installed.
//
//   CorvexSetup.exe secure-folder FOLDER [REGISTERED-FOLDER]
//       makes or takes the installation folder with administrators-only
//       write access; refuses a folder that already holds files of unknown
//       origin (exit 2)
//   CorvexSetup.exe commit STAGING FOLDER
//       moves every file of STAGING into FOLDER; one in use is replaced at
//       the next restart (exit 3010)
//   CorvexSetup.exe place-library SOURCE SYSTEM-FOLDER DIGEST [EARLIER-DIGEST...]
//       puts our WinTab library into a system folder, keeping another
//       product's found there; a library in use is replaced at the next
//       restart (exit 3010). SOURCE must have DIGEST (SHA-256).
//   CorvexSetup.exe restore-library SYSTEM-FOLDER DIGEST [EARLIER-DIGEST...]
//       removes our library, puts back what was there before, removes the
//       diagnose tool's backup; another product's library stays
//   CorvexSetup.exe start-as-user PROGRAM [ARGUMENT...]
//       starts a program as the desktop's shell would: for the user logged
//       on, with the user's rights and environment (exit 4: no shell)
//   CorvexSetup.exe digest FILE
//       prints the file's SHA-256
//
// Exit codes: 0 done, 1 failed, 2 refused, 3010 done at the next restart.
// What it did goes to standard output, one line each.

#include <windows.h>
#include <aclapi.h>
#include <bcrypt.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>
#include <userenv.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/shell_start.h"
#include "common/unique_handle.h"
#include "installer/helper/setup_rules.h"

namespace {

using setup::Outcome;

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// One line of what was done, for the installer's log: "what path (error n)".
void Say(const char* what, const std::wstring& path, DWORD error = 0) {
  std::string line = std::string(what) + " " + Narrow(path);
  if (error != 0) line += " (error " + std::to_string(error) + ")";
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  return !folder.empty() && folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// SHA-256 of a file in lower-case hex; empty when it cannot be read.
std::string Sha256(const std::wstring& path) {
  corvex::UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return {};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return {};
  std::unique_ptr<void, void (*)(void*)> closeAlgorithm(algorithm, [](void* a) { BCryptCloseAlgorithmProvider(a, 0); });
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) != 0) return {};
  std::unique_ptr<void, void (*)(void*)> destroyHash(hash, [](void* h) { BCryptDestroyHash(h); });
  std::vector<unsigned char> block(1 << 16);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) return {};
    if (got == 0) break;
    if (BCryptHashData(hash, block.data(), got, 0) != 0) return {};
  }
  unsigned char digest[32] = {};
  if (BCryptFinishHash(hash, digest, sizeof digest, 0) != 0) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

// The errors a file in use gives when it is to be replaced or removed.
bool InUse(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_USER_MAPPED_FILE;
}

// Moves `from` over `to` now, or when `to` is in use, at the next restart.
Outcome Replace(const std::wstring& from, const std::wstring& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return Outcome::Done;
  const DWORD error = GetLastError();
  if (InUse(error) && MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT)) {
    Say("in use, replaced at the next restart:", to);
    return Outcome::AtRestart;
  }
  Say("cannot write", to, error);
  return Outcome::Failed;
}

// Removes a file now, or when it is in use, at the next restart.
Outcome Remove(const std::wstring& path) {
  if (DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return Outcome::Done;
  const DWORD error = GetLastError();
  if (InUse(error) && MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    Say("in use, removed at the next restart:", path);
    return Outcome::AtRestart;
  }
  Say("cannot remove", path, error);
  return Outcome::Failed;
}

// Renames now, or after the removals and renames already scheduled, at the
// next restart.
Outcome Rename(const std::wstring& from, const std::wstring& to, bool atRestart) {
  if (!atRestart && MoveFileExW(from.c_str(), to.c_str(), 0)) return Outcome::Done;
  const DWORD error = atRestart ? ERROR_SHARING_VIOLATION : GetLastError();
  if (InUse(error) && MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT)) {
    Say("renamed at the next restart:", to);
    return Outcome::AtRestart;
  }
  Say("cannot rename to", to, error);
  return Outcome::Failed;
}

struct LibraryPaths {
  std::wstring target, kept, backup, staged;
  explicit LibraryPaths(const std::wstring& folder)
      : target(Join(folder, setup::kLibraryName)),
        kept(target + setup::kKeptSuffix),
        backup(target + setup::kBackupSuffix),
        staged(target + setup::kStagedSuffix) {}
};

setup::LibrarySlot ReadSlot(const LibraryPaths& paths) {
  setup::LibrarySlot slot;
  slot.present = Exists(paths.target);
  if (slot.present) slot.digest = Sha256(paths.target);
  slot.keptPresent = Exists(paths.kept);
  slot.backupPresent = Exists(paths.backup);
  return slot;
}

int PlaceLibrary(const std::wstring& source, const std::wstring& folder, const std::vector<std::string>& ours) {
  if (ours.empty() || Sha256(source) != ours.front()) {
    Say("the installer's copy is damaged:", source);
    return setup::kExitFailed;
  }
  const LibraryPaths paths(folder);
  const setup::PlacePlan plan = setup::PlanPlace(ReadSlot(paths), ours);
  if (plan.upToDate) {
    Say("up to date:", paths.target);
    return setup::kExitDone;
  }
  // Written whole beside the place, then swapped in.
  if (Exists(paths.staged) && !DeleteFileW(paths.staged.c_str())) {
    Say("cannot remove", paths.staged, GetLastError());
    return setup::kExitFailed;
  }
  if (!CopyFileW(source.c_str(), paths.staged.c_str(), FALSE) || Sha256(paths.staged) != ours.front()) {
    Say("cannot write", paths.staged, GetLastError());
    DeleteFileW(paths.staged.c_str());
    return setup::kExitFailed;
  }
  Outcome outcome = Outcome::Done;
  if (plan.keepFound) {
    outcome = Rename(paths.target, paths.kept, false);
    if (outcome == Outcome::Failed) {
      DeleteFileW(paths.staged.c_str());
      return setup::kExitFailed;
    }
    if (outcome == Outcome::Done) Say("kept another product's library as", paths.kept);
  }
  // After a rename put off until the restart, the replacement must wait too.
  outcome = setup::Worse(outcome, outcome == Outcome::AtRestart ? Rename(paths.staged, paths.target, true)
                                                                  : Replace(paths.staged, paths.target));
  if (outcome == Outcome::Failed) {
    DeleteFileW(paths.staged.c_str());
    return setup::kExitFailed;
  }
  if (outcome == Outcome::Done) Say("placed", paths.target);
  return setup::ExitCode(outcome);
}

int RestoreLibrary(const std::wstring& folder, const std::vector<std::string>& ours) {
  const LibraryPaths paths(folder);
  const setup::RestorePlan plan = setup::PlanRestore(ReadSlot(paths), ours);
  Outcome outcome = Outcome::Done;
  if (plan.foreign) Say("another product's library stays:", paths.target);
  if (plan.removeOurs) outcome = Remove(paths.target);
  if (outcome != Outcome::Failed && plan.putBack != setup::PutBack::Nothing) {
    const std::wstring& from = plan.putBack == setup::PutBack::Kept ? paths.kept : paths.backup;
    const Outcome back = Rename(from, paths.target, outcome == Outcome::AtRestart);
    if (back == Outcome::Done) Say("put back", paths.target);
    outcome = setup::Worse(outcome, back);
  }
  if (plan.deleteBackup) outcome = setup::Worse(outcome, Remove(paths.backup));
  for (const wchar_t* suffix : setup::kLeftoverSuffixes) {
    const std::wstring leftover = paths.target + suffix;
    if (Exists(leftover)) outcome = setup::Worse(outcome, Remove(leftover));
  }
  return setup::ExitCode(outcome);
}

// Every file under `staging`, relative to it.
void ListFiles(const std::wstring& staging, const std::wstring& relative, std::vector<std::wstring>& files) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Join(Join(staging, relative), L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = relative.empty() ? name : Join(relative, name);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      ListFiles(staging, path, files);
    } else {
      files.push_back(path);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

int Commit(const std::wstring& staging, const std::wstring& folder) {
  std::vector<std::wstring> files;
  ListFiles(staging, L"", files);
  if (files.empty()) {
    Say("nothing to install in", staging);
    return setup::kExitFailed;
  }
  Outcome outcome = Outcome::Done;
  for (const std::wstring& file : files) {
    const std::wstring target = Join(folder, file);
    const size_t slash = target.find_last_of(L'\\');
    CreateDirectoryW(target.substr(0, slash).c_str(), nullptr);
    outcome = setup::Worse(outcome, Replace(Join(staging, file), target));
  }
  // What is moved at the restart still lies in the staging folder until then.
  if (outcome == Outcome::Done) {
    std::vector<std::wstring> folders = {staging};
    WIN32_FIND_DATAW found;
    for (size_t i = 0; i < folders.size(); ++i) {
      HANDLE search = FindFirstFileW(Join(folders[i], L"*").c_str(), &found);
      if (search == INVALID_HANDLE_VALUE) continue;
      do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L".." && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          folders.push_back(Join(folders[i], name));
        }
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) RemoveDirectoryW(it->c_str());
  }
  return setup::ExitCode(outcome);
}

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH * 2] = {};
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
  return length == 0 || length >= MAX_PATH * 2 ? path : std::wstring(full);
}

std::wstring KnownFolder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::wstring out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = path;
  CoTaskMemFree(path);
  return out;
}

bool HoldsFiles(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Join(folder, L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool any = false;
  do {
    const std::wstring name = found.cFileName;
    any = name != L"." && name != L"..";
  } while (!any && FindNextFileW(search, &found));
  FindClose(search);
  return any;
}

int SecureFolder(const std::wstring& given, const std::wstring& registered) {
  const std::wstring folder = FullPath(given);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    Say("refused, a file and not a folder:", folder);
    return setup::kExitRefused;
  }
  const std::vector<std::wstring> protectedFolders = {KnownFolder(FOLDERID_ProgramFilesX64),
                                                      KnownFolder(FOLDERID_ProgramFilesX86)};
  const bool holdsFiles = exists && HoldsFiles(folder);
  if (setup::JudgeFolder(folder, holdsFiles, registered.empty() ? registered : FullPath(registered),
                         protectedFolders) == setup::FolderVerdict::Refuse) {
    // Programs that run at every log-on may not share a folder others could
    // have written to.
    Say("refused, a folder that already holds files (choose an empty or new one):", folder);
    return setup::kExitRefused;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(setup::kFolderSecurity, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    Say("cannot build the permissions of", folder, GetLastError());
    return setup::kExitFailed;
  }
  std::unique_ptr<void, HLOCAL (*)(HLOCAL)> freeDescriptor(descriptor, LocalFree);
  if (!exists) {
    // The parents as the system makes them; the folder itself with ours
    // from its first moment.
    for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1)) {
      CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    }
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
    if (!CreateDirectoryW(folder.c_str(), &security)) {
      Say("cannot make", folder, GetLastError());
      return setup::kExitFailed;
    }
    Say("made, writable by administrators only:", folder);
    return setup::kExitDone;
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
  const DWORD error = SetNamedSecurityInfoW(
      const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, owner, nullptr,
      dacl, nullptr);
  if (error != ERROR_SUCCESS) {
    Say("cannot set the permissions of", folder, error);
    return setup::kExitFailed;
  }
  Say("writable by administrators only:", folder);
  return setup::kExitDone;
}

int StartAsUser(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  const std::wstring folder = program.substr(0, program.find_last_of(L'\\'));
  DWORD error = ERROR_SUCCESS;
  switch (corvex::StartUnderShell(program, setup::CommandLine(program, arguments), folder, error)) {
    case corvex::ShellStart::kStarted:
      Say("started for the user logged on:", program);
      return setup::kExitDone;
    case corvex::ShellStart::kNoShell:
      if (error == ERROR_NOT_FOUND) {
        Say("no desktop shell; starts at the next log-on:", program);
      } else {
        Say("cannot reach the desktop's shell; starts at the next log-on:", program, error);
      }
      return setup::kExitNoShell;
    case corvex::ShellStart::kFailed:
      break;
  }
  Say("cannot start", program, error);
  return setup::kExitFailed;
}

std::vector<std::string> Digests(int argc, wchar_t** argv, int from) {
  std::vector<std::string> digests;
  for (int i = from; i < argc; ++i) {
    std::string digest = Narrow(argv[i]);
    for (char& c : digest) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    if (!digest.empty()) digests.push_back(digest);
  }
  return digests;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring verb = argc > 1 ? argv[1] : L"";
  if (verb == L"secure-folder" && (argc == 3 || argc == 4)) return SecureFolder(argv[2], argc == 4 ? argv[3] : L"");
  if (verb == L"commit" && argc == 4) return Commit(argv[2], argv[3]);
  if (verb == L"place-library" && argc >= 5) return PlaceLibrary(argv[2], argv[3], Digests(argc, argv, 4));
  if (verb == L"restore-library" && argc >= 4) return RestoreLibrary(argv[2], Digests(argc, argv, 3));
  if (verb == L"start-as-user" && argc >= 3) {
    return StartAsUser(argv[2], std::vector<std::wstring>(argv + 3, argv + argc));
  }
  if (verb == L"digest" && argc == 3) {
    const std::string digest = Sha256(argv[2]);
    if (digest.empty()) return setup::kExitFailed;
    std::printf("%s\n", digest.c_str());
    return setup::kExitDone;
  }
  std::fprintf(stderr,
               "usage: CorvexSetup.exe secure-folder FOLDER [REGISTERED] | commit STAGING FOLDER |\n"
               "       place-library SOURCE SYSTEM-FOLDER DIGEST [EARLIER...] |\n"
               "       restore-library SYSTEM-FOLDER DIGEST [EARLIER...] | start-as-user PROGRAM [ARGUMENT...] |\n"
               "       digest FILE\n");
  return setup::kExitRefused;
}
