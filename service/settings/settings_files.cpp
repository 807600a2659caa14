// Where the user settings file lives, and getting it into a state that opens
// without ever losing what the user had.

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "common/development_switches.h"
#include "common/diag.h"
#include "common/unique_handle.h"
#include "service/settings/settings_core.h"
#include "service/settings/settings_values.h"

namespace settings {

namespace {

std::wstring Join(const std::wstring& folder, const wchar_t* name) {
  if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/') return folder + name;
  return folder + L'\\' + name;
}

// Missing means "known not to be there": a file we merely cannot look at is
// never treated as missing, or seeding would replace it.
bool IsMissing(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool EnsureFolder(const std::wstring& folder) {
  int result = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS ||
         result == ERROR_FILE_EXISTS;
}

// Copies the template in beside the user file and moves it into place, so
// the user file is either absent or complete. A user file that appeared in
// the meantime is kept. On failure error says why (ERROR_ALREADY_EXISTS:
// that file appeared).
bool SeedFromTemplate(const std::wstring& folder, const std::wstring& templatePath,
                      const std::wstring& userPath, DWORD& error) {
  const std::wstring temp = SettingsDocument::TempPathFor(userPath);
  if (EnsureFolder(folder) && CopyFileW(templatePath.c_str(), temp.c_str(), FALSE) &&
      MoveFileExW(temp.c_str(), userPath.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  error = GetLastError();
  DeleteFileW(temp.c_str());
  return false;
}

std::string Describe(const SettingsDocument& document) {
  char text[96];
  switch (document.failure()) {
    case SettingsDocument::Failure::NoParser:
      std::snprintf(text, sizeof text, "cannot be parsed: no XML parser (0x%08lx)", document.failureError());
      break;
    case SettingsDocument::Failure::Missing:
      std::snprintf(text, sizeof text, "does not exist");
      break;
    case SettingsDocument::Failure::Unreadable:
      std::snprintf(text, sizeof text, "cannot be read (error %lu)", document.failureError());
      break;
    default:
      std::snprintf(text, sizeof text, "cannot be parsed");
      break;
  }
  return text;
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
  if (corvex::ReadDevelopmentVariable(L"DOSKARY_SIMULATOR", redirected) &&
      corvex::ReadDevelopmentVariable(L"DOSKARY_SETTINGS_DIR", redirected) && !redirected.empty()) {
    return redirected;
  }
  if (windowsMajorVersion == 5) return Join(programFolder, L"res");

  // The user's profile is ready once the shell runs; the token itself is not
  // needed beyond that.
  if (const corvex::UniqueKernelHandle token(waitForShell()); !token) {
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
                     SettingsDocument& document, std::string* problem) {
  std::string unused;
  std::string& why = problem != nullptr ? *problem : unused;
  why.clear();
  const std::wstring userPath = Join(userFolder, kUserFileName);
  const bool userFileIsTemplate = SamePath(userPath, templatePath);

  // Whatever a crashed save left behind is incomplete by definition; the
  // real file is still the last good one.
  DeleteFileW(SettingsDocument::TempPathFor(userPath).c_str());

  bool seeded = false;
  DWORD seedError = 0;
  if (!userFileIsTemplate && IsMissing(userPath)) {
    seeded = SeedFromTemplate(userFolder, templatePath, userPath, seedError);
  }
  if (document.Open(userPath) == 0) return 0;
  if (userFileIsTemplate) {
    why = Describe(document);
    return -1;
  }
  if (seeded) {
    // Only a copy of a broken template: nothing of the user's to keep, and
    // the next start seeds again.
    DeleteFileW(userPath.c_str());
    why = "cannot be created: the template " + Utf8(templatePath) + " " + Describe(document);
    return -1;
  }
  if (document.failure() == SettingsDocument::Failure::Missing) {
    why = "is missing and cannot be created from " + Utf8(templatePath) + " (error " +
          std::to_string(seedError) + ")";
    return -1;
  }
  // Only a file that was read whole and found not to be a settings document
  // is set aside; one that merely cannot be read now (held by another
  // process, no access, a folder in its place) is not ours to move.
  if (document.failure() != SettingsDocument::Failure::Unparsable) {
    why = Describe(document);
    return -1;
  }

  const std::wstring aside = SetAside(userFolder, userPath);
  if (aside.empty()) {
    why = "cannot be parsed and cannot be set aside; left in place";
    return -1;
  }
  diag::Print("settings file %s cannot be parsed; kept as %s, starting from the template\n",
              Utf8(userPath).c_str(), Utf8(aside).c_str());
  if (!SeedFromTemplate(userFolder, templatePath, userPath, seedError)) {
    why = "cannot be created from " + Utf8(templatePath) + " (error " + std::to_string(seedError) + ")";
    return -1;
  }
  if (document.Open(userPath) == 0) return 0;
  DeleteFileW(userPath.c_str());
  why = "cannot be created: the template " + Utf8(templatePath) + " " + Describe(document);
  return -1;
}

}  // namespace settings
