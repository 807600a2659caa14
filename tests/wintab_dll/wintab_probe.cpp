// A second process for the library's tests: loads wintab32.dll from its own
// folder, runs the WinTab calls named on its command line in order and
// prints one line per call, then ends, leaving open what it opened.
//
//   wintab_probe.exe open contexts get:2 close:1 info:1:1
//
// open / openw      WTOpenA / WTOpenW on a window of its own    "open <handle>"
// get:<h>           WTGetA                                      "get <result> <name> <status>"
// set:<h>:<name>    WTGetA, the name replaced, WTSetA           "set <result>"
// close:<h>         WTClose                                     "close <result>"
// enable:<h>:<f>    WTEnable                                    "enable <result>"
// overlap:<h>:<t>   WTOverlap                                   "overlap <result>"
// contexts          WTInfoA(WTI_STATUS, STA_CONTEXTS)           "contexts <n>"
// info:<c>:<i>      WTInfoA                                     "info <bytes>"
// A library that does not load prints "load failed <error>" and ends with 2.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/wintab_api.h"

namespace {

template <typename F>
F Get(HMODULE library, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1) {
    parts.push_back(text.substr(start, colon - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

HCTX Handle(const std::string& text) {
  return reinterpret_cast<HCTX>(static_cast<uintptr_t>(std::strtoull(text.c_str(), nullptr, 0)));
}

}  // namespace

int main(int argc, char** argv) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  folder.resize(folder.find_last_of(L'\\') + 1);
  HMODULE library = LoadLibraryW((folder + L"wintab32.dll").c_str());
  if (library == nullptr) {
    std::printf("load failed %lu\n", GetLastError());
    return 2;
  }
  auto info = Get<decltype(&WTInfoA)>(library, "WTInfoA");
  auto openA = Get<decltype(&WTOpenA)>(library, "WTOpenA");
  auto openW = Get<decltype(&WTOpenW)>(library, "WTOpenW");
  auto close = Get<decltype(&WTClose)>(library, "WTClose");
  auto getA = Get<decltype(&WTGetA)>(library, "WTGetA");
  auto setA = Get<decltype(&WTSetA)>(library, "WTSetA");
  auto enable = Get<decltype(&WTEnable)>(library, "WTEnable");
  auto overlap = Get<decltype(&WTOverlap)>(library, "WTOverlap");

  HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  std::vector<BYTE> scratch(2000);
  for (int i = 1; i < argc; ++i) {
    const std::vector<std::string> op = Split(argv[i]);
    const std::string& name = op[0];
    if (name == "open" || name == "openw") {
      LOGCONTEXTA a = {};
      info(WTI_DEFCONTEXT, 0, &a);
      std::strcpy(a.lcName, "probe");
      a.lcOptions |= CXO_MESSAGES;
      LOGCONTEXTW w = {};
      std::memcpy(&w.lcOptions, &a.lcOptions, sizeof(ContextFields));
      std::wcscpy(w.lcName, L"probe");
      const HCTX h = name == "open" ? openA(window, &a, TRUE) : openW(window, &w, TRUE);
      std::printf("open %u\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(h)));
    } else if (name == "get" && op.size() == 2) {
      LOGCONTEXTA a = {};
      const BOOL result = getA(Handle(op[1]), &a);
      std::printf("get %d %s %u\n", result, a.lcName[0] != '\0' ? a.lcName : "-", a.lcStatus);
    } else if (name == "set" && op.size() == 3) {
      LOGCONTEXTA a = {};
      getA(Handle(op[1]), &a);
      std::snprintf(a.lcName, sizeof a.lcName, "%s", op[2].c_str());
      std::printf("set %d\n", setA(Handle(op[1]), &a));
    } else if (name == "close" && op.size() == 2) {
      std::printf("close %d\n", close(Handle(op[1])));
    } else if (name == "enable" && op.size() == 3) {
      std::printf("enable %d\n", enable(Handle(op[1]), std::atoi(op[2].c_str())));
    } else if (name == "overlap" && op.size() == 3) {
      std::printf("overlap %d\n", overlap(Handle(op[1]), std::atoi(op[2].c_str())));
    } else if (name == "contexts") {
      UINT count = 0;
      const UINT bytes = info(WTI_STATUS, STA_CONTEXTS, &count);
      std::printf("contexts %u\n", bytes == 4 ? count : 0u);
    } else if (name == "info" && op.size() == 3) {
      std::printf("info %u\n", info(std::atoi(op[1].c_str()), std::atoi(op[2].c_str()), scratch.data()));
    } else {
      std::printf("unknown %s\n", argv[i]);
    }
  }
  std::fflush(stdout);
  return 0;
}
