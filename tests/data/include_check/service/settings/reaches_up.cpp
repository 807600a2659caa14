// Fixture for tools/check-includes: the settings floor may use the device
// floor below it, never the tablet above.
#include "service/device/usb_connection.h"
#include "service/tablet/mapping.h"
