// Placeholder until the coordinate mapping lands: no monitor is known and
// every sample is rejected, so nothing is injected.
#include "service/tablet/mapping.h"

bool EnumerateMonitors(MonitorTables& tables) {
  tables = MonitorTables{};
  return true;
}
ScreenMetrics CurrentScreenMetrics() { return {}; }
void ChooseScreen(const DeviceInfo&, TabletSettings&, MonitorTables&) {}
int MapSample(const DeviceInfo&, TabletSettings&, int32_t, PenSample&, MappingContext&,
              MappedSample&) {
  return -1;
}
void ApplyPressureCurve(const DeviceInfo&, const TabletSettings&, const PenSample&,
                        MappedSample&) {}
void CursorToWinTab(POINT, const MonitorTables&, int32_t, MappedSample&) {}
void ChooseScreenForTablet(CServiceContext&, CTablet&, int) {}
