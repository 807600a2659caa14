#include "common/session_name.h"

#include <windows.h>
#include <wtsapi32.h>

#include <algorithm>
#include <cwchar>

namespace corvex {

void SessionNameFromQuery(const wchar_t* answer, unsigned long bytes, wchar_t* buffer) {
  if (answer == nullptr || bytes == 0) {
    wcscpy(buffer, L"admin");
    return;
  }
  // The answer's own length bounds the copy: a text without its terminator
  // must not be read past its end.
  const size_t chars = std::min<size_t>(bytes / sizeof(wchar_t), kSessionNameChars - 1);
  const size_t length = wcsnlen(answer, chars);
  wmemcpy(buffer, answer, length);
  buffer[length] = L'\0';
}

void GetSessionUserName(wchar_t* buffer) {
  LPWSTR name = nullptr;
  DWORD bytes = 0;
  if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSUserName,
                                   &name, &bytes)) {
    bytes = 0;
  }
  SessionNameFromQuery(name, bytes, buffer);
  if (name != nullptr) WTSFreeMemory(name);
}

std::wstring SessionPipeName(const wchar_t* base) {
  wchar_t user[kSessionNameChars] = {};
  GetSessionUserName(user);
  std::wstring name(base);
  name += L'_';
  name += user;
  return name;
}

}  // namespace corvex
