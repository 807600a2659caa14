#pragma once
// The settings pipe: its name, the framing of every message, the command
// codes and the records carried after the 4-byte header. Every end (the
// service, the settings application, DoskaryCtl; 32- or 64-bit) reads them
// byte for byte, so they are packed and every size and offset is pinned.
// All integers are little-endian. Text fields are UTF-16 code units,
// zero-filled after the text; a text that fills its field without a
// terminating zero is malformed and the service ignores such a request.
//
// Exchange rules:
//   - A request is one pipe message: PipeHeader, then the request record.
//     The service reads at most kPipeMessageBytes of it and ignores the
//     length field; a message shorter than the header is ignored.
//   - A reply is one pipe message: PipeHeader with the request's command
//     code, then the reply record. GetDeviceCount is the one exception: its
//     reply is a bare uint32 without header.
//   - Commands without a reply get none: never wait for one.
//   - No command has an error reply. A request the service cannot act on
//     (unknown code, unknown or stale device handle, profile or entry index
//     out of range, count larger than the bytes sent, text without its
//     terminator) is ignored, and a request that expects a reply then gets
//     none.
//   - One client is served at a time; the others wait in WaitNamedPipe.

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
constexpr size_t kDeviceBytesData = 64;    // data field of WriteDeviceBytesRequest

// "\\.\pipe\VeltraneMessage" + "_" + the user's SID + "_" + the session (SessionPipeName).
constexpr wchar_t kSettingsPipeBaseName[] = L"\\\\.\\pipe\\VeltraneMessage";
// The largest message, header included, that the service reads.
constexpr size_t kPipeMessageBytes = 65536;

// Command codes. The comment gives the request record after the header and
// the reply record ("-" : no reply). "handle" is a DeviceHandleRequest; a
// longer record may be sent in its place (the rest is ignored).
enum class PipeCommand : uint16_t {
  GetDeviceCount = 0x1000,     // none -> bare uint32 (no header): number of tablets
  GetDeviceInfo = 0x1001,      // handle -> DeviceInfoRecord
  GetDeviceCaps = 0x1002,      // handle -> DeviceCapsRecord
  GetPenInfo = 0x1003,         // handle -> PenInfoRecord
  GetWorkMode = 0x1004,        // handle -> WorkModeRecord
  GetScreenMap = 0x1005,       // handle -> ScreenMapRecord
  GetDeviceHandle = 0x1007,    // DeviceIndexRequest -> DeviceHandleReply (0: no such index)
  GetAppList = 0x1008,         // handle -> AppListRecord + count AppListEntry
  GetPenButtonData = 0x1009,   // ListRequest -> AssignmentListRecord + entries
  GetHotkeyData = 0x100A,      // ListRequest -> AssignmentListRecord + entries
  GetDialData = 0x100B,        // ListRequest -> AssignmentListRecord (count = groups) + 4 x count entries
  GetTouchData = 0x100C,       // ListRequest -> TouchListRecord + TouchEntry items
  GetSoftkeyData = 0x100D,     // ListRequest -> AssignmentListRecord + entries
  GetMonitorRects = 0x1015,    // ignored -> MonitorRectsReply + count PipeRect
  GetFineModeRects = 0x1016,   // ignored -> FineModeRectsReply
  GetCapturedPoints = 0x1017,  // handle -> CapturedPointsRecord; ends point capture
  BeginCalibration = 0x1018,   // handle -> -
  GetCalibration = 0x1019,     // handle -> CalibrationRecord (calibrated, kX, kY, kcLX, kcLY)
  SaveSettings = 0x1100,       // handle -> -; writes the tablet's settings to the user file
  SetPenInputDisabled = 0x1200,  // PenInputDisabledRequest -> -
  WriteDeviceBytes = 0x1201,   // WriteDeviceBytesRequest -> -
  ReloadSettings = 0x1210,     // handle -> -; re-reads the user file for the tablet
  QuitService = 0x1300,        // none -> -; the service saves what changed and ends (its pipe closes)
  SetPenInfo = 0x2003,         // PenInfoRecord -> -
  SetWorkMode = 0x2004,        // WorkModeRecord -> -
  SetUserSettingScreenMapInfo = 0x2005,  // ScreenMapRecord -> -
  SetAppList = 0x2008,         // AppListRecord + entries -> -; every profile starts with empty lists
  SetPenButtonData = 0x2009,   // AssignmentListRecord + entries -> -
  SetHotkeyData = 0x200A,      // AssignmentListRecord + entries -> -
  SetDialData = 0x200B,        // AssignmentListRecord (count = groups) + 4 x count entries -> -
  SetTouchData = 0x200C,       // TouchListRecord + TouchEntry items -> -
  SetSoftkeyData = 0x200D,     // AssignmentListRecord + entries -> -
  DefaultPenInfo = 0x200E,     // handle -> PenInfoRecord (factory values, now stored)
  DefaultWorkMode = 0x200F,    // handle -> WorkModeRecord (factory values, now stored)
  DefaultScreenMap = 0x2010,   // handle -> ScreenMapRecord (factory values, now stored)
  DefaultCalibration = 0x2011,  // handle -> -
  DefaultPenButtonData = 0x2012,  // DefaultListRequest -> as GetPenButtonData
  DefaultHotkeyData = 0x2013,  // DefaultListRequest -> as GetHotkeyData
  DefaultDialData = 0x2014,    // DefaultListRequest -> as GetDialData
  DefaultTouchData = 0x2015,   // DefaultListRequest -> as GetTouchData
  DefaultSoftkeyData = 0x2016,  // DefaultListRequest -> as GetSoftkeyData
  BeginPointCapture = 0x2017,  // handle -> -; the next two pen taps are captured
  SetCalibration = 0x2018,     // CalibrationRecord -> -; ends calibration, stores a result
};

