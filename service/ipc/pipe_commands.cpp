/*
 * Serves the settings pipe's requests by looking each one up in a command table. Serve checks the
 * header and the record length against the table row and takes the tablet list shared for most
 * rows. For tablet rows it also finds the tablet named by the handle at the start of the record,
 * then runs the row's handler. Handlers take the settings and monitor locks only inside
 * Call::Locked, call the codec functions, and either build a reply or refuse through a
 * rate-limited log line. The Handled result names a changed tablet, which the caller then passes
 * to TellSettingsWindow so other viewers reload it.
 */
#include "service/ipc/pipe_commands.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "common/diag.h"
#include "common/messages.h"
#include "common/pipe_lists.h"
#include "common/pipe_text.h"
#include "common/srw_lock.h"
#include "service/core/service_context.h"
#include "service/core/session.h"
#include "service/device/usb_connection.h"
#include "service/ipc/pipe_codec.h"
#include "service/settings/settings_ranges.h"
#include "service/settings/settings_store.h"
#include "service/tablet/mapping.h"
#include "service/core/tablet_record.h"

namespace ipc {

using corvex::ExclusiveHold;
using corvex::PipeCommand;
using corvex::SharedHold;

namespace {

// Copies the first sizeof(T) bytes of the record into a fresh value, with no alignment needed.
// Callers rely on Serve having checked that the record holds at least the row's request bytes, so
// a T longer than its row's request would read past the message.
template <class T>
T ReadRecord(std::span<const uint8_t> record) {
  T value;
  std::memcpy(&value, record.data(), sizeof value);
  return value;
}

// Frames a fixed-size record as a reply. The whole struct goes out byte for byte, padding
// included.
template <class T>
void Reply(PipeCommand command, const T& record, std::vector<uint8_t>& reply) {
  BuildReply(command, &record, sizeof record, reply);
}

// Links the get, set and default command codes of one assignment list to its kind, so one handler
// each for get, set and default can serve all five lists.
struct ListCommand {
  PipeCommand get, set, factory;
  settings::AssignmentListKind kind;
};
// Each of the five kinds appears exactly once. Every list code that kCommands sends to GetList,
// SetList or DefaultList is here, which is why those handlers dereference FindListCommand's result
// without a check.
constexpr ListCommand kListCommands[] = {
    {PipeCommand::GetPenButtonData, PipeCommand::SetPenButtonData, PipeCommand::DefaultPenButtonData,
     settings::AssignmentListKind::kPenButtons},
    {PipeCommand::GetHotkeyData, PipeCommand::SetHotkeyData, PipeCommand::DefaultHotkeyData,
     settings::AssignmentListKind::kHotkeys},
    {PipeCommand::GetDialData, PipeCommand::SetDialData, PipeCommand::DefaultDialData,
     settings::AssignmentListKind::kDial},
    {PipeCommand::GetTouchData, PipeCommand::SetTouchData, PipeCommand::DefaultTouchData,
     settings::AssignmentListKind::kTouch},
    {PipeCommand::GetSoftkeyData, PipeCommand::SetSoftkeyData, PipeCommand::DefaultSoftkeyData,
     settings::AssignmentListKind::kSoftkeys},
};

// A linear search over the five rows that matches any of the three codes; nullptr for any other
// code.
const ListCommand* FindListCommand(PipeCommand command) {
  for (const ListCommand& list : kListCommands) {
    if (list.get == command || list.set == command || list.factory == command) return &list;
  }
  return nullptr;
}

// A valid index is in [0, apps.size()). For example, with 3 profiles, 0 to 2 pass and both -1 and
// 3 fail.
bool ValidProfile(const TabletSettings& settings, int32_t profileIndex) {
  return profileIndex >= 0 && profileIndex < static_cast<int32_t>(settings.apps.size());
}

// The refusal text read by whoever looks at the log. The count is read at the time of the call, so
// it can differ from the count the check saw.
std::string ProfileRefusal(int32_t profileIndex, const TabletSettings& settings) {
  return "profile index " + std::to_string(profileIndex) + " is not below the profile count " +
         std::to_string(settings.apps.size());
}

// The factory list of the tablet's model, as the default-list work record:
// `capacity` entries, cleared beyond what the factory file holds. Nothing
// when the factory file has no such list for the model.
std::optional<std::vector<FactoryEntry>> ReadFactoryList(CServiceContext& context,
                                                         const CTabletRecord& tablet,
                                                         settings::AssignmentListKind kind,
                                                         uint32_t capacity) {
  // The work record always has exactly capacity entries, so DefaultList can copy entry i to entry
  // i without checking a length.
  std::vector<FactoryEntry> work(capacity);
  // Touch entries carry a gesture name around their assignment, so they are read through their own
  // factory call and layout.
  if (kind == settings::AssignmentListKind::kTouch) {
    std::vector<corvex::TouchEntry> entries(capacity);
    // A negative result means the model has no such factory list. The whole default then becomes a
    // no-op, with no partially filled record.
    if (settings::ReadFactoryTouch(context, tablet, entries.data(), capacity) < 0) return std::nullopt;
    for (uint32_t i = 0; i < capacity; ++i) {
      const corvex::AssignmentEntry& entry = entries[i].assignment;
      work[i].function = entry.function;
      corvex::GetRecordText(entries[i].gestureName, work[i].gestureName);
      corvex::GetRecordText(entry.keyStroke, work[i].keyStroke);
      corvex::GetRecordText(entry.appPath, work[i].appPath);
    }
  } else {
    std::vector<corvex::AssignmentEntry> entries(capacity);
    if (settings::ReadFactoryAssignments(context, tablet, kind, entries.data(), capacity) < 0) {
      return std::nullopt;
    }
    for (uint32_t i = 0; i < capacity; ++i) {
      work[i].function = entries[i].function;
      corvex::GetRecordText(entries[i].keyStroke, work[i].keyStroke);
      corvex::GetRecordText(entries[i].appPath, work[i].appPath);
    }
  }
  return work;
}

// A script gone wrong sends refused requests by the thousand: one line a
// second, the count of the others with it.
void IgnoreCommand(PipeCommand command, const std::string& reason, svc::LineRateLimit& refusals) {
  // Note returns nothing while the limiter is suppressing lines. Otherwise it returns how many
  // refusals were dropped since the last printed line, and 0 means none were.
  const std::optional<uint32_t> leftOut = refusals.Note(0);
  if (!leftOut) return;
  // With leftOut 0 the line is printed alone. With, say, 412 dropped refusals, the line also says
  // that 412 more were refused.
  if (*leftOut == 0) {
    diag::Print("settings pipe: command 0x%04X ignored: %s\n", static_cast<unsigned>(command), reason.c_str());
  } else {
    diag::Print("settings pipe: command 0x%04X ignored: %s (%u more refused since the last line)\n",
                static_cast<unsigned>(command), reason.c_str(), static_cast<unsigned>(*leftOut));
  }
}

// If GetCursorPos fails, the cursor stays at (0, 0).
POINT SystemCursor() {
  POINT cursor{0, 0};
  GetCursorPos(&cursor);
  return cursor;
}

// 0 when no settings window is found. TellSettingsWindow reads 0 as meaning no window to skip.
DWORD SystemSettingsWindowProcess() {
  HWND window = svc::FindSettingsWindow();
  DWORD process = 0;
  if (window != nullptr) GetWindowThreadProcessId(window, &process);
  return process;
}

// --- The command table ------------------------------------------------------------

enum class Outcome : uint8_t {
  kIgnored,  // nothing was done; no reply
  kDone,     // acted; the command has no reply
  kReplied,  // acted; the reply is built
};

// The locks the dispatcher takes for a command, in the service's order. The
// tablet list is held around the whole handler; the settings and monitor
// locks only around what the handler runs through Call::Locked, so a handler
// can read the settings store (whose document lock comes before the tablet's
// settingsLock) before it holds them.
enum class Lock : uint8_t {
  kNone,                 // nothing: the handler looks its tablet up itself, each time it needs it
  kTabletList,           // the tablet list shared; a settings store call takes what it needs itself
  kSettingsShared,       // + the tablet's settingsLock shared: reads
  kSettingsExclusive,    // + the tablet's settingsLock exclusive: changes
  kSettingsAndMonitors,  // + settingsLock and monitorsLock exclusive: changes that choose the screen
  kMonitorsShared,       // the monitor tables shared
  kMonitorsExclusive,    // the monitor tables exclusive
};

// Decides whether Serve reads a device handle from the record and looks up a tablet before it runs
// the handler.
enum class Target : uint8_t {
  kService,  // the record names no tablet
  kTablet,   // the record starts with a device handle
};

// Handlers are plain function pointers so the command table can be constexpr.
struct Call;
using Handler = Outcome (*)(Call&);

// One row of kCommands. It describes everything Serve checks and holds before the handler runs.
struct CommandRow {
  PipeCommand command;
  // Compared with the bytes after the header. A tablet row's request must also cover the leading
  // 8-byte handle that Serve reads.
  size_t request;  // bytes the record needs after the header; fewer: ignored
  Target target;
  Lock lock;
  // It changes what the settings window shows of the tablet: another client
  // that runs it makes the window reload that tablet.
  bool changesSettings;
  Handler handler;
};

// One request on its way through its handler.
struct Call {
  // The row is a reference into the constexpr table, which lives for the whole program.
  const CommandRow& row;
  CServiceContext& context;
  const PipeEnvironment& environment;
  // The bytes after the header, at least row.request long. Handlers that decode variable-length
  // lists read past that minimum through the codec.
  std::span<const uint8_t> record;
  CTabletRecord* tablet;  // Target::kTablet: the request's, listed while the handler runs
  std::vector<uint8_t>& reply;
  svc::LineRateLimit& refusals;

