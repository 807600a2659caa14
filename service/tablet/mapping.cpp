// From tablet units to the screen: the choice of screen and the per-sample
// mapping. The arithmetic follows the established driver to the unit, so
// every product, division and conversion below keeps its exact width and
// signedness; the comments say where that matters.
#include "service/tablet/mapping.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cwchar>

#include "common/diag.h"
#include "common/vendor_ids.h"
#include "common/srw_lock.h"
#include "service/core/service_context.h"
#include "service/settings/settings_ranges.h"
#include "service/settings/settings_store.h"
#include "service/tablet/tablet.h"

namespace {

constexpr size_t kScreenNameChars = sizeof(TabletSettings::screenName) / sizeof(wchar_t);
constexpr size_t kDeviceNameChars = sizeof(MonitorRecord::deviceName) / sizeof(wchar_t);

// Float or double to int, toward zero, as the processor converts: a value out
// of range (or NaN) gives INT32_MIN. The plain cast would be undefined there.
inline int32_t TruncToInt(double value) {
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<int32_t>(value);
  return INT32_MIN;
}

// WinTab positions travel in 16 bits. One beyond them (the far side of a
// scaled monitor for the classes that are given physical positions) stops at
// the edge instead of wrapping round to the other side of the screen.
inline uint16_t WinTabUnits(int32_t value) {
  return static_cast<uint16_t>(value < 0 ? 0 : (value > 0xFFFF ? 0xFFFF : value));
}

// A 32-bit product that wraps like the machine's, without signed overflow.
inline int32_t Mul32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// "1 - f" is formed in double and rounded back to float.
inline float OneMinus(float f) { return static_cast<float>(1.0 - static_cast<double>(f)); }

// Rectangles of the sample checks, wide enough that Mx + 1 and the work-area
// edges cannot overflow.
struct Box {
  int64_t left, top, right, bottom;
};

// PtInRect: right and bottom are outside.
inline bool Contains(const Box& box, int64_t x, int64_t y) {
  return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}
inline bool Contains(const RECT& rect, int64_t x, int64_t y) {
  return Contains(Box{rect.left, rect.top, rect.right, rect.bottom}, x, y);
}

inline int32_t ClampedCount(const MonitorTables& tables) {
  return std::clamp<int32_t>(tables.count, 0, kMaxMonitorRecords - 1);
}

bool SameName(const wchar_t* screenName, const wchar_t* deviceName) {
  const size_t length = wcsnlen(deviceName, kDeviceNameChars);
  return wcsnlen(screenName, kScreenNameChars) == length &&
         wmemcmp(screenName, deviceName, length) == 0;
}

uint32_t DisplayOrientation(const MonitorRecord& record) {
  DWORD orientation;
  std::memcpy(&orientation, record.displaySettings + offsetof(DEVMODEW, dmDisplayOrientation),
              sizeof orientation);
  return orientation;
}

void SetScreenMap(TabletSettings& settings, const RECT& rect) {
  settings.screenMap.left = rect.left;
  settings.screenMap.top = rect.top;
  settings.screenMap.right = rect.right;
  settings.screenMap.bottom = rect.bottom;
}

// A pen display's work area is always its whole panel.
void SetWholeTabletWorkArea(const DeviceInfo& info, TabletSettings& settings) {
  settings.workArea.left = 0;
  settings.workArea.top = 0;
  settings.workArea.right = static_cast<int32_t>(info.maxX);
  settings.workArea.bottom = static_cast<int32_t>(info.maxY);
}

RECT ScreenMapRect(const TabletSettings& settings) {
  return {settings.screenMap.left, settings.screenMap.top, settings.screenMap.right,
          settings.screenMap.bottom};
}

// Physical extent over logical extent of one monitor. A monitor that is not
// there, or a record without extent, counts as unscaled.
double ExtentRatio(int32_t physicalExtent, int32_t logicalExtent) {
  if (physicalExtent <= 0 || logicalExtent <= 0) return 1.0;
  return static_cast<double>(physicalExtent) / static_cast<double>(logicalExtent);
}

// One edge carried from the logical reference extent to the physical one; an
// empty reference leaves the edge where it is.
int32_t CarryEdge(int32_t edge, int32_t logicalStart, int32_t logicalExtent, int32_t physicalStart,
                  int32_t physicalExtent) {
  if (logicalExtent == 0) return edge;
  return TruncToInt((static_cast<double>(edge - logicalStart) / logicalExtent) * physicalExtent +
                    physicalStart);
}

RECT CarryToPhysical(const RECT& target, const RECT& logical, const RECT& physical) {
  const int32_t lw = logical.right - logical.left, lh = logical.bottom - logical.top;
  const int32_t pw = physical.right - physical.left, ph = physical.bottom - physical.top;
  return {CarryEdge(target.left, logical.left, lw, physical.left, pw),
          CarryEdge(target.top, logical.top, lh, physical.top, ph),
          CarryEdge(target.right, logical.left, lw, physical.left, pw),
          CarryEdge(target.bottom, logical.top, lh, physical.top, ph)};
}

// Whole desktop: the sample spread over the physical desktop D.
void MapToDesktop(int32_t X, int32_t Y, uint32_t Mx, uint32_t My, AppClass appClass,
                  const MonitorTables& monitors, const ScreenMetrics& screen, MappedSample& out) {
  const RECT& D = monitors.physical[0].rect;
  const int32_t sx = TruncToInt(static_cast<float>(Mul32(D.right - D.left, X)) / static_cast<float>(Mx) +
                                static_cast<float>(D.left));
  const int32_t sy = TruncToInt(static_cast<float>(Mul32(D.bottom - D.top, Y)) / static_cast<float>(My) +
                                static_cast<float>(D.top));

  out.absoluteX = Mul32(sx, 65535) / screen.cxScreen;
  out.absoluteY = Mul32(sy, 65535) / screen.cyScreen;
  out.deviceX = TruncToInt((32767.0 / Mx) * X);
  out.deviceY = TruncToInt((32767.0 / My) * Y);

  double winTabX = (50000.0 / Mx) * X;
  double winTabY = (30000.0 / My) * Y;
  if (appClass == AppClass::Gtk) {
    double ratioX = 1.0, ratioY = 1.0;
    for (int32_t n = 1; n <= ClampedCount(monitors); ++n) {
      const RECT& physical = monitors.physical[n].rect;
      if (!Contains(physical, sx, sy)) continue;
      const RECT& logical = monitors.logical[n].rect;
      ratioX = ExtentRatio(physical.right - physical.left, logical.right - logical.left);
      ratioY = ExtentRatio(physical.bottom - physical.top, logical.bottom - logical.top);
      break;
    }
    winTabX *= ratioX;
    winTabY *= ratioY;
  }
  out.winTabX = WinTabUnits(TruncToInt(winTabX));
  out.winTabY = WinTabUnits(TruncToInt(winTabY));
}

// Fine mode switched on before the settings application has placed its area
// around the cursor (or with none running to place it) has an empty area:
// mapping onto it would pin the pen to one corner, so the sample maps as it
// would without fine mode until the area arrives.
bool FineModeHasArea(const FineModeState& fine) {
  return fine.on != 0 && fine.logical.right > fine.logical.left &&
         fine.logical.bottom > fine.logical.top;
}

// Chosen screen or fine mode: the sample spread over the target T. Returns
// false when the desktop records have no extent to divide by.
bool MapToTarget(int32_t X, int32_t Y, uint32_t Mx, uint32_t My, AppClass appClass,
                 TabletSettings& settings, MappingContext& context, MappedSample& out) {
  MonitorTables& monitors = context.monitors;
  const FineModeState& fine = context.fineMode;
  const RECT& D = monitors.physical[0].rect;
  const RECT& L0 = monitors.logical[0].rect;
  const int32_t dw = D.right - D.left, dh = D.bottom - D.top;
  const bool physicalClass = appclass::MapsPhysically(appClass);
  if (dw <= 0 || dh <= 0) return false;
  if (physicalClass && (L0.right - L0.left <= 0 || L0.bottom - L0.top <= 0)) return false;

  const bool fineArea = FineModeHasArea(fine);
  const RECT T = fineArea ? fine.logical : ScreenMapRect(settings);
  RECT Lr, Pr;
  bool referenceIsMonitor = true;
  if (fineArea) {
    Lr = fine.logical;
    Pr = fine.physical;
  } else {
    int32_t found = 0;
    for (int32_t n = 1; n <= ClampedCount(monitors); ++n) {
      MonitorRecord& physical = monitors.physical[n];
      // Several tablet threads map at once under a shared lock; only one of
      // them may take the ID down by one.
      std::atomic_ref<int32_t> liveId(physical.id);
      int32_t seen = liveId.load(std::memory_order_relaxed);
      const uint32_t id = static_cast<uint32_t>(seen);
      const bool oneAbove = id == settings.screenId + 1;
      if ((id == settings.screenId || oneAbove) && SameName(settings.screenName, physical.deviceName)) {
        if (oneAbove) liveId.compare_exchange_strong(seen, seen - 1, std::memory_order_relaxed);
        found = n;
        break;
      }
    }
    referenceIsMonitor = found != 0;
    Lr = monitors.logical[found != 0 ? found : 1].rect;
    Pr = monitors.physical[found != 0 ? found : 1].rect;
  }
  const int32_t tw = T.right - T.left, th = T.bottom - T.top;

  // The inner division is unsigned, the outer one signed.
  const uint32_t spanX = static_cast<uint32_t>(Mul32(tw, X)) / Mx;
  const uint32_t spanY = static_cast<uint32_t>(Mul32(th, Y)) / My;
  out.absoluteX = Mul32(static_cast<int32_t>(static_cast<uint32_t>(T.left) + spanX), 65535) / context.screen.cxScreen;
  out.absoluteY = Mul32(static_cast<int32_t>(static_cast<uint32_t>(T.top) + spanY), 65535) / context.screen.cyScreen;

  const float gx = static_cast<float>(Mul32(tw, X));
  const float gy = static_cast<float>(Mul32(th, Y));
  const int32_t ex = TruncToInt(static_cast<float>(Mul32(T.left - D.left, static_cast<int32_t>(Mx))) + gx);
  const int32_t ey = TruncToInt(static_cast<float>(Mul32(T.top - D.top, static_cast<int32_t>(My))) + gy);

  // The device position divides in integers first, on purpose.
  out.deviceX = TruncToInt(static_cast<double>(ex / dw) * (32767.0 / Mx));
  out.deviceY = TruncToInt(static_cast<double>(ey / dh) * (32767.0 / My));

  if (!physicalClass) {
    const float wx = (gx / static_cast<float>(Mx) + static_cast<float>(T.left)) - static_cast<float>(D.left);
    const float wy = (gy / static_cast<float>(My) + static_cast<float>(T.top)) - static_cast<float>(D.top);
    out.winTabX = WinTabUnits(TruncToInt((static_cast<double>(TruncToInt(wx)) / dw) * 50000.0));
    out.winTabY = WinTabUnits(TruncToInt((static_cast<double>(TruncToInt(wy)) / dh) * 30000.0));
    return true;
  }

  // Programs of these classes get the target's physical extent, measured
  // against the logical desktop and taken back by the monitor's own ratio.
  const RECT PT = CarryToPhysical(T, Lr, Pr);
  const float wx = (static_cast<float>(Mul32(PT.right - PT.left, X)) / static_cast<float>(Mx) +
                    static_cast<float>(PT.left)) - static_cast<float>(L0.left);
  const float wy = (static_cast<float>(Mul32(PT.bottom - PT.top, Y)) / static_cast<float>(My) +
                    static_cast<float>(PT.top)) - static_cast<float>(L0.top);
  // In fine mode the reference pair is the area's own physical and logical
  // form; with no matching monitor there is no ratio to apply.
  const double ratioX = referenceIsMonitor ? ExtentRatio(Pr.right - Pr.left, Lr.right - Lr.left) : 1.0;
  const double ratioY = referenceIsMonitor ? ExtentRatio(Pr.bottom - Pr.top, Lr.bottom - Lr.top) : 1.0;
  const int32_t lw = L0.right - L0.left, lh = L0.bottom - L0.top;
  out.winTabX = WinTabUnits(
      TruncToInt(((static_cast<double>(TruncToInt(wx)) / lw) * 50000.0) / ratioX));
  out.winTabY = WinTabUnits(
      TruncToInt(((static_cast<double>(TruncToInt(wy)) / lh) * 30000.0) / ratioY));
  return true;
}

}  // namespace

