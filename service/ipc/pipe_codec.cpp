/*
 * Converts between the service's own tablet state (DeviceInfo, TabletSettings, profiles and
 * assignment lists) and the fixed records and encoded lists that travel over the pipe. The
 * outbound converters zero each record with memset before filling it, so padding and unset fields
 * leave as zeros. The inbound converters copy fields back and can change or refuse values against
 * the device: a work area past the tablet's extent is clamped, a pen display's work area is forced
 * to the whole tablet, and an empty application list is refused. The list functions leave the byte
 * layout to the shared record codec and only map assignment fields. The monitor helpers read
 * monitor entries 1 to count, with entry 0 as the fallback.
 */
#include "service/ipc/pipe_codec.h"

#include <algorithm>
#include <cstring>

#include "common/vendor_ids.h"
#include "common/pipe_lists.h"
#include "common/pipe_text.h"
#include "service/settings/settings_layout.h"
#include "service/settings/settings_values.h"

namespace ipc {

namespace {

// Fixed product names of the models whose firmware reports a generic string.
struct NamedModel {
  uint16_t productId;
  const char* name;
};
// Used by SubstituteModelName only after the vendor ID has matched.
constexpr NamedModel kNamedModels[] = {
    {0x0005, "Corvex Sketch M"},
    {0x0008, "Corvex Studio L"},
    {0x1002, "Corvex Display 16"},
};
// Hotkey count set together with the name for product 0x0005.
constexpr uint8_t kSketchMHotkeys = 4;

bool IsPenDisplay(const DeviceInfo& info) { return info.newGeneration != 0; }

// Zero, or a side past the maximum, becomes the maximum. A negative side compares as a large
// unsigned value, so it is replaced too. Example: with maximum 15200, side -1 becomes 4294967295,
// which is above 15200, so the result is 15200. Side 8000 stays 8000.
int32_t ClampSide(int32_t side, uint32_t maximum) {
  return side == 0 || static_cast<uint32_t>(side) > maximum ? static_cast<int32_t>(maximum) : side;
}

// Dial and touch lists have their own shapes. Every other kind is plain.
corvex::ListShape ShapeOf(AssignmentListKind kind) {
  return kind == AssignmentListKind::kDial    ? corvex::ListShape::kDial
         : kind == AssignmentListKind::kTouch ? corvex::ListShape::kTouch
                                              : corvex::ListShape::kPlain;
}

}  // namespace

// --- Device information ---------------------------------------------------------

corvex::DeviceInfoRecord DeviceInfoOf(uint64_t handle, const DeviceInfo& info) {
  corvex::DeviceInfoRecord record;
  std::memset(&record, 0, sizeof record);
  record.deviceHandle = handle;
  record.vendorId = info.vendorId;
  record.productId = info.productId;
  // Up to the terminating zero; the field stays zero-filled after it.
  const size_t length = strnlen(info.modelName, sizeof info.modelName - 1);
  std::memcpy(record.modelName, info.modelName, length);
  return record;
}

corvex::DeviceCapsRecord DeviceCapsOf(uint64_t handle, const DeviceInfo& info) {
  corvex::DeviceCapsRecord record;
  std::memset(&record, 0, sizeof record);
  record.deviceHandle = handle;
  record.attributeByte = info.attributeByte;
  record.maxX = info.maxX;
  record.maxY = info.maxY;
  record.maxPressure = static_cast<uint16_t>(info.maxPressure);
  record.attributeWord = info.attributeWord;
  record.hotkeyCount = info.hotkeyCount;
  record.softkeyCount = info.softkeyCount;
  record.dialCount = info.dialCount;
  record.touchCount = info.touchCount;
  // Any nonzero generation goes out as 1.
  record.newGeneration = info.newGeneration != 0 ? 1 : 0;
  record.firmwareVersion = info.firmwareVersion;
  return record;
}

// Replaces the name only for the tablet vendor and a listed product, and returns whether it did.
// The buffer is zeroed first and the copy stops one byte short, so the result is always
// terminated.
bool SubstituteModelName(DeviceInfo& info) {
  if (info.vendorId != corvex::kTabletVendor) return false;
  for (const NamedModel& model : kNamedModels) {
    if (model.productId != info.productId) continue;
    std::memset(info.modelName, 0, sizeof info.modelName);
    std::strncpy(info.modelName, model.name, sizeof info.modelName - 1);
    if (model.productId == 0x0005) info.hotkeyCount = kSketchMHotkeys;
    return true;
  }
  return false;
}

// --- Fixed records ----------------------------------------------------------------

corvex::PenInfoRecord PenInfoOf(uint64_t handle, const TabletSettings& settings) {
  corvex::PenInfoRecord record;
  std::memset(&record, 0, sizeof record);
  record.deviceHandle = handle;
  record.pressureLeft = settings.pressureLeft;
  record.pressureMiddleX = settings.pressureMiddleX;
  record.pressureMiddleY = settings.pressureMiddleY;
  record.pressureRight = settings.pressureRight;
  record.reportRate = settings.reportRate;
  record.penFirstBtnReassigned = settings.penFirstBtnReassigned;
  record.penSecondBtnReassigned = settings.penSecondBtnReassigned;
  return record;
}

void StorePenInfo(const corvex::PenInfoRecord& record, TabletSettings& settings) {
  settings.pressureLeft = record.pressureLeft;
  settings.pressureMiddleX = record.pressureMiddleX;
  settings.pressureMiddleY = record.pressureMiddleY;
  settings.pressureRight = record.pressureRight;
  settings.reportRate = record.reportRate;
  settings.penFirstBtnReassigned = record.penFirstBtnReassigned;
  settings.penSecondBtnReassigned = record.penSecondBtnReassigned;
}

corvex::WorkModeRecord WorkModeOf(uint64_t handle, const TabletSettings& settings) {
  corvex::WorkModeRecord record;
  std::memset(&record, 0, sizeof record);
  record.deviceHandle = handle;
  record.workAreaLeft = settings.workArea.left;
  record.workAreaTop = settings.workArea.top;
  record.workAreaRight = settings.workArea.right;
  record.workAreaBottom = settings.workArea.bottom;
  record.workOrientation = settings.workOrientation;
  record.tabletWorkMode = static_cast<uint8_t>(settings.tabletWorkMode);
  record.windowsInk = static_cast<uint8_t>(settings.windowsInk);
  record.mouseRate = settings.mouseRate;
  record.clickDisable = static_cast<uint8_t>(settings.clickDisable);
  record.fpsGameMode = static_cast<uint8_t>(settings.fpsGameMode);
  return record;
}

// Right and bottom are clamped in the caller's record itself, so the caller sees what was stored.
// Left and top pass through unclamped. A pen display then ignores the requested area and takes the
// whole tablet, 0,0 to maxX,maxY.
void StoreWorkMode(corvex::WorkModeRecord& record, const DeviceInfo& info,
                   TabletSettings& settings) {
  record.workAreaRight = ClampSide(record.workAreaRight, info.maxX);
  record.workAreaBottom = ClampSide(record.workAreaBottom, info.maxY);
  settings.workArea.left = record.workAreaLeft;
  settings.workArea.top = record.workAreaTop;
  settings.workArea.right = record.workAreaRight;
  settings.workArea.bottom = record.workAreaBottom;
  settings.workOrientation = record.workOrientation;
  settings.tabletWorkMode = record.tabletWorkMode;
  settings.windowsInk = record.windowsInk;
  settings.mouseRate = record.mouseRate;
  settings.clickDisable = record.clickDisable;
  settings.fpsGameMode = record.fpsGameMode;
  if (IsPenDisplay(info)) {
    settings.workArea.left = 0;
    settings.workArea.top = 0;
    settings.workArea.right = static_cast<int32_t>(info.maxX);
    settings.workArea.bottom = static_cast<int32_t>(info.maxY);
  }
}

corvex::ScreenMapRecord ScreenMapOf(uint64_t handle, const TabletSettings& settings) {
  corvex::ScreenMapRecord record;
  std::memset(&record, 0, sizeof record);
  record.deviceHandle = handle;
  record.screenId = settings.screenId;
  record.screenMapLeft = settings.screenMap.left;
  record.screenMapTop = settings.screenMap.top;
  record.screenMapRight = settings.screenMap.right;
  record.screenMapBottom = settings.screenMap.bottom;
  record.tabletMonitorNumber = settings.tabletMonitorNumber;
  corvex::PutRecordText(record.screenName, settings::FieldText(settings.screenName));
  record.antiAliasing = static_cast<uint8_t>(settings.antiAliasing);
  record.matchRation = static_cast<uint8_t>(settings.matchRation);
  return record;
}

// The screen name is decoded first. If that fails, false is returned and no field of settings has
// changed.
bool StoreScreenMap(const corvex::ScreenMapRecord& record, TabletSettings& settings) {
  std::wstring name;
  if (!corvex::GetRecordText(record.screenName, name)) return false;
  settings.screenId = record.screenId;
  settings.screenMap.left = record.screenMapLeft;
  settings.screenMap.top = record.screenMapTop;
  settings.screenMap.right = record.screenMapRight;
  settings.screenMap.bottom = record.screenMapBottom;
  settings::CopyToField(settings.screenName, name);
  settings.antiAliasing = record.antiAliasing;
  settings.matchRation = record.matchRation;
  return true;
}

corvex::CalibrationRecord CalibrationOf(uint64_t handle, const TabletSettings& settings) {
  corvex::CalibrationRecord record;
  std::memset(&record, 0, sizeof record);
  record.deviceHandle = handle;
  record.calibrated = settings.calibrated != 0 ? 1 : 0;
  record.kX = settings.kX;
  record.kY = settings.kY;
  record.kcLX = settings.kcLX;
  record.kcLY = settings.kcLY;
  return record;
}

void StoreCalibration(const corvex::CalibrationRecord& record, TabletSettings& settings) {
  // Any stored calibration ends a suspension, even one without a calibration. A record with
  // calibrated 0 keeps the old flag and coefficients.
  settings.calibrationSuspended = 0;
  if (record.calibrated == 0) return;
  settings.calibrated = 1;
  settings.kX = record.kX;
  settings.kY = record.kY;
  settings.kcLX = record.kcLX;
  settings.kcLY = record.kcLY;
}

// --- Profiles and assignment lists ------------------------------------------------

AssignmentList& ListOf(AppProfile& profile, AssignmentListKind kind) {
  // The layout table gives the member pointer of the list for each kind.
  return profile.*settings::LayoutOf(kind).member;
}

const AssignmentList& ListOf(const AppProfile& profile, AssignmentListKind kind) {
  return profile.*settings::LayoutOf(kind).member;
}

// Gesture names go out only for touch lists. Other kinds send an empty string in that slot.
std::vector<uint8_t> EncodeList(uint64_t handle, int32_t profileIndex, AssignmentListKind kind,
                                const AssignmentList& list) {
  std::vector<corvex::WireAssignment> entries;
  entries.reserve(list.size());
  for (const auto& assignment : list) {
    entries.push_back({assignment->function, assignment->keyStroke, assignment->appPath,
                       kind == AssignmentListKind::kTouch ? assignment->gestureName : std::wstring()});
  }
  return corvex::EncodeListRecord(handle, profileIndex, ShapeOf(kind), entries);
}

std::vector<uint8_t> EncodeAppList(uint64_t handle, const TabletSettings& settings) {
  std::vector<corvex::WireProfile> profiles;
  profiles.reserve(settings.apps.size());
  for (const auto& profile : settings.apps) {
    profiles.push_back({std::wstring(settings::FieldText(profile->applicationName)),
                        std::wstring(settings::FieldText(profile->applicationPath))});
  }
  return corvex::EncodeAppListRecord(handle, profiles);
}

std::optional<AssignmentList> DecodeList(AssignmentListKind kind, std::span<const uint8_t> record,
                                         CTabletRecord* owner, Refusal& refusal) {
  corvex::AssignmentListRecord head;
  std::vector<corvex::WireAssignment> entries;
  // The shared codec checks the record against the kind's shape and writes the reason for any
  // refusal.
  if (!corvex::DecodeListRecord(record, ShapeOf(kind), head, entries, refusal.reason)) {
    return std::nullopt;
  }
  AssignmentList list;
  list.reserve(entries.size());
  for (corvex::WireAssignment& entry : entries) {
    auto assignment = std::make_unique<ButtonAssignment>();
    assignment->function = entry.function;
    assignment->keyStroke = std::move(entry.keyStroke);
    assignment->appPath = std::move(entry.appPath);
    assignment->gestureName = std::move(entry.gestureName);
    // Each new assignment is owned by the list it goes into and points back to the given tablet.
    assignment->owner = owner;
    list.push_back(std::move(assignment));
  }
  return list;
}

std::optional<std::vector<std::unique_ptr<AppProfile>>> DecodeAppList(
    std::span<const uint8_t> record, Refusal& refusal) {
  corvex::AppListRecord head;
  std::vector<corvex::WireProfile> profiles;
  if (!corvex::DecodeAppListRecord(record, head, profiles, refusal.reason)) return std::nullopt;
  // Profile 0 serves every application without one of its own: a list
  // without it would leave every button of the tablet dead.
  if (profiles.empty()) {
    refusal.reason = "an application list keeps at least profile 0, the one for every application";
    return std::nullopt;
  }
  std::vector<std::unique_ptr<AppProfile>> apps;
  apps.reserve(profiles.size());
  // The wire order is kept, so the first wire profile becomes profile 0.
  for (const corvex::WireProfile& wire : profiles) {
    auto profile = std::make_unique<AppProfile>();
    settings::CopyToField(profile->applicationName, wire.name);
    settings::CopyToField(profile->applicationPath, wire.path);
    apps.push_back(std::move(profile));
  }
  return apps;
}

// entryIndex -1 resets every entry, a non-negative index resets one entry, and any other negative
// resets nothing. Indexes beyond either the factory entries or the list are skipped. Example: 5
// factory entries over a list of 8 reset only entries 0 to 4.
void ApplyFactoryEntries(const std::vector<FactoryEntry>& work, int32_t entryIndex,
                         AssignmentListKind kind, AssignmentList& list) {
  auto copy = [&](size_t i) {
    if (i >= work.size() || i >= list.size()) return;
    ButtonAssignment& target = *list[i];
    target.function = work[i].function;
    target.keyStroke = work[i].keyStroke;
    target.appPath = work[i].appPath;
    if (kind == AssignmentListKind::kTouch) target.gestureName = work[i].gestureName;
  };
  if (entryIndex == -1) {
    for (size_t i = 0; i < list.size(); ++i) copy(i);
  } else if (entryIndex >= 0) {
    copy(static_cast<size_t>(entryIndex));
  }
}

// --- Monitors -------------------------------------------------------------------------

std::vector<uint8_t> EncodeMonitorRects(const MonitorTables& monitors) {
  // Entries start at index 1, so count is kept between 0 and kMaxMonitorRecords - 1, and n never
  // passes that last index.
  const int32_t count = monitors.count < 0                       ? 0
                        : monitors.count > kMaxMonitorRecords - 1 ? kMaxMonitorRecords - 1
                                                                  : monitors.count;
  const corvex::MonitorRectsReply head{static_cast<uint32_t>(count)};
  // A count header followed by count packed rects. memcpy writes them without any alignment needs.
  std::vector<uint8_t> out(sizeof head + size_t(count) * sizeof(corvex::PipeRect));
  std::memcpy(out.data(), &head, sizeof head);
  for (int32_t n = 1; n <= count; ++n) {
    const RECT& r = monitors.logical[n].rect;
    const corvex::PipeRect rect{r.left, r.top, r.right, r.bottom};
    std::memcpy(out.data() + sizeof head + size_t(n - 1) * sizeof rect, &rect, sizeof rect);
  }
  return out;
}

FineModePlacement PlaceFineModeFrame(POINT cursor, const MonitorTables& monitors) {
  // n stays 0 when the cursor lies on none of the listed monitors, and entry 0 then supplies both
  // rects.
  int n = 0;
  // A negative count leaves the loop empty.
  const int32_t count = monitors.count < kMaxMonitorRecords ? monitors.count : kMaxMonitorRecords - 1;
  for (int32_t i = 1; i <= count; ++i) {
    if (PtInRect(&monitors.logical[i].rect, cursor)) {
      n = i;
      break;
    }
  }
  const RECT& l = monitors.logical[n].rect;
  const RECT& p = monitors.physical[n].rect;
  // 64-bit arithmetic keeps the products below from overflowing.
  const int64_t logicalWidth = int64_t{l.right} - l.left;
  const int64_t logicalHeight = int64_t{l.bottom} - l.top;
  const int64_t physicalWidth = int64_t{p.right} - p.left;
  const int64_t physicalHeight = int64_t{p.bottom} - p.top;
  // 320 x 210 physical pixels in logical units; an empty physical extent
  // counts as the logical one.
  const auto w = static_cast<LONG>(physicalWidth != 0 ? logicalWidth * 320 / physicalWidth : 320);
  const auto h = static_cast<LONG>(physicalHeight != 0 ? logicalHeight * 210 / physicalHeight : 210);

  // Centred on the cursor. With an odd w, halving truncates, so the frame is w - 1 wide until a
  // clamp below sets one side.
  RECT placed{cursor.x - w / 2, cursor.y - h / 2, cursor.x + w / 2, cursor.y + h / 2};
  // Left and top are clamped first, then right and bottom. A frame larger than the monitor
  // therefore ends flush with the right or bottom edge and sticks out on the other side.
  if (placed.left < l.left) {
    placed.left = l.left;
    placed.right = l.left + w;
  }
  if (placed.top < l.top) {
    placed.top = l.top;
    placed.bottom = l.top + h;
  }
  if (placed.right > l.right) {
    placed.left = l.right - w;
    placed.right = l.right;
  }
  if (placed.bottom > l.bottom) {
    placed.top = l.bottom - h;
    placed.bottom = l.bottom;
  }
  // The physical rect of the chosen monitor is returned together with the placed frame in logical
  // units.
  return {p, placed};
}

}  // namespace ipc
