#pragma once
// The ranges a tablet's settings are brought into wherever they come from:
// the user file, the factory file or the settings pipe's set-commands. A
// value outside them would carry the pen off its documented ranges
// (positions far off the desktop, pressure 0 with the tip down) or leave it
// dead. Plain functions over the records; the caller holds the tablet's
// settingsLock exclusively.

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "common/setting_limits.h"
#include "service/settings/settings_store.h"
#include "service/core/tablet_settings.h"
#include "service/core/tablet_types.h"

namespace settings {

// What a value outside its range falls back to: the factory file's values
// for the model, themselves brought into range (a straight pressure curve,
// every sample reported, pen mode without Windows Ink, mouse rate 4 and no
// calibration when the factory file cannot say).
struct FactoryValues {
  float pressureLeft = 0.0f;
  float pressureMiddleX = 0.5f;
  float pressureMiddleY = 0.5f;
  float pressureRight = 1.0f;
  float reportRate = 1.0f;
  uint8_t penFirstBtnReassigned = 0;
  uint8_t penSecondBtnReassigned = 0;
  uint16_t workOrientation = 0;
  int32_t tabletWorkMode = 1;
  int32_t windowsInk = 0;
  int32_t clickDisable = 0;
  int32_t fpsGameMode = 0;
  uint8_t mouseRate = 4;
  int32_t calibrated = 0;
  float kX = 1.0f, kY = 1.0f, kcLX = 1.0f, kcLY = 1.0f;
};
// A pen button list holds the tip and the two barrel buttons.
constexpr size_t kPenButtonEntries = 3;
// A touch report names one of eight areas.
constexpr size_t kTouchAreaEntries = 8;

// The values of a settings record that are usable as they stand, each
// falling back to the built-in one where it is not: the factory file's own
// values pass through here before they stand in for anything.
FactoryValues UsableFactoryValues(const TabletSettings& factory);

// Each pressure point that is not finite or not in 0..1 takes its factory
// value; a curve the mapping cannot solve (the middle not between the ends,
// the left end not left of the right end: it would press with 0 or turn
// back) takes the factory curve whole. A report rate that is not one of
// 0..4, and pen-button switches that are neither 0 nor 1, take theirs.
void BringPenInfoIntoRange(TabletSettings& settings, const FactoryValues& factory);

// The work area is clipped to the tablet: left and top to 0..max, a right or
// bottom that is 0 or beyond the tablet becomes the maximum (as the file's
// own rule has it), and an area left with no extent (right not after left,
// bottom not below top: DoskaryCtl's rule) becomes the whole tablet. A mouse rate outside 1..50,
// an orientation outside 0..3 and the mode, Windows Ink, click-disable and
// game-mode switches when neither 0 nor 1 take their factory values.
void BringWorkModeIntoRange(TabletSettings& settings, const DeviceInfo& info,
                            const FactoryValues& factory);

// The screen map is clipped to the desktop (the physical record 0 of the
// monitor tables); one left with no extent becomes the whole desktop. Every
// mapped position then stays within its consumer's range. Smoothing and the
// ratio switch, when neither 0 nor 1, are off.
void BringScreenMapIntoRange(TabletSettings& settings, const RECT& desktop);

// Calibration factors that are not finite, or scale factors that are not
// above 0, make the whole calibration take its factory values.
void BringCalibrationIntoRange(TabletSettings& settings, const FactoryValues& factory);

// How many entries of an assignment list the device can use: three pen
// buttons, the express keys (and the dial's centre key after them when it
// has a dial), its on-screen keys, four dial entries per dial group and the
// eight touch areas.
size_t UsableEntries(AssignmentListKind kind, const DeviceInfo& info);
// Each assignment list of a profile cut to UsableEntries.
void CutListsToDevice(AppProfile& profile, const DeviceInfo& info);

// A tablet always keeps its default profile (profile 0, for every
// application): settings left with none take `fallback` (the factory file's
// profile 0), or an empty profile when there is none.
void KeepDefaultProfile(TabletSettings& settings, std::unique_ptr<AppProfile> fallback);

// Every entry of the profile's lists whose function code runs nothing known
// (common/function_names.h) becomes "none": the code would only be
// reported as unknown at each press, and no export could carry it back.
void BringFunctionsIntoRange(AssignmentList& list);
void BringFunctionsIntoRange(AppProfile& profile);

// All of the above, for a freshly loaded record.
void BringIntoRange(TabletSettings& settings, const DeviceInfo& info, const FactoryValues& factory,
                    const RECT& desktop);

}  // namespace settings
