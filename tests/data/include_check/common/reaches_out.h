// Fixture for tools/check-includes: common/ must include only common/.
#include "common/diag.h"
#include "service/tablet/tablet.h"
