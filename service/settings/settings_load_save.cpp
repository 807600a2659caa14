// One tablet's device element <-> its TabletSettings.

#include <cstdio>
#include <map>
#include <utility>

#include "service/settings/settings_core.h"
#include "service/settings/settings_layout.h"
#include "common/srw_lock.h"

namespace settings {

using corvex::ExclusiveHold;
using corvex::SharedHold;

std::wstring EntryName(const wchar_t* format, size_t index) {
  wchar_t name[32];
  swprintf(name, 32, format, static_cast<unsigned>(index));
  return name;
}

std::wstring ProfileName(size_t index) { return L"AppID" + std::to_wstring(index); }

namespace {

using Node = SettingsDocument::Node;

// What a load found, before it replaces the tablet's settings.
struct ParsedSettings {
  TabletSettings values;
  bool hasCalibration = false;
  bool hasAppList = false;
};

AssignmentList ReadList(const ValueReader& read, const Node& list, const ListLayout& layout,
                        CTabletRecord* owner) {
  AssignmentList entries;
  if (!list) return entries;  // a profile without this list: the list stays empty
  for (const Node& entry : SettingsDocument::ChildElements(list.get())) {
    if (entries.size() == kMaxListEntries) break;
    auto assignment = std::make_unique<ButtonAssignment>();
    assignment->owner = owner;
    assignment->function = read.Int(entry, L"ButtonFunction");
    if (layout.hasAppPath) assignment->appPath = read.Text(entry, L"AppPath", kAppPathMax);
    assignment->keyStroke = read.Text(entry, L"KeyStroke", kKeyStrokeMax);
    if (layout.kind == AssignmentListKind::kTouch) {
      assignment->gestureName =
          std::wstring(Truncate(SettingsDocument::NodeName(entry.get()), kGestureNameMax));
    }
    entries.push_back(std::move(assignment));
  }
  return entries;
}

std::vector<std::unique_ptr<AppProfile>> ReadProfiles(const ValueReader& read, const Node& device,
                                                      const Node& appList, CTabletRecord* owner) {
  size_t count = static_cast<uint32_t>(read.Int(appList, L"CurrentUseCount")) & 0xFF;
  count = std::min(count, SettingsDocument::ChildElements(appList.get()).size());
  std::vector<std::unique_ptr<AppProfile>> apps;
  apps.reserve(count);
  for (size_t j = 0; j < count; ++j) {
    const std::wstring name = ProfileName(j);
    auto profile = std::make_unique<AppProfile>();
    Node identity = read.Child(appList, name);
    CopyToField(profile->applicationName, read.Text(identity, L"ApplicationName", kApplicationNameMax));
    CopyToField(profile->applicationPath, read.Text(identity, L"ApplicationPath", kApplicationPathMax));
    Node lists = read.Child(device, name);
    for (const ListLayout& layout : kListLayouts) {
      (*profile).*layout.member = ReadList(read, read.Child(lists, layout.element), layout, owner);
    }
    apps.push_back(std::move(profile));
  }
  return apps;
}

int32_t LimitToTablet(int32_t side, uint32_t maximum) {
  return side == 0 || static_cast<uint32_t>(side) > maximum ? static_cast<int32_t>(maximum) : side;
}

bool ParseDevice(const SettingsDocument& document, const DeviceInfo& info, CTabletRecord* owner,
                 ParsedSettings& parsed) {
  Node device = document.SelectChild(nullptr, DeviceElementName(info.vendorId, info.productId));
  if (!device) return false;
  ValueReader read(document);
  TabletSettings& v = parsed.values;
  v.fpsGameMode = read.Int(device, L"fpsGameMode");
  v.windowsInk = read.Int(device, L"WindowsInk");
  v.screenId = static_cast<uint32_t>(read.Int(device, L"ScreenId"));
  v.penFirstBtnReassigned = static_cast<uint8_t>(read.Int(device, L"PenFirstBtnReassigned"));
  v.penSecondBtnReassigned = static_cast<uint8_t>(read.Int(device, L"PenSecondBtnReassigned"));
  v.matchRation = read.Int(device, L"MatchRation");
  CopyToField(v.screenName, read.Text(device, L"ScreenName", kScreenNameMax));
  v.tabletMonitorNumber = read.Int(device, L"TabletMonitorNumber");
  v.workOrientation = static_cast<uint16_t>(read.Int(device, L"WorkOrientation"));
  v.tabletWorkMode = read.Int(device, L"TabletWorkMode");
  v.clickDisable = read.Int(device, L"ClickDisable");
  v.mouseRate = static_cast<uint8_t>(read.Int(device, L"MouseRate"));
  v.antiAliasing = read.Int(device, L"AntiAliasing");

  Node pen = read.Child(device, L"PenInfo");
  v.pressureLeft = read.Real(pen, L"PressureLeft");
  v.pressureMiddleX = read.Real(pen, L"PressureMiddleX");
  v.pressureMiddleY = read.Real(pen, L"PressureMiddleY");
  v.pressureRight = read.Real(pen, L"PressureRight");
  v.reportRate = read.Real(pen, L"ReportRate");

  Node screen = read.Child(device, L"ScreenMap");
  v.screenMap.left = read.Int(screen, L"left");
  v.screenMap.top = read.Int(screen, L"top");
  v.screenMap.right = read.Int(screen, L"right");
  v.screenMap.bottom = read.Int(screen, L"bottom");

  Node area = read.Child(device, L"WorkArea");
  v.workArea.left = read.Int(area, L"left");
  v.workArea.top = read.Int(area, L"top");
  v.workArea.right = LimitToTablet(read.Int(area, L"right"), info.maxX);
  v.workArea.bottom = LimitToTablet(read.Int(area, L"bottom"), info.maxY);

  if (Node calibration = read.Child(device, L"Calibration")) {
    parsed.hasCalibration = true;
    v.calibrated = read.Int(calibration, L"bCalibrated");
    v.kX = read.Real(calibration, L"kX");
    v.kY = read.Real(calibration, L"kY");
    v.kcLX = read.Real(calibration, L"kcLX");
    v.kcLY = read.Real(calibration, L"kcLY");
  }

  if (Node appList = read.Child(device, L"AppList")) {
    parsed.hasAppList = true;
    v.apps = ReadProfiles(read, device, appList, owner);
  }
  return true;
}

// Moves what was parsed into settings and hands back the replaced values, so
// the caller frees them after releasing the settings lock.
TabletSettings Apply(ParsedSettings& parsed, TabletSettings& settings,
                     TabletSettings::Origin origin = TabletSettings::Origin::UserFile) {
  TabletSettings& v = parsed.values;
  if (!parsed.hasCalibration) {
    v.calibrated = settings.calibrated;
    v.kX = settings.kX;
    v.kY = settings.kY;
    v.kcLX = settings.kcLX;
    v.kcLY = settings.kcLY;
  }
  if (!parsed.hasAppList) std::swap(v.apps, settings.apps);
  v.calibrationSuspended = settings.calibrationSuspended;
  v.loaded = origin == TabletSettings::Origin::UserFile ? 1 : 0;
  v.origin = origin;
  std::swap(v, settings);
  return std::move(v);
}

// Writes only under a group that exists (or could be made): a null parent
// would mean the root element.
class ValueWriter {
 public:
  explicit ValueWriter(SettingsDocument& document) : document_(document) {}

