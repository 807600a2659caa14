// Fixture for tools/check-includes: the library takes from wintab/ and
// common/ only; the check must refuse the service's publisher.
#include "common/draw_protocol.h"
#include "service/ipc/wintab_publisher.h"
#include "wintab/library.h"
