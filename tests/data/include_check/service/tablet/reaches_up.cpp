// Fixture for tools/check-includes: a pen-path file that reaches up into
// start-up code, into the publisher above it and into the tools; the check
// must refuse all three.
#include "service/core/service_context.h"
#include "service/app/launcher.h"
#include "tools/simulator/model.h"
#include "service/ipc/wintab_publisher.h"
