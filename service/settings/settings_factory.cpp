// Factory values of one settings group, from the factory document, in the
// form the settings pipe sends them.

#include <algorithm>
#include <cstring>

#include "common/work_area.h"
#include "service/settings/settings_core.h"
#include "service/settings/settings_layout.h"

namespace settings {

namespace {

using Node = SettingsDocument::Node;

// Looks up the device element under the factory document's root, named by DeviceElementName from
// the vendor and product ids; nothing when there is no root or that name is not a plain element
// name.
Node FactoryDevice(const SettingsDocument& factory, const DeviceInfo& info) {
  return factory.SelectChild(nullptr, DeviceElementName(info.vendorId, info.productId));
}

// Profile 0's list element, or nothing.
Node FactoryList(const SettingsDocument& factory, const DeviceInfo& info,
                 AssignmentListKind kind) {
  ValueReader read(factory);
  // Walks device, then its "AppID0" profile element, then the element that LayoutOf(kind) names
  // for this list kind.
  return read.Child(read.Child(FactoryDevice(factory, info), L"AppID0"), LayoutOf(kind).element);
}

// Fills one assignment from an entry's children. appPath is read only for layouts with hasAppPath;
// otherwise it keeps whatever out held, which the callers have already zeroed.
void FillEntry(const ValueReader& read, const Node& entry, const ListLayout& layout,
               corvex::AssignmentEntry& out) {
  out.function = read.Int(entry, L"ButtonFunction");
  CopyToField(out.keyStroke, read.Text(entry, L"KeyStroke", kKeyStrokeMax));
  if (layout.hasAppPath) CopyToField(out.appPath, read.Text(entry, L"AppPath", kAppPathMax));
}

// Accepts a monitor id equal to wanted or one above it: with wanted 2, ids 2 and 3 both match.
bool MatchesWithin(int32_t monitorId, int64_t wanted) {
  return monitorId == wanted || monitorId == wanted + 1;
}

}  // namespace

int ReadFactoryPenInfo(const SettingsDocument& factory, const DeviceInfo& info,
                       corvex::PenInfoRecord& record) {
  // Cleared first, so a -1 return leaves an all-zero record rather than stale values.
  record = {};
  Node device = FactoryDevice(factory, info);
  if (!device) return -1;
  ValueReader read(factory);
  Node pen = read.Child(device, L"PenInfo");
  // The pressure and rate values come from the PenInfo child, but the two button flags below are
  // read from the device element itself.
  record.pressureLeft = read.Real(pen, L"PressureLeft");
  record.pressureMiddleX = read.Real(pen, L"PressureMiddleX");
  record.pressureMiddleY = read.Real(pen, L"PressureMiddleY");
  record.pressureRight = read.Real(pen, L"PressureRight");
  record.reportRate = read.Real(pen, L"ReportRate");
  record.penFirstBtnReassigned = static_cast<uint8_t>(read.Int(device, L"PenFirstBtnReassigned"));
  record.penSecondBtnReassigned = static_cast<uint8_t>(read.Int(device, L"PenSecondBtnReassigned"));
  return 0;
}

int ReadFactoryWorkMode(const SettingsDocument& factory, const DeviceInfo& info,
                        corvex::WorkModeRecord& record) {
  record = {};
  Node device = FactoryDevice(factory, info);
  if (!device) return -1;
  ValueReader read(factory);
  record.fpsGameMode = static_cast<uint8_t>(read.Int(device, L"fpsGameMode"));
  record.windowsInk = static_cast<uint8_t>(read.Int(device, L"WindowsInk"));
  record.workOrientation = static_cast<uint16_t>(read.Int(device, L"WorkOrientation"));
  record.mouseRate = static_cast<uint8_t>(read.Int(device, L"MouseRate"));
  record.tabletWorkMode = static_cast<uint8_t>(read.Int(device, L"TabletWorkMode"));
  record.clickDisable = static_cast<uint8_t>(read.Int(device, L"ClickDisable"));
  // When newGeneration is nonzero, the work area is the whole surface from maxX and maxY, and any
  // stored WorkArea element is ignored.
  if (info.newGeneration != 0) {
    corvex::SetWholeSurface(record, info.maxX, info.maxY);
  } else {
    Node area = read.Child(device, L"WorkArea");
    record.workAreaLeft = read.Int(area, L"left");
    record.workAreaTop = read.Int(area, L"top");
    record.workAreaRight = read.Int(area, L"right");
    record.workAreaBottom = read.Int(area, L"bottom");
  }
  return 0;
}

void ResolveFactoryScreen(const DeviceInfo& info, TabletSettings& settings,
                          MonitorTables& monitors, FactoryScreen screen,
                          corvex::ScreenMapRecord& record) {
  const bool penDisplay = info.newGeneration != 0;
  // Clamped so that indices 1..count stay inside the tables; index 0 is the fallback entry and is
  // read separately.
  const int count = std::clamp(monitors.count, 0, kMaxMonitorRecords - 1);
  const int32_t ownMonitor = settings.tabletMonitorNumber;

  // On a pen display, the physical monitor that matches the tablet's own monitor number has its id
  // normalised and gives its device name to settings.screenName. A stored screen id of 0 or 1 is
  // then replaced by that monitor number.
  if (penDisplay) {
    for (int n = 1; n <= count; ++n) {
      MonitorRecord& monitor = monitors.physical[n];
      if (!MatchesWithin(monitor.id, ownMonitor)) continue;
      monitor.id = ownMonitor;
      CopyToField(settings.screenName, FieldText(monitor.deviceName));
      break;
    }
    if (screen.screenId == 0 || screen.screenId == 1) {
      screen.screenId = static_cast<uint32_t>(ownMonitor);
    }
  }

  // A screen id of 1 keeps the rectangle read from the file. Id 0 on a non-pen-display maps to
  // logical[0]. Any other id is searched for among logical[1..count].
  if (screen.screenId != 1) {
    if (screen.screenId == 0 && !penDisplay) {
      screen.rect = monitors.logical[0].rect;
    } else {
      // Reinterpreting through int32_t turns an id such as 0xFFFFFFFF into -1, and holding it in
      // int64_t keeps wanted + 1 from overflowing in MatchesWithin.
      const int64_t wanted = static_cast<int32_t>(screen.screenId);
      bool found = false;
      for (int n = 1; n <= count && !found; ++n) {
        MonitorRecord& monitor = monitors.logical[n];
        if (!MatchesWithin(monitor.id, wanted)) continue;
        monitor.id = static_cast<int32_t>(wanted);
        // The match is made on the logical table, but the rectangle is taken from the physical
        // entry at the same index. For example, with screen id 3 and logical[2].id 4, the id is
        // rewritten to 3 and physical[2].rect is used.
        screen.rect = monitors.physical[n].rect;
        found = true;
      }
      // If nothing matches, a pen display falls back to logical[1] and adopts its id. Otherwise
      // the result is screen 0 with logical[0]'s rectangle.
      if (!found && penDisplay) {
        screen.screenId = static_cast<uint32_t>(monitors.logical[1].id);
        screen.rect = monitors.logical[1].rect;
      } else if (!found) {
        screen.screenId = 0;
        screen.rect = monitors.logical[0].rect;
      }
    }
  }

  record.screenId = screen.screenId;
  record.screenMapLeft = screen.rect.left;
  record.screenMapTop = screen.rect.top;
  record.screenMapRight = screen.rect.right;
  record.screenMapBottom = screen.rect.bottom;
  record.tabletMonitorNumber = settings.tabletMonitorNumber;
  CopyToField(record.screenName, FieldText(settings.screenName));
}

int ReadFactoryScreenMap(const SettingsDocument& factory, const DeviceInfo& info,
                         TabletSettings& settings, MonitorTables& monitors,
                         corvex::ScreenMapRecord& record) {
  record = {};
  Node device = FactoryDevice(factory, info);
  if (!device) return -1;
  ValueReader read(factory);
  FactoryScreen screen;
  screen.screenId = static_cast<uint32_t>(read.Int(device, L"ScreenId"));
  Node map = read.Child(device, L"ScreenMap");
  screen.rect = {read.Int(map, L"left"), read.Int(map, L"top"), read.Int(map, L"right"),
                 read.Int(map, L"bottom")};
  record.antiAliasing = static_cast<uint8_t>(read.Int(device, L"AntiAliasing"));
  record.matchRation = static_cast<uint8_t>(read.Int(device, L"MatchRation"));
  // Resolution can also change settings.screenName and the monitors' ids, not only record.
  ResolveFactoryScreen(info, settings, monitors, screen, record);
  return 0;
}

int ReadFactoryCalibration(const SettingsDocument& factory, const DeviceInfo& info,
                           TabletSettings& settings) {
  Node device = FactoryDevice(factory, info);
  ValueReader read(factory);
  Node calibration = read.Child(device, L"Calibration");
  // When the device element is missing as well, these defaults are still written and -1 is
  // returned.
  if (!calibration) {
    // Factors of 0 would divide by zero the moment a flag turned on; the
    // factory state of a model without a stored calibration is "none".
    settings.calibrated = 0;
    settings.kX = settings.kY = settings.kcLX = settings.kcLY = 1.0f;
    return device ? 0 : -1;
  }
  settings.calibrated = read.Int(calibration, L"bCalibrated");
  settings.kX = read.Real(calibration, L"kX");
  settings.kY = read.Real(calibration, L"kY");
  settings.kcLX = read.Real(calibration, L"kcLX");
  settings.kcLY = read.Real(calibration, L"kcLY");
  return 0;
}

int ReadFactoryAssignments(const SettingsDocument& factory, const DeviceInfo& info,
                           AssignmentListKind list, corvex::AssignmentEntry* entries,
                           uint32_t capacity) {
  // The whole capacity is zeroed up front, so slots beyond the entries that are filled read as
  // zero.
  if (entries != nullptr) std::memset(entries, 0, size_t{capacity} * sizeof *entries);
  Node listNode = FactoryList(factory, info, list);
  if (!listNode) return -1;
  ValueReader read(factory);
  const std::vector<Node> children = SettingsDocument::ChildElements(listNode.get());
  const size_t count = std::min(children.size(), kMaxListEntries);
  for (size_t i = 0; i < count && i < capacity && entries != nullptr; ++i) {
    FillEntry(read, children[i], LayoutOf(list), entries[i]);
  }
  // Returns the number of list elements, capped at kMaxListEntries, even when capacity is smaller
  // or entries is null. A caller can therefore learn the size without a buffer. With 12 elements
  // and a capacity of 8, eight entries are filled and 12 is returned, provided kMaxListEntries is
  // at least 12.
  return static_cast<int>(count);
}

int ReadFactoryTouch(const SettingsDocument& factory, const DeviceInfo& info,
                     corvex::TouchEntry* entries, uint32_t capacity) {
  if (entries != nullptr) std::memset(entries, 0, size_t{capacity} * sizeof *entries);
  Node listNode = FactoryList(factory, info, AssignmentListKind::kTouch);
  if (!listNode) return -1;
  ValueReader read(factory);
  const std::vector<Node> children = SettingsDocument::ChildElements(listNode.get());
  const size_t count = std::min(children.size(), kMaxListEntries);
  for (size_t i = 0; i < count && i < capacity && entries != nullptr; ++i) {
    FillEntry(read, children[i], LayoutOf(AssignmentListKind::kTouch), entries[i].assignment);
    // The gesture name is the entry element's own tag name, truncated to kGestureNameMax, rather
    // than the text of any child.
    CopyToField(entries[i].gestureName,
                Truncate(SettingsDocument::NodeName(children[i].get()), kGestureNameMax));
  }
  return static_cast<int>(count);
}

}  // namespace settings
