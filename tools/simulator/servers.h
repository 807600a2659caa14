#pragma once
// The simulator's two pipes. Each client connection gets its own pipe
// instance and its own thread, so a service thread blocked in a read never
// holds up another that writes. Both functions create their first pipe
// instance before returning: once they succeed, clients can connect.

#include <windows.h>

#include <string>

#include "tools/simulator/bench.h"
#include "tools/simulator/control.h"

namespace sim {

// The device pipe, spoken by the simulated platform (sim_wire.h).
bool StartDeviceServer(Bench& bench, const std::wstring& pipeName, std::string& error);

// The control pipe: command lines in, replies out. After "quit" has been
// answered, `quitEvent` is signalled.
bool StartControlServer(Controller& controller, const std::wstring& pipeName, HANDLE quitEvent,
                        std::string& error);

}  // namespace sim
