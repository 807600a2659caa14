#pragma once
// The settings pipe server, run on the service's main thread after start-up.

class CServiceContext;

namespace ipc {

// Serves "\\.\pipe\VeltraneMessage_<user>" until a pipe instance can no
// longer be created, then returns (the service then shuts down).
void RunSettingsPipeServer(CServiceContext& context);

}  // namespace ipc
