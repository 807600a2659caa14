// A WinTab program as an installed system sees it: loads wintab32.dll from
// the system folder only (never its own folder), opens the default context
// on a window of its own, writes the file named by its first argument once
// the context is open, counts the WT_PACKET messages that arrive within the
// seconds of its second argument, and prints "packets <n>". It ends with 0
// when packets came, 1 when none did, 2 when the library did not load.
//
//   system_wintab_client.exe <ready file> <seconds>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/wintab_api.h"

int main(int argc, char** argv) {
  if (argc < 3) return 3;
  HMODULE library = LoadLibraryExW(L"wintab32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) {
    std::printf("load failed %lu\n", GetLastError());
    return 2;
  }
  auto info = reinterpret_cast<decltype(&WTInfoA)>(reinterpret_cast<void*>(GetProcAddress(library, "WTInfoA")));
  auto open = reinterpret_cast<decltype(&WTOpenA)>(reinterpret_cast<void*>(GetProcAddress(library, "WTOpenA")));
  if (info == nullptr || open == nullptr) {
    std::printf("load failed: not a WinTab library\n");
    return 2;
  }
  HWND window = CreateWindowExW(0, L"STATIC", L"system client", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  LOGCONTEXTA context = {};
  info(WTI_DEFCONTEXT, 0, &context);
  std::strcpy(context.lcName, "system client");
  context.lcOptions |= CXO_MESSAGES;
  if (open(window, &context, TRUE) == nullptr) {
    std::printf("open failed\n");
    return 2;
  }
  HANDLE ready = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);

  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(std::atoi(argv[2])) * 1000;
  unsigned packets = 0;
  while (GetTickCount64() < end) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WT_PACKET) ++packets;
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  std::printf("packets %u\n", packets);
  return packets > 0 ? 0 : 1;
}
