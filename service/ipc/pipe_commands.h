#pragma once
// What the service does for each settings-pipe request. Runs on the main
// thread while the tablet threads read the same settings.
//
// Locking, in the service's order: the tablet list shared for the whole
// request (a CTabletRecord found by its device handle stays alive while it is
// held), then the settings store's document lock (taken by the store's own
// calls), then the tablet's settingsLock: shared to read, exclusive to
// change; then monitorsLock. Replaced profiles and assignment lists are
// freed only after the exclusive hold ends, so no tablet thread can still be
// running one of them. The tablet list is never locked twice on this thread.

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/pipe_records.h"

class CServiceContext;
namespace settings { struct FactoryValues; }
class CTabletRecord;

namespace ipc {

// The calls that leave the service, so a test can stand in for them.
struct PipeEnvironment {
  POINT (*cursorPosition)();
  // WM_SETTINGS_EVENT to the settings window, if there is one.
  void (*postSettingsEvent)(uintptr_t event, LPARAM lParam);
  // Releases and opens the user settings document again (reload command).
  int (*reopenUserSettings)(CServiceContext& context);
};
PipeEnvironment SystemPipeEnvironment();

class SettingsPipeCommands {
 public:
  SettingsPipeCommands(CServiceContext& context, PipeEnvironment environment);

  // Acts on one request: `message` is what was received, header included.
  // True when the command answers; reply then holds the whole reply message.
  // A request that cannot be acted on is ignored with one line on standard
  // output (and gets no reply).
  bool Handle(std::span<const uint8_t> message, std::vector<uint8_t>& reply);

 private:
  using Record = std::span<const uint8_t>;
  using Command = corvex::PipeCommand;

  // Runs fn(tablet) with the tablet list held when the record starts with
  // the handle of a listed tablet; otherwise says why the request is ignored.
  template <class Fn>
  bool WithTablet(Command command, Record record, size_t needed, Fn&& fn);
  bool Ignore(Command command, const char* reason);
  bool Ignore(Command command, const std::string& reason) { return Ignore(command, reason.c_str()); }

  bool DeviceCount(std::vector<uint8_t>& reply);
  bool DeviceHandle(Record record, std::vector<uint8_t>& reply);
  bool DeviceInfo(Record record, std::vector<uint8_t>& reply);
  bool GetList(Command command, Record record, std::vector<uint8_t>& reply);
  bool SetList(Command command, Record record);
  bool DefaultList(Command command, Record record, std::vector<uint8_t>& reply);
  bool SetAppList(Record record);
  // The rest of set-work-mode after the record is stored (tablet's
  // settingsLock and the monitor tables held exclusive): every value brought
  // into range, the screen chosen again.
  void ChooseWorkModeScreen(CTabletRecord& tablet, const settings::FactoryValues& factory);
  bool FineModeRects(std::vector<uint8_t>& reply);
  bool Reload(Record record);
  bool WriteDeviceBytes(Record record);

  CServiceContext& context_;
  PipeEnvironment environment_;
};

// The reply message: header with the command's code and length, then record.
void BuildReply(corvex::PipeCommand command, const void* record, size_t bytes,
                std::vector<uint8_t>& reply);

}  // namespace ipc