void ChooseScreen(const DeviceInfo& info, TabletSettings& settings, MonitorTables& monitors) {
  const bool penDisplay = info.newGeneration != 0;
  const int32_t count = ClampedCount(monitors);

  if (penDisplay) {
    SetWholeTabletWorkArea(info, settings);
    // 473 is the stored own-screen number of these models; when their
    // panel is attached under its own model ID (431 or 435), that ID wins.
    for (int32_t n = 1; n <= count; ++n) {
      if (settings.tabletMonitorNumber != 473) break;
      const int32_t id = monitors.logical[n].id;
      if (info.vendorId == corvex::kWinUsbVendor && info.productId == 0x004D && id == 431) {
        settings.tabletMonitorNumber = 431;
      } else if (info.vendorId == corvex::kTabletVendor && info.productId == 0x1001 && (id == 431 || id == 435)) {
        settings.tabletMonitorNumber = id;
      } else if (info.vendorId == corvex::kTabletVendor && info.productId == 0x1008 && id == 435) {
        settings.tabletMonitorNumber = 435;
      }
    }
    if (settings.screenId == 0 || settings.screenId == 1) {
      settings.screenId = static_cast<uint32_t>(settings.tabletMonitorNumber);
    }
  }

  if (settings.screenId == 1) return;  // custom area, kept as stored
  if (settings.screenId == 0 && !penDisplay) {
    SetScreenMap(settings, monitors.physical[0].rect);
    return;
  }

  for (int32_t n = 1; n <= count; ++n) {
    MonitorRecord& logical = monitors.logical[n];
    const uint32_t id = static_cast<uint32_t>(logical.id);
    if (id == settings.screenId + 1) {
      --logical.id;  // a stored ID one below the computed one still names this monitor
    } else if (id != settings.screenId) {
      continue;
    }
    const bool named = settings.screenName[0] != L'\0';
    if (named && !SameName(settings.screenName, logical.deviceName)) continue;
    if (!named) {
      const size_t length = wcsnlen(logical.deviceName, kDeviceNameChars);
      wmemcpy(settings.screenName, logical.deviceName, length);
      settings.screenName[length] = L'\0';
    }
    SetScreenMap(settings, monitors.physical[n].rect);
    return;
  }

  // The chosen monitor is gone: a pen display falls back to the first
  // monitor, a tablet to the whole desktop.
  const MonitorRecord& fallback = monitors.logical[penDisplay ? 1 : 0];
  settings.screenId = penDisplay ? static_cast<uint32_t>(fallback.id) : 0;
  SetScreenMap(settings, fallback.rect);
}

