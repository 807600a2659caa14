// Fixture: the settings application may use common/ and itself, not the service.
#include "common/pipe_records.h"
#include "settings_app/document/device_entry.h"
#include "service/ipc/settings_pipe.h"
