#pragma once
// The WinTab channel between the service and the library instances in the
// drawing programs: the shared section "Local\DrawProtocolMap" with its
// packet ring and the shared context table, and the notice the service
// writes to every library instance for each published sample. The 32-bit and
// 64-bit library builds and the service all map the same bytes, so every
// record is packed and every size and offset is pinned.

#include <cstddef>
#include <cstdint>

#include "common/wintab_api.h"

namespace corvex {

constexpr wchar_t kDrawSectionName[] = L"Local\\DrawProtocolMap";
constexpr wchar_t kDrawGlobalSectionName[] = L"Global\\DrawProtocolMap";
constexpr wchar_t kDrawMutexName[] = L"Local\\DrawProtocolMutex";
// Completed with "_" and the session user name.
constexpr wchar_t kDrawPipeBase[] = L"\\\\.\\pipe\\DrawingProtocolMessage";

constexpr uint32_t kDrawContextSlots = 30;  // handle 0 is never issued
constexpr uint32_t kDrawRingSlots = 1000;
constexpr uint32_t kDrawExtentX = 50000;
constexpr uint32_t kDrawExtentY = 30000;
constexpr uint32_t kDrawPressureMax = 8191;

// The pen statuses of a published sample (low nibble: tip and barrel bits).
constexpr uint8_t kDrawStatusInRange = 0xA0;
constexpr uint8_t kDrawStatusOutOfRange = 0xC0;

#pragma pack(push, 1)

struct DrawPacket {
  uint32_t status;    // 0xAn in range, 0xCn out of range; bit 0 tip, bits 1-2 barrel buttons
  uint32_t x;         // 0..50000 across the desktop, left to right
  uint32_t y;         // 0..30000, 0 at the bottom edge of the desktop
  uint32_t pressure;  // 0..8191, after the user's curve
  int32_t azimuth;    // tenths of a degree, 0..3599
  int32_t altitude;   // tenths of a degree, 900 upright
  int32_t twist;      // always 0
};

enum DrawNoticeKind : uint8_t {
  kNoticeSample = 0,
  kNoticeEnter = 1,  // the status became 0xA0: in range with the tip up
  kNoticeLeave = 2,  // the status became 0xC0
};

struct DrawNotice {
  uint32_t serial;
  uint8_t kind;
  uint8_t zero[3];
};

struct DrawProtocolSection {
  uint32_t extentX;
  uint32_t extentY;
  uint32_t pressureMax;
  uint8_t header[4];     // 32, 1, 2, 4
  uint8_t cursorFlag;    // 1: the eraser is in use
  uint8_t reserved1[3];
  LOGCONTEXTA contextA[kDrawContextSlots];
  LOGCONTEXTW contextW[kDrawContextSlots];
  uint8_t open[kDrawContextSlots];
  uint8_t enabled[kDrawContextSlots];
  uint8_t wide[kDrawContextSlots];  // 1: opened through the wide call, its wide entry in force
  uint8_t reserved2[2];
  int64_t owner[kDrawContextSlots];  // the window, sign-extended, so both builds share it
  DrawPacket ring[kDrawRingSlots];
  uint32_t readPosition[kDrawContextSlots];
  uint32_t counter;  // samples published: the serial of the next one
  uint32_t proximitySerial[kDrawContextSlots];
  // Bit h: context h has no mark of its owner's (one could not be made as
  // the user's own), so its owner's end cannot be told and it is never
  // reclaimed. Written by the library instances under the mutex.
  uint32_t unmarked;
};

#pragma pack(pop)

static_assert(sizeof(DrawPacket) == 28);
static_assert(offsetof(DrawPacket, status) == 0);
static_assert(offsetof(DrawPacket, x) == 4);
static_assert(offsetof(DrawPacket, y) == 8);
static_assert(offsetof(DrawPacket, pressure) == 12);
static_assert(offsetof(DrawPacket, azimuth) == 16);
static_assert(offsetof(DrawPacket, altitude) == 20);
static_assert(offsetof(DrawPacket, twist) == 24);

static_assert(sizeof(DrawNotice) == 8);
static_assert(offsetof(DrawNotice, serial) == 0);
static_assert(offsetof(DrawNotice, kind) == 4);
static_assert(offsetof(DrawNotice, zero) == 5);

static_assert(sizeof(DrawProtocolSection) == 40120);
static_assert(sizeof(DrawProtocolSection) == 0x9CB8);
static_assert(offsetof(DrawProtocolSection, extentX) == 0x0000);
static_assert(offsetof(DrawProtocolSection, extentY) == 0x0004);
static_assert(offsetof(DrawProtocolSection, pressureMax) == 0x0008);
static_assert(offsetof(DrawProtocolSection, header) == 0x000C);
static_assert(offsetof(DrawProtocolSection, cursorFlag) == 0x0010);
static_assert(offsetof(DrawProtocolSection, reserved1) == 0x0011);
static_assert(offsetof(DrawProtocolSection, contextA) == 0x0014);
static_assert(offsetof(DrawProtocolSection, contextW) == 0x143C);
static_assert(offsetof(DrawProtocolSection, open) == 0x2D14);
static_assert(offsetof(DrawProtocolSection, enabled) == 0x2D32);
static_assert(offsetof(DrawProtocolSection, wide) == 0x2D50);
static_assert(offsetof(DrawProtocolSection, reserved2) == 0x2D6E);
static_assert(offsetof(DrawProtocolSection, owner) == 0x2D70);
static_assert(offsetof(DrawProtocolSection, ring) == 0x2E60);
static_assert(offsetof(DrawProtocolSection, readPosition) == 0x9BC0);
static_assert(offsetof(DrawProtocolSection, counter) == 0x9C38);
static_assert(offsetof(DrawProtocolSection, proximitySerial) == 0x9C3C);
static_assert(offsetof(DrawProtocolSection, unmarked) == 0x9CB4);

// The ring slot of a serial; every serial, however large, lands inside the ring.
constexpr uint32_t RingSlot(uint32_t serial) { return serial % kDrawRingSlots; }

// The sample counter is written by the service while library instances read
// it: published with release order after the packet it announces, read with
// acquire order before the packet.
inline uint32_t LoadCounter(const DrawProtocolSection& section) {
  return __atomic_load_n(&section.counter, __ATOMIC_ACQUIRE);
}
inline void StoreCounter(DrawProtocolSection& section, uint32_t value) {
  __atomic_store_n(&section.counter, value, __ATOMIC_RELEASE);
}

}  // namespace corvex