namespace {

// One sample on its way through the stages of MapSample.
struct SampleInFlight {
  const DeviceInfo& info;
  TabletSettings& settings;
  AppClass appClass;
  PenSample& sample;
  MappingContext& context;
  MappedSample& out;
  uint32_t Mx = 0, My = 0;
  bool penDisplay = false;
  int32_t X = 0, Y = 0;  // the position as it goes, tablet units
  Box available{};        // the whole tablet, turned as it lies
  Box active{};           // the work area, turned by the set rotation
};

using Stage = MapRejection (*)(SampleInFlight&);

// The stages in order; the first that rejects ends the chain.
template <Stage... Stages>
inline MapRejection RunStages(SampleInFlight& s) {
  MapRejection rejection = MapRejection::kNone;
  static_cast<void>((((rejection = Stages(s)) == MapRejection::kNone) && ...));
  return rejection;
}

// Without a coordinate range there is nothing to map onto.
MapRejection TabletRange(SampleInFlight& s) {
  return s.Mx == 0 || s.My == 0 ? MapRejection::kNoTabletRange : MapRejection::kNone;
}

// A pen display follows the rotation of its own monitor, a tablet the
// rotation it is set to.
uint32_t EffectiveOrientation(SampleInFlight& s) {
  TabletSettings& settings = s.settings;
  if (!s.penDisplay) return settings.workOrientation;
  MonitorTables& monitors = s.context.monitors;
  const MonitorRecord* display = &monitors.physical[1];
  for (int32_t n = 1; n <= ClampedCount(monitors); ++n) {
    MonitorRecord& physical = monitors.physical[n];
    const uint32_t id =
        static_cast<uint32_t>(std::atomic_ref<int32_t>(physical.id).load(std::memory_order_relaxed));
    const bool oneBelow = id == settings.screenId - 1;
    if ((id == settings.screenId || oneBelow) && SameName(settings.screenName, physical.deviceName)) {
      if (oneBelow) --settings.screenId;
      display = &physical;
      break;
    }
  }
  return DisplayOrientation(*display);
}

// The sample turned as the tablet lies.
MapRejection Orientation(SampleInFlight& s) {
  const uint32_t orientation = EffectiveOrientation(s);
  // A tablet turned on its side trades the lengths of its axes.
  const bool sideways = !s.penDisplay && (orientation == 1 || orientation == 3);
  const float fx = static_cast<float>(s.sample.x) / static_cast<float>(s.Mx);
  const float fy = static_cast<float>(s.sample.y) / static_cast<float>(s.My);
  float u = fx, v = fy;
  switch (orientation) {
    case 1: u = OneMinus(fy); v = fx; break;
    case 2: u = OneMinus(fx); v = OneMinus(fy); break;
    case 3: u = fy; v = OneMinus(fx); break;
    default: break;
  }
  const uint32_t spanU = sideways ? s.My : s.Mx;
  const uint32_t spanV = sideways ? s.Mx : s.My;
  s.X = TruncToInt(static_cast<float>(spanU) * u);
  s.Y = TruncToInt(static_cast<float>(spanV) * v);
  s.available = {0, 0, int64_t{spanU} + 1, int64_t{spanV} + 1};
  return MapRejection::kNone;
}

// The sample held against the tablet, then against the work area turned by
// the set rotation (a pen display's is always the whole tablet).
MapRejection WorkArea(SampleInFlight& s) {
  TabletSettings& settings = s.settings;
  if (s.penDisplay) SetWholeTabletWorkArea(s.info, settings);
  const int64_t l = settings.workArea.left, t = settings.workArea.top;
  const int64_t r = settings.workArea.right, b = settings.workArea.bottom;
  const int64_t mx = s.Mx, my = s.My;
  switch (settings.workOrientation) {
    case 1: s.active = {my - b, l, my - t + 1, r + 1}; break;
    case 2: s.active = {mx - r, my - b, mx - l + 1, my - t + 1}; break;
    case 3: s.active = {t, mx - r, b + 1, mx - l + 1}; break;
    default: s.active = {l, t, r + 1, b + 1}; break;
  }
  if (!Contains(s.available, s.X, s.Y)) return MapRejection::kOutsideTablet;
  return Contains(s.active, s.X, s.Y) ? MapRejection::kNone : MapRejection::kOutsideWorkArea;
}

MapRejection Monitors(SampleInFlight& s) {
  return s.context.monitors.count <= 0 ? MapRejection::kNoMonitors : MapRejection::kNone;
}

// A pen display mapped onto its own screen, calibrated, moves the sample
// about the tablet's centre.
MapRejection Calibration(SampleInFlight& s) {
  if (!s.penDisplay) return MapRejection::kNone;
  TabletSettings& settings = s.settings;
  const uint32_t ownScreen = static_cast<uint32_t>(settings.tabletMonitorNumber);
  const bool oneBelow = ownScreen == settings.screenId - 1;
  if (ownScreen != settings.screenId && !oneBelow) return MapRejection::kNone;
  if (oneBelow) --settings.screenId;
  // A zero scale factor is no calibration at all; the sample stays as
  // measured rather than being divided by zero.
  if (settings.calibrated != 1 || settings.calibrationSuspended != 0 || settings.kX == 0.0f ||
      settings.kY == 0.0f) {
    return MapRejection::kNone;
  }
  const uint32_t hx = s.Mx / 2, hy = s.My / 2;
  const int32_t cx = TruncToInt(static_cast<float>(int64_t{s.X} - hx) / settings.kX +
                                static_cast<float>(hx) * settings.kcLX);
  const int32_t cy = TruncToInt(static_cast<float>(int64_t{s.Y} - hy) / settings.kY +
                                static_cast<float>(hy) * settings.kcLY);
  if (cx < 0 || cy < 0 || static_cast<uint32_t>(cx) > s.Mx || static_cast<uint32_t>(cy) > s.My) {
    return MapRejection::kOutsideCalibration;
  }
  s.X = cx;
  s.Y = cy;
  return MapRejection::kNone;
}

// The work area stretched to the whole range, and the 180 flip.
MapRejection Stretch(SampleInFlight& s) {
  if (s.settings.tabletWorkMode != 0) {
    // The active rectangle holds the sample here, so neither extent is 0.
    const Box& active = s.active;
    s.X = static_cast<int32_t>((s.X - active.left) * int64_t{s.Mx} / (active.right - active.left));
    s.Y = static_cast<int32_t>((s.Y - active.top) * int64_t{s.My} / (active.bottom - active.top));
  }
  if (s.settings.workOrientation == 180) {
    s.X = static_cast<int32_t>(s.Mx) - s.X;
    s.Y = static_cast<int32_t>(s.My) - s.Y;
  }
  return MapRejection::kNone;
}

MapRejection Screen(SampleInFlight& s) {
  MappingContext& context = s.context;
  if (context.screen.cxScreen <= 0 || context.screen.cyScreen <= 0) return MapRejection::kNoPrimaryScreen;
  if (s.settings.screenId == 0 && !FineModeHasArea(context.fineMode)) {
    MapToDesktop(s.X, s.Y, s.Mx, s.My, s.appClass, context.monitors, context.screen, s.out);
    return MapRejection::kNone;
  }
  return MapToTarget(s.X, s.Y, s.Mx, s.My, s.appClass, s.settings, context, s.out)
             ? MapRejection::kNone
             : MapRejection::kNoDesktopExtent;
}

// The sample takes its mapped tablet position, and the curve its pressure.
MapRejection Pressure(SampleInFlight& s) {
  s.sample.x = static_cast<uint32_t>(s.X);
  s.sample.y = static_cast<uint32_t>(s.Y);
  ApplyPressureCurve(s.info, s.settings, s.sample, s.out);
  return MapRejection::kNone;
}

}  // namespace

