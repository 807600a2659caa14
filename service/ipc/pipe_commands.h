#pragma once
// What the service does for each settings-pipe request. Runs on the settings
// pipe's instance threads, one request at a time (the server's exchange lock),
// while the tablet threads read the same settings.
//
// Locking, in the service's order: the tablet list shared for the whole
// request (a CTabletRecord found by its device handle stays alive while it is
// held), then the settings store's document lock (taken by the store's own
// calls), then the tablet's settingsLock: shared to read, exclusive to
// change; then monitorsLock. Which of them a command takes is written in its
// row of the command table (pipe_commands.cpp) and taken by the dispatcher,
// not by the command. Replaced profiles and assignment lists are freed only
// after the exclusive hold ends, so no tablet thread can still be running one
// of them. The tablet list is never locked twice on one thread.

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/pipe_records.h"
#include "service/core/line_rate_limit.h"

class CServiceContext;

namespace ipc {

// The calls that leave the service, so a test can stand in for them.
struct PipeEnvironment {
  POINT (*cursorPosition)();
  // WM_SETTINGS_EVENT to the settings window, if there is one.
  void (*postSettingsEvent)(uintptr_t event, LPARAM lParam);
  // Releases and opens the user settings document again (reload command).
  int (*reopenUserSettings)(CServiceContext& context);
  // The process of the settings window; 0 when there is none. Null: never
  // one.
  DWORD (*settingsWindowProcess)();
  // Saves what changed and ends the process (quit command). Null: the
  // command is ignored.
  void (*endService)(CServiceContext& context);
};
PipeEnvironment SystemPipeEnvironment();

// What one request came to.
struct Handled {
  bool replies = false;        // the reply holds the whole reply message
  uint64_t changedTablet = 0;  // device handle of the tablet whose settings it changed; 0: none
};

class SettingsPipeCommands {
 public:
  SettingsPipeCommands(CServiceContext& context, PipeEnvironment environment);

  // Acts on one request: `message` is what was received, header included.
  // A request that cannot be acted on is ignored (and gets no reply), with
  // one line on standard output at most once a second; the next line counts
  // the refusals left out. Called by one thread at a time.
  Handled Serve(std::span<const uint8_t> message, std::vector<uint8_t>& reply);
  // Serve, for callers that only need to know whether there is a reply.
  bool Handle(std::span<const uint8_t> message, std::vector<uint8_t>& reply) {
    return Serve(message, reply).replies;
  }

  // After an exchange that changed a tablet's settings: the settings window
  // reloads that tablet, unless the client was the window's own process (it
  // has what it sent). clientProcess 0 (not known) counts as another client.
  void TellSettingsWindow(uint64_t changedTablet, DWORD clientProcess) const;

 private:
  CServiceContext& context_;
  PipeEnvironment environment_;
  svc::LineRateLimit refusals_;
};

// Whether a command only reads: all that a client of lower integrity than an
// elevated service may send.
bool OnlyReads(corvex::PipeCommand command);

// The reply message: header with the command's code and length, then record.
void BuildReply(corvex::PipeCommand command, const void* record, size_t bytes,
                std::vector<uint8_t>& reply);

}  // namespace ipc
