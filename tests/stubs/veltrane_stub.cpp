// Stands in for the settings application in tests: records when and how it
// was started ("tick=<GetTickCount> <command line>"), one line per start,
// and ends; also who started it (RecordParent). The log is the file named by
// VELTRANE_STUB_LOG; without it the stub only ends.

#include <windows.h>
#include <tlhelp32.h>

#include <string>

// Appends one line to a file, in one write, so the lines of concurrent
// starts stay whole.
bool Append(const wchar_t* path, const std::wstring& line) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                  nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), text.data(), bytes,
                      nullptr, nullptr);
  HANDLE log = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(log);
  return true;
}

// Who started it: its parent's process id, in "veltrane.parents" beside
// the stub. Written with or without the log, since a program started the way
// the desktop's shell starts it has the user's environment, not the test's.
void RecordParent() {
  DWORD parent = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
    }
    CloseHandle(snapshot);
  }
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  std::wstring parents(path, length);
  parents = parents.substr(0, parents.find_last_of(L'\\') + 1) + L"veltrane.parents";
  Append(parents.c_str(), std::to_wstring(parent) + L"\n");
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  RecordParent();
  wchar_t logPath[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"VELTRANE_STUB_LOG", logPath, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 0;

  std::wstring line = L"tick=" + std::to_wstring(GetTickCount()) + L" " + GetCommandLineW();
  line += L"\n";
  return Append(logPath, line) ? 0 : 1;
}
