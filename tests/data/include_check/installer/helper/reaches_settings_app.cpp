// Fixture for tools/check-includes: the installer's helper takes from
// installer/ and common/ only; the check must refuse the settings
// application's code.
#include "common/unique_handle.h"
#include "settings_app/pages/about/diagnose_core.h"
#include "installer/helper/setup_rules.h"
