#pragma once
// Records carried after the 4-byte header of a settings-pipe message. Both
// ends (the service and the settings application, each 32- or 64-bit) read
// them byte for byte, so they are packed and every size and offset is pinned.
// Text fields are UTF-16 code units, zero-filled after the text.

#include <cstddef>
#include <cstdint>

namespace corvex {

static_assert(sizeof(wchar_t) == 2, "text fields are UTF-16 code units");

constexpr size_t kModelNameBytes = 32;
constexpr size_t kScreenNameUnits = 130;
constexpr size_t kApplicationNameUnits = 100;
constexpr size_t kApplicationPathUnits = 260;
constexpr size_t kKeyStrokeUnits = 1040;
constexpr size_t kAppPathUnits = 130;
constexpr size_t kGestureNameUnits = 100;
constexpr uint32_t kDialGroupEntries = 4;  // dial lists travel in groups of four entries

#pragma pack(push, 1)

struct PipeRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct DeviceInfoRecord {
  uint64_t deviceHandle;
  uint16_t vendorId;
  uint16_t productId;
  char modelName[kModelNameBytes];  // ANSI
};

struct DeviceCapsRecord {
  uint64_t deviceHandle;
  uint8_t attributeByte;
  uint32_t maxX;
  uint32_t maxY;
  uint16_t maxPressure;
  uint16_t attributeWord;
  uint8_t hotkeyCount;
  uint8_t softkeyCount;
  uint8_t dialCount;
  uint8_t touchCount;
  uint16_t newGeneration;  // 0 or 1
  uint32_t firmwareVersion;
};

struct PenInfoRecord {
  uint64_t deviceHandle;
  float pressureLeft;
  float pressureMiddleX;
  float pressureMiddleY;
  float pressureRight;
  float reportRate;
  uint8_t penFirstBtnReassigned;
  uint8_t penSecondBtnReassigned;
};

struct WorkModeRecord {
  uint64_t deviceHandle;
  int32_t workAreaLeft;
  int32_t workAreaTop;
  int32_t workAreaRight;
  int32_t workAreaBottom;
  uint16_t workOrientation;
  uint8_t tabletWorkMode;
  uint8_t windowsInk;
  uint8_t mouseRate;
  uint8_t clickDisable;
  uint8_t fpsGameMode;
};

struct ScreenMapRecord {
  uint64_t deviceHandle;
  uint32_t screenId;
  int32_t screenMapLeft;
  int32_t screenMapTop;
  int32_t screenMapRight;
  int32_t screenMapBottom;
  int32_t tabletMonitorNumber;  // filled in replies; ignored in requests
  wchar_t screenName[kScreenNameUnits];
  uint8_t antiAliasing;
  uint8_t matchRation;
};

// Followed by `count` AppListEntry items.
struct AppListRecord {
  uint64_t deviceHandle;
  uint32_t count;  // at most 255
};

struct AppListEntry {
  wchar_t applicationName[kApplicationNameUnits];
  wchar_t applicationPath[kApplicationPathUnits];
};

struct AssignmentEntry {
  int32_t function;
  wchar_t keyStroke[kKeyStrokeUnits];  // at most 1039 characters
  wchar_t appPath[kAppPathUnits];      // at most 129 characters
};

// Followed by `count` AssignmentEntry items; for the dial list `count` counts
// groups and 4 x count entries follow.
struct AssignmentListRecord {
  uint64_t deviceHandle;
  int32_t profileIndex;
  uint32_t count;
};

struct TouchEntry {
  wchar_t gestureName[kGestureNameUnits];
  AssignmentEntry assignment;
};

// Followed by `count` TouchEntry items.
struct TouchListRecord {
  uint64_t deviceHandle;
  int32_t profileIndex;
  uint32_t count;
};

struct DefaultListRequest {
  uint64_t deviceHandle;
  int32_t profileIndex;
  int32_t entryIndex;  // -1: every entry
};

struct CalibrationRecord {
  uint64_t deviceHandle;
  uint8_t calibrated;  // nonzero: the factors below are a result
  float kX;
  float kY;
  float kcLX;
  float kcLY;
};

struct CapturedPointsRecord {
  uint64_t deviceHandle;
  int32_t firstX;
  int32_t firstY;
  int32_t secondX;
  int32_t secondY;
};

#pragma pack(pop)

constexpr size_t AppListRecordSize(uint32_t count) {
  return sizeof(AppListRecord) + size_t{count} * sizeof(AppListEntry);
}
constexpr size_t AssignmentListRecordSize(uint32_t entries) {
  return sizeof(AssignmentListRecord) + size_t{entries} * sizeof(AssignmentEntry);
}
constexpr size_t TouchListRecordSize(uint32_t count) {
  return sizeof(TouchListRecord) + size_t{count} * sizeof(TouchEntry);
}

static_assert(sizeof(PipeRect) == 16);
static_assert(offsetof(PipeRect, left) == 0);
static_assert(offsetof(PipeRect, top) == 4);
static_assert(offsetof(PipeRect, right) == 8);
static_assert(offsetof(PipeRect, bottom) == 12);

static_assert(sizeof(DeviceInfoRecord) == 44);
static_assert(offsetof(DeviceInfoRecord, deviceHandle) == 0);
static_assert(offsetof(DeviceInfoRecord, vendorId) == 8);
static_assert(offsetof(DeviceInfoRecord, productId) == 10);
static_assert(offsetof(DeviceInfoRecord, modelName) == 12);

static_assert(sizeof(DeviceCapsRecord) == 31);
static_assert(offsetof(DeviceCapsRecord, deviceHandle) == 0);
static_assert(offsetof(DeviceCapsRecord, attributeByte) == 8);
static_assert(offsetof(DeviceCapsRecord, maxX) == 9);
static_assert(offsetof(DeviceCapsRecord, maxY) == 13);
static_assert(offsetof(DeviceCapsRecord, maxPressure) == 17);
static_assert(offsetof(DeviceCapsRecord, attributeWord) == 19);
static_assert(offsetof(DeviceCapsRecord, hotkeyCount) == 21);
static_assert(offsetof(DeviceCapsRecord, softkeyCount) == 22);
static_assert(offsetof(DeviceCapsRecord, dialCount) == 23);
static_assert(offsetof(DeviceCapsRecord, touchCount) == 24);
static_assert(offsetof(DeviceCapsRecord, newGeneration) == 25);
static_assert(offsetof(DeviceCapsRecord, firmwareVersion) == 27);

static_assert(sizeof(PenInfoRecord) == 30);
static_assert(offsetof(PenInfoRecord, deviceHandle) == 0);
static_assert(offsetof(PenInfoRecord, pressureLeft) == 8);
static_assert(offsetof(PenInfoRecord, pressureMiddleX) == 12);
static_assert(offsetof(PenInfoRecord, pressureMiddleY) == 16);
static_assert(offsetof(PenInfoRecord, pressureRight) == 20);
static_assert(offsetof(PenInfoRecord, reportRate) == 24);
static_assert(offsetof(PenInfoRecord, penFirstBtnReassigned) == 28);
static_assert(offsetof(PenInfoRecord, penSecondBtnReassigned) == 29);

static_assert(sizeof(WorkModeRecord) == 31);
static_assert(offsetof(WorkModeRecord, deviceHandle) == 0);
static_assert(offsetof(WorkModeRecord, workAreaLeft) == 8);
static_assert(offsetof(WorkModeRecord, workAreaTop) == 12);
static_assert(offsetof(WorkModeRecord, workAreaRight) == 16);
static_assert(offsetof(WorkModeRecord, workAreaBottom) == 20);
static_assert(offsetof(WorkModeRecord, workOrientation) == 24);
static_assert(offsetof(WorkModeRecord, tabletWorkMode) == 26);
static_assert(offsetof(WorkModeRecord, windowsInk) == 27);
static_assert(offsetof(WorkModeRecord, mouseRate) == 28);
static_assert(offsetof(WorkModeRecord, clickDisable) == 29);
static_assert(offsetof(WorkModeRecord, fpsGameMode) == 30);

static_assert(sizeof(ScreenMapRecord) == 294);
static_assert(offsetof(ScreenMapRecord, deviceHandle) == 0);
static_assert(offsetof(ScreenMapRecord, screenId) == 8);
static_assert(offsetof(ScreenMapRecord, screenMapLeft) == 12);
static_assert(offsetof(ScreenMapRecord, screenMapTop) == 16);
static_assert(offsetof(ScreenMapRecord, screenMapRight) == 20);
static_assert(offsetof(ScreenMapRecord, screenMapBottom) == 24);
static_assert(offsetof(ScreenMapRecord, tabletMonitorNumber) == 28);
static_assert(offsetof(ScreenMapRecord, screenName) == 32);
static_assert(offsetof(ScreenMapRecord, antiAliasing) == 292);
static_assert(offsetof(ScreenMapRecord, matchRation) == 293);

static_assert(sizeof(AppListRecord) == 12);
static_assert(offsetof(AppListRecord, deviceHandle) == 0);
static_assert(offsetof(AppListRecord, count) == 8);
static_assert(sizeof(AppListEntry) == 720);
static_assert(offsetof(AppListEntry, applicationName) == 0);
static_assert(offsetof(AppListEntry, applicationPath) == 200);

static_assert(sizeof(AssignmentEntry) == 2344);
static_assert(offsetof(AssignmentEntry, function) == 0);
static_assert(offsetof(AssignmentEntry, keyStroke) == 4);
static_assert(offsetof(AssignmentEntry, appPath) == 2084);

static_assert(sizeof(AssignmentListRecord) == 16);
static_assert(offsetof(AssignmentListRecord, deviceHandle) == 0);
static_assert(offsetof(AssignmentListRecord, profileIndex) == 8);
static_assert(offsetof(AssignmentListRecord, count) == 12);

static_assert(sizeof(TouchEntry) == 2544);
static_assert(offsetof(TouchEntry, gestureName) == 0);
static_assert(offsetof(TouchEntry, assignment) == 200);
static_assert(offsetof(TouchEntry, assignment) + offsetof(AssignmentEntry, function) == 200);
static_assert(offsetof(TouchEntry, assignment) + offsetof(AssignmentEntry, keyStroke) == 204);
static_assert(offsetof(TouchEntry, assignment) + offsetof(AssignmentEntry, appPath) == 2284);

static_assert(sizeof(TouchListRecord) == 16);
static_assert(offsetof(TouchListRecord, deviceHandle) == 0);
static_assert(offsetof(TouchListRecord, profileIndex) == 8);
static_assert(offsetof(TouchListRecord, count) == 12);

static_assert(sizeof(DefaultListRequest) == 16);
static_assert(offsetof(DefaultListRequest, deviceHandle) == 0);
static_assert(offsetof(DefaultListRequest, profileIndex) == 8);
static_assert(offsetof(DefaultListRequest, entryIndex) == 12);

static_assert(sizeof(CalibrationRecord) == 25);
static_assert(offsetof(CalibrationRecord, deviceHandle) == 0);
static_assert(offsetof(CalibrationRecord, calibrated) == 8);
static_assert(offsetof(CalibrationRecord, kX) == 9);
static_assert(offsetof(CalibrationRecord, kY) == 13);
static_assert(offsetof(CalibrationRecord, kcLX) == 17);
static_assert(offsetof(CalibrationRecord, kcLY) == 21);

static_assert(sizeof(CapturedPointsRecord) == 24);
static_assert(offsetof(CapturedPointsRecord, deviceHandle) == 0);
static_assert(offsetof(CapturedPointsRecord, firstX) == 8);
static_assert(offsetof(CapturedPointsRecord, firstY) == 12);
static_assert(offsetof(CapturedPointsRecord, secondX) == 16);
static_assert(offsetof(CapturedPointsRecord, secondY) == 20);

// The sizes the 16-bit length field allows (header included), as the
// protocol states them.
static_assert(4 + AppListRecordSize(90) <= 65535 && 4 + AppListRecordSize(91) > 65535);
static_assert(4 + AssignmentListRecordSize(27) <= 65535 && 4 + AssignmentListRecordSize(28) > 65535);
static_assert(4 + AssignmentListRecordSize(6 * kDialGroupEntries) <= 65535 &&
              4 + AssignmentListRecordSize(7 * kDialGroupEntries) > 65535);
static_assert(4 + TouchListRecordSize(25) <= 65535 && 4 + TouchListRecordSize(26) > 65535);

}  // namespace corvex
