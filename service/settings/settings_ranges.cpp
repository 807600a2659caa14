/*
 * Keeps a tablet's settings within range by replacing each value that fails its check in limits
 * with a fallback, mostly a FactoryValues field. UsableFactoryValues first sends the factory
 * file's values through the same pen, switch and calibration checks, against the built-in
 * FactoryValues, so the fallbacks handed to BringIntoRange are themselves in range. BringIntoRange
 * then checks the pen curve, the work area and switches, the screen map and the calibration, in
 * that order. Last, for each profile, it cuts every list to what the device can use and sets
 * unknown function codes to none.
 */
#include "service/settings/settings_ranges.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "common/function_names.h"

namespace settings {
namespace {

namespace limits = corvex::limits;

using limits::IsCurvePoint;

// Only shrinks: a list shorter than `usable` keeps its length, and no entries are added.
void CutList(AssignmentList& list, size_t usable) {
  if (list.size() > usable) list.resize(usable);
}

// Raises to `low` first, then lowers to `high`: Clip(-20, 0, 1000) gives 0 and Clip(1500, 0, 1000)
// gives 1000. If low is above high, the result is high.
int32_t Clip(int32_t value, int32_t low, int32_t high) { return std::min(std::max(value, low), high); }

bool IsMouseRate(uint8_t rate) { return limits::IsMouseRate(rate); }

// T is deduced from the field alone, because std::type_identity_t keeps `fallback` out of
// deduction. A fallback of another integer type, such as limits::kSwitchOff for an int32_t field,
// then converts instead of making deduction fail.
template <class T>
void KeepSwitch(T& value, std::type_identity_t<T> fallback) {
  if (!limits::IsSwitch(value)) value = fallback;
}

// The work mode's values that are not the work area.
void BringSwitchesIntoRange(TabletSettings& settings, const FactoryValues& factory) {
  // The mouse rate and orientation have range checks of their own; the four switches below only
  // need to be 0 or 1.
  if (!IsMouseRate(settings.mouseRate)) settings.mouseRate = factory.mouseRate;
  if (!limits::IsOrientation(settings.workOrientation)) settings.workOrientation = factory.workOrientation;
  KeepSwitch(settings.tabletWorkMode, factory.tabletWorkMode);
  KeepSwitch(settings.windowsInk, factory.windowsInk);
  KeepSwitch(settings.clickDisable, factory.clickDisable);
  KeepSwitch(settings.fpsGameMode, factory.fpsGameMode);
}

}  // namespace

FactoryValues UsableFactoryValues(const TabletSettings& factory) {
  // The default-constructed FactoryValues are the built-in fallbacks used when a factory value
  // fails its check.
  const FactoryValues builtIn;
  // The factory's values go through the user values' checks, against the
  // built-in ones.
  TabletSettings probe;
  probe.pressureLeft = factory.pressureLeft;
  probe.pressureMiddleX = factory.pressureMiddleX;
  probe.pressureMiddleY = factory.pressureMiddleY;
  probe.pressureRight = factory.pressureRight;
  probe.reportRate = factory.reportRate;
  probe.penFirstBtnReassigned = factory.penFirstBtnReassigned;
  probe.penSecondBtnReassigned = factory.penSecondBtnReassigned;
  probe.workOrientation = factory.workOrientation;
  probe.tabletWorkMode = factory.tabletWorkMode;
  probe.windowsInk = factory.windowsInk;
  probe.clickDisable = factory.clickDisable;
  probe.fpsGameMode = factory.fpsGameMode;
  probe.mouseRate = factory.mouseRate;
  probe.calibrated = factory.calibrated;
  probe.kX = factory.kX;
  probe.kY = factory.kY;
  probe.kcLX = factory.kcLX;
  probe.kcLY = factory.kcLY;
  // The same order as BringIntoRange: each pressure point is checked first, then the whole curve,
  // then the switches and the calibration.
  BringPenInfoIntoRange(probe, builtIn);
  BringSwitchesIntoRange(probe, builtIn);
  BringCalibrationIntoRange(probe, builtIn);
  FactoryValues usable;
  usable.pressureLeft = probe.pressureLeft;
  usable.pressureMiddleX = probe.pressureMiddleX;
  usable.pressureMiddleY = probe.pressureMiddleY;
  usable.pressureRight = probe.pressureRight;
  usable.reportRate = probe.reportRate;
  usable.penFirstBtnReassigned = probe.penFirstBtnReassigned;
  usable.penSecondBtnReassigned = probe.penSecondBtnReassigned;
  usable.workOrientation = probe.workOrientation;
  usable.tabletWorkMode = probe.tabletWorkMode;
  usable.windowsInk = probe.windowsInk;
  usable.clickDisable = probe.clickDisable;
  usable.fpsGameMode = probe.fpsGameMode;
  usable.mouseRate = IsMouseRate(probe.mouseRate) ? probe.mouseRate : builtIn.mouseRate;
  usable.calibrated = probe.calibrated;
  usable.kX = probe.kX;
  usable.kY = probe.kY;
  usable.kcLX = probe.kcLX;
  usable.kcLY = probe.kcLY;
  return usable;
}

void BringPenInfoIntoRange(TabletSettings& settings, const FactoryValues& factory) {
  if (!IsCurvePoint(settings.pressureLeft)) settings.pressureLeft = factory.pressureLeft;
  if (!IsCurvePoint(settings.pressureMiddleX)) settings.pressureMiddleX = factory.pressureMiddleX;
  if (!IsCurvePoint(settings.pressureMiddleY)) settings.pressureMiddleY = factory.pressureMiddleY;
  if (!IsCurvePoint(settings.pressureRight)) settings.pressureRight = factory.pressureRight;
  if (!limits::IsUsableCurve(settings.pressureLeft, settings.pressureMiddleX, settings.pressureMiddleY,
                             settings.pressureRight)) {
    settings.pressureLeft = factory.pressureLeft;
    settings.pressureMiddleX = factory.pressureMiddleX;
    settings.pressureMiddleY = factory.pressureMiddleY;
    settings.pressureRight = factory.pressureRight;
  }
  // A report rate that fails its check takes the factory's. It is checked on its own, so a bad
  // curve does not reset it.
  if (!limits::IsReportRate(settings.reportRate)) settings.reportRate = factory.reportRate;
  KeepSwitch(settings.penFirstBtnReassigned, factory.penFirstBtnReassigned);
  KeepSwitch(settings.penSecondBtnReassigned, factory.penSecondBtnReassigned);
}

void BringWorkModeIntoRange(TabletSettings& settings, const DeviceInfo& info, const FactoryValues& factory) {
  auto& area = settings.workArea;
  // The unsigned maxima are capped at INT32_MAX before the cast, so that a maximum of 0xFFFFFFFF
  // cannot turn negative. It becomes INT32_MAX instead.
  const int32_t maxX = static_cast<int32_t>(std::min<uint32_t>(info.maxX, INT32_MAX));
  const int32_t maxY = static_cast<int32_t>(std::min<uint32_t>(info.maxY, INT32_MAX));
  area.left = Clip(area.left, 0, maxX);
  area.top = Clip(area.top, 0, maxY);
  // A right or bottom of 0, below 0 or past the tablet becomes the maximum. With maxX 15200, a
  // right of 0 or of 20000 both give 15200.
  if (area.right <= 0 || area.right > maxX) area.right = maxX;
  if (area.bottom <= 0 || area.bottom > maxY) area.bottom = maxY;
  // When limits::HasExtent rejects the clipped area, the whole tablet is used rather than
  // repairing single sides.
  if (!limits::HasExtent(area.left, area.top, area.right, area.bottom)) {
    area.left = 0;
    area.top = 0;
    area.right = maxX;
    area.bottom = maxY;
  }
  BringSwitchesIntoRange(settings, factory);
}

void BringScreenMapIntoRange(TabletSettings& settings, const RECT& desktop) {
  KeepSwitch(settings.antiAliasing, limits::kSwitchOff);
  KeepSwitch(settings.matchRation, limits::kSwitchOff);
  auto& map = settings.screenMap;
  // Left and right are clipped to the desktop's horizontal span and top and bottom to its vertical
  // span. With a desktop of 0..1920, a map of 2500..3000 becomes 1920..1920, which the extent
  // check below turns into the whole desktop.
  map.left = Clip(map.left, desktop.left, desktop.right);
  map.right = Clip(map.right, desktop.left, desktop.right);
  map.top = Clip(map.top, desktop.top, desktop.bottom);
  map.bottom = Clip(map.bottom, desktop.top, desktop.bottom);
  if (map.right <= map.left || map.bottom <= map.top) {
    map.left = desktop.left;
    map.top = desktop.top;
    map.right = desktop.right;
    map.bottom = desktop.bottom;
  }
}

void BringCalibrationIntoRange(TabletSettings& settings, const FactoryValues& factory) {
  // The scale factors kX and kY must be finite and above 0, while the offsets kcLX and kcLY need
  // only be finite, so 0 or a negative offset passes. If any one fails, all five calibration
  // values are replaced together.
  const bool usable = std::isfinite(settings.kX) && settings.kX > 0.0f && std::isfinite(settings.kY) &&
                      settings.kY > 0.0f && std::isfinite(settings.kcLX) && std::isfinite(settings.kcLY);
  if (usable) return;
  settings.calibrated = factory.calibrated;
  settings.kX = factory.kX;
  settings.kY = factory.kY;
  settings.kcLX = factory.kcLX;
  settings.kcLY = factory.kcLY;
}

size_t UsableEntries(AssignmentListKind kind, const DeviceInfo& info) {
  switch (kind) {
    case AssignmentListKind::kPenButtons: return kPenButtonEntries;
    // The dial's centre key takes one more hotkey slot when the device has any dial. For example,
    // 8 hotkeys and 1 dial give 9 entries.
    case AssignmentListKind::kHotkeys: return size_t{info.hotkeyCount} + (info.dialCount != 0 ? 1 : 0);
    case AssignmentListKind::kSoftkeys: return info.softkeyCount;
    case AssignmentListKind::kDial: return size_t{info.dialCount} * size_t{kDialEntriesPerGroup};
    case AssignmentListKind::kTouch: return kTouchAreaEntries;
  }
  // Reached only for a kind value outside the enumerators; such a list would be cut to nothing.
  return 0;
}

void CutListsToDevice(AppProfile& profile, const DeviceInfo& info) {
  CutList(profile.penButtons, UsableEntries(AssignmentListKind::kPenButtons, info));
  CutList(profile.hotkeys, UsableEntries(AssignmentListKind::kHotkeys, info));
  CutList(profile.softkeys, UsableEntries(AssignmentListKind::kSoftkeys, info));
  CutList(profile.dial, UsableEntries(AssignmentListKind::kDial, info));
  CutList(profile.touch, UsableEntries(AssignmentListKind::kTouch, info));
}

void BringFunctionsIntoRange(AssignmentList& list) {
  for (auto& entry : list) {
    // Only the function code is reset; the entry's key stroke, app path and gesture name stay as
    // they are.
    if (!corvex::IsKnownFunction(entry->function)) entry->function = corvex::kFunctionNone;
  }
}

void BringFunctionsIntoRange(AppProfile& profile) {
  for (AssignmentList* list : {&profile.penButtons, &profile.hotkeys, &profile.softkeys, &profile.dial,
                               &profile.touch}) {
    BringFunctionsIntoRange(*list);
  }
}

void KeepDefaultProfile(TabletSettings& settings, std::unique_ptr<AppProfile> fallback) {
  // A tablet that already has profiles is left untouched, so `fallback` is dropped even when one
  // is given.
  if (!settings.apps.empty()) return;
  settings.apps.push_back(fallback ? std::move(fallback) : std::make_unique<AppProfile>());
}

void BringIntoRange(TabletSettings& settings, const DeviceInfo& info, const FactoryValues& factory,
                    const RECT& desktop) {
  BringPenInfoIntoRange(settings, factory);
  BringWorkModeIntoRange(settings, info, factory);
  BringScreenMapIntoRange(settings, desktop);
  BringCalibrationIntoRange(settings, factory);
  // The profiles come after the scalar checks. Cutting each profile happens before its functions
  // are checked, so entries the device cannot use are removed rather than checked.
  for (auto& profile : settings.apps) {
    CutListsToDevice(*profile, info);
    BringFunctionsIntoRange(*profile);
  }
}

}  // namespace settings
