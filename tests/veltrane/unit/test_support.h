#pragma once
// Helpers of the settings application's unit tests.

#include <windows.h>

#include <string>
#include <vector>

#include "settings_app/resources/language.h"

namespace vtest {

inline std::wstring BinFolder() { return res::ProgramFolder(); }

// An invisible top-level window to make pages and dialogs under.
class Host {
 public:
  Host() : window_(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr)) {}
  ~Host() { DestroyWindow(window_); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// The shipped language files, full paths.
inline std::vector<std::wstring> LanguageFiles() {
  std::vector<std::wstring> files;
  const std::wstring folder = BinFolder() + L"\\language\\";
  WIN32_FIND_DATAW found = {};
  HANDLE search = FindFirstFileW((folder + L"*.ini").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    files.push_back(folder + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return files;
}

// A file in the temporary folder, removed at the end of the scope.
class TempFile {
 public:
  TempFile(const std::wstring& name, const std::string& bytes) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    path_ = std::wstring(folder) + L"veltrane-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }
  ~TempFile() { DeleteFileW(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// UTF-16 little-endian with a byte-order mark, as the language files are.
inline std::string Utf16File(const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  return bytes;
}

// Puts back the language file in use when the scope ends.
class LanguageScope {
 public:
  LanguageScope() : previous_(res::LanguageFile()) {}
  ~LanguageScope() { res::SetLanguageFile(previous_); }
  LanguageScope(const LanguageScope&) = delete;
  LanguageScope& operator=(const LanguageScope&) = delete;

 private:
  std::wstring previous_;
};

// Uses the shipped English file for the duration of a test.
class EnglishTexts {
 public:
  EnglishTexts() : previous_(res::LanguageFile()) {
    res::SetLanguageFile(BinFolder() + L"\\language\\English.ini");
  }
  ~EnglishTexts() { res::SetLanguageFile(previous_); }

 private:
  std::wstring previous_;
};

}  // namespace vtest
