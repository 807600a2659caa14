#pragma once
// Synthetic monitor layouts, tablets and a diagnostics catcher for the
// mapping tests.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <ostream>
#include <string>
#include <vector>

#include "common/diag.h"
#include "service/core/tablet_settings.h"
#include "service/tablet/mapping.h"

// Rejections print by name in failure messages.
inline void PrintTo(MapRejection reason, std::ostream* out) {
  static const char* const kNames[kMapRejectionCount] = {
      "kNone",       "kNoTabletRange",      "kOutsideTablet",   "kOutsideWorkArea",
      "kNoMonitors", "kOutsideCalibration", "kNoPrimaryScreen", "kNoDesktopExtent"};
  const size_t index = static_cast<size_t>(reason);
  if (index < kMapRejectionCount) {
    *out << kNames[index];
  } else {
    *out << "MapRejection(" << index << ")";
  }
}

namespace maptest {

struct MonitorLayout {
  RECT logical;
  RECT physical;
  int32_t id;
  const wchar_t* name;
  DWORD orientation = 0;  // dmDisplayOrientation of its display settings
};

inline void SetName(wchar_t* to, size_t capacity, const wchar_t* from) {
  wcsncpy(to, from, capacity - 1);
  to[capacity - 1] = L'\0';
}

// Builds monitor tables the way the enumeration fills them: record 0 of the
// logical table the bounding box of the monitors (the virtual screen), of the
// physical table the union of the physical rectangles and the point 0,0.
class DeskBuilder {
 public:
  DeskBuilder& Add(RECT logical, RECT physical, int32_t id, const wchar_t* name, DWORD orientation = 0) {
    layouts_.push_back({logical, physical, id, name, orientation});
    return *this;
  }
  // An unscaled monitor.
  DeskBuilder& Add(RECT both, int32_t id, const wchar_t* name, DWORD orientation = 0) {
    return Add(both, both, id, name, orientation);
  }

  MonitorTables Build() const {
    MonitorTables tables;
    RECT box = layouts_.empty() ? RECT{0, 0, 0, 0} : layouts_.front().logical;
    RECT physicalUnion{0, 0, 0, 0};
    int n = 0;
    for (const MonitorLayout& layout : layouts_) {
      ++n;
      MonitorRecord& logical = tables.logical[n];
      MonitorRecord& physical = tables.physical[n];
      logical.rect = layout.logical;
      physical.rect = layout.physical;
      logical.id = physical.id = layout.id;
      SetName(logical.deviceName, std::size(logical.deviceName), layout.name);
      SetName(physical.deviceName, std::size(physical.deviceName), layout.name);
      DEVMODEW settings{};
      settings.dmSize = sizeof settings;
      settings.dmDisplayOrientation = layout.orientation;
      std::memcpy(physical.displaySettings, &settings, sizeof physical.displaySettings);
      logical.scale = physical.scale =
          double(layout.physical.right - layout.physical.left) / double(layout.logical.right - layout.logical.left);
      box = {std::min(box.left, layout.logical.left), std::min(box.top, layout.logical.top),
             std::max(box.right, layout.logical.right), std::max(box.bottom, layout.logical.bottom)};
      physicalUnion = {std::min(physicalUnion.left, layout.physical.left),
                       std::min(physicalUnion.top, layout.physical.top),
                       std::max(physicalUnion.right, layout.physical.right),
                       std::max(physicalUnion.bottom, layout.physical.bottom)};
    }
    tables.count = n;
    tables.logical[0].rect = box;
    tables.physical[0].rect = layouts_.empty() ? box : physicalUnion;
    return tables;
  }

 private:
  std::vector<MonitorLayout> layouts_;
};

inline DeviceInfo Tablet(uint32_t maxX, uint32_t maxY) {
  DeviceInfo info;
  info.vendorId = 0x3A17;
  info.productId = 0x0005;
  info.maxX = maxX;
  info.maxY = maxY;
  info.maxPressure = 8191;
  return info;
}

inline DeviceInfo PenDisplay(uint32_t maxX, uint32_t maxY, uint16_t vendor = 0x3A17,
                             uint16_t product = 0x1001) {
  DeviceInfo info = Tablet(maxX, maxY);
  info.vendorId = vendor;
  info.productId = product;
  info.newGeneration = 1;
  return info;
}

// The whole tablet as work area, no rotation, the stretch off so positions
// pass through unchanged; the straight pressure line.
inline void PlainSettings(TabletSettings& s, const DeviceInfo& info) {
  s.workArea.left = 0;
  s.workArea.top = 0;
  s.workArea.right = static_cast<int32_t>(info.maxX);
  s.workArea.bottom = static_cast<int32_t>(info.maxY);
  s.workOrientation = 0;
  s.tabletWorkMode = 0;
  s.screenId = 0;
  s.pressureLeft = 0.0f;
  s.pressureMiddleX = 0.5f;
  s.pressureMiddleY = 0.5f;
  s.pressureRight = 1.0f;
}

inline void SetScreenMap(TabletSettings& s, RECT r) {
  s.screenMap.left = r.left;
  s.screenMap.top = r.top;
  s.screenMap.right = r.right;
  s.screenMap.bottom = r.bottom;
}

// Rectangles compared and printed as their four edges.
using Edges = std::array<LONG, 4>;
inline Edges EdgesOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
inline Edges ScreenMapOf(const TabletSettings& s) {
  return {s.screenMap.left, s.screenMap.top, s.screenMap.right, s.screenMap.bottom};
}

// Catches the diagnostic lines for the lifetime of the object.
class DiagCapture {
 public:
  DiagCapture() {
    previous_ = diag::SetSink([this](const std::string& line) { lines_.push_back(line); });
  }
  ~DiagCapture() { diag::SetSink(std::move(previous_)); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  diag::Sink previous_;
};

// Monitor tables, fine mode and primary-screen metrics around one MapSample.
// MapSample itself prints nothing; `diagnostics` shows that it stays so.
class MapFixture : public ::testing::Test {
 protected:
  MapRejection Map(const DeviceInfo& info, TabletSettings& s, uint32_t x, uint32_t y,
                   AppClass appClass = AppClass::None) {
    sample = PenSample{};
    sample.x = x;
    sample.y = y;
    sample.pressure = 4096;
    MappingContext context{monitors, fineMode, screen};
    return MapSample(info, s, appClass, sample, context, out);
  }

  MonitorTables monitors;
  FineModeState fineMode;
  ScreenMetrics screen{1920, 1080};
  PenSample sample;
  MappedSample out;
  DiagCapture diagnostics;
};

}  // namespace maptest