  void Int(const Node& parent, std::wstring_view name, int32_t value) {
    if (parent) document_.SetChildText(parent.get(), name, FormatInt(value));
  }
  void Real(const Node& parent, std::wstring_view name, float value) {
    if (parent) document_.SetChildText(parent.get(), name, FormatReal(value));
  }
  void Text(const Node& parent, std::wstring_view name, std::wstring_view text, size_t max) {
    if (parent) document_.SetChildText(parent.get(), name, Truncate(text, max));
  }
  // Selects the child, or appends it when missing.
  Node Group(const Node& parent, std::wstring_view name, unsigned occurrence = 0) {
    if (!parent) return nullptr;
    if (Node child = document_.SelectChild(parent.get(), name, occurrence)) return child;
    return document_.AppendChild(parent.get(), name);
  }

 private:
  SettingsDocument& document_;
};

void WriteList(ValueWriter& write, const Node& list, const AssignmentList& entries,
               const ListLayout& layout) {
  // Entries are selected by name; two touch entries with the same gesture
  // name each keep an element of their own.
  std::map<std::wstring, unsigned> seen;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ButtonAssignment& assignment = *entries[i];
    std::wstring name = layout.entryFormat ? EntryName(layout.entryFormat, i)
                                           : std::wstring(Truncate(assignment.gestureName, kGestureNameMax));
    if (!IsPlainElementName(name)) name = EntryName(kFallbackTouchFormat, i);
    Node entry = write.Group(list, name, seen[name]++);
    write.Int(entry, L"ButtonFunction", assignment.function);
    if (layout.hasAppPath) write.Text(entry, L"AppPath", assignment.appPath, kAppPathMax);
    write.Text(entry, L"KeyStroke", assignment.keyStroke, kKeyStrokeMax);
  }
}

}  // namespace

