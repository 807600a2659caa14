// Fixture for tools/check-includes: the command-line client speaks the pipe
// records of common/ and must not reach into the service.
#include "common/pipe_records.h"
#include "service/ipc/pipe_codec.h"
