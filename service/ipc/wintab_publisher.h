#pragma once
// The WinTab channel as the service's start-up and hidden window drive it:
// the shared section "Local\DrawProtocolMap" and the publisher thread that
// serves the notice pipe (CDrawingProtocol).

namespace ipc {

// Creates and initialises the shared section. False when there is none
// afterwards; the service then runs on without one.
bool CreateDrawingSection();

// Starts the publisher thread (the notice-pipe server). False when it is not
// running afterwards.
bool StartDrawingPublisher();

// Replaces the section with the existing "Global\DrawProtocolMap".
// 0, or -1 when it cannot be opened (the current section stays in use).
int SwitchToGlobalSection();

}  // namespace ipc
