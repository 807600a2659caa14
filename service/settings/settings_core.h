#pragma once
// The settings store without the service objects: every operation over an
// explicit document, device information and settings record, so it can be
// driven with temporary files and synthetic monitor tables. The functions in
// settings_store.h bind these to CServiceContext and CTabletRecord.
//
// Loading and saving one tablet's settings has three levels, named by level:
//   ReadTabletSettings / WriteTabletSettings / WriteTabletSettingsToFile
//       document <-> record, no lock taken (the caller owns both);
//   LoadTabletSettingsLocked / SaveTabletSettingsLocked (below)
//       the same under the document lock, then the tablet's settings lock;
//   settings::LoadTabletSettings / SaveTabletSettings (settings_store.h)
//       the service's call: the context's user document and a CTabletRecord.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/pipe_records.h"
#include "service/settings/settings_document.h"
#include "service/settings/settings_ranges.h"
#include "service/settings/settings_store.h"
#include "service/core/tablet_settings.h"
#include "service/core/monitors.h"
#include "service/core/tablet_types.h"

class CTabletRecord;

namespace settings {

// File names inside the user folder and the program folder.
constexpr wchar_t kUserFileName[] = L"config_user.xml";
constexpr wchar_t kDefaultFileName[] = L"config_default.xml";
constexpr wchar_t kUserFolderName[] = L"CorvexTablet";

// --- Documents --------------------------------------------------------------

// The executable's folder, without a trailing backslash.
std::wstring ProgramFolder();

// Blocks until the user's shell runs and returns its token (0 when it cannot
// tell): svc::GetInteractiveUserToken in the service.
using ShellWait = HANDLE (*)();

// Where config_user.xml lives: "<program>\res" on Windows major version 5;
// DOSKARY_SETTINGS_DIR when the service runs against the tablet simulator
// (DOSKARY_SIMULATOR set); otherwise "<local application data>\CorvexTablet"
// once waitForShell returns. Without a shell token the service's own local
// application data folder is used, and that is reported. Empty when no
// folder can be determined.
std::wstring ResolveUserFolder(const std::wstring& programFolder, DWORD windowsMajorVersion,
                               ShellWait waitForShell);

// Makes "<userFolder>\config_user.xml" openable and opens it into document:
// removes a temporary file a crashed save left behind, creates the folder and
// seeds the file from templatePath when it is missing, and sets a file that
// was read whole but cannot be parsed aside as
// "config_user.corrupt-<yyyymmdd-hhmmss>.xml" (reported) before seeding a
// fresh one. A file that exists but cannot be read is left alone. 0, or -1
// when no document could be loaded; problem (optional) then says why, in
// words that follow the file's name.
int OpenUserDocument(const std::wstring& userFolder, const std::wstring& templatePath,
                     SettingsDocument& document, std::string* problem = nullptr);

// --- One tablet's settings ----------------------------------------------------

// Document level: no lock is taken.

// Reads the tablet's device element into settings. 0, or -1 when the element
// is missing (settings then keep every value, `loaded` is cleared). Profiles
// are replaced only when the file has an AppList, the calibration only when
// it has a Calibration group; the run-time calibration-suspended flag is never
// touched. owner becomes the owner of every assignment.
int ReadTabletSettings(const SettingsDocument& document, const DeviceInfo& info,
                       TabletSettings& settings, CTabletRecord* owner);

// Writes settings into the tablet's device element (creating what is
// missing) without saving the file. 0, or -1 when settings were never loaded
// or the document holds nothing.
int WriteTabletSettings(SettingsDocument& document, const DeviceInfo& info,
                        const TabletSettings& settings);

// WriteTabletSettings, then the document is saved. 0; -1 when never loaded;
// -2 when the file could not be written (it is then unchanged).
int WriteTabletSettingsToFile(SettingsDocument& document, const DeviceInfo& info,
                              const TabletSettings& settings);

// Locked level. What a locked load or save touches. Locks are always taken in this order:
// the document lock, then the tablet's settings lock; callers hold neither.
// The factory document (optional) stands in where the user document cannot.
struct DocumentAccess {
  SRWLOCK& lock;
  std::shared_ptr<SettingsDocument>& document;
  std::shared_ptr<SettingsDocument>* factory = nullptr;
};
struct TabletAccess {
  const DeviceInfo& info;
  TabletSettings& settings;
  SRWLOCK& lock;
  CTabletRecord* owner;
};

// The DOM is walked with the document lock held exclusively (the DOM object
// does not allow two threads in at once, even for reading); the new values
// replace the old ones under the settings lock in one short step, so the pen
// path never waits on the file. Where they come from:
//   - the user document's element for the model: 0, `loaded` set;
//   - a user document without that element: -1, `loaded` cleared, values
//     kept (the model's factory values when the tablet had none yet);
//   - no readable user document: -1, the values and `loaded` kept (the
//     model's factory values when the tablet had none but factory ones), so
//     a later save can still write what the user had.
// Whatever was loaded is then brought into range (settings_ranges.h), the
// screen map against `desktop`.
int LoadTabletSettingsLocked(DocumentAccess document, TabletAccess tablet, const RECT& desktop);

// The factory values that out-of-range values fall back to, from the factory
// document's element for the model (built-in ones where it has none).
FactoryValues ReadFactoryValues(const SettingsDocument* factory, const DeviceInfo& info);
// Reads the settings under the shared settings lock while filling the DOM,
// then writes the file with only the document lock held.
int SaveTabletSettingsLocked(DocumentAccess document, TabletAccess tablet);

// --- Factory values -------------------------------------------------------------
// Each fills a cleared record (every field 0 when the model has no element)
// and returns 0, or -1 when the element is missing. The device handle is left
// to the caller.

int ReadFactoryPenInfo(const SettingsDocument& factory, const DeviceInfo& info,
                       corvex::PenInfoRecord& record);
// A pen display gets the whole tablet as work area.
int ReadFactoryWorkMode(const SettingsDocument& factory, const DeviceInfo& info,
                        corvex::WorkModeRecord& record);

// The stored screen of the factory file, before it is resolved.
struct FactoryScreen {
  uint32_t screenId = 0;
  RECT rect = {0, 0, 0, 0};
};
// Resolves a factory screen against the monitor tables: may set the tablet's
// screenName (pen display) and lower a matched monitor's ID by one, as the
// screen choice does. Fills screenId, the rectangle, tabletMonitorNumber and
// screenName of record.
void ResolveFactoryScreen(const DeviceInfo& info, TabletSettings& settings,
                          MonitorTables& monitors, FactoryScreen screen,
                          corvex::ScreenMapRecord& record);
int ReadFactoryScreenMap(const SettingsDocument& factory, const DeviceInfo& info,
                         TabletSettings& settings, MonitorTables& monitors,
                         corvex::ScreenMapRecord& record);

// Straight into settings. A model without element or Calibration group gets
// the uncalibrated state (flag 0, factors 1.0) rather than factors of 0.
int ReadFactoryCalibration(const SettingsDocument& factory, const DeviceInfo& info,
                           TabletSettings& settings);

// Entries of one list of the factory file's profile 0. At most `capacity`
// entries are written; the result is the number the factory list holds (so a
// caller can tell it was cut), or -1 when the model or list is missing. For
// kTouch use ReadFactoryTouch.
int ReadFactoryAssignments(const SettingsDocument& factory, const DeviceInfo& info,
                           AssignmentListKind list, corvex::AssignmentEntry* entries,
                           uint32_t capacity);
int ReadFactoryTouch(const SettingsDocument& factory, const DeviceInfo& info,
                     corvex::TouchEntry* entries, uint32_t capacity);

// --- Registry -----------------------------------------------------------------

// The Tablet PC marks under root\SOFTWARE\Microsoft\Windows\Tablet PC, only
// when windowsMajorVersion is 6. Any failure ends the sequence silently.
void WriteTabletPcMarksUnder(HKEY root, DWORD windowsMajorVersion);

}  // namespace settings