MapRejection MapSample(const DeviceInfo& info, TabletSettings& settings, AppClass appClass,
                       PenSample& sample, MappingContext& context, MappedSample& out) {
  SampleInFlight s{info, settings, appClass, sample, context, out};
  s.Mx = info.maxX;
  s.My = info.maxY;
  s.penDisplay = info.newGeneration != 0;
  return RunStages<TabletRange, Orientation, WorkArea, Monitors, Calibration, Stretch, Screen,
                   Pressure>(s);
}

POINT PenScreenPoint(const MappedSample& mapped, const ScreenMetrics& primary) {
  // The inverse of the absolute coordinates' scale, 0..65535 over the
  // primary screen.
  return {static_cast<LONG>(static_cast<int64_t>(mapped.absoluteX) * primary.cxScreen / 65535),
          static_cast<LONG>(static_cast<int64_t>(mapped.absoluteY) * primary.cyScreen / 65535)};
}

const char* MapRejectionText(MapRejection reason) {
  switch (reason) {
    case MapRejection::kOutsideTablet: return "WorkareaAvaibleRect not in rect";
    case MapRejection::kOutsideWorkArea: return "WorkareaActiveRect not in rect";
    case MapRejection::kNoMonitors: return "disp count is 0";
    default: return nullptr;
  }
}

