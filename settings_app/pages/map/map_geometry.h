#pragma once
// What the mapping page and its editors work out without a window: where the
// chosen screen area and the tablet's work area lie in the preview, which
// monitor a stored screen choice names, what a display command does to the
// screen-mapping record, and which picture shows the tablet.

#include <windows.h>

#include <cstdint>
#include <string>

#include "common/pipe_records.h"
#include "settings_app/display/monitors.h"

namespace mapping {

// Menu commands of the page's four menu buttons.
constexpr UINT kScreenAll = 32799;
constexpr UINT kScreenPart = 32800;  // display i is kScreenPart + i
constexpr UINT kWorkAll = 32816;
constexpr UINT kWorkPart = 32817;
constexpr UINT kRotateCaption = 32824;
constexpr UINT kRotate0 = 32825;  // .. kRotate0 + 3
constexpr UINT kOrient0 = 32832;  // .. kOrient0 + 3

// A part of a reference rectangle, as fractions of its width and height.
struct Fractions {
  double x0 = 0;
  double y0 = 0;
  double w = 1;
  double h = 1;
};
constexpr Fractions kWhole{};

// The fractions of area within reference; the whole when the reference has
// no width or height (a failed read must not divide by zero).
Fractions FractionsOf(const RECT& area, const RECT& reference);

// The rectangle that fractions cover in frame (products truncated).
RECT PlaceInFrame(const RECT& frame, const Fractions& part);

// The work area (tablet units) in the picture, for the orientation the
// tablet is turned to (0..3; other values as 0). The whole picture when the
// tablet reports no range.
Fractions WorkAreaFractions(const corvex::WorkModeRecord& mode, uint32_t maxX, uint32_t maxY);

// True when the work area is the tablet's whole surface.
bool IsWholeSurface(const corvex::WorkModeRecord& mode, uint32_t maxX, uint32_t maxY);

// The monitor (1..count) a stored screen choice names: first a monitor whose
// ID equals screenId, then one whose ID is one above it (stored files rely
// on that tolerance); with a screenName, the device name must match too.
// 0 when none does. The tables are not changed.
int FindMonitor(const app::MonitorTables& tables, uint32_t screenId, const wchar_t* screenName);

// The monitor a pen display calibrates on (1..count): the one its record
// names (a display, not all screens or a part), when that is the display's
// own monitor as the service and the rotation find it from
// tabletMonitorNumber (that id, else one above it). 0 otherwise.
int CalibrationMonitor(const corvex::ScreenMapRecord& record, const app::MonitorTables& tables);

// What the screen-map button and the preview show for a record.
struct ScreenView {
  Fractions part = kWhole;
  UINT command = 0;     // the menu item to show; 0: keep what it shows
  int display = 0;      // the monitor shown (1..count), 0 for none
};

// The view of record over tables (pure). In clone topology the view is
// monitor 1's, whatever the record says.
ScreenView ViewOfScreenMap(const corvex::ScreenMapRecord& record, const app::MonitorTables& tables, bool clone);

// A record whose monitor matched but had no screenName gets the matched
// monitor's device name, as the service fills it.
void FillScreenName(corvex::ScreenMapRecord& record, const app::MonitorTables& tables, int display);

// Display command for monitor `display` (1..count): the record names it.
// False, and the record unchanged, for a number outside the tables.
bool ChooseDisplay(corvex::ScreenMapRecord& record, const app::MonitorTables& tables, int display);

// "All screens": id 0 over the union of the physical monitors.
void ChooseAllScreens(corvex::ScreenMapRecord& record, const app::MonitorTables& tables);

// The display after `current` for the display-switch event: 1..count,
// wrapping; 0 without monitors.
int NextDisplay(int current, int count);

// The model whose product id 1 shows the alternative pictures.
constexpr char kAlternativeModel[] = "Corvex Sketch S Plus";

// The mapping page's picture of the tablet, by product id, model and the
// orientation it is turned to.
UINT MapPicture(uint16_t productId, const std::string& model, int orientation);
// The work-area editor's picture; 0 for a product without one.
UINT WorkAreaPicture(uint16_t productId, const std::string& model);

}  // namespace mapping
