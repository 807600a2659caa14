// DrawingClient: WinTab used the ways drawing programs use it, for the
// end-to-end tests, in both architectures. It loads wintab32.dll from its
// own folder, opens its contexts, writes what it sees to a log, and ends
// when the pen has left the range (or at the time-out).
//
//   DrawingClient.exe --log FILE --mode tilt|poll|contexts [--contexts N]
//                     [--windows] [--hold FILE] [--timeout MS]
//
// tilt      as tilt-aware painting programs: the default system context with
//           messages, each WT_PACKET's packet read by WTPacket, the pen's
//           tilt worked out from the orientation axes the device states
// poll      as programs that poll: no messages asked for, every 20 ms a
//           look at the queue (WTQueuePacketsEx, WTPacketsPeek, WTDataPeek;
//           once, half of it taken with WTDataGet), and what was seen there
//           taken with WTPacketsGet at the next tick (queue size 128);
//           --hold FILE leaves the queue alone until FILE exists
// contexts  N contexts (0: as many as WTInfo says it offers) on one window,
//           or one window each with --windows, every WT_PACKET's packet
//           taken by WTPacket
//
// Log lines: "ready ...", "axes ...", "message <name> <wParam> <lParam>",
// "packet k=v ...", and in poll mode one line for every answer that
// contradicts another ("wrong ..."); last "summary ..." or "timeout ...".
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/wintab_api.h"
#include "tools/wintab_client/client_log.h"

namespace {

constexpr UINT_PTR kTimeoutTimer = 1;
constexpr UINT_PTR kPollTimer = 2;
constexpr UINT kPollMs = 20;
constexpr int kPollQueueSize = 128;
constexpr int kBufferPackets = 1024;
constexpr double kPi = 3.14159265358979;

// Tilt and polling clients: the fields in the order of their bits.
constexpr WTPKT kTiltFields = PK_CONTEXT | PK_STATUS | PK_TIME | PK_SERIAL_NUMBER | PK_CURSOR | PK_BUTTONS |
                              PK_X | PK_Y | PK_NORMAL_PRESSURE | PK_ORIENTATION;
constexpr WTPKT kPollFields = PK_STATUS | PK_TIME | PK_SERIAL_NUMBER | PK_BUTTONS | PK_X | PK_Y |
                              PK_NORMAL_PRESSURE;
#pragma pack(push, 1)
struct TiltPacket {
  UINT context;  // the library writes the handle in 32 bits in either build
  UINT status;
  DWORD time;
  UINT serial;
  UINT cursor;
  DWORD buttons;
  LONG x, y;
  UINT pressure;
  ORIENTATION orientation;
};
struct PollPacket {
  UINT status;
  DWORD time;
  UINT serial;
  DWORD buttons;
  LONG x, y;
  UINT pressure;
};
#pragma pack(pop)
static_assert(sizeof(PollPacket) == 28);

template <typename F>
F Export(HMODULE library, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

struct Api {
  decltype(&WTInfoA) info = nullptr;
  decltype(&WTOpenA) open = nullptr;
  decltype(&WTClose) close = nullptr;
  decltype(&WTPacket) packet = nullptr;
  decltype(&WTPacketsGet) packetsGet = nullptr;
  decltype(&WTPacketsPeek) packetsPeek = nullptr;
  decltype(&WTDataGet) dataGet = nullptr;
  decltype(&WTDataPeek) dataPeek = nullptr;
  decltype(&WTQueuePacketsEx) queueEx = nullptr;
  decltype(&WTQueueSizeSet) queueSizeSet = nullptr;
  bool Load(HMODULE library) {
    info = Export<decltype(info)>(library, "WTInfoA");
    open = Export<decltype(open)>(library, "WTOpenA");
    close = Export<decltype(close)>(library, "WTClose");
    packet = Export<decltype(packet)>(library, "WTPacket");
    packetsGet = Export<decltype(packetsGet)>(library, "WTPacketsGet");
    packetsPeek = Export<decltype(packetsPeek)>(library, "WTPacketsPeek");
    dataGet = Export<decltype(dataGet)>(library, "WTDataGet");
    dataPeek = Export<decltype(dataPeek)>(library, "WTDataPeek");
    queueEx = Export<decltype(queueEx)>(library, "WTQueuePacketsEx");
    queueSizeSet = Export<decltype(queueSizeSet)>(library, "WTQueueSizeSet");
    return info && open && close && packet && packetsGet && packetsPeek && dataGet && dataPeek && queueEx &&
           queueSizeSet;
  }
};

struct Options {
  std::wstring log;
  std::wstring mode;
  int contexts = 1;
  bool windows = false;
  std::wstring hold;
  DWORD timeoutMs = 60000;
};

struct State {
  Options options;
  Api api;
  FILE* log = nullptr;
  std::vector<HCTX> contexts;
  std::vector<HWND> windows;
  // tilt: the azimuth steps in a turn and the altitude of an upright pen
  double azimuthSteps = 0, altitudeUpright = 0;
  // contexts: per handle, the packets told and taken, and whether the pen
  // was told to have left
  std::map<uintptr_t, int> told, taken;
  std::set<uintptr_t> left;
  // poll
  bool holding = false;
  bool halfTaken = false;
  std::set<UINT> takenSerials;
  std::map<UINT, DWORD> peekedTimes;
  int pending = 0;  // packets seen at the last look, left to take
  bool done = false;
  UINT packets = 0;
};

State g;

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  wintab_client::LogLine(g.log, format, args);
  va_end(args);
}

unsigned Handle(HCTX context) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(context)); }

