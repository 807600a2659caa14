#pragma once
// From tablet units to the screen: monitor tables, the choice of screen and
// the per-sample mapping, as plain functions over plain records so any
// monitor layout can be tested.

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "service/core/clock.h"
#include "service/core/line_rate_limit.h"
#include "service/core/monitors.h"
#include "service/core/tablet_settings.h"
#include "service/core/tablet_types.h"

class CServiceContext;
class CTabletRecord;

struct MappingContext {
  MonitorTables& monitors;  // the lookups may lower a matched monitor's ID by one
  const FineModeState& fineMode;
  ScreenMetrics screen;
};

// Rebuilds both tables from the system's monitors, and the primary screen's
// size with them. Returns false when there are more than nine monitors (the
// first nine are kept).
bool EnumerateMonitors(MonitorTables& tables);
ScreenMetrics CurrentScreenMetrics();

// Fixes screenId, screenName and screenMap against the current monitors (and
// for a pen display resets the work area). Does not save.
void ChooseScreen(const DeviceInfo& info, TabletSettings& settings, MonitorTables& monitors);

// Why a sample was not mapped; kNone when it was.
enum class MapRejection : uint8_t {
  kNone,
  kNoTabletRange,        // the tablet reported no coordinate range to divide by
  kOutsideTablet,        // outside the tablet's available rectangle, turned as the tablet lies
  kOutsideWorkArea,      // outside the work area (the active rectangle)
  kNoMonitors,           // no monitor to map onto
  kOutsideCalibration,   // a pen display's calibration carried it off the tablet
  kNoPrimaryScreen,      // the primary screen has no size yet
  kNoDesktopExtent,      // the desktop records have no extent to divide by
};
constexpr size_t kMapRejectionCount = 8;

// Transforms sample in place and fills out, in stages: the tablet's range,
// its turn, the work area, the monitors, the pen display's calibration, the
// stretch, the screen, the pressure curve. The first stage that rejects the
// sample says why, and leaves sample and out as they were. Prints nothing:
// the caller reports rejections (MapRejectionLog).
MapRejection MapSample(const DeviceInfo& info, TabletSettings& settings, AppClass appClass,
                       PenSample& sample, MappingContext& context, MappedSample& out);

// Where on the screen a mapped sample puts the pen, in the primary screen's
// pixels (negative or past its size on the monitors left of or below it):
// the title rule of detection looks there.
POINT PenScreenPoint(const MappedSample& mapped, const ScreenMetrics& primary);

// The diagnostic line of a reason, without its line end; null for the
// reasons that are dropped silently (a calibrated miss is an ordinary event
// at the panel's edge, the others are guards against records not yet read).
const char* MapRejectionText(MapRejection reason);

// Diagnostic lines of one tablet thread's rejected samples. A pen resting
// outside the work area is rejected a few hundred times a second, so each
// reason gets at most one line per interval; the next line of that reason
// tells how many were left out in between.
class MapRejectionLog {
 public:
  static constexpr DWORD kIntervalMs = svc::LineRateLimit::kIntervalMs;

  struct Line {
    MapRejection reason;
    uint32_t leftOut;  // rejections of the same reason since its previous line
    bool operator==(const Line&) const = default;
  };

  explicit MapRejectionLog(svc::IClock& clock) : lines_(clock, kMapRejectionCount) {}

  // The line this rejection is due to print, if any.
  std::optional<Line> Note(MapRejection reason);
  // Note, and the line written to the diagnostics.
  void Report(MapRejection reason);

 private:
  svc::LineRateLimit lines_;
};

// Fills the mapped pressure (0..8191) and tilt of out from the sample.
void ApplyPressureCurve(const DeviceInfo& info, const TabletSettings& settings,
                        const PenSample& sample, MappedSample& out);

// WinTab X and Y from the cursor position instead of the pen.
void CursorToWinTab(POINT cursor, const MonitorTables& monitors, AppClass appClass,
                    MappedSample& out);

// ChooseScreen on a connected tablet under its settings lock, then (when save
// is nonzero) SaveTabletSettings.
void ChooseScreenForTablet(CServiceContext& context, CTabletRecord& tablet, int save);
