// Fixture for tools/check-includes: the device floor stands on core/ only;
// the check must refuse the tablet.
#include "service/core/report_sink.h"
#include "service/tablet/tablet.h"