std::optional<MapRejectionLog::Line> MapRejectionLog::Note(MapRejection reason) {
  if (MapRejectionText(reason) == nullptr) return std::nullopt;
  const std::optional<uint32_t> leftOut = lines_.Note(static_cast<size_t>(reason));
  if (!leftOut) return std::nullopt;
  return Line{reason, *leftOut};
}

void MapRejectionLog::Report(MapRejection reason) {
  const std::optional<Line> line = Note(reason);
  if (!line) return;
  if (line->leftOut == 0) {
    diag::Print("%s\n", MapRejectionText(line->reason));
  } else {
    diag::Print("%s (%u more since the last line)\n", MapRejectionText(line->reason),
                static_cast<unsigned>(line->leftOut));
  }
}

void CursorToWinTab(POINT cursor, const MonitorTables& monitors, AppClass appClass, MappedSample& out) {
  const RECT& D = monitors.physical[0].rect;
  const int32_t dw = D.right - D.left, dh = D.bottom - D.top;
  if (dw <= 0 || dh <= 0) return;  // no desktop yet: keep the last position
  const int32_t winTabX = Mul32(cursor.x - D.left, 50000) / dw;
  const int32_t winTabY = Mul32(cursor.y - D.top, 30000) / dh;

  int32_t n = 0;
  for (int32_t i = 1; i <= ClampedCount(monitors); ++i) {
    if (Contains(monitors.physical[i].rect, cursor.x, cursor.y)) {
      n = i;
      break;
    }
  }
  double scale = monitors.logical[n].scale;
  if (!(scale > 0.0) || !std::isfinite(scale)) scale = 1.0;
  if (appclass::IsSfl(appClass)) {
    out.winTabX = WinTabUnits(TruncToInt(winTabX * scale));
    out.winTabY = WinTabUnits(TruncToInt(winTabY * scale));
  } else {
    out.winTabX = WinTabUnits(TruncToInt(winTabX / scale));
    out.winTabY = WinTabUnits(TruncToInt(winTabY / scale));
  }
}

void ChooseScreenForTablet(CServiceContext& context, CTabletRecord& tablet, int save) {
  {
    corvex::ExclusiveHold settings(tablet.settingsLock);
    corvex::ExclusiveHold monitors(context.monitorsLock);
    ChooseScreen(tablet.info, tablet.settings, context.monitors);
    // A custom area is kept as stored, but never beyond a desktop that has
    // since shrunk.
    settings::BringScreenMapIntoRange(tablet.settings, context.monitors.physical[0].rect);
  }
  // Saving runs outside the lock: the store may take it itself.
  if (save != 0) settings::SaveTabletSettings(context, tablet);
}
