// Fixture for tools/check-includes: the floor everything stands on takes
// from itself and common/ only; the check must refuse the device floor.
#include "common/srw_lock.h"
#include "service/core/clock.h"
#include "service/device/usb_connection.h"
