#pragma once
// Finding and driving the settings application's windows from the tests'
// process: its dialogs by a control they hold, keys posted as the keyboard
// gives them; where the screenshots go.

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/harness/ui_driver.h"

namespace vtest {

// A shown top-level window of the process that holds a control of the id.
inline HWND DialogOf(DWORD process, int child) {
  struct Search {
    DWORD process;
    int child;
    HWND found;
  } search{process, child, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->process && IsWindowVisible(window) && GetDlgItem(window, s->child) != nullptr) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A number after "key": in DoskaryCtl's JSON; NaN when missing.
inline double JsonNumber(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\"");
  if (at == std::string::npos) return std::nan("");
  const size_t colon = json.find(':', at);
  return colon == std::string::npos ? std::nan("") : std::strtod(json.c_str() + colon + 1, nullptr);
}

inline void PostKey(HWND window, UINT key) {
  PostMessageW(window, WM_KEYDOWN, key, 1);
  PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

// True in a run under a Simplified Chinese locale.
inline bool Chinese() { return GetUserDefaultUILanguage() == 0x0804; }
// True in a run under a Russian locale.
inline bool Russian() { return GetUserDefaultUILanguage() == 0x0419; }

// "zh" for a Chinese run, "ru" for a Russian one, "en" otherwise.
inline std::wstring LanguageTag() { return Chinese() ? L"zh" : Russian() ? L"ru" : L"en"; }
inline std::wstring LanguageSuffix() { return L"-" + LanguageTag(); }

// The language file the program shows in this run, under its folder.
inline std::wstring LanguageFile(const std::wstring& folder) {
  return folder + (Chinese()   ? L"\\language\\Chinesesimplified.ini"
                   : Russian() ? L"\\language\\Russian.ini"
                               : L"\\language\\English.ini");
}

// build/screenshots/<name>, the folder made when missing.
inline std::wstring ScreenshotPath(const std::wstring& name) {
  const std::filesystem::path folder = std::filesystem::path(ui::BinFolder()) / L".." / L".." / L"screenshots";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return (folder / name).lexically_normal().wstring();
}

// build/screenshots/<name>-en.png, or -zh.png in a Chinese run.
inline std::wstring LanguageScreenshotPath(const std::wstring& name) {
  return ScreenshotPath(name + LanguageSuffix() + L".png");
}

}  // namespace vtest
