#pragma once
// The settings pipe's records <-> a tablet's device information and
// settings, as plain functions: building replies, checking and taking apart
// requests, the set-work-mode rule, the default-list copy, the fine-mode
// placement and the model-name substitution. No locks and no Windows calls:
// the server (pipe_commands.cpp) takes the locks around these.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/pipe_records.h"
#include "service/settings/settings_store.h"
#include "service/core/tablet_settings.h"
#include "service/core/monitors.h"
#include "service/core/tablet_types.h"

namespace ipc {

using settings::AssignmentListKind;

// --- Device information ---------------------------------------------------------

corvex::DeviceInfoRecord DeviceInfoOf(uint64_t handle, const DeviceInfo& info);
corvex::DeviceCapsRecord DeviceCapsOf(uint64_t handle, const DeviceInfo& info);

// Models whose own product string is replaced on the pipe: vendor 0x3A17,
// products 0x0005 (which also gets four express keys), 0x1002 and 0x0008.
// Changes info in place; false for every other model.
bool SubstituteModelName(DeviceInfo& info);

// --- Fixed records ----------------------------------------------------------------

corvex::PenInfoRecord PenInfoOf(uint64_t handle, const TabletSettings& settings);
void StorePenInfo(const corvex::PenInfoRecord& record, TabletSettings& settings);

corvex::WorkModeRecord WorkModeOf(uint64_t handle, const TabletSettings& settings);
// Set-work-mode without the screen choice: stores the record, then a right
// (bottom) that is 0 or, unsigned, beyond the tablet's maximum X (Y) becomes
// that maximum in the settings and in the record; a pen display's work area
// becomes the whole tablet (the record keeps the clamped values).
void StoreWorkMode(corvex::WorkModeRecord& record, const DeviceInfo& info,
                   TabletSettings& settings);

corvex::ScreenMapRecord ScreenMapOf(uint64_t handle, const TabletSettings& settings);
// Stores everything but tabletMonitorNumber. False, with nothing stored,
// when the screen name lacks its terminator.
bool StoreScreenMap(const corvex::ScreenMapRecord& record, TabletSettings& settings);

corvex::CalibrationRecord CalibrationOf(uint64_t handle, const TabletSettings& settings);
// Ends a running calibration; a record whose calibrated byte is nonzero
// also sets calibrated and the four factors.
void StoreCalibration(const corvex::CalibrationRecord& record, TabletSettings& settings);

// --- Profiles and assignment lists ------------------------------------------------

AssignmentList& ListOf(AppProfile& profile, AssignmentListKind kind);
const AssignmentList& ListOf(const AppProfile& profile, AssignmentListKind kind);

// The reply record of a get-list command (head and entries, without the
// pipe header). The dial list travels in whole groups of four: its count
// is the number of entries divided by four, and only those groups' entries
// are sent. A list too long for one message (its length field has 16 bits)
// is cut to the entries that fit, and the count says so.
std::vector<uint8_t> EncodeList(uint64_t handle, int32_t profileIndex, AssignmentListKind kind,
                                const AssignmentList& list);

// The GetAppList reply record; cut to the profiles that fit like EncodeList.
std::vector<uint8_t> EncodeAppList(uint64_t handle, const TabletSettings& settings);

// Why a request record was refused; printed by the server as one line.
struct Refusal {
  std::string reason;
};

// The entries of a set-list record (`record` = the bytes received after the
// header). Refused when the received bytes cannot hold the head or the
// count's entries, or a text lacks its terminator. Every assignment's owner
// is `owner`.
std::optional<AssignmentList> DecodeList(AssignmentListKind kind, std::span<const uint8_t> record,
                                         CTabletRecord* owner, Refusal& refusal);

// The profiles of a set-application-list record, each with five empty
// lists. Refused like DecodeList, and when it holds no profile at all.
std::optional<std::vector<std::unique_ptr<AppProfile>>> DecodeAppList(
    std::span<const uint8_t> record, Refusal& refusal);

// One factory entry of the default-list work record.
struct FactoryEntry {
  int32_t function = 0;
  std::wstring keyStroke;
  std::wstring appPath;
  std::wstring gestureName;  // touch lists only
};
// Default-list, step 2: copies factory entry i into list entry i for every
// entry (entryIndex -1) or only at entryIndex. Entries beyond the work record
// are left as they are. The caller has checked entryIndex.
void ApplyFactoryEntries(const std::vector<FactoryEntry>& work, int32_t entryIndex,
                         AssignmentListKind kind, AssignmentList& list);

// --- Monitors -------------------------------------------------------------------------

// The GetMonitorRects reply record: count, then monitors 1..count's logical
// rectangles.
std::vector<uint8_t> EncodeMonitorRects(const MonitorTables& monitors);

struct FineModePlacement {
  RECT physical;  // P: the physical rectangle of the monitor under the cursor
  RECT placed;    // 320 x 210 physical pixels around the cursor, in logical units
};
// The fine-mode frame around the cursor, kept inside the monitor under it
// (record 0, the desktop, when no monitor holds the cursor). A monitor whose
// physical rectangle is empty (its display settings were unreadable) is
// taken as unscaled: the frame is 320 x 210 logical pixels.
FineModePlacement PlaceFineModeFrame(POINT cursor, const MonitorTables& monitors);

}  // namespace ipc