  PipeCommand command() const { return row.command; }

  template <class T>
  T Read() const {
    return ReadRecord<T>(record);
  }

  // Runs fn under the settings and monitor locks of the command's row.
  template <class Fn>
  auto Locked(Fn&& fn) -> decltype(fn()) {
    // Four optional holds, at most two of them engaged. Each is released when Locked returns,
    // after fn has built its result.
    std::optional<SharedHold> sharedSettings, sharedMonitors;
    std::optional<ExclusiveHold> exclusiveSettings, exclusiveMonitors;
    // Settings are always taken before monitors, matching the service's lock order. Swapping the
    // two emplace calls in the kSettingsAndMonitors case could deadlock against another thread.
    switch (row.lock) {
      case Lock::kSettingsShared:
        sharedSettings.emplace(tablet->settingsLock);
        break;
      case Lock::kSettingsExclusive:
        exclusiveSettings.emplace(tablet->settingsLock);
        break;
      case Lock::kSettingsAndMonitors:
        exclusiveSettings.emplace(tablet->settingsLock);
        exclusiveMonitors.emplace(context.monitorsLock);
        break;
      case Lock::kMonitorsShared:
        sharedMonitors.emplace(context.monitorsLock);
        break;
      case Lock::kMonitorsExclusive:
        exclusiveMonitors.emplace(context.monitorsLock);
        break;
      case Lock::kNone:
      case Lock::kTabletList:
        break;
    }
    // For kNone and kTabletList rows, fn runs with no extra lock, so handlers on those rows must
    // not touch the settings through Locked expecting a hold.
    return fn();
  }

