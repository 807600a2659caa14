// TryWindow.exe: the settings window's side of tools/try-service --window.
// It looks at the settings window a person started there, says in which
// language it shows its texts and saves a picture of it, or ends it so it
// can be started again in another language.
//
//   TryWindow.exe show LANGUAGE-FILE PNG   waits for the window, checks that its
//                                          tabs read as the language file says,
//                                          saves its picture
//   TryWindow.exe close                    ends the settings window's process
//   TryWindow.exe end                      ends it and the service (asked to quit
//                                          as a WinTab library asks it)
//
// Exit code: 0 done, 1 the window did not come or shows other texts (or the
// picture could not be saved), 2 wrong arguments.

#include <windows.h>

#include <cstdio>
#include <string>

#include "common/messages.h"
#include "settings_app/resources/resource_ids.h"
#include "tools/harness/ui_driver.h"

namespace {

constexpr DWORD kWindowWaitMs = 60000;
constexpr DWORD kTabletWaitMs = 20000;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

bool ProcessRunning(DWORD id) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

// The settings window: the visible top-level window of class "Veltrane"
// (the service's stand-ins in the tests make hidden ones) of a running
// process; under Wine the window of a process just ended is listed a moment
// longer.
HWND SettingsWindow() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND window, LPARAM result) -> BOOL {
        wchar_t name[32] = {};
        GetClassNameW(window, name, 32);
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        if (std::wstring(name) != L"Veltrane" || !IsWindowVisible(window) || !ProcessRunning(id)) return TRUE;
        *reinterpret_cast<HWND*>(result) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::wstring LanguageText(const std::wstring& file, const wchar_t* key) {
  wchar_t text[256] = {};
  GetPrivateProfileStringW(L"main_window", key, L"", text, 256, file.c_str());
  return text;
}

int Show(const std::wstring& languageFile, const std::wstring& picture) {
  HWND window = nullptr;
  if (!ui::WaitFor([&] { return (window = SettingsWindow()) != nullptr; }, kWindowWaitMs)) {
    std::printf("The settings window did not open within a minute.\n");
    return 1;
  }
  // The window reads its tablets on a worker of its own and shows the pages'
  // tabs once it has them; without a tablet only the about page's.
  ui::WaitFor([&] { return ui::Visible(GetDlgItem(window, IDC_TAB_PEN)); }, kTabletWaitMs);
  ui::Settle(window);
  const std::wstring file = ui::BinFolder() + L"\\language\\" + languageFile;
  struct Tab {
    int id;
    const wchar_t* key;
  };
  std::wstring shown, expected;
  for (const Tab& tab : {Tab{IDC_TAB_PEN, L"pen_label"}, Tab{IDC_TAB_MAP, L"map_label"},
                         Tab{IDC_TAB_FUNCTION, L"function_label"}, Tab{IDC_TAB_ABOUT, L"about_label"}}) {
    if (!ui::Visible(GetDlgItem(window, tab.id))) continue;  // without a tablet only the about page
    shown += (shown.empty() ? L"" : L", ") + ui::Text(GetDlgItem(window, tab.id));
    expected += (expected.empty() ? L"" : L", ") + LanguageText(file, tab.key);
  }
  const std::wstring title = ui::Text(GetDlgItem(window, IDC_TITLE));
  int rc = 0;
  if (shown.empty() || shown != expected || title != LanguageText(file, L"title")) {
    std::printf("The settings window shows \"%s\" and tabs %s, where %s has \"%s\" and %s.\n",
                Utf8(title).c_str(), Utf8(shown).c_str(), Utf8(languageFile).c_str(),
                Utf8(LanguageText(file, L"title")).c_str(), Utf8(expected).c_str());
    rc = 1;
  } else {
    std::printf("The settings window \"%s\" shows its tabs %s.\n", Utf8(title).c_str(), Utf8(shown).c_str());
  }
  SetForegroundWindow(window);
  if (!ui::ScreenshotWhenSettled(window, picture)) {
    std::printf("Its picture could not be saved as %s.\n", Utf8(picture).c_str());
    rc = 1;
  }
  std::fflush(stdout);
  return rc;
}

// Ends the process of a window: asked by the message when one is given,
// terminated when it does not end within 10 s.
bool EndProcessOf(HWND window, UINT message) {
  if (window == nullptr) return true;
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return false;
  if (message == 0 || !PostMessageW(window, message, 0, 0) || WaitForSingleObject(process, 10000) != WAIT_OBJECT_0) {
    TerminateProcess(process, 0);
  }
  const bool ended = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

int Close() { return EndProcessOf(SettingsWindow(), 0) ? 0 : 1; }

int End() {
  const bool window = EndProcessOf(SettingsWindow(), 0);
  const bool service = EndProcessOf(FindWindowW(L"EVENT_MONITOR_APP", nullptr), corvex::WM_SERVICE_QUIT);
  return window && service ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring verb = argc > 1 ? argv[1] : L"";
  if (verb == L"show" && argc == 4) return Show(argv[2], argv[3]);
  if (verb == L"close" && argc == 2) return Close();
  if (verb == L"end" && argc == 2) return End();
  std::fprintf(stderr, "usage: TryWindow.exe show LANGUAGE-FILE PNG | close | end\n");
  return 2;
}
