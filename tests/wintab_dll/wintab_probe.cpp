// A second process for the library's tests: loads wintab32.dll from its own
// folder, runs the WinTab calls named on its command line in order and
// prints one line per call, then ends, leaving open what it opened.
//
//   wintab_probe.exe open contexts get:2 close:1 info:1:1
//
// open / openw      WTOpenA / WTOpenW on a window of its own    "open <handle>"
// open:<fields>     WTOpenA asking for these packet fields      "open <handle>"
// opennull          WTOpenA without a window                    "open <handle>"
// get:<h>           WTGetA                                      "get <result> <name> <status>"
// set:<h>:<name>    WTGetA, the name replaced, WTSetA           "set <result>"
// close:<h>         WTClose                                     "close <result>"
// enable:<h>:<f>    WTEnable                                    "enable <result>"
// overlap:<h>:<t>   WTOverlap                                   "overlap <result>"
// contexts          WTInfoA(WTI_STATUS, STA_CONTEXTS)           "contexts <n>"
// info:<c>:<i>      WTInfoA                                     "info <bytes>"
// Packet calls write into a buffer that ends where a page nobody may touch
// begins, sized for the layout this probe opened the context with: a packet
// written past it ends the probe with an access violation.
// packets:<h>:<n>   WTPacketsGet of n packets                   "packets <result>"
// peek:<h>:<n>      WTPacketsPeek                               "peek <result>"
// packet:<h>:<s>    WTPacket of serial s                        "packet <result>"
// data:<h>:<first>:<last>:<max>      WTDataGet                  "data <result> <count>"
// datapeek:<h>:<first>:<last>:<max>  WTDataPeek                 "datapeek <result> <count>"
// signal:<name>     sets the test's named event                 "signal"
// wait:<name>       waits up to 20 s for the test's named event "wait <0 or 258>"
// A library that does not load prints "load failed <error>" and ends with 2.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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

UINT Number(const std::string& text) { return static_cast<UINT>(std::strtoul(text.c_str(), nullptr, 0)); }

// Bytes of one packet with these fields: four each, twelve for orientation
// and rotation.
size_t PacketBytes(WTPKT data) {
  size_t size = 0;
  for (WTPKT bit = 1; bit <= PK_ROTATION; bit <<= 1) {
    if (data & bit) size += bit == PK_ORIENTATION || bit == PK_ROTATION ? 12 : 4;
  }
  return size;
}

// `bytes` of memory followed by a page with no access at all.
BYTE* GuardedBuffer(size_t bytes) {
  SYSTEM_INFO system = {};
  GetSystemInfo(&system);
  const size_t page = system.dwPageSize;
  const size_t pages = (bytes + page - 1) / page + 1;
  auto* base = static_cast<BYTE*>(VirtualAlloc(nullptr, pages * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD old = 0;
  if (base == nullptr || !VirtualProtect(base + (pages - 1) * page, page, PAGE_NOACCESS, &old)) return nullptr;
  return base + (pages - 1) * page - bytes;
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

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
  auto packetsGet = Get<decltype(&WTPacketsGet)>(library, "WTPacketsGet");
  auto packetsPeek = Get<decltype(&WTPacketsPeek)>(library, "WTPacketsPeek");
  auto packetOf = Get<decltype(&WTPacket)>(library, "WTPacket");
  auto dataGet = Get<decltype(&WTDataGet)>(library, "WTDataGet");
  auto dataPeek = Get<decltype(&WTDataPeek)>(library, "WTDataPeek");
  std::map<uintptr_t, WTPKT> layouts;  // what this probe opened each context with

  HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  std::vector<BYTE> scratch(2000);
  for (int i = 1; i < argc; ++i) {
    const std::vector<std::string> op = Split(argv[i]);
    const std::string& name = op[0];
    if (name == "open" || name == "openw" || name == "opennull") {
      LOGCONTEXTA a = {};
      info(WTI_DEFCONTEXT, 0, &a);
      std::strcpy(a.lcName, "probe");
      a.lcOptions |= CXO_MESSAGES;
      if (op.size() == 2) a.lcPktData = Number(op[1]);
      LOGCONTEXTW w = {};
      std::memcpy(&w.lcOptions, &a.lcOptions, sizeof(ContextFields));
      std::wcscpy(w.lcName, L"probe");
      const HCTX h = name == "openw" ? openW(window, &w, TRUE)
                                     : openA(name == "opennull" ? nullptr : window, &a, TRUE);
      layouts[reinterpret_cast<uintptr_t>(h)] = a.lcPktData;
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
    } else if ((name == "packets" || name == "peek") && op.size() == 3) {
      const int n = std::atoi(op[2].c_str());
      BYTE* buffer = GuardedBuffer(n * PacketBytes(layouts[Number(op[1])]));
      const auto call = name == "packets" ? packetsGet : packetsPeek;
      std::printf("%s %d\n", name.c_str(), call(Handle(op[1]), n, buffer));
    } else if (name == "packet" && op.size() == 3) {
      BYTE* buffer = GuardedBuffer(PacketBytes(layouts[Number(op[1])]));
      std::printf("packet %d\n", packetOf(Handle(op[1]), Number(op[2]), buffer));
    } else if ((name == "data" || name == "datapeek") && op.size() == 5) {
      const int maximum = std::atoi(op[4].c_str());
      BYTE* buffer = GuardedBuffer(maximum * PacketBytes(layouts[Number(op[1])]));
      const auto call = name == "data" ? dataGet : dataPeek;
      int count = -1;
      const int found = call(Handle(op[1]), Number(op[2]), Number(op[3]), maximum, buffer, &count);
      std::printf("%s %d %d\n", name.c_str(), found, count);
    } else if ((name == "signal" || name == "wait") && op.size() == 2) {
      HANDLE event = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, Widen(op[1]).c_str());
      if (name == "signal") {
        SetEvent(event);
        std::printf("signal\n");
      } else {
        std::printf("wait %lu\n", WaitForSingleObject(event, 20000));
      }
      CloseHandle(event);
    } else if (name == "info" && op.size() == 3) {
      std::printf("info %u\n", info(std::atoi(op[1].c_str()), std::atoi(op[2].c_str()), scratch.data()));
    } else {
      std::printf("unknown %s\n", argv[i]);
    }
    std::fflush(stdout);
  }
  std::fflush(stdout);
  return 0;
}