bool ParseOptions() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return false;
  bool ok = true;
  for (int i = 1; i < count && ok; ++i) {
    const std::wstring arg = args[i];
    const bool hasValue = i + 1 < count;
    if (arg == L"--log" && hasValue) {
      g.options.log = args[++i];
    } else if (arg == L"--mode" && hasValue) {
      g.options.mode = args[++i];
    } else if (arg == L"--contexts" && hasValue) {
      g.options.contexts = static_cast<int>(std::wcstol(args[++i], nullptr, 10));
    } else if (arg == L"--windows") {
      g.options.windows = true;
    } else if (arg == L"--hold" && hasValue) {
      g.options.hold = args[++i];
    } else if (arg == L"--timeout" && hasValue) {
      g.options.timeoutMs = static_cast<DWORD>(std::wcstoul(args[++i], nullptr, 10));
    } else {
      ok = false;
    }
  }
  LocalFree(args);
  return ok && (g.options.mode == L"tilt" || g.options.mode == L"poll" || g.options.mode == L"contexts") &&
         g.options.contexts >= 0;
}

void Finish() {
  if (g.done) return;
  g.done = true;
  PostQuitMessage(0);
}

// ---- tilt -----------------------------------------------------------------------------

// The device's orientation axes say how many azimuth steps make a turn and
// what altitude an upright pen has: what a tilt-aware program scales by.
bool ReadAxes() {
  AXIS axes[3] = {};
  if (g.api.info(WTI_DEVICES, DVC_ORIENTATION, axes) != sizeof axes) return false;
  Log("axes azimuth=%ld..%ld units=%u resolution=%u altitude=%ld..%ld", static_cast<long>(axes[0].axMin),
      static_cast<long>(axes[0].axMax), axes[0].axUnits, static_cast<unsigned>(axes[0].axResolution >> 16),
      static_cast<long>(axes[1].axMin), static_cast<long>(axes[1].axMax));
  g.azimuthSteps = static_cast<double>(axes[0].axMax) - axes[0].axMin + 1;
  g.altitudeUpright = axes[1].axMax;
  return g.azimuthSteps > 0 && g.altitudeUpright > 0;
}

void LogTiltPacket(const TiltPacket& p) {
  const double azimuth = p.orientation.orAzimuth * 360.0 / g.azimuthSteps;
  const double altitude = p.orientation.orAltitude * 90.0 / g.altitudeUpright;
  // The pen's lean from upright, toward the azimuth's direction.
  const double lean = 90.0 - altitude;
  const double tiltX = lean * std::sin(azimuth * kPi / 180.0);
  const double tiltY = -lean * std::cos(azimuth * kPi / 180.0);
  Log("packet context=%u status=%u time=%lu serial=%u cursor=%u buttons=%lu x=%ld y=%ld pressure=%u "
      "azimuth=%d altitude=%d degrees=%.2f,%.2f tilt=%.2f,%.2f",
      p.context, p.status, static_cast<unsigned long>(p.time), p.serial, p.cursor,
      static_cast<unsigned long>(p.buttons), static_cast<long>(p.x), static_cast<long>(p.y), p.pressure,
      p.orientation.orAzimuth, p.orientation.orAltitude, azimuth, altitude, tiltX, tiltY);
}

// ---- poll -----------------------------------------------------------------------------

