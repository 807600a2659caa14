// Where the user settings file lives, and getting it into a state that opens
// without ever losing what the user had.

#include <windows.h>
#include <shlobj.h>

#include <cstdio>

#include "common/diag.h"
#include "service/settings/settings_core.h"
#include "service/settings/settings_values.h"

namespace settings {

namespace {

std::wstring Join(const std::wstring& folder, const wchar_t* name) {
  if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/') return folder + name;
  return folder + L'\\' + name;
}

// True when the variable exists, even with an empty value.
bool ReadEnvironment(const wchar_t* name, std::wstring& value) {
  value.clear();
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  value.resize(size);
  DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return true;
}

// Missing means "known not to be there": a file we merely cannot look at is
// never treated as missing, or seeding would replace it.
bool IsMissing(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsReadable(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool EnsureFolder(const std::wstring& folder) {
  int result = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS ||
         result == ERROR_FILE_EXISTS;
}

// Copies the template in beside the user file and moves it into place, so
// the user file is either absent or complete. A user file that appeared in
// the meantime is kept.
bool SeedFromTemplate(const std::wstring& folder, const std::wstring& templatePath,
                      const std::wstring& userPath) {
  const std::wstring temp = SettingsDocument::TempPathFor(userPath);
  if (EnsureFolder(folder) && CopyFileW(templatePath.c_str(), temp.c_str(), FALSE) &&
      MoveFileExW(temp.c_str(), userPath.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  DWORD error = GetLastError();
  DeleteFileW(temp.c_str());
  if (error != ERROR_ALREADY_EXISTS) {
    diag::Print("settings file %s not created from %s: error %lu\n", Utf8(userPath).c_str(),
                Utf8(templatePath).c_str(), error);
  }
  return false;
}

// Moves an unreadable user file to "config_user.corrupt-<time>.xml" in the
// same folder. The new name, or empty when it could not be moved.
std::wstring SetAside(const std::wstring& folder, const std::wstring& userPath) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t stamp[32];
  swprintf(stamp, 32, L"%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
           now.wMinute, now.wSecond);
  for (int attempt = 1; attempt <= 100; ++attempt) {
    std::wstring name = L"config_user.corrupt-" + std::wstring(stamp);
    if (attempt > 1) name += L"-" + std::to_wstring(attempt);
    std::wstring aside = Join(folder, (name + L".xml").c_str());
    if (MoveFileExW(userPath.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return aside;
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  return {};
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring ResolveUserFolder(const std::wstring& programFolder, DWORD windowsMajorVersion,
                               ShellWait waitForShell) {
  std::wstring redirected;
  if (ReadEnvironment(L"DOSKARY_SIMULATOR", redirected) &&
      ReadEnvironment(L"DOSKARY_SETTINGS_DIR", redirected) && !redirected.empty()) {
    return redirected;
  }
  if (windowsMajorVersion == 5) return Join(programFolder, L"res");

  // The user's profile is ready once the shell runs; the token itself is not
  // needed beyond that.
  if (HANDLE token = waitForShell()) {
    CloseHandle(token);
  } else {
    diag::Print("no shell token; settings folder taken from the service's own profile\n");
  }
  wchar_t appData[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, appData, CSIDL_LOCAL_APPDATA, FALSE)) {
    diag::Print("no local application data folder; user settings not opened\n");
    return {};
  }
  return Join(appData, kUserFolderName);
}

int OpenUserDocument(const std::wstring& userFolder, const std::wstring& templatePath,
                     SettingsDocument& document) {
  const std::wstring userPath = Join(userFolder, kUserFileName);
  const bool userFileIsTemplate = SamePath(userPath, templatePath);

  // Whatever a crashed save left behind is incomplete by definition; the
  // real file is still the last good one.
  DeleteFileW(SettingsDocument::TempPathFor(userPath).c_str());

  bool seeded = false;
  if (!userFileIsTemplate && IsMissing(userPath)) {
    seeded = SeedFromTemplate(userFolder, templatePath, userPath);
  }
  if (document.Open(userPath) == 0) return 0;
  if (userFileIsTemplate) return -1;
  if (seeded) {
    // Only a copy of a broken template: nothing of the user's to keep, and
    // the next start seeds again.
    DeleteFileW(userPath.c_str());
    return -1;
  }
  // A file that exists but cannot be opened (locked, no access) is not ours
  // to move; only one that reads but does not parse is set aside.
  if (!document.HasParser() || !IsReadable(userPath)) return -1;

  const std::wstring aside = SetAside(userFolder, userPath);
  if (aside.empty()) {
    diag::Print("settings file %s cannot be parsed and cannot be set aside; left in place\n",
                Utf8(userPath).c_str());
    return -1;
  }
  diag::Print("settings file %s cannot be parsed; kept as %s, starting from the template\n",
              Utf8(userPath).c_str(), Utf8(aside).c_str());
  if (!SeedFromTemplate(userFolder, templatePath, userPath)) return -1;
  if (document.Open(userPath) == 0) return 0;
  DeleteFileW(userPath.c_str());
  return -1;
}

}  // namespace settings
