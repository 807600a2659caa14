/*
 * Window-free geometry and lookups for the mapping page. FractionsOf and PlaceInFrame turn a
 * rectangle into fractions of a reference and back into a preview frame, and WorkAreaFractions
 * does the same for the tablet's work area under its orientation. FindMonitor resolves a stored
 * screen choice against the monitor tables; CalibrationMonitor and ViewOfScreenMap build on it.
 * Entry 0 of the physical table serves as the union of all monitors, and entries 1..count are the
 * monitors themselves. MapPicture and WorkAreaPicture pick resource ids from fixed tables by
 * product id.
 */
#include "settings_app/pages/map/map_geometry.h"

#include <cwchar>

#include "common/work_area.h"

namespace mapping {

namespace {

// Subtracting in double keeps a wide rectangle's span from overflowing LONG.
double Width(const RECT& r) { return static_cast<double>(r.right) - r.left; }
double Height(const RECT& r) { return static_cast<double>(r.bottom) - r.top; }

// screenName holds at most kScreenNameUnits units and need not be terminated
// when it came over the pipe filled to the end.
std::wstring NameOf(const corvex::ScreenMapRecord& record) {
  return std::wstring(record.screenName, wcsnlen(record.screenName, corvex::kScreenNameUnits));
}

void SetName(corvex::ScreenMapRecord& record, const wchar_t* name) {
  // Zero-filling first, then copying at most kScreenNameUnits - 1 units, keeps the last unit a
  // terminator. A longer name is cut short.
  wmemset(record.screenName, L'\0', corvex::kScreenNameUnits);
  wcsncpy(record.screenName, name, corvex::kScreenNameUnits - 1);
}

}  // namespace

Fractions FractionsOf(const RECT& area, const RECT& reference) {
  const double w = Width(reference);
  const double h = Height(reference);
  if (w <= 0 || h <= 0) return kWhole;
  // Example: the area 1920,0..3840,1080 in the reference 0,0..3840,1080 gives x0 0.5, y0 0, w 0.5
  // and h 1.
  return {(area.left - reference.left) / w, (area.top - reference.top) / h, Width(area) / w, Height(area) / h};
}

RECT PlaceInFrame(const RECT& frame, const Fractions& part) {
  const double w = Width(frame);
  const double h = Height(frame);
  RECT r;
  r.left = frame.left + static_cast<LONG>(part.x0 * w);
  r.top = frame.top + static_cast<LONG>(part.y0 * h);
  // Right and bottom add the truncated size to the truncated origin. A part that reaches the
  // frame's edge can therefore end a pixel short of it: a 201-wide frame with x0 0.5 and w 0.5
  // gives 100 + 100.
  r.right = r.left + static_cast<LONG>(part.w * w);
  r.bottom = r.top + static_cast<LONG>(part.h * h);
  return r;
}

Fractions WorkAreaFractions(const corvex::WorkModeRecord& mode, uint32_t maxX, uint32_t maxY) {
  if (maxX == 0 || maxY == 0) return kWhole;
  const double X = maxX;
  const double Y = maxY;
  const double l = mode.workAreaLeft, t = mode.workAreaTop, r = mode.workAreaRight, b = mode.workAreaBottom;
  switch (mode.workOrientation) {
    // Turned a quarter, the picture's horizontal axis follows the tablet's Y, counted from the
    // bottom edge. For maxX 1000, maxY 500 and the area 100,50..600,450, this gives x0 0.1, y0
    // 0.1, w 0.8 and h 0.5.
    case 1: return {(Y - b) / Y, l / X, (b - t) / Y, (r - l) / X};
    // On a half turn, both axes are counted from the far edges.
    case 2: return {(X - r) / X, (Y - b) / Y, (r - l) / X, (b - t) / Y};
    case 3: return {t / Y, (X - r) / X, (b - t) / Y, (r - l) / X};
    default: return {l / X, t / Y, (r - l) / X, (b - t) / Y};
  }
}

bool IsWholeSurface(const corvex::WorkModeRecord& mode, uint32_t maxX, uint32_t maxY) {
  return corvex::IsWholeSurface(mode, maxX, maxY);
}

int FindMonitor(const app::MonitorTables& tables, uint32_t screenId, const wchar_t* screenName) {
  const bool named = screenName != nullptr && screenName[0] != L'\0';
  // count is capped so the loop stays inside the table: index 0 holds the union, and the monitors
  // sit at 1..count.
  const int count = tables.count < app::kMonitorEntries - 1 ? tables.count : app::kMonitorEntries - 1;
  // An exact ID wins over the tolerated one, wherever it lies in the table.
  for (const uint32_t off : {0u, 1u}) {
    for (int i = 1; i <= count; ++i) {
      const app::MonitorEntry& entry = tables.physical[i];
      if (entry.monitorId != screenId + off) continue;
      // Device names are compared over at most CCHDEVICENAME units.
      if (named && wcsncmp(entry.deviceName, screenName, CCHDEVICENAME) != 0) continue;
      return i;
    }
  }
  return 0;
}

int CalibrationMonitor(const corvex::ScreenMapRecord& record, const app::MonitorTables& tables) {
  // Id 0 (all screens) and id 1 (a custom part) name no single monitor.
  if (record.screenId == 0 || record.screenId == 1) return 0;
  const int named = FindMonitor(tables, record.screenId, NameOf(record).c_str());
  const int own = FindMonitor(tables, static_cast<uint32_t>(record.tabletMonitorNumber), nullptr);
  // Both lookups must land on the same entry. A stored name that picks a different monitor from
  // tabletMonitorNumber gives 0.
  return named != 0 && named == own ? named : 0;
}

ScreenView ViewOfScreenMap(const corvex::ScreenMapRecord& record, const app::MonitorTables& tables, bool clone) {
  const RECT& all = tables.physical[0].rect;
  ScreenView view;
  // In clone topology the record is ignored and monitor 1 is shown.
  if (clone && tables.count >= 1) {
    view.display = 1;
    view.command = kScreenPart + 1;
    view.part = FractionsOf(tables.physical[1].rect, all);
    return view;
  }
  if (record.screenId == 0) {
    view.command = kScreenAll;
    return view;
  }
  if (record.screenId == 1) {
    view.command = kScreenPart;
    const RECT area{record.screenMapLeft, record.screenMapTop, record.screenMapRight, record.screenMapBottom};
    view.part = FractionsOf(area, all);
    return view;
  }
  const std::wstring name = NameOf(record);
  const int i = FindMonitor(tables, record.screenId, name.c_str());
  // An unmatched monitor leaves command 0 and display 0 with the part whole, so the button keeps
  // what it shows.
  if (i == 0) return view;
  view.display = i;
  view.command = kScreenPart + static_cast<UINT>(i);
  view.part = FractionsOf(tables.physical[i].rect, all);
  return view;
}

void FillScreenName(corvex::ScreenMapRecord& record, const app::MonitorTables& tables, int display) {
  // The index is checked against both count and the table size before it is used.
  if (display < 1 || display > tables.count || display >= app::kMonitorEntries) return;
  // A name that is already present is never overwritten.
  if (record.screenName[0] == L'\0') SetName(record, tables.physical[display].deviceName);
}

bool ChooseDisplay(corvex::ScreenMapRecord& record, const app::MonitorTables& tables, int display) {
  if (display < 1 || display > tables.count || display >= app::kMonitorEntries) return false;
  const app::MonitorEntry& entry = tables.physical[display];
  record.screenId = entry.monitorId;
  record.screenMapLeft = entry.rect.left;
  record.screenMapTop = entry.rect.top;
  record.screenMapRight = entry.rect.right;
  record.screenMapBottom = entry.rect.bottom;
  SetName(record, entry.deviceName);
  return true;
}

void ChooseAllScreens(corvex::ScreenMapRecord& record, const app::MonitorTables& tables) {
  const RECT& all = tables.physical[0].rect;
  // screenName is left as it was.
  record.screenId = 0;
  record.screenMapLeft = all.left;
  record.screenMapTop = all.top;
  record.screenMapRight = all.right;
  record.screenMapBottom = all.bottom;
}

int NextDisplay(int current, int count) {
  if (count <= 0) return 0;
  const int next = current + 1;
  // Counting wraps past count to 1, and any current below 0 also restarts at 1. With count 3, both
  // current 3 and current 0 give 1.
  return next < 1 || next > count ? 1 : next;
}

namespace {

struct PictureRow {
  uint16_t product;
  UINT byOrientation[4];  // 0, 90, 180, 270 degrees
};

// One row per product; products with one picture for both turned
// orientations repeat it. The alternative model of product 1 has its own row
// after the table.
constexpr PictureRow kMapPictures[] = {
    {1, {282, 320, 283, 321}},     {2, {304, 322, 303, 323}},     {3, {232, 240, 240, 240}},
    {4, {247, 248, 248, 248}},     {5, {276, 324, 277, 325}},     {6, {260, 261, 261, 261}},
    {8, {284, 326, 285, 327}},     {9, {330, 331, 332, 333}},     {10, {296, 328, 297, 329}},
    {15, {311, 334, 312, 335}},    {71, {235, 235, 235, 235}},    {77, {220, 220, 220, 220}},
    {4097, {220, 220, 220, 220}},  {4098, {286, 336, 337, 338}},  {4099, {266, 266, 266, 266}},
    {4100, {229, 229, 229, 229}},  {4101, {294, 339, 340, 341}},
};
constexpr PictureRow kAlternativeMapPictures = {1, {306, 318, 307, 319}};
constexpr UINT kOtherMapPicture = 284;

struct EditorPicture {
  uint16_t product;
  UINT picture;
};
constexpr EditorPicture kEditorPictures[] = {
    {2, 302},   {3, 233},  {4, 249},  {5, 290},    {6, 262},    {8, 292},    {9, 342},   {10, 298},
    {15, 315},  {71, 236}, {77, 230}, {4097, 230}, {4098, 254}, {4099, 267}, {1, 288},
};
constexpr UINT kAlternativeEditorPicture = 308;

bool IsAlternative(uint16_t productId, const std::string& model) {
  return productId == 1 && model == kAlternativeModel;
}

}  // namespace

UINT MapPicture(uint16_t productId, const std::string& model, int orientation) {
  // Orientations outside 0..3 read column 0.
  const int o = orientation >= 0 && orientation <= 3 ? orientation : 0;
  // This check comes before the table lookup, because product 1 also has an ordinary row there.
  if (IsAlternative(productId, model)) return kAlternativeMapPictures.byOrientation[o];
  for (const PictureRow& row : kMapPictures) {
    if (row.product == productId) return row.byOrientation[o];
  }
  // A product not in the table gets the shared fallback picture.
  return kOtherMapPicture;
}

UINT WorkAreaPicture(uint16_t productId, const std::string& model) {
  if (IsAlternative(productId, model)) return kAlternativeEditorPicture;
  for (const EditorPicture& row : kEditorPictures) {
    if (row.product == productId) return row.picture;
  }
  return 0;
}

}  // namespace mapping