// Takes what the last look saw: every packet once, with the time it
// showed then.
void TakeSeen(HCTX context) {
  static PollPacket packets[kBufferPackets];
  const int n = g.pending > 0 ? g.api.packetsGet(context, g.pending, packets) : 0;
  for (int i = 0; i < n; ++i) {
    const PollPacket& p = packets[i];
    Log("packet status=%u time=%lu serial=%u buttons=%lu x=%ld y=%ld pressure=%u", p.status,
        static_cast<unsigned long>(p.time), p.serial, static_cast<unsigned long>(p.buttons), static_cast<long>(p.x),
        static_cast<long>(p.y), p.pressure);
    ++g.packets;
    if (!g.takenSerials.insert(p.serial).second) Log("wrong came-back serial=%u", p.serial);
    const auto peeked = g.peekedTimes.find(p.serial);
    if (peeked != g.peekedTimes.end() && peeked->second != p.time) {
      Log("wrong time-changed serial=%u peeked=%lu taken=%lu", p.serial, static_cast<unsigned long>(peeked->second),
          static_cast<unsigned long>(p.time));
    }
    if (p.status & TPS_PROXIMITY) Finish();
  }
  g.pending = 0;
}

// Looks at the queue three ways, which must agree: its ends, a peek at it,
// and the count WTDataPeek finds between the ends.
void LookAtQueue(HCTX context) {
  static PollPacket packets[kBufferPackets];
  UINT oldest = 0, newest = 0;
  const bool any = g.api.queueEx(context, &oldest, &newest) != FALSE;
  const int peeked = g.api.packetsPeek(context, kBufferPackets, packets);
  for (int i = 0; i < peeked; ++i) g.peekedTimes.emplace(packets[i].serial, packets[i].time);
  g.pending = peeked;
  if (!any) {
    if (peeked != 0) Log("wrong ends none, yet peeked=%d", peeked);
    return;
  }
  // The service goes on publishing between the two calls: the peek may show
  // newer packets than the ends said, never fewer or older ones.
  const UINT held = newest - oldest + 1;
  const UINT reach = std::min(held, static_cast<UINT>(kPollQueueSize));
  if (peeked == 0 || packets[0].serial != oldest || static_cast<UINT>(peeked) < reach ||
      packets[reach - 1].serial != oldest + reach - 1) {
    Log("wrong ends %u..%u, peeked=%d from %u to %u", oldest, newest, peeked, peeked > 0 ? packets[0].serial : 0,
        peeked > 0 ? packets[peeked - 1].serial : 0);
  }
  if (held > static_cast<UINT>(kBufferPackets)) return;
  int copied = -1;
  const int found = g.api.dataPeek(context, oldest, newest, kBufferPackets, packets, &copied);
  if (found != static_cast<int>(held) || copied != static_cast<int>(held)) {
    Log("wrong datapeek %u..%u found=%d copied=%d", oldest, newest, found, copied);
  }
  // Once, the older half of what is held taken by its serials: what the
  // next tick takes is the rest.
  if (!g.halfTaken && held >= 2 && static_cast<UINT>(peeked) == held) {
    g.halfTaken = true;
    const UINT half = held / 2;
    copied = -1;
    const int got = g.api.dataGet(context, oldest, oldest + half - 1, static_cast<int>(half), packets, &copied);
    Log("dataget %u..%u found=%d copied=%d", oldest, oldest + half - 1, got, copied);
    for (int i = 0; i < copied; ++i) {
      if (!g.takenSerials.insert(packets[i].serial).second) Log("wrong came-back serial=%u", packets[i].serial);
    }
    if (got != static_cast<int>(half) || copied != static_cast<int>(half)) {
      Log("wrong dataget found=%d copied=%d of %u", got, copied, half);
    }
    g.pending = peeked - (copied > 0 ? copied : 0);
  }
}

