// Fixture for tools/check-includes: a pen-path file that reaches up into
// start-up code and into the tools; the check must refuse both.
#include "service/app/service_context.h"
#include "service/app/launcher.h"
#include "tools/simulator/model.h"
