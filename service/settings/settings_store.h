#pragma once
// Loading and saving each tablet's settings in the user settings file, the
// factory file, and the Tablet PC registry marks.
//
// This is the service level of the store (the document and locked levels
// are in settings_core.h).
//
// Locking: every function here takes CServiceContext::documentLock and then
// (where it touches a tablet's settings) CTabletRecord::settingsLock itself, always
// in that order; ReadFactoryScreenMap also takes monitorsLock last. Call them
// holding none of these locks.

#include <windows.h>

#include <cstdint>
#include <string>

class CServiceContext;
class CTabletRecord;

namespace corvex {
struct PenInfoRecord;
struct WorkModeRecord;
struct ScreenMapRecord;
struct AssignmentEntry;
struct TouchEntry;
}  // namespace corvex

namespace settings {

struct FactoryValues;  // settings_ranges.h

// Open (or re-open) the user document, seeding it from the program's
// res\config_user.xml when missing. 0 on success, -1 when it can't be loaded
// (said in one line: the tablets then run on their factory values).
int OpenUserSettings(CServiceContext& context);
// The logged-on user's settings folder (waiting for the user's shell), or
// the program's res folder on Windows XP; empty when there is none.
std::wstring UserSettingsFolder();
// Open the factory document res\config_default.xml. 0 or -1.
int OpenDefaultSettings(CServiceContext& context);
// 0, or -1 when the user file cannot be read or lacks the tablet's device
// element: the tablet keeps the values it has, or runs on the factory file's
// when it has none of the user's. Every value is brought into range.
int LoadTabletSettings(CServiceContext& context, CTabletRecord& tablet);
// 0, or -1 when the tablet's settings were never loaded; -2 when the file
// could not be written (it is then left as it was). A user file that could
// not be read is tried again first.
int SaveTabletSettings(CServiceContext& context, CTabletRecord& tablet);

// For the settings pipe's set-commands, which bring what they store into
// range with the functions of settings_ranges.h: the factory values out-of-
// range values fall back to, and the desktop the screen map is kept inside.
// Call them before taking the tablet's settingsLock (they take the document
// and monitor locks).
FactoryValues FactoryValuesFor(CServiceContext& context, const CTabletRecord& tablet);
RECT DesktopForScreenMap(CServiceContext& context);
// The save at the service's end: every listed tablet's current settings
// (changes made over the settings pipe and never saved included) are
// written into the user document, which is then saved once. Takes the
// tablet list shared before the document lock.
void SaveAtServiceEnd(CServiceContext& context);
// "DeviceKind" and "IsTabletPC" under HKLM\SOFTWARE\Microsoft\Windows\Tablet PC.
void WriteTabletPcMarks();

// Factory values of the tablet's model from the factory document, for the
// settings pipe's default commands. Each clears the record first (every
// field stays 0 when the model has no element) and returns 0 or -1; the
// device handle is left to the caller.
int ReadFactoryPenInfo(CServiceContext& context, const CTabletRecord& tablet,
                       corvex::PenInfoRecord& record);
int ReadFactoryWorkMode(CServiceContext& context, const CTabletRecord& tablet,
                        corvex::WorkModeRecord& record);
// Resolved against context.monitors (a matched monitor's ID may be lowered by
// one, as the screen choice does); may set the tablet's screenName.
int ReadFactoryScreenMap(CServiceContext& context, CTabletRecord& tablet,
                         corvex::ScreenMapRecord& record);
// Stores the factory calibration straight into the tablet's settings.
int ReadFactoryCalibration(CServiceContext& context, CTabletRecord& tablet);

enum class AssignmentListKind { kPenButtons, kHotkeys, kSoftkeys, kDial, kTouch };
// Profile 0's entries of one list. Writes at most `capacity` entries (all
// cleared first) and returns how many the factory list holds, or -1 when the
// model or the list is missing.
int ReadFactoryAssignments(CServiceContext& context, const CTabletRecord& tablet,
                           AssignmentListKind list, corvex::AssignmentEntry* entries,
                           uint32_t capacity);
int ReadFactoryTouch(CServiceContext& context, const CTabletRecord& tablet, corvex::TouchEntry* entries,
                     uint32_t capacity);

}  // namespace settings
