/*
 * Loads the WinTab library from the system folder, resolves its functions and opens the page's one
 * context on a window, then reads packets from that context by serial. The calls go Load, then
 * OpenContext, then ReadPacket for each packet, and Unload at the end. All four steps share the
 * module handle, the six function pointers, the context and the pressure maximum. The free
 * functions hold the page's rules: which pressure replaces the one shown, how wide the bar is, and
 * which packets may be read at all.
 */
#include "settings_app/pages/pen/pen_pressure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/diag.h"

namespace pages {

namespace {

constexpr wchar_t kLibraryName[] = L"wintab32.dll";

template <class F>
bool Resolve(HMODULE module, const char* name, F& function) {
  // The cast goes through void* to turn the generic FARPROC into the member's own pointer type,
  // which F takes from the argument.
  function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

}  // namespace

// A change under the step is ignored unless it reaches an end. With lastShown 100, a pressure of
// 150 (a difference of 50) is dropped and 180 shows, while 0 shows from any lastShown but 0.
bool ShowsPressure(int pressure, int lastShown, int maximum) {
  if (pressure == lastShown) return false;
  if (pressure == 0 || pressure == maximum) return true;
  return std::abs(pressure - lastShown) >= kPressureStep;
}

int PressureBarWidth(int barWidth, int pressure, int maximum) {
  if (maximum <= 0 || barWidth <= 0 || pressure <= 0) return 0;
  if (pressure >= maximum) return barWidth;
  // The product is taken in 64 bits so a wide bar times a large pressure cannot overflow; a
  // 200-pixel bar with pressure 512 of 1024 fills 100.
  return static_cast<int>(static_cast<int64_t>(barWidth) * pressure / maximum);
}

bool TakesPacket(const PacketGate& gate, HCTX packetContext) {
  return gate.loaded && !gate.reloading && gate.context != nullptr && packetContext == gate.context;
}

LOGCONTEXTA PenTestContext(const LOGCONTEXTA& defaults) {
  LOGCONTEXTA context = defaults;
  std::memset(context.lcName, 0, sizeof context.lcName);
  // The name field is zeroed first so no tail of the default name is left after the shorter copy.
  std::strcpy(context.lcName, "Veltrane");
  // CXO_MESSAGES has packets announced to the window as messages, and the packet data and mode
  // give the four absolute fields PenPacket expects.
  context.lcOptions |= CXO_MESSAGES;
  context.lcPktData = kPenPacketData;
  context.lcPktMode = 0;
  context.lcMoveMask = kPenPacketData;
  context.lcBtnUpMask = context.lcBtnDnMask;
  context.lcOutOrgX = 0;
  context.lcOutOrgY = 0;
  context.lcOutExtX = 50000;
  context.lcOutExtY = 30000;
  return context;
}

bool CWinTabLibrary::Load() {
  // Loading again is a no-op while the module is held.
  if (module_ != nullptr) return true;
  module_ = LoadLibraryExW(kLibraryName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module_ == nullptr) {
    diag::Print("pen page: could not load the WinTab library (error %lu)\n", GetLastError());
    return false;
  }
  // In this order, stopping at the first one missing: the functions
  // before it still serve (OpenContext says when the ones it needs lack).
  const bool all = Resolve(module_, "WTOpenA", open_) && Resolve(module_, "WTInfoA", info_) &&
                   Resolve(module_, "WTGetA", get_) && Resolve(module_, "WTSetA", set_) &&
                   Resolve(module_, "WTPacket", packet_) && Resolve(module_, "WTClose", close_);
  // The result is not used: Load succeeds once the module is there, and OpenContext checks the two
  // functions it calls.
  static_cast<void>(all);
  return true;
}

bool CWinTabLibrary::OpenContext(HWND window) {
  if (info_ == nullptr || open_ == nullptr) {
    diag::Print("pen page: the WinTab library lacks WTInfoA or WTOpenA\n");
    return false;
  }
  LOGCONTEXTA defaults{};
  info_(WTI_DEFCONTEXT, 0, &defaults);
  LOGCONTEXTA context = PenTestContext(defaults);
  AXIS pressure{};
  // When the device reports no pressure axis the maximum stays 0, and PressureBarWidth then draws
  // an empty bar.
  maxPressure_ = info_(WTI_DEVICES, DVC_NPRESSURE, &pressure) != 0 ? static_cast<int>(pressure.axMax) : 0;
  context_ = open_(window, &context, TRUE);
  return context_ != nullptr;
}

void CWinTabLibrary::Unload() {
  if (module_ == nullptr) return;
  // The context is closed before the module is freed because close_ points into that module.
  if (context_ != nullptr && close_ != nullptr) close_(context_);
  context_ = nullptr;
  FreeLibrary(module_);
  module_ = nullptr;
  open_ = nullptr;
  info_ = nullptr;
  get_ = nullptr;
  set_ = nullptr;
  packet_ = nullptr;
  close_ = nullptr;
  maxPressure_ = 0;
}

bool CWinTabLibrary::ReadPacket(UINT serial, PenPacket* packet) const {
  if (packet_ == nullptr || context_ == nullptr) return false;
  return packet_(context_, serial, packet) != FALSE;
}

std::wstring CWinTabLibrary::path() const {
  if (module_ == nullptr) return {};
  wchar_t buffer[MAX_PATH] = {};
  // The returned length marks the end of the name, so the string excludes the buffer's trailing
  // zeros.
  const DWORD length = GetModuleFileNameW(module_, buffer, MAX_PATH);
  return std::wstring(buffer, length);
}

}  // namespace pages
