#pragma once
// Plain records of one tablet: what the device says it is, the pen sample
// being processed, the state kept between reports, and the sample mapped to
// the screen. Kept free of Windows objects so the pen path can be tested and
// measured as plain functions.

#include <atomic>
#include <cstdint>

#include "service/core/app_class.h"
#include "service/core/report_modes.h"

// Read from the tablet when it connects and again after resume.
struct DeviceInfo {
  uint16_t vendorId = 0;   // copied from the connection
  uint16_t productId = 0;
  uint32_t winUsb = 0;     // connection driven through WinUSB
  char modelName[32] = {};
  uint32_t maxX = 0;
  uint32_t maxY = 0;
  uint32_t maxPressure = 0;  // 16 bits used
  uint8_t attributeByte = 0;
  uint8_t hotkeyCount = 0;
  uint8_t softkeyCount = 0;
  uint8_t dialCount = 0;
  uint8_t touchCount = 0;
  uint8_t newGeneration = 0;  // pen display
  uint16_t attributeWord = 0;
  uint32_t firmwareVersion = 0;
  uint32_t wideCoordinates = 0;
  uint32_t tilt = 0;
  uint8_t penStatusLow = 0;   // pen in range, tip and buttons up
  uint8_t penStatusHigh = 0;  // pen leaving range; calibration tap status of report 7
  uint8_t reportMode = 1;     // last mode announced by report 09 81
};

// Entries of one dial group in a dial assignment list; a ring whose two
// halves are picked by keys uses one group for each half.
constexpr int32_t kDialEntriesPerGroup = 4;

// Status bits of a pen sample.
constexpr uint8_t kStatusTip = 0x01;
constexpr uint8_t kStatusBarrel1 = 0x02;
constexpr uint8_t kStatusBarrel2 = 0x04;
constexpr uint8_t kStatusInRange = 0x80;
// A HID tablet's pen status as the pen leaves its range.
constexpr uint8_t kStatusLeaving = 0xC0;

struct PenSample {
  uint8_t status = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  uint16_t pressure = 0;
  int8_t tiltX = 0;
  int8_t tiltY = 0;
};

struct SmoothingWindow {
  uint32_t count = 0;
  uint32_t head = 0;  // ring index of the oldest sample
  uint32_t x[10] = {};
  uint32_t y[10] = {};
  uint16_t pressure[10] = {};
  uint64_t sumX = 0;
  uint64_t sumY = 0;
  uint64_t sumPressure = 0;
};

struct CapturedPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// Injection state of one tablet, kept by its tablet thread between samples
// and function runs.
struct InjectionState {
  uint8_t buttons = 0;  // of the next absolute or click report: bit 0 left, 1 right, 2 middle
  struct {
    uint8_t buttons = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    int32_t wheel = 0;
  } relative;            // mouse-mode motion of the next relative report
  int32_t leftDown = 0;  // a primary-button down went out through SendInput
  uint8_t emulatingLeft = 0;   // a click is being emulated on the ink path
  uint8_t emulatingRight = 0;
  uint8_t emulatedStatus = 0;  // status sent while an emulation runs
  int32_t clickX = 0;          // device position where an emulated left click started; 0, 0 none
  int32_t clickY = 0;
  uint8_t inkStatus = 0;       // status of the last pen report
  uint8_t eraserMode = 0;
  int32_t panState = 0;        // nonzero while the pan function holds the left button
  uint32_t panTick = 0;
};

// Pen and key state kept by the tablet thread between reports. The flags
// set from other threads (pen input disabled, capture) are plain 32-bit
// values written whole.
struct TabletRunState {
  PenSample sample;
  uint8_t previousStatus = 0;
  uint8_t winTabStatus = 0;
  AppClass appClass = AppClass::None;
  volatile int32_t penInputDisabled = 0;
  volatile int32_t captureActive = 0;
  volatile int32_t capturedCount = 0;
  CapturedPoint point1;
  CapturedPoint point2;
  uint8_t pressedHotkey = 0;
  uint8_t previousHotkey = 0;
  uint8_t ringMode = 0;
  uint8_t touchIndex = 0;
  SmoothingWindow smoothing;
  InjectionState injection;
  // The record queued behind the one being handled is a pen sample with the
  // same status: the tablet thread is behind, and the pen goes on moving.
  bool motionContinues = false;
  // The last mode command sent to the tablet, so one that never answers is
  // asked again at a bounded rate rather than on every sample.
  modes::ModeRequestGate modeRequest;
};

// Shared by every tablet thread of the process, as the pen path defines them.
// Every tablet thread reads and writes these: the counters advance on all
// tablets' samples and the last writer wins. Atomic, relaxed: no order is
// needed between them, only that each value is read and written whole.
struct DecoderGlobals {
  std::atomic<uint8_t> tipSeen{0};
  std::atomic<int32_t> detectionStreak{0};
  std::atomic<uint8_t> thinningCounter{0};
  std::atomic<uint32_t> ringTime{0};
  std::atomic<bool> ringTimeSet{false};
};

// Screen-space form of the current sample, written by the mapping and read
// by injection and the WinTab publisher.
struct MappedSample {
  int32_t absoluteX = 0;  // 0..65535 over the primary screen
  int32_t absoluteY = 0;
  int32_t deviceX = 0;    // 0..32767 over the desktop
  int32_t deviceY = 0;
  uint32_t pressure = 0;  // 0..8191
  uint16_t winTabPressure = 0;
  int8_t tiltX = 0;
  int8_t tiltY = 0;
  int32_t winTabTiltX = 0;
  int32_t winTabTiltY = 0;
  uint16_t winTabX = 0;   // 0..50000 over the desktop
  uint16_t winTabY = 0;   // 0..30000 over the desktop
};
