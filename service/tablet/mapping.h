#pragma once
// From tablet units to the screen: monitor tables, the choice of screen and
// the per-sample mapping, as plain functions over plain records so any
// monitor layout can be tested.

#include <windows.h>

#include <cstdint>

#include "service/core/tablet_settings.h"
#include "service/core/monitors.h"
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

// Transforms sample in place and fills out. 0, or -1 to reject the sample.
int MapSample(const DeviceInfo& info, TabletSettings& settings, int32_t appClass,
              PenSample& sample, MappingContext& context, MappedSample& out);

// Fills the mapped pressure (0..8191) and tilt of out from the sample.
void ApplyPressureCurve(const DeviceInfo& info, const TabletSettings& settings,
                        const PenSample& sample, MappedSample& out);

// WinTab X and Y from the cursor position instead of the pen.
void CursorToWinTab(POINT cursor, const MonitorTables& monitors, int32_t appClass,
                    MappedSample& out);

// ChooseScreen on a connected tablet under its settings lock, then (when save
// is nonzero) SaveTabletSettings.
void ChooseScreenForTablet(CServiceContext& context, CTabletRecord& tablet, int save);