int ReadTabletSettings(const SettingsDocument& document, const DeviceInfo& info,
                       TabletSettings& settings, CTabletRecord* owner) {
  settings.loaded = 0;
  ParsedSettings parsed;
  if (!ParseDevice(document, info, owner, parsed)) return -1;
  Apply(parsed, settings);
  return 0;
}

int WriteTabletSettings(SettingsDocument& document, const DeviceInfo& info,
                        const TabletSettings& settings) {
  if (settings.loaded == 0 || !document.IsLoaded()) return -1;
  ValueWriter write(document);
  Node device = write.Group(document.Root(), DeviceElementName(info.vendorId, info.productId));
  if (!device) return -1;

  write.Int(device, L"fpsGameMode", settings.fpsGameMode);
  write.Int(device, L"PenFirstBtnReassigned", settings.penFirstBtnReassigned);
  write.Int(device, L"PenSecondBtnReassigned", settings.penSecondBtnReassigned);
  write.Int(device, L"WindowsInk", settings.windowsInk);
  write.Int(device, L"ScreenId", static_cast<int32_t>(settings.screenId));
  write.Int(device, L"TabletMonitorNumber", settings.tabletMonitorNumber);
  write.Int(device, L"MatchRation", settings.matchRation);
  write.Text(device, L"ScreenName", FieldText(settings.screenName), kScreenNameMax);
  write.Int(device, L"WorkOrientation", settings.workOrientation);
  write.Int(device, L"TabletWorkMode", settings.tabletWorkMode);
  write.Int(device, L"ClickDisable", settings.clickDisable);
  write.Int(device, L"MouseRate", settings.mouseRate);
  write.Int(device, L"AntiAliasing", settings.antiAliasing);

  // The groups are made when missing: values the user set must not vanish
  // just because a hand-edited file lost its group.
  Node pen = write.Group(device, L"PenInfo");
  write.Real(pen, L"PressureLeft", settings.pressureLeft);
  write.Real(pen, L"PressureMiddleX", settings.pressureMiddleX);
  write.Real(pen, L"PressureMiddleY", settings.pressureMiddleY);
  write.Real(pen, L"PressureRight", settings.pressureRight);
  write.Real(pen, L"ReportRate", settings.reportRate);

  Node screen = write.Group(device, L"ScreenMap");
  write.Int(screen, L"left", settings.screenMap.left);
  write.Int(screen, L"top", settings.screenMap.top);
  write.Int(screen, L"right", settings.screenMap.right);
  write.Int(screen, L"bottom", settings.screenMap.bottom);

  Node area = write.Group(device, L"WorkArea");
  write.Int(area, L"left", settings.workArea.left);
  write.Int(area, L"top", settings.workArea.top);
  write.Int(area, L"right", settings.workArea.right);
  write.Int(area, L"bottom", settings.workArea.bottom);

  Node appList = write.Group(device, L"AppList");
  write.Int(appList, L"CurrentUseCount", settings.appCount());

  // Written back only where the file has it: a tablet never calibrated keeps
  // its factors at 1.0 without the file growing a group for them.
  if (Node calibration = document.SelectChild(device.get(), L"Calibration")) {
    write.Int(calibration, L"bCalibrated", settings.calibrated);
    write.Real(calibration, L"kX", settings.kX);
    write.Real(calibration, L"kY", settings.kY);
    write.Real(calibration, L"kcLX", settings.kcLX);
    write.Real(calibration, L"kcLY", settings.kcLY);
  }

  for (size_t j = 0; j < settings.appCount(); ++j) {
    const AppProfile& profile = *settings.apps[j];
    const std::wstring name = ProfileName(j);
    Node identity = write.Group(appList, name);
    write.Text(identity, L"ApplicationName", FieldText(profile.applicationName), kApplicationNameMax);
    write.Text(identity, L"ApplicationPath", FieldText(profile.applicationPath), kApplicationPathMax);
    Node lists = write.Group(device, name);
    for (const ListLayout& layout : kListLayouts) {
      WriteList(write, write.Group(lists, layout.element), profile.*layout.member, layout);
    }
  }
  return 0;
}

