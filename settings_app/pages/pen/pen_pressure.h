#pragma once
// The pen page's live pressure: the WinTab library it reads the pen
// through, the test context it opens on the page, and the rules of what a
// packet may change.

#include <windows.h>

#include <cstdint>
#include <string>

#include "common/wintab_api.h"

namespace pages {

// The bar moves in steps of at least this much, so a pen resting in the
// hand does not make it flicker; 0 and full pressure always show.
constexpr int kPressureStep = 80;

// Whether a packet's pressure replaces the one shown.
bool ShowsPressure(int pressure, int lastShown, int maximum);

// The width of the bar's filled part: barWidth x pressure / maximum, within
// the bar; 0 without a pressure range.
int PressureBarWidth(int barWidth, int pressure, int maximum);

// What the page knows about its library when a WT_PACKET comes in.
struct PacketGate {
  bool loaded = false;     // the library and its functions are there
  bool reloading = false;  // between unloading and opening the context again
  HCTX context = nullptr;  // the page's open context
};

// A WT_PACKET is read only from the page's own open context while the
// library is loaded and not being replaced: packets queued before an unload
// would otherwise call through cleared pointers, and a packet of another
// context names a serial that ours does not hold.
bool TakesPacket(const PacketGate& gate, HCTX packetContext);

// The packet of the page's context: buttons, x, y and normal pressure, in
// the order of their bits.
struct PenPacket {
  DWORD buttons;
  LONG x;
  LONG y;
  UINT pressure;
};
static_assert(sizeof(PenPacket) == 16);

constexpr WTPKT kPenPacketData = PK_BUTTONS | PK_X | PK_Y | PK_NORMAL_PRESSURE;
static_assert(kPenPacketData == 0x5C0);

// The default context changed into the page's test context.
LOGCONTEXTA PenTestContext(const LOGCONTEXTA& defaults);

// The WinTab library the pen page reads: "wintab32.dll" from the system
// folder only (never the current folder or PATH, where any file of that
// name could be planted), its six functions, and the page's one context.
class CWinTabLibrary {
 public:
  CWinTabLibrary() = default;
  ~CWinTabLibrary() { Unload(); }
  CWinTabLibrary(const CWinTabLibrary&) = delete;
  CWinTabLibrary& operator=(const CWinTabLibrary&) = delete;

  // Loads the library and resolves its functions in order, stopping at the
  // first missing one. False, with one line on standard output, when the
  // library is not there.
  bool Load();
  // Opens the test context on the window (enabled) and reads the pressure
  // range. False when a function it needs is missing or the open fails.
  bool OpenContext(HWND window);
  // Closes the context, frees the library and clears the functions.
  void Unload();
  // The packet of serial in the open context; false when there is none.
  bool ReadPacket(UINT serial, PenPacket* packet) const;

  bool loaded() const { return module_ != nullptr; }
  HCTX context() const { return context_; }
  int maxPressure() const { return maxPressure_; }
  // Where the library was loaded from (empty when it is not loaded).
  std::wstring path() const;

 private:
  HMODULE module_ = nullptr;
  decltype(&WTOpenA) open_ = nullptr;
  decltype(&WTInfoA) info_ = nullptr;
  decltype(&WTGetA) get_ = nullptr;
  decltype(&WTSetA) set_ = nullptr;
  decltype(&WTPacket) packet_ = nullptr;
  decltype(&WTClose) close_ = nullptr;
  HCTX context_ = nullptr;
  int maxPressure_ = 0;
};

}  // namespace pages
