#pragma once
// Loading and saving each tablet's settings in the user settings file, the
// factory file, and the Tablet PC registry marks.

class CServiceContext;
class CTablet;

namespace settings {

// Open (or re-open) the user document, seeding it from the program's
// res\config_user.xml when missing. 0 on success, -1 when it can't be loaded.
int OpenUserSettings(CServiceContext& context);
// Open the factory document res\config_default.xml. 0 or -1.
int OpenDefaultSettings(CServiceContext& context);
// 0, or -1 when the tablet's device element is missing (fields unchanged).
int LoadTabletSettings(CServiceContext& context, CTablet& tablet);
// 0, or -1 when the tablet's settings were never loaded.
int SaveTabletSettings(CServiceContext& context, CTablet& tablet);
// Saves the whole user document (service shutdown).
void SaveUserDocument(CServiceContext& context);
// "DeviceKind" and "IsTabletPC" under HKLM\SOFTWARE\Microsoft\Windows\Tablet PC.
void WriteTabletPcMarks();

}  // namespace settings
