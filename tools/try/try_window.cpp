// TryWindow.exe: the settings window's side of tools/try-service --window.
// It looks at the settings window a person started there, says in which
// language it shows its texts and saves a picture of it, or ends it and the
// service so both can be started again in another language.
//
//   TryWindow.exe show LANGUAGE-FILE PNG   waits for the window, checks that its
//                                          tabs read as the language file says,
//                                          saves its picture
//   TryWindow.exe end                      ends the service (asked to quit as a
//                                          WinTab library asks it) and every
//                                          settings window, shown or in the tray
//
// Exit code: 0 done, 1 the window did not come or shows other texts (or the
// picture could not be saved), 2 wrong arguments.

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/settings_pipe_client.h"
#include "settings_app/resources/resource_ids.h"
#include "tools/harness/ui_driver.h"

namespace {

constexpr DWORD kWindowWaitMs = 60000;
constexpr DWORD kTabletWaitMs = 20000;

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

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

// The settings window: the visible top-level window of class "Veltrane" of a
// running process (under Wine the window of a process just ended is listed a
// moment longer; the service's stand-ins in the tests make hidden ones).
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
  const std::wstring file = ui::BinFolder() + L"\\language\\" + languageFile;
  struct Tab {
    int id;
    const wchar_t* key;
  };
  static constexpr Tab kTabs[] = {{IDC_TAB_PEN, L"pen_label"}, {IDC_TAB_MAP, L"map_label"},
                                  {IDC_TAB_FUNCTION, L"function_label"}, {IDC_TAB_ABOUT, L"about_label"}};
  // The window reads its tablets on a worker of its own and shows the pages'
  // tabs one after the other once it has them (without a tablet only the
  // about page's): it is ready when the pen's tab shows and the tabs shown
  // have not changed for a second.
  auto visibleTabs = [&] {
    std::wstring shown;
    for (const Tab& tab : kTabs) {
      if (ui::Visible(GetDlgItem(window, tab.id))) shown += (shown.empty() ? L"" : L", ") + ui::Text(GetDlgItem(window, tab.id));
    }
    return shown;
  };
  std::wstring last = visibleTabs();
  DWORD stableSince = GetTickCount();
  ui::WaitFor(
      [&] {
        const std::wstring now = visibleTabs();
        if (now != last) {
          last = now;
          stableSince = GetTickCount();
        }
        return ui::Visible(GetDlgItem(window, IDC_TAB_PEN)) && GetTickCount() - stableSince >= 1000;
      },
      kTabletWaitMs);
  ui::Settle(window);
  std::wstring shown, expected;
  for (const Tab& tab : kTabs) {
    if (!ui::Visible(GetDlgItem(window, tab.id))) continue;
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

// The running processes of this build's service and settings application.
std::vector<DWORD> OursRunning() {
  const std::wstring programs[] = {Lower(ui::BinFolder() + L"\\Veltrane.exe"),
                                   Lower(ui::BinFolder() + L"\\Doskary.exe")};
  std::vector<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (QueryFullProcessImageNameW(process, 0, path, &size) &&
        (Lower(path) == programs[0] || Lower(path) == programs[1])) {
      ids.push_back(entry.th32ProcessID);
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return ids;
}

// Ends the service and every settings window, shown or in the tray. Each
// starts the other when it finds it missing (the service a settings window in
// the tray, the window the service), and a start may be under way, so they are
// ended until neither has run for a second.
int End() {
  // In order first: the service saves at its end.
  corvex::QuitService(10000);
  EndProcessOf(FindWindowW(L"EVENT_MONITOR_APP", nullptr), 0);
  DWORD quietSince = 0;
  const bool ended = ui::WaitFor(
      [&] {
        const std::vector<DWORD> running = OursRunning();
        if (running.empty()) {
          if (quietSince == 0) quietSince = GetTickCount();
          return GetTickCount() - quietSince >= 1000;
        }
        quietSince = 0;
        for (DWORD id : running) {
          HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
          if (process == nullptr) continue;
          TerminateProcess(process, 0);
          WaitForSingleObject(process, 10000);
          CloseHandle(process);
        }
        return false;
      },
      60000);
  if (!ended) std::fprintf(stderr, "TryWindow: the service or the settings window did not end\n");
  return ended ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring verb = argc > 1 ? argv[1] : L"";
  if (verb == L"show" && argc == 4) return Show(argv[2], argv[3]);
  if (verb == L"end" && argc == 2) return End();
  std::fprintf(stderr, "usage: TryWindow.exe show LANGUAGE-FILE PNG | end\n");
  return 2;
}
