#include "common/session_name.h"

#include <windows.h>
#include <wtsapi32.h>

#include <cwchar>

namespace corvex {

void GetSessionUserName(wchar_t* buffer) {
  LPWSTR name = nullptr;
  DWORD bytes = 0;
  if (WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSUserName,
                                  &name, &bytes) &&
      name != nullptr && bytes > sizeof(wchar_t) && name[0] != L'\0') {
    wcsncpy(buffer, name, kSessionNameChars - 1);
  } else {
    wcscpy(buffer, L"admin");
  }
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
