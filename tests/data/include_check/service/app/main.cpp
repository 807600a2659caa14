// Fixture for tools/check-includes: start-up code may include what it likes
// of service/, so nothing here is reported.
#include "service/app/launcher.h"
#include "service/tablet/tablet.h"
