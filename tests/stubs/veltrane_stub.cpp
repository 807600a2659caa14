// Stands in for the settings application in tests: records when and how it
// was started ("tick=<GetTickCount> <command line>"), one line per start,
// and ends. The log is the file named by
// VELTRANE_STUB_LOG; without it the stub only ends.

#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t logPath[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"VELTRANE_STUB_LOG", logPath, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 0;

  std::wstring line = L"tick=" + std::to_wstring(GetTickCount()) + L" " + GetCommandLineW();
  line += L"\n";
  int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                  nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), text.data(), bytes,
                      nullptr, nullptr);

  // Appending with one write keeps lines of concurrent starts whole.
  HANDLE log = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(log);
  return 0;
}
