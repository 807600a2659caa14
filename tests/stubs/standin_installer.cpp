// Stands in for a downloaded driver installer in the update check's tests:
// it writes its own path into the file named by STANDIN_MARKER and ends.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t marker[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"STANDIN_MARKER", marker, MAX_PATH) == 0) return 1;
  wchar_t self[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  WriteFile(file, self, length * sizeof(wchar_t), &written, nullptr);
  CloseHandle(file);
  return 0;
}
