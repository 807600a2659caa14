/*
 * Decides whether this process may read the DOSKARY_* variables, and reads them when it may. The
 * decision compares the folder of the running executable with the installed service's folder,
 * which comes from the installer's registry value or else the 64-bit program folder.
 * ReadDevelopmentVariable makes that decision once per process, on its first call, and reuses it
 * for every later name.
 */
#include "common/development_switches.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "common/object_security.h"

namespace corvex {
namespace {

std::wstring FolderOf(const std::wstring& path) {
  // Either separator counts; a path with none has no folder and yields empty.
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool SameFolder(const std::wstring& a, const std::wstring& b) {
  // Compared ordinally, ignoring case. An empty program folder never matches, so such a program is
  // treated as outside the installation.
  return !a.empty() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                            static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool DevelopmentSwitchesAllowed(int elevation, const std::wstring& program, const std::wstring& installedService) {
  // Unknown elevation (-1) is not zero, so it is held to the folder test like an elevated process.
  if (elevation == 0) return true;
  if (installedService.empty()) return true;
  return !SameFolder(FolderOf(program), FolderOf(installedService));
}

std::wstring ServicePathFrom(const std::wstring& registered, const std::wstring& programFiles) {
  if (!registered.empty()) return registered;
  if (programFiles.empty()) return {};
  return programFiles + L"\\CorvexTablet\\Doskary.exe";
}

std::wstring InstalledServicePath() {
  // Both builds read the machine's own (64-bit) view, where the installer
  // writes.
  wchar_t path[MAX_PATH] = {};
  // The size is in bytes and leaves one wide character that stays zero.
  DWORD size = sizeof path - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kInstallKey, kServicePathValue, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr,
                   path, &size) == ERROR_SUCCESS &&
      path[0] != L'\0') {
    return path;
  }
  // FOLDERID_ProgramFiles would be the 32-bit folder in the 32-bit library.
  wchar_t* folder = nullptr;
  std::wstring programFiles;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFilesX64, 0, nullptr, &folder)) && folder != nullptr) {
    programFiles = folder;
  }
  CoTaskMemFree(folder);
  return ServicePathFrom({}, programFiles);
}

bool ReadDevelopmentVariable(const wchar_t* name, std::wstring& value) {
  value.clear();
  // The first caller computes this once, and C++ static initialization makes that call
  // thread-safe.
  static const bool allowed = [] {
    wchar_t program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    // A truncated path could name the wrong folder, so the variables are refused.
    if (length == 0 || length >= MAX_PATH) return false;
    return DevelopmentSwitchesAllowed(ProcessElevation(GetCurrentProcess()), program, InstalledServicePath());
  }();
  if (!allowed) return false;
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  // Any failure other than the variable being absent counts as set, with an empty value.
  if (size == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  value.resize(size);
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  // The second call returns the length without the terminator: "abc" gives a size of 4 and a
  // length of 3. If the variable grew between the calls, the length is not below the size and the
  // value is left empty.
  value.resize(length < size ? length : 0);
  return true;
}

}  // namespace corvex