#pragma pack(push, 1)

struct PipeHeader {
  uint16_t length;  // of the whole message, header included
  uint16_t command;  // PipeCommand
};

struct DeviceHandleRequest {
  uint64_t deviceHandle;
};

struct DeviceIndexRequest {
  uint32_t index;  // position in the service's tablet list, from 0
};

struct DeviceHandleReply {
  uint64_t deviceHandle;  // 0 when the index is not below the tablet count
};

// The head of a get-list request: the client usually sends the whole
// AssignmentListRecord or TouchListRecord it holds, whose first 12 bytes
// these are.
struct ListRequest {
  uint64_t deviceHandle;
  int32_t profileIndex;
};

struct PenInputDisabledRequest {
  uint64_t deviceHandle;
  uint32_t disabled;  // nonzero: the tablet's pen samples are dropped
};

struct WriteDeviceBytesRequest {
  uint64_t deviceHandle;
  uint8_t data[kDeviceBytesData];
  uint8_t length;  // at most kDeviceBytesData
};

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

// Followed by `count` PipeRect: the logical rectangles of monitors 1..count.
struct MonitorRectsReply {
  uint32_t count;
};

struct FineModeRectsReply {
  PipeRect physical;  // the monitor under the cursor, physical pixels
  PipeRect placed;    // the fine-mode frame around the cursor, logical pixels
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

static_assert(sizeof(PipeHeader) == 4);
static_assert(offsetof(PipeHeader, length) == 0);
static_assert(offsetof(PipeHeader, command) == 2);

static_assert(sizeof(DeviceHandleRequest) == 8);
static_assert(offsetof(DeviceHandleRequest, deviceHandle) == 0);
static_assert(sizeof(DeviceIndexRequest) == 4);
static_assert(offsetof(DeviceIndexRequest, index) == 0);
static_assert(sizeof(DeviceHandleReply) == 8);
static_assert(offsetof(DeviceHandleReply, deviceHandle) == 0);

static_assert(sizeof(ListRequest) == 12);
static_assert(offsetof(ListRequest, deviceHandle) == 0);
static_assert(offsetof(ListRequest, profileIndex) == 8);

static_assert(sizeof(PenInputDisabledRequest) == 12);
static_assert(offsetof(PenInputDisabledRequest, deviceHandle) == 0);
static_assert(offsetof(PenInputDisabledRequest, disabled) == 8);

static_assert(sizeof(WriteDeviceBytesRequest) == 73);
static_assert(offsetof(WriteDeviceBytesRequest, deviceHandle) == 0);
static_assert(offsetof(WriteDeviceBytesRequest, data) == 8);
static_assert(offsetof(WriteDeviceBytesRequest, length) == 72);

static_assert(sizeof(MonitorRectsReply) == 4);
static_assert(offsetof(MonitorRectsReply, count) == 0);

static_assert(sizeof(FineModeRectsReply) == 32);
static_assert(offsetof(FineModeRectsReply, physical) == 0);
static_assert(offsetof(FineModeRectsReply, placed) == 16);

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

constexpr uint32_t kMaxAppListProfiles = 90;
constexpr uint32_t kMaxListEntriesPerMessage = 27;  // pen-button, hot-key, on-screen-key lists
constexpr uint32_t kMaxDialGroupsPerMessage = 6;
constexpr uint32_t kMaxTouchEntriesPerMessage = 25;

// Reply lengths as written in the reply header (header included).
constexpr uint16_t ReplyLength(size_t record) { return static_cast<uint16_t>(sizeof(PipeHeader) + record); }
static_assert(ReplyLength(sizeof(DeviceInfoRecord)) == 48);
static_assert(ReplyLength(sizeof(DeviceCapsRecord)) == 35);
static_assert(ReplyLength(sizeof(PenInfoRecord)) == 34);
static_assert(ReplyLength(sizeof(WorkModeRecord)) == 35);
static_assert(ReplyLength(sizeof(ScreenMapRecord)) == 298);
static_assert(ReplyLength(sizeof(DeviceHandleReply)) == 12);
static_assert(ReplyLength(sizeof(FineModeRectsReply)) == 36);
static_assert(ReplyLength(sizeof(CapturedPointsRecord)) == 28);
static_assert(ReplyLength(sizeof(CalibrationRecord)) == 29);
static_assert(ReplyLength(AppListRecordSize(1)) == 16 + 720);
static_assert(ReplyLength(AssignmentListRecordSize(1)) == 20 + 2344);
static_assert(ReplyLength(AssignmentListRecordSize(kDialGroupEntries)) == 20 + 9376);
static_assert(ReplyLength(TouchListRecordSize(1)) == 20 + 2544);
static_assert(ReplyLength(sizeof(MonitorRectsReply) + 2 * sizeof(PipeRect)) == 8 + 2 * 16);

}  // namespace corvex
