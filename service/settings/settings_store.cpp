// Placeholder until the settings store lands: nothing is loaded or saved, so
// every tablet runs on its in-memory defaults.
#include "service/settings/settings_store.h"

#include <cstdio>

namespace settings {
int OpenUserSettings(CServiceContext&) { return -1; }
int OpenDefaultSettings(CServiceContext&) { return -1; }
int LoadTabletSettings(CServiceContext&, CTablet&) { return -1; }
int SaveTabletSettings(CServiceContext&, CTablet&) { return -1; }
void SaveUserDocument(CServiceContext&) {}
void WriteTabletPcMarks() {}
}  // namespace settings
