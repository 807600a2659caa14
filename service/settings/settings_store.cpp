// The settings store bound to the service: the context's two documents and
// each tablet's settings, under their locks.

#include "service/settings/settings_store.h"

#include <windows.h>

#include <cstring>

#include "service/core/service_context.h"
#include "service/core/session.h"
#include "service/device/usb_connection.h"
#include "service/settings/settings_core.h"
#include "common/diag.h"
#include "common/srw_lock.h"
#include "service/settings/settings_values.h"
#include "service/core/tablet_record.h"

namespace settings {

using corvex::ExclusiveHold;
using corvex::SharedHold;

namespace {

DWORD WindowsMajorVersion() { return LOBYTE(LOWORD(GetVersion())); }

// The model as the device element names it. The device layer copies the ids
// into the device information; the connection is the fallback before it has.
DeviceInfo ModelInfo(const CTabletRecord& tablet) {
  DeviceInfo info = tablet.info;
  if (info.vendorId == 0 && info.productId == 0 && tablet.connection != nullptr) {
    info.vendorId = tablet.connection->vendorId;
    info.productId = tablet.connection->productId;
  }
  return info;
}

DocumentAccess UserDocument(CServiceContext& context) {
  return {context.documentLock, context.userSettings, &context.defaultSettings};
}

// The desktop the screen map is kept inside: physical record 0.
RECT Desktop(CServiceContext& context) {
  SharedHold hold(context.monitorsLock);
  return context.monitors.physical[0].rect;
}

bool UserDocumentLoaded(CServiceContext& context) {
  ExclusiveHold hold(context.documentLock);
  return context.userSettings && context.userSettings->IsLoaded();
}

}  // namespace

std::wstring UserSettingsFolder() {
  return ResolveUserFolder(ProgramFolder(), WindowsMajorVersion(), svc::GetInteractiveUserToken);
}

int OpenUserSettings(CServiceContext& context) {
  const std::wstring program = ProgramFolder();
  // Determined before the lock: it may wait for the user's shell.
  const std::wstring folder = context.userFolder != nullptr ? context.userFolder() : std::wstring();
  auto document = std::make_unique<SettingsDocument>();
  ExclusiveHold hold(context.documentLock);
  context.userSettings.reset();
  if (folder.empty()) return -1;
  context.settingsFolder = folder;
  std::string problem;
  int result = OpenUserDocument(folder, program + L"\\res\\" + kUserFileName, *document, &problem);
  // Tried again at every save until it reads: the same trouble is said once.
  static std::string lastProblem;  // guarded by documentLock
  if (result != 0 && problem != lastProblem) {
    diag::Print("settings file %s %s; tablets run on their factory values until it can be read\n",
                Utf8(folder + L"\\" + kUserFileName).c_str(), problem.c_str());
  }
  lastProblem = result != 0 ? problem : std::string();
  // Kept even when it failed: every lookup then finds nothing.
  context.userSettings = std::move(document);
  return result;
}

int OpenDefaultSettings(CServiceContext& context) {
  auto document = std::make_unique<SettingsDocument>();
  int result = document->Open(ProgramFolder() + L"\\res\\" + kDefaultFileName);
  ExclusiveHold hold(context.documentLock);
  context.defaultSettings = std::move(document);
  return result;
}

int LoadTabletSettings(CServiceContext& context, CTabletRecord& tablet) {
  const DeviceInfo info = ModelInfo(tablet);
  return LoadTabletSettingsLocked(UserDocument(context),
                                  TabletAccess{info, tablet.settings, tablet.settingsLock, &tablet},
                                  Desktop(context));
}

int SaveTabletSettings(CServiceContext& context, CTabletRecord& tablet) {
  // A user file that could not be read is tried again: once it reads, a
  // tablet that ran on factory values meanwhile takes the user's own, and
  // one that kept the user's values writes them.
  if (!UserDocumentLoaded(context) && OpenUserSettings(context) == 0) {
    bool standIn;
    {
      SharedHold hold(tablet.settingsLock);
      standIn = tablet.settings.origin != TabletSettings::Origin::UserFile;
    }
    if (standIn) LoadTabletSettings(context, tablet);
  }
  const DeviceInfo info = ModelInfo(tablet);
  return SaveTabletSettingsLocked(UserDocument(context),
                                  TabletAccess{info, tablet.settings, tablet.settingsLock, &tablet});
}

FactoryValues FactoryValuesFor(CServiceContext& context, const CTabletRecord& tablet) {
  const DeviceInfo info = ModelInfo(tablet);
  ExclusiveHold hold(context.documentLock);
  return ReadFactoryValues(context.defaultSettings.get(), info);
}

RECT DesktopForScreenMap(CServiceContext& context) { return Desktop(context); }

void SaveAtServiceEnd(CServiceContext& context) {
  svc::SharedTabletLock tablets(context);
  ExclusiveHold hold(context.documentLock);
  if (!context.userSettings) return;
  for (const auto& tablet : context.tablets) {
    // A tablet whose model the file lacks was never loaded and is not written.
    SharedHold settingsHold(tablet->settingsLock);
    WriteTabletSettings(*context.userSettings, ModelInfo(*tablet), tablet->settings);
  }
  context.userSettings->Save();
}

void WriteTabletPcMarks() { WriteTabletPcMarksUnder(HKEY_LOCAL_MACHINE, WindowsMajorVersion()); }

// Factory readers. The factory document is guarded by the same lock as the
// user document; the device information is fixed while a tablet is listed.

int ReadFactoryPenInfo(CServiceContext& context, const CTabletRecord& tablet,
                       corvex::PenInfoRecord& record) {
  ExclusiveHold hold(context.documentLock);
  record = {};
  if (!context.defaultSettings) return -1;
  return ReadFactoryPenInfo(*context.defaultSettings, ModelInfo(tablet), record);
}

int ReadFactoryWorkMode(CServiceContext& context, const CTabletRecord& tablet,
                        corvex::WorkModeRecord& record) {
  ExclusiveHold hold(context.documentLock);
  record = {};
  if (!context.defaultSettings) return -1;
  return ReadFactoryWorkMode(*context.defaultSettings, ModelInfo(tablet), record);
}

int ReadFactoryScreenMap(CServiceContext& context, CTabletRecord& tablet,
                         corvex::ScreenMapRecord& record) {
  ExclusiveHold hold(context.documentLock);
  record = {};
  if (!context.defaultSettings) return -1;
  ExclusiveHold settingsHold(tablet.settingsLock);
  ExclusiveHold monitorsHold(context.monitorsLock);
  return ReadFactoryScreenMap(*context.defaultSettings, ModelInfo(tablet), tablet.settings,
                              context.monitors, record);
}

int ReadFactoryCalibration(CServiceContext& context, CTabletRecord& tablet) {
  ExclusiveHold hold(context.documentLock);
  ExclusiveHold settingsHold(tablet.settingsLock);
  if (!context.defaultSettings) {
    // As for a model the factory file lacks: back to uncalibrated.
    SettingsDocument none;
    return ReadFactoryCalibration(none, ModelInfo(tablet), tablet.settings);
  }
  const int result = ReadFactoryCalibration(*context.defaultSettings, ModelInfo(tablet), tablet.settings);
  // Factory values go through the same check as the user's.
  BringCalibrationIntoRange(tablet.settings, ReadFactoryValues(context.defaultSettings.get(), ModelInfo(tablet)));
  return result;
}

int ReadFactoryAssignments(CServiceContext& context, const CTabletRecord& tablet,
                           AssignmentListKind list, corvex::AssignmentEntry* entries,
                           uint32_t capacity) {
  ExclusiveHold hold(context.documentLock);
  if (!context.defaultSettings) {
    if (entries != nullptr) std::memset(entries, 0, size_t{capacity} * sizeof *entries);
    return -1;
  }
  return ReadFactoryAssignments(*context.defaultSettings, ModelInfo(tablet), list, entries,
                                capacity);
}

int ReadFactoryTouch(CServiceContext& context, const CTabletRecord& tablet, corvex::TouchEntry* entries,
                     uint32_t capacity) {
  ExclusiveHold hold(context.documentLock);
  if (!context.defaultSettings) {
    if (entries != nullptr) std::memset(entries, 0, size_t{capacity} * sizeof *entries);
    return -1;
  }
  return ReadFactoryTouch(*context.defaultSettings, ModelInfo(tablet), entries, capacity);
}

}  // namespace settings
