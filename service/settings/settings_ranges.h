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

#include "service/settings/settings_store.h"
#include "service/core/tablet_settings.h"
#include "service/core/tablet_types.h"

namespace settings {

// What a value outside its range falls back to: the factory file's values
// for the model, themselves brought into range (a straight pressure curve,
// mouse rate 4 and no calibration when the factory file cannot say).
struct FactoryValues {
  float pressureLeft = 0.0f;
  float pressureMiddleX = 0.5f;
  float pressureMiddleY = 0.5f;
  float pressureRight = 1.0f;
  uint8_t mouseRate = 4;
  int32_t calibrated = 0;
  float kX = 1.0f, kY = 1.0f, kcLX = 1.0f, kcLY = 1.0f;
};

// Mouse rates the mouse mode can divide by.
constexpr uint8_t kMinMouseRate = 1;
constexpr uint8_t kMaxMouseRate = 50;
// A pen button list holds the tip and the two barrel buttons.
constexpr size_t kPenButtonEntries = 3;
// A touch report names one of eight areas.
constexpr size_t kTouchAreaEntries = 8;

// The values of a settings record that are usable as they stand, each
// falling back to the built-in one where it is not: the factory file's own
// values pass through here before they stand in for anything.
FactoryValues UsableFactoryValues(const TabletSettings& factory);

// Each pressure point that is not finite or not in 0..1 takes its factory
// value; a curve whose three x values coincide (it has no solution, and
// would press with 0 whatever the pen does) takes the factory curve whole.
void BringPenInfoIntoRange(TabletSettings& settings, const FactoryValues& factory);

// The work area is clipped to the tablet: left and top to 0..max, a right or
// bottom that is 0 or beyond the tablet becomes the maximum (as the file's
// own rule has it), and an area left with no extent (right before left,
// bottom above top) becomes the whole tablet. A mouse rate outside 1..50
// takes its factory value.
void BringWorkModeIntoRange(TabletSettings& settings, const DeviceInfo& info,
                            const FactoryValues& factory);

// The screen map is clipped to the desktop (the physical record 0 of the
// monitor tables); one left with no extent becomes the whole desktop. Every
// mapped position then stays within its consumer's range.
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

// All of the above, for a freshly loaded record.
void BringIntoRange(TabletSettings& settings, const DeviceInfo& info, const FactoryValues& factory,
                    const RECT& desktop);

}  // namespace settings
