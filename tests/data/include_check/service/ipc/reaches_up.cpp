// Fixture for tools/check-includes: the pipe and the publisher may use every
// floor below them, never start-up code.
#include "service/tablet/mapping.h"
#include "service/app/service_actions.h"