int WriteTabletSettingsToFile(SettingsDocument& document, const DeviceInfo& info,
                              const TabletSettings& settings) {
  int result = WriteTabletSettings(document, info, settings);
  if (result != 0) return result;
  return document.Save() == 0 ? 0 : -2;
}

FactoryValues ReadFactoryValues(const SettingsDocument* factory, const DeviceInfo& info) {
  ParsedSettings parsed;
  if (factory == nullptr || !ParseDevice(*factory, info, nullptr, parsed)) return FactoryValues{};
  return UsableFactoryValues(parsed.values);
}

int LoadTabletSettingsLocked(DocumentAccess document, TabletAccess tablet, const RECT& desktop) {
  ExclusiveHold documentHold(document.lock);
  const SettingsDocument* factoryDocument =
      document.factory != nullptr ? document.factory->get() : nullptr;
  const bool userReadable = document.document && document.document->IsLoaded();
  ParsedSettings parsed;
  const bool found = userReadable && ParseDevice(*document.document, tablet.info, tablet.owner, parsed);
  ParsedSettings factory;
  const bool haveFactory =
      factoryDocument != nullptr && ParseDevice(*factoryDocument, tablet.info, tablet.owner, factory);
  const FactoryValues fallback = haveFactory ? UsableFactoryValues(factory.values) : FactoryValues{};
  TabletSettings replaced;
  {
    ExclusiveHold settingsHold(tablet.lock);
    TabletSettings& settings = tablet.settings;
    using Origin = TabletSettings::Origin;
    if (found) {
      replaced = Apply(parsed, settings);
    } else {
      // What the user had stays, so a later save can still write it; only a
      // tablet with no values of its own yet gets the model's factory ones,
      // rather than the data model's defaults, on which the pen is dead.
      if (userReadable) settings.loaded = 0;
      if (settings.origin != Origin::UserFile && haveFactory) {
        replaced = Apply(factory, settings, Origin::FactoryFile);
      }
    }
    // A user file whose application list is empty (or was emptied) would
    // leave every button dead: the model's default profile stands in.
    if (found) {
      std::unique_ptr<AppProfile> defaultProfile;
      if (haveFactory && !factory.values.apps.empty()) defaultProfile = std::move(factory.values.apps[0]);
      KeepDefaultProfile(settings, std::move(defaultProfile));
    }
    BringIntoRange(settings, tablet.info, fallback, desktop);
  }
  return found ? 0 : -1;
}

int SaveTabletSettingsLocked(DocumentAccess document, TabletAccess tablet) {
  ExclusiveHold documentHold(document.lock);
  if (!document.document) return -1;
  int result;
  {
    SharedHold settingsHold(tablet.lock);
    result = WriteTabletSettings(*document.document, tablet.info, tablet.settings);
  }
  if (result != 0) return result;
  return document.document->Save() == 0 ? 0 : -2;
}

}  // namespace settings