  // Logs through the shared rate limiter and yields kIgnored, so Serve sends no reply and reports
  // no change.
  Outcome Ignore(const std::string& reason) const {
    IgnoreCommand(row.command, reason, refusals);
    return Outcome::kIgnored;
  }

  // Any reply replaces what is already in reply. Only the last Answer of a call is sent.
  template <class T>
  Outcome Answer(const T& answer) {
    Reply(row.command, answer, reply);
    return Outcome::kReplied;
  }
  // For variable-length replies (lists, monitors) that the codec has already encoded, without the
  // pipe header.
  Outcome AnswerBytes(const std::vector<uint8_t>& body) {
    BuildReply(row.command, body.data(), body.size(), reply);
    return Outcome::kReplied;
  }
};

// A linear search by handle. The caller must hold the tablet list, and the pointer stays valid
// only while that hold lasts.
CTabletRecord* ListedTablet(CServiceContext& context, uint64_t handle) {
  for (const auto& tablet : context.tablets) {
    if (tablet->deviceHandle == handle) return tablet.get();
  }
  return nullptr;
}

// 64 bytes hold the text and the largest 20-digit handle.
std::string NoTablet(uint64_t handle) {
  char text[64];
  std::snprintf(text, sizeof text, "no tablet has device handle %llu", static_cast<unsigned long long>(handle));
  return text;
}

// The rest of set-work-mode after the record is stored (tablet's
// settingsLock and the monitor tables held exclusive): every value brought
// into range, the screen chosen again.
void ChooseWorkModeScreen(CServiceContext& context, CTabletRecord& tablet, const settings::FactoryValues& factory) {
  // Ranges come first so that the screen choice sees valid work-mode values.
  settings::BringWorkModeIntoRange(tablet.settings, tablet.info, factory);
  ChooseScreen(tablet.info, tablet.settings, context.monitors);
  // The screen map is brought into range after the choice, against record 0 (the desktop), because
  // choosing the screen can move it.
  settings::BringScreenMapIntoRange(tablet.settings, context.monitors.physical[0].rect);
}

// --- Handlers, one per command or family -------------------------------------------------

Outcome DeviceCount(Call& c) {
  // The one reply without a header.
  const auto count = static_cast<uint32_t>(c.context.tablets.size());
  // Exactly four bytes, the raw count; the client must not expect a header on this command.
  c.reply.resize(sizeof count);
  std::memcpy(c.reply.data(), &count, sizeof count);
  return Outcome::kReplied;
}

// Walks the list to the request's index. An index at or past the count answers handle 0; with two
// tablets, index 2 gets 0.
Outcome DeviceHandle(Call& c) {
  const auto request = c.Read<corvex::DeviceIndexRequest>();
  corvex::DeviceHandleReply handle{0};
  uint32_t index = 0;
  for (const auto& tablet : c.context.tablets) {
    if (index++ == request.index) {
      handle.deviceHandle = tablet->deviceHandle;
      break;
    }
  }
  // Answered even when no tablet matched, so the client can tell an end of list by a zero handle.
  return c.Answer(handle);
}

Outcome DeviceInfo(Call& c) {
  // Under an exclusive hold: the substitution may change the name and key
  // count the tablet thread reads.
  return c.Locked([&] {
    SubstituteModelName(c.tablet->info);
    return c.Answer(DeviceInfoOf(c.tablet->deviceHandle, c.tablet->info));
  });
}

// Shared is enough: unlike DeviceInfo, nothing is changed.
Outcome DeviceCaps(Call& c) {
  return c.Locked([&] { return c.Answer(DeviceCapsOf(c.tablet->deviceHandle, c.tablet->info)); });
}

// A get whose reply is one record made from the tablet's settings.
template <auto RecordOf>
Outcome GetSettingsRecord(Call& c) {
  return c.Locked([&] { return c.Answer(RecordOf(c.tablet->deviceHandle, c.tablet->settings)); });
}

// The body is encoded under the shared hold and sent after it, so the reply copy does not hold the
// lock.
Outcome GetAppList(Call& c) {
  const std::vector<uint8_t> body =
      c.Locked([&] { return EncodeAppList(c.tablet->deviceHandle, c.tablet->settings); });
  return c.AnswerBytes(body);
}

// The profile index is checked and the list encoded in one hold, so the profile cannot vanish
// between the two.
Outcome GetList(Call& c) {
  const ListCommand& list = *FindListCommand(c.command());
  const auto request = c.Read<corvex::ListRequest>();
  std::vector<uint8_t> body;
  const bool valid = c.Locked([&] {
    const TabletSettings& settings = c.tablet->settings;
    if (!ValidProfile(settings, request.profileIndex)) return false;
    body = EncodeList(c.tablet->deviceHandle, request.profileIndex, list.kind,
                      ListOf(*settings.apps[request.profileIndex], list.kind));
    return true;
  });
  // An invalid index sends no reply at all, not an empty list.
  if (!valid) return c.Ignore(ProfileRefusal(request.profileIndex, c.tablet->settings));
  return c.AnswerBytes(body);
}

// Reads the monitor tables under the row's shared monitor hold.
Outcome MonitorRects(Call& c) {
  const std::vector<uint8_t> body = c.Locked([&] { return EncodeMonitorRects(c.context.monitors); });
  return c.AnswerBytes(body);
}

Outcome FineModeRects(Call& c) {
  // The cursor is read before the monitor lock is taken, so the environment call never runs under
  // the hold.
  const POINT cursor = c.environment.cursorPosition();
  const FineModePlacement placement = c.Locked([&] {
    FineModePlacement placed = PlaceFineModeFrame(cursor, c.context.monitors);
    // The placement is kept in the service context as well as sent, under the exclusive monitor
    // hold the row asks for.
    c.context.fineMode.physical = placed.physical;
    c.context.fineMode.logical = placed.placed;
    return placed;
  });
  const RECT& p = placement.physical;
  const RECT& f = placement.placed;
  return c.Answer(corvex::FineModeRectsReply{{p.left, p.top, p.right, p.bottom},
                                             {f.left, f.top, f.right, f.bottom}});
}

Outcome CapturedPoints(Call& c) {
  // Exclusive: the tablet thread writes the points under its shared hold.
  const corvex::CapturedPointsRecord points = c.Locked([&] {
    const TabletRunState& state = c.tablet->state;
    const corvex::CapturedPointsRecord taken{c.tablet->deviceHandle, state.point1.x, state.point1.y,
                                             state.point2.x, state.point2.y};
    // Reading the points and clearing captureActive in one exclusive hold means the tablet thread
    // cannot add a point between them.
    c.tablet->state.captureActive = 0;
    return taken;
  });
  return c.Answer(points);
}

// Only raises the suspended flag; StoreCalibration is what ends the run.
Outcome BeginCalibration(Call& c) {
  c.Locked([&] { c.tablet->settings.calibrationSuspended = 1; });
  return Outcome::kDone;
}

// Runs under the tablet list alone; the settings store takes its own locks. A -1 result is only
// logged, and the client gets no reply either way.
Outcome SaveSettings(Call& c) {
  if (settings::SaveTabletSettings(c.context, *c.tablet) == -1) {
    diag::Print("settings pipe: settings of %s not saved: the user file has no element for it\n",
                c.tablet->info.modelName);
  }
  return Outcome::kDone;
}

// Written with only the tablet list held; a nonzero byte disables pen input.
Outcome SetPenInputDisabled(Call& c) {
  c.tablet->state.penInputDisabled = static_cast<int32_t>(c.Read<corvex::PenInputDisabledRequest>().disabled);
  return Outcome::kDone;
}

// A write from the client to the device; no reply.
Outcome WriteDeviceBytes(Call& c) {
  const auto request = c.Read<corvex::WriteDeviceBytesRequest>();
  // Prevents reading past the record's fixed data field. A length equal to kDeviceBytesData is
  // still accepted.
  if (request.length > corvex::kDeviceBytesData) {
    return c.Ignore("length " + std::to_string(request.length) + " is longer than the data field");
  }
  // A tablet without a connection takes the command as done, with nothing written.
  if (c.tablet->connection != nullptr) c.tablet->connection->WriteBytes(request.data, request.length);
  return Outcome::kDone;
}

Outcome Reload(Call& c) {
  // The document is opened again before the tablet list is held, so a
  // removal never waits for the file; the handle is checked first so an
  // unknown one does not cost a reload.
  const auto handle = c.Read<corvex::DeviceHandleRequest>().deviceHandle;
  {
    // First hold: only to check the handle before the costly reopen.
    svc::SharedTabletLock lock(c.context);
    if (ListedTablet(c.context, handle) == nullptr) return c.Ignore(NoTablet(handle));
  }
  // Runs with no lock held, which is why the row is kNone.
  c.environment.reopenUserSettings(c.context);
  {
    // The tablet can be removed while the file is reopened, so it is looked up again under a fresh
    // hold.
    svc::SharedTabletLock lock(c.context);
    CTabletRecord* tablet = ListedTablet(c.context, handle);
    if (tablet == nullptr) return c.Ignore(NoTablet(handle));
    settings::LoadTabletSettings(c.context, *tablet);
  }
  // The whole document was read again: the window is told so, whoever asked.
  c.environment.postSettingsEvent(corvex::kEventSettingsReload, 0);
  return Outcome::kDone;
}

// What a set-command stores is brought into range as a load would (see
// settings_ranges.h): the pipe is as much a way in as the file.

Outcome SetPenInfo(Call& c) {
  // Factory values are read before the exclusive hold, because the document lock comes before
  // settingsLock.
  const auto pen = c.Read<corvex::PenInfoRecord>();
  const settings::FactoryValues factory = settings::FactoryValuesFor(c.context, *c.tablet);
  c.Locked([&] {
    StorePenInfo(pen, c.tablet->settings);
    settings::BringPenInfoIntoRange(c.tablet->settings, factory);
  });
  return Outcome::kDone;
}

// mode is non-const because StoreWorkMode clamps the record in place.
Outcome SetWorkMode(Call& c) {
  auto mode = c.Read<corvex::WorkModeRecord>();
  const settings::FactoryValues factory = settings::FactoryValuesFor(c.context, *c.tablet);
  c.Locked([&] {
    // Stored, then ranged and the screen chosen, all under settingsLock and monitorsLock so the
    // tablet thread never sees a half-updated mapping.
    StoreWorkMode(mode, c.tablet->info, c.tablet->settings);
    ChooseWorkModeScreen(c.context, *c.tablet, factory);
  });
  return Outcome::kDone;
}

Outcome SetScreenMap(Call& c) {
  const auto screen = c.Read<corvex::ScreenMapRecord>();
  // Computed before the hold, like the factory values in the other setters.
  const RECT desktop = settings::DesktopForScreenMap(c.context);
  const bool stored = c.Locked([&] {
    if (!StoreScreenMap(screen, c.tablet->settings)) return false;
    settings::BringScreenMapIntoRange(c.tablet->settings, desktop);
    return true;
  });
  // The only refusal here; nothing was stored.
  if (!stored) return c.Ignore("screenName has no terminating zero");
  // The debug line shows the values as received, not as brought into range.
  char line[200];
  std::snprintf(line, sizeof line,
                "SetUserSettingScreenMapInfo m_MonitorId:%d,m_MonitorLeft:%d,m_MonitorTop:%d,"
                "m_MonitorRight:%d,m_MonitorBottom:%d\n",
                static_cast<int>(screen.screenId), static_cast<int>(screen.screenMapLeft),
                static_cast<int>(screen.screenMapTop), static_cast<int>(screen.screenMapRight),
                static_cast<int>(screen.screenMapBottom));
  OutputDebugStringA(line);
  return Outcome::kDone;
}

// The whole record is decoded outside every lock, so a malformed one costs no hold.
Outcome SetAppList(Call& c) {
  Refusal refusal;
  // On success the vector holds the new profiles; after the swap it holds the old ones.
  auto apps = DecodeAppList(c.record, refusal);
  if (!apps) return c.Ignore(refusal.reason);
  // A tablet with more profiles (the settings file holds up to 255) than
  // one list carries answered a cut list: whatever comes back lacks the
  // rest, and would drop them. Such a list is refused, never taken.
  size_t held = 0;
  // The profile count is read inside the hold, so the check and the swap see the same list.
  const bool stored = c.Locked([&] {
    held = c.tablet->settings.apps.size();
    if (held > corvex::kMaxAppListProfiles) return false;
    // The old profiles come back in `apps` and are freed when it goes,
    // after the hold: no tablet thread can be running one of them then.
    std::swap(c.tablet->settings.apps, *apps);
    return true;
  });
  if (!stored) {
    return c.Ignore("the tablet holds " + std::to_string(held) + " profiles, more than one list carries (" +
                    std::to_string(corvex::kMaxAppListProfiles) + "): the list is refused, not cut");
  }
  return Outcome::kDone;
}

// Decoding, truncation and ranging run on a local list before any lock, and the hold only checks
// the index and swaps.
Outcome SetList(Call& c) {
  // Always found: every row that names SetList has a list code (see kListCommands).
  const ListCommand& list = *FindListCommand(c.command());
  CTabletRecord& tablet = *c.tablet;
  Refusal refusal;
  std::optional<AssignmentList> entries = DecodeList(list.kind, c.record, &tablet, refusal);
  if (!entries) return c.Ignore(refusal.reason);
  // No more entries than the device can use; the info is fixed while listed.
  const size_t usable = settings::UsableEntries(list.kind, tablet.info);
  // For example, 24 decoded entries on a model with 16 usable keep the first 16; shorter lists are
  // left as they are.
  if (entries->size() > usable) entries->resize(usable);
  settings::BringFunctionsIntoRange(*entries);
  // Read from the start of the set-list record, which is at least kListRecord long.
  const auto request = c.Read<corvex::ListRequest>();
  // The profile index is checked under the hold because SetAppList can replace the profiles
  // between the decode and the swap.
  const bool stored = c.Locked([&] {
    if (!ValidProfile(tablet.settings, request.profileIndex)) return false;
    // The old entries are freed after the hold (see SetAppList).
    std::swap(ListOf(*tablet.settings.apps[request.profileIndex], list.kind), *entries);
    return true;
  });
  if (!stored) return c.Ignore(ProfileRefusal(request.profileIndex, tablet.settings));
  return Outcome::kDone;
}

// The client always gets a pen record, from the factory when found, otherwise the current
// settings.
Outcome DefaultPenInfo(Call& c) {
  corvex::PenInfoRecord pen{};
  // 0 means found. Any other result leaves the settings untouched.
  const bool found = settings::ReadFactoryPenInfo(c.context, *c.tablet, pen) == 0;
  if (!found) {
    diag::Print("settings pipe: no factory pen settings for %s; the current ones stay\n",
                c.tablet->info.modelName);
  }
  const settings::FactoryValues factory = settings::FactoryValuesFor(c.context, *c.tablet);
  // The reply is built after the store and ranging, so it shows the values as kept.
  return c.Locked([&] {
    if (found) {
      StorePenInfo(pen, c.tablet->settings);
      settings::BringPenInfoIntoRange(c.tablet->settings, factory);
    }
    return c.Answer(PenInfoOf(c.tablet->deviceHandle, c.tablet->settings));
  });
}

// mode starts zeroed and is filled either by the factory file or, when absent, from the current
// settings.
Outcome DefaultWorkMode(Call& c) {
  corvex::WorkModeRecord mode{};
  const bool found = settings::ReadFactoryWorkMode(c.context, *c.tablet, mode) == 0;
  const settings::FactoryValues factory = settings::FactoryValuesFor(c.context, *c.tablet);
  return c.Locked([&] {
    if (found) {
      StoreWorkMode(mode, c.tablet->info, c.tablet->settings);
      ChooseWorkModeScreen(c.context, *c.tablet, factory);
    } else {
      diag::Print("settings pipe: no factory work mode for %s; the current one stays\n",
                  c.tablet->info.modelName);
      // Handle 0 here because it is overwritten just below, in both branches.
      mode = WorkModeOf(0, c.tablet->settings);
    }
    // The factory record carries no handle of this tablet, so the reply's handle is set here for
    // both outcomes.
    mode.deviceHandle = c.tablet->deviceHandle;
    return c.Answer(mode);
  });
}

// Like DefaultWorkMode. When found, the reply is the factory record as read, not the settings
// after ranging.
Outcome DefaultScreenMap(Call& c) {
  corvex::ScreenMapRecord screen{};
  const bool found = settings::ReadFactoryScreenMap(c.context, *c.tablet, screen) == 0;
  const RECT desktop = settings::DesktopForScreenMap(c.context);
  return c.Locked([&] {
    if (found) {
      // The result is not checked; on a missing terminator nothing is stored, and the reply still
      // carries the factory record.
      StoreScreenMap(screen, c.tablet->settings);
      settings::BringScreenMapIntoRange(c.tablet->settings, desktop);
    } else {
      diag::Print("settings pipe: no factory screen map for %s; the current one stays\n",
                  c.tablet->info.modelName);
      screen = ScreenMapOf(0, c.tablet->settings);
    }
    screen.deviceHandle = c.tablet->deviceHandle;
    return c.Answer(screen);
  });
}

// The settings store takes its own locks, so the row holds only the tablet list; the result is not
// checked and no reply is sent.
Outcome DefaultCalibration(Call& c) {
  settings::ReadFactoryCalibration(c.context, *c.tablet);
  return Outcome::kDone;
}

// Three steps: check the indexes and size the work record under the first hold, read the factory
// file with no settings lock, and apply and encode under a second hold.
Outcome DefaultList(Call& c) {
  const ListCommand& list = *FindListCommand(c.command());
  CTabletRecord& tablet = *c.tablet;
  const auto request = c.Read<corvex::DefaultListRequest>();
  std::string refusal;
  uint32_t capacity = 0;
  c.Locked([&] {
    if (!ValidProfile(tablet.settings, request.profileIndex)) {
      refusal = ProfileRefusal(request.profileIndex, tablet.settings);
      return;
    }
    const size_t current = ListOf(*tablet.settings.apps[request.profileIndex], list.kind).size();
    // -1 means every entry. Any other value must be in [0, current): with 5 entries, 4 passes,
    // while 5 and -2 are refused.
    if (request.entryIndex != -1 &&
        (request.entryIndex < 0 || static_cast<size_t>(request.entryIndex) >= current)) {
      refusal = "entry index " + std::to_string(request.entryIndex) +
                " is neither -1 nor below the entry count " + std::to_string(current);
      return;
    }
    // The dial's work record has the tablet's dial groups, the others the
    // profile's current entries.
    capacity = list.kind == settings::AssignmentListKind::kDial
                   ? uint32_t{tablet.info.dialCount} * corvex::kDialGroupEntries
                   : static_cast<uint32_t>(current);
  });
  // Refused before the factory file is read.
  if (!refusal.empty()) return c.Ignore(refusal);
  // The factory document is read between the two holds: its lock comes
  // before the tablet's.
  std::optional<std::vector<FactoryEntry>> work = ReadFactoryList(c.context, tablet, list.kind, capacity);
  // With no factory list, the second hold still runs and answers the current entries unchanged.
  if (!work) {
    diag::Print("settings pipe: no factory list for %s; the current entries stay\n", tablet.info.modelName);
  }
  const std::vector<uint8_t> body = c.Locked([&] {
    AssignmentList& entries = ListOf(*tablet.settings.apps[request.profileIndex], list.kind);
    // Entries past the work record's end are left as they are, for instance when the profile has
    // more dial entries than the tablet's dial groups.
    if (work) ApplyFactoryEntries(*work, request.entryIndex, list.kind, entries);
    return EncodeList(tablet.deviceHandle, request.profileIndex, list.kind, entries);
  });
  return c.AnswerBytes(body);
}

// The count is reset before capture is turned on, both in one exclusive hold, so the tablet thread
// starts from zero.
Outcome BeginPointCapture(Call& c) {
  c.Locked([&] {
    c.tablet->state.capturedCount = 0;
    c.tablet->state.captureActive = 1;
  });
  return Outcome::kDone;
}

// Like SetPenInfo: the factory values are read first, then the record is stored and ranged in one
// exclusive hold.
Outcome SetCalibration(Call& c) {
  const auto calibration = c.Read<corvex::CalibrationRecord>();
  const settings::FactoryValues factory = settings::FactoryValuesFor(c.context, *c.tablet);
  c.Locked([&] {
    StoreCalibration(calibration, c.tablet->settings);
    settings::BringCalibrationIntoRange(c.tablet->settings, factory);
  });
  return Outcome::kDone;
}

// Minimum request sizes for the table; each tablet request begins with the device handle.
constexpr size_t kHandle = sizeof(corvex::DeviceHandleRequest);
constexpr size_t kList = sizeof(corvex::ListRequest);
constexpr size_t kListRecord = sizeof(corvex::AssignmentListRecord);
constexpr size_t kDefaultList = sizeof(corvex::DefaultListRequest);

using enum Lock;
using enum Target;
using Cmd = PipeCommand;

// Every command the service acts on. A code that is not here is ignored.
constexpr CommandRow kCommands[] = {
    // command                        request record                          target    lock                  changes handler
    {Cmd::GetDeviceCount,              0,                                      kService, kTabletList,          false, DeviceCount},
    {Cmd::GetDeviceInfo,               kHandle,                                kTablet,  kSettingsExclusive,   false, DeviceInfo},
    {Cmd::GetDeviceCaps,               kHandle,                                kTablet,  kSettingsShared,      false, DeviceCaps},
    {Cmd::GetPenInfo,                  kHandle,                                kTablet,  kSettingsShared,      false, GetSettingsRecord<PenInfoOf>},
    {Cmd::GetWorkMode,                 kHandle,                                kTablet,  kSettingsShared,      false, GetSettingsRecord<WorkModeOf>},
    {Cmd::GetScreenMap,                kHandle,                                kTablet,  kSettingsShared,      false, GetSettingsRecord<ScreenMapOf>},
    {Cmd::GetDeviceHandle,             sizeof(corvex::DeviceIndexRequest),     kService, kTabletList,          false, DeviceHandle},
    {Cmd::GetAppList,                  kHandle,                                kTablet,  kSettingsShared,      false, GetAppList},
    {Cmd::GetPenButtonData,            kList,                                  kTablet,  kSettingsShared,      false, GetList},
    {Cmd::GetHotkeyData,               kList,                                  kTablet,  kSettingsShared,      false, GetList},
    {Cmd::GetDialData,                 kList,                                  kTablet,  kSettingsShared,      false, GetList},
    {Cmd::GetTouchData,                kList,                                  kTablet,  kSettingsShared,      false, GetList},
    {Cmd::GetSoftkeyData,              kList,                                  kTablet,  kSettingsShared,      false, GetList},
    {Cmd::GetMonitorRects,             0,                                      kService, kMonitorsShared,      false, MonitorRects},
    {Cmd::GetFineModeRects,            0,                                      kService, kMonitorsExclusive,   false, FineModeRects},
    {Cmd::GetCapturedPoints,           kHandle,                                kTablet,  kSettingsExclusive,   false, CapturedPoints},
    {Cmd::BeginCalibration,            kHandle,                                kTablet,  kSettingsExclusive,   false, BeginCalibration},
    {Cmd::GetCalibration,              kHandle,                                kTablet,  kSettingsShared,      false, GetSettingsRecord<CalibrationOf>},
    {Cmd::SaveSettings,                kHandle,                                kTablet,  kTabletList,          false, SaveSettings},
    {Cmd::SetPenInputDisabled,         sizeof(corvex::PenInputDisabledRequest), kTablet, kTabletList,          false, SetPenInputDisabled},
    {Cmd::WriteDeviceBytes,            sizeof(corvex::WriteDeviceBytesRequest), kTablet, kTabletList,          false, WriteDeviceBytes},
    // Tells the settings window itself: the whole document was read again.
    {Cmd::ReloadSettings,              kHandle,                                kTablet,  kNone,                false, Reload},
    {Cmd::SetPenInfo,                  sizeof(corvex::PenInfoRecord),          kTablet,  kSettingsExclusive,   true,  SetPenInfo},
    {Cmd::SetWorkMode,                 sizeof(corvex::WorkModeRecord),         kTablet,  kSettingsAndMonitors, true,  SetWorkMode},
    {Cmd::SetUserSettingScreenMapInfo, sizeof(corvex::ScreenMapRecord),        kTablet,  kSettingsExclusive,   true,  SetScreenMap},
    {Cmd::SetAppList,                  sizeof(corvex::AppListRecord),          kTablet,  kSettingsExclusive,   true,  SetAppList},
    {Cmd::SetPenButtonData,            kListRecord,                            kTablet,  kSettingsExclusive,   true,  SetList},
    {Cmd::SetHotkeyData,               kListRecord,                            kTablet,  kSettingsExclusive,   true,  SetList},
    {Cmd::SetDialData,                 kListRecord,                            kTablet,  kSettingsExclusive,   true,  SetList},
    {Cmd::SetTouchData,                kListRecord,                            kTablet,  kSettingsExclusive,   true,  SetList},
    {Cmd::SetSoftkeyData,              kListRecord,                            kTablet,  kSettingsExclusive,   true,  SetList},
    {Cmd::DefaultPenInfo,              kHandle,                                kTablet,  kSettingsExclusive,   true,  DefaultPenInfo},
    {Cmd::DefaultWorkMode,             kHandle,                                kTablet,  kSettingsAndMonitors, true,  DefaultWorkMode},
    {Cmd::DefaultScreenMap,            kHandle,                                kTablet,  kSettingsExclusive,   true,  DefaultScreenMap},
    {Cmd::DefaultCalibration,          kHandle,                                kTablet,  kTabletList,          true,  DefaultCalibration},
    {Cmd::DefaultPenButtonData,        kDefaultList,                           kTablet,  kSettingsExclusive,   true,  DefaultList},
    {Cmd::DefaultHotkeyData,           kDefaultList,                           kTablet,  kSettingsExclusive,   true,  DefaultList},
    {Cmd::DefaultDialData,             kDefaultList,                           kTablet,  kSettingsExclusive,   true,  DefaultList},
    {Cmd::DefaultTouchData,            kDefaultList,                           kTablet,  kSettingsExclusive,   true,  DefaultList},
    {Cmd::DefaultSoftkeyData,          kDefaultList,                           kTablet,  kSettingsExclusive,   true,  DefaultList},
    {Cmd::BeginPointCapture,           kHandle,                                kTablet,  kSettingsExclusive,   false, BeginPointCapture},
    {Cmd::SetCalibration,              sizeof(corvex::CalibrationRecord),      kTablet,  kSettingsExclusive,   true,  SetCalibration},
};

// A linear search; the first row with the code wins, so each code should appear once.
const CommandRow* FindCommand(PipeCommand command) {
  for (const CommandRow& row : kCommands) {
    if (row.command == command) return &row;
  }
  return nullptr;
}

}  // namespace

// Replaces reply with the framed message: header for command, then bytes of record.
void BuildReply(PipeCommand command, const void* record, size_t bytes, std::vector<uint8_t>& reply) {
  reply = corvex::FrameMessage(command, record, bytes);
}

// Binds the environment's hooks to the running system: cursor position, settings events, reopening
// the user file, and the settings window's process.
PipeEnvironment SystemPipeEnvironment() {
  return {SystemCursor, svc::PostSettingsEvent, settings::OpenUserSettings, SystemSettingsWindowProcess};
}

// The refusal limiter runs on the service clock with an interval of 1, the one line a second
// IgnoreCommand describes.
SettingsPipeCommands::SettingsPipeCommands(CServiceContext& context, PipeEnvironment environment)
    : context_(context), environment_(environment), refusals_(context.clock, 1) {}

// Cleared first so that every ignored or reply-less command leaves reply empty.
Handled SettingsPipeCommands::Serve(std::span<const uint8_t> message, std::vector<uint8_t>& reply) {
  reply.clear();
  // Shorter than a header: dropped without even a log line.
  if (message.size() < sizeof(corvex::PipeHeader)) return {};
  corvex::PipeHeader header;
  std::memcpy(&header, message.data(), sizeof header);
  const auto command = static_cast<PipeCommand>(header.command);
  const std::span<const uint8_t> record = message.subspan(sizeof header);

  // Unknown codes are logged through the same rate limiter as the other refusals.
  const CommandRow* row = FindCommand(command);
  if (row == nullptr) {
    IgnoreCommand(command, "unknown command", refusals_);
    return {};
  }
  // A record shorter than the row needs is refused before any lock or read. For example, 6 bytes
  // against a handle request's 8.
  if (record.size() < row->request) {
    IgnoreCommand(command, std::to_string(record.size()) + " bytes after the header, " +
                               std::to_string(row->request) + " needed",
                  refusals_);
    return {};
  }
  // tablet stays null for service rows and for kNone rows, whose handler finds its tablet itself.
  Call call{*row, context_, environment_, record, nullptr, reply, refusals_};
  uint64_t handle = 0;
  Outcome outcome;
  // Tablet rows hold the tablet list shared for the whole handler, so the tablet cannot be removed
  // while the handler uses it.
  if (row->target == Target::kTablet && row->lock != Lock::kNone) {
    handle = ReadRecord<uint64_t>(record);
    svc::SharedTabletLock lock(context_);
    call.tablet = ListedTablet(context_, handle);
    outcome = call.tablet != nullptr ? row->handler(call) : call.Ignore(NoTablet(handle));
  } else if (row->lock == Lock::kTabletList) {
    svc::SharedTabletLock lock(context_);
    outcome = row->handler(call);
  } else {
    // kNone and the monitor-only rows run with no tablet-list hold; monitor rows lock inside
    // Locked.
    outcome = row->handler(call);
  }
  Handled handled;
  // Only kReplied sends; kDone and kIgnored leave the client with no answer.
  handled.replies = outcome == Outcome::kReplied;
  // handle is still 0 for rows that did not read it, so only tablet rows whose command went
  // through report a change.
  if (row->changesSettings && outcome != Outcome::kIgnored) handled.changedTablet = handle;
  return handled;
}

// Called after a served command with the changed tablet and the client's process.
void SettingsPipeCommands::TellSettingsWindow(uint64_t changedTablet, DWORD clientProcess) const {
  // 0 from Serve means nothing changed or the command was ignored.
  if (changedTablet == 0) return;
  const DWORD window = environment_.settingsWindowProcess != nullptr ? environment_.settingsWindowProcess() : 0;
  // The settings window made the change itself, so it already shows it and is not told to reload.
  if (window != 0 && window == clientProcess) return;
  // The handle goes in the event's parameter, so the window reloads only that tablet; Reload posts
  // 0 instead, for the whole document.
  environment_.postSettingsEvent(corvex::kEventSettingsReload, static_cast<LPARAM>(changedTablet));
}

}  // namespace ipc