void Poll() {
  if (g.holding) {
    if (GetFileAttributesW(g.options.hold.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    g.holding = false;
    Log("released");
  }
  HCTX context = g.contexts.front();
  TakeSeen(context);
  if (!g.done) LookAtQueue(context);
}

// ---- windows --------------------------------------------------------------------------

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WT_DEFBASE && message <= WT_DEFBASE + 7) {
    Log("message %s %lu %lu", wintab_client::MessageName(message), static_cast<unsigned long>(wParam),
        static_cast<unsigned long>(lParam));
    const bool packetMessage = message == WT_PACKET || message == WT_CSRCHANGE;
    const auto context = reinterpret_cast<HCTX>(static_cast<uintptr_t>(packetMessage ? lParam : wParam));
    if (message == WT_PACKET) {
      ++g.told[reinterpret_cast<uintptr_t>(context)];
      if (g.options.mode == L"tilt") {
        TiltPacket p = {};
        if (g.api.packet(context, static_cast<UINT>(wParam), &p)) {
          LogTiltPacket(p);
        } else {
          Log("packet-missing serial=%lu", static_cast<unsigned long>(wParam));
        }
      } else {
        PollPacket p = {};
        if (g.api.packet(context, static_cast<UINT>(wParam), &p)) ++g.taken[reinterpret_cast<uintptr_t>(context)];
      }
    }
    if (message == WT_PROXIMITY && LOWORD(lParam) == 0) {
      g.left.insert(reinterpret_cast<uintptr_t>(context));
      // A polling program ends on the packet that says so, not on a message.
      if (g.options.mode != L"poll" && g.left.size() == g.contexts.size()) Finish();
    }
    return 0;
  }
  if (message == WM_TIMER && wParam == kPollTimer) {
    Poll();
    return 0;
  }
  if (message == WM_TIMER && wParam == kTimeoutTimer) {
    Log("timeout");
    Finish();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeWindow(HINSTANCE instance) {
  return CreateWindowExW(0, L"DrawingClient", L"DrawingClient", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                         nullptr, instance, nullptr);
}

bool OpenContexts(HINSTANCE instance) {
  LOGCONTEXTA context = {};
  if (g.api.info(WTI_DEFSYSCTX, 0, &context) != sizeof context) return false;
  std::strcpy(context.lcName, "DrawingClient");
  context.lcPktMode = 0;
  if (g.options.mode == L"poll") {
    context.lcOptions &= ~static_cast<UINT>(CXO_MESSAGES);
    context.lcPktData = kPollFields;
  } else {
    context.lcOptions |= CXO_MESSAGES | CXO_CSRMESSAGES;
    context.lcPktData = g.options.mode == L"tilt" ? kTiltFields : kPollFields;
  }
  int count = g.options.mode == L"contexts" ? g.options.contexts : 1;
  // As many as the interface says it offers.
  if (count == 0 && g.api.info(WTI_INTERFACE, IFC_NCONTEXTS, &count) != sizeof count) return false;
  std::string handles;
  for (int n = 0; n < count; ++n) {
    if (g.windows.empty() || g.options.windows) g.windows.push_back(MakeWindow(instance));
    const HCTX h = g.api.open(g.windows.back(), &context, TRUE);
    if (h == nullptr) {
      Log("ready failed after %d of %d contexts", n, count);
      return false;
    }
    g.contexts.push_back(h);
    if (!handles.empty()) handles += ',';
    handles += std::to_string(Handle(h));
  }
  if (g.options.mode == L"poll") g.api.queueSizeSet(g.contexts.front(), kPollQueueSize);
  Log("ready contexts=%s", handles.c_str());
  return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  if (!ParseOptions()) return 2;
  g.log = _wfopen(g.options.log.c_str(), L"w");
  if (g.log == nullptr) return 2;
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  folder.resize(folder.find_last_of(L'\\') + 1);
  HMODULE library = LoadLibraryW((folder + L"wintab32.dll").c_str());
  if (library == nullptr || !g.api.Load(library)) {
    Log("load failed %lu", GetLastError());
    return 1;
  }
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"DrawingClient";
  RegisterClassW(&windowClass);
  if (g.options.mode == L"tilt" && !ReadAxes()) {
    Log("load failed: no orientation axes");
    return 1;
  }
  if (!OpenContexts(instance)) return 1;
  SetTimer(g.windows.front(), kTimeoutTimer, g.options.timeoutMs, nullptr);
  if (g.options.mode == L"poll") {
    g.holding = !g.options.hold.empty();
    SetTimer(g.windows.front(), kPollTimer, kPollMs, nullptr);
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  // Per context: "<handle>:<packets told>/<taken>", "/left" once told the pen left.
  std::string told;
  for (HCTX h : g.contexts) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(h);
    char entry[64];
    std::snprintf(entry, sizeof entry, " %u:%d/%d%s", Handle(h), g.told[key], g.taken[key],
                  g.left.count(key) != 0 ? "/left" : "");
    told += entry;
  }
  Log("summary packets=%u told%s", g.packets, told.c_str());
  for (HCTX h : g.contexts) g.api.close(h);
  return 0;
}
