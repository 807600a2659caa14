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

template <class T>
T ReadRecord(std::span<const uint8_t> record) {
  T value;
  std::memcpy(&value, record.data(), sizeof value);
  return value;
}

template <class T>
void Reply(PipeCommand command, const T& record, std::vector<uint8_t>& reply) {
  BuildReply(command, &record, sizeof record, reply);
}

struct ListCommand {
  PipeCommand get, set, factory;
  settings::AssignmentListKind kind;
};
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

const ListCommand* FindListCommand(PipeCommand command) {
  for (const ListCommand& list : kListCommands) {
    if (list.get == command || list.set == command || list.factory == command) return &list;
  }
  return nullptr;
}

bool ValidProfile(const TabletSettings& settings, int32_t profileIndex) {
  return profileIndex >= 0 && profileIndex < static_cast<int32_t>(settings.apps.size());
}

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
  std::vector<FactoryEntry> work(capacity);
  if (kind == settings::AssignmentListKind::kTouch) {
    std::vector<corvex::TouchEntry> entries(capacity);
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

POINT SystemCursor() {
  POINT cursor{0, 0};
  GetCursorPos(&cursor);
  return cursor;
}

}  // namespace

void BuildReply(PipeCommand command, const void* record, size_t bytes, std::vector<uint8_t>& reply) {
  reply = corvex::FrameMessage(command, record, bytes);
}

PipeEnvironment SystemPipeEnvironment() {
  return {SystemCursor, svc::PostSettingsEvent, settings::OpenUserSettings};
}

SettingsPipeCommands::SettingsPipeCommands(CServiceContext& context, PipeEnvironment environment)
    : context_(context), environment_(environment) {}

bool SettingsPipeCommands::Ignore(Command command, const char* reason) {
  diag::Print("settings pipe: command 0x%04X ignored: %s\n", static_cast<unsigned>(command), reason);
  return false;
}

template <class Fn>
bool SettingsPipeCommands::WithTablet(Command command, Record record, size_t needed, Fn&& fn) {
  if (record.size() < needed) {
    return Ignore(command, std::to_string(record.size()) + " bytes after the header, " +
                               std::to_string(needed) + " needed");
  }
  const auto handle = ReadRecord<uint64_t>(record);
  svc::SharedTabletLock lock(context_);
  for (const auto& tablet : context_.tablets) {
    if (tablet->deviceHandle == handle) return fn(*tablet);
  }
  char text[64];
  std::snprintf(text, sizeof text, "no tablet has device handle %llu",
                static_cast<unsigned long long>(handle));
  return Ignore(command, text);
}

bool SettingsPipeCommands::Handle(std::span<const uint8_t> message, std::vector<uint8_t>& reply) {
  reply.clear();
  if (message.size() < sizeof(corvex::PipeHeader)) return false;
  corvex::PipeHeader header;
  std::memcpy(&header, message.data(), sizeof header);
  const auto command = static_cast<Command>(header.command);
  const Record record = message.subspan(sizeof header);
  constexpr size_t kHandle = sizeof(corvex::DeviceHandleRequest);

  switch (command) {
    case Command::GetDeviceCount:
      return DeviceCount(reply);
    case Command::GetDeviceInfo:
      return DeviceInfo(record, reply);
    case Command::GetDeviceCaps:
      return WithTablet(command, record, kHandle, [&](CTabletRecord& tablet) {
        SharedHold hold(tablet.settingsLock);
        Reply(command, DeviceCapsOf(tablet.deviceHandle, tablet.info), reply);
        return true;
      });
    case Command::GetPenInfo:
      return WithTablet(command, record, kHandle, [&](CTabletRecord& tablet) {
        SharedHold hold(tablet.settingsLock);
        Reply(command, PenInfoOf(tablet.deviceHandle, tablet.settings), reply);
        return true;
      });
    case Command::GetWorkMode:
      return WithTablet(command, record, kHandle, [&](CTabletRecord& tablet) {
        SharedHold hold(tablet.settingsLock);
        Reply(command, WorkModeOf(tablet.deviceHandle, tablet.settings), reply);
        return true;
      });
    case Command::GetScreenMap:
      return WithTablet(command, record, kHandle, [&](CTabletRecord& tablet) {
        SharedHold hold(tablet.settingsLock);
        Reply(command, ScreenMapOf(tablet.deviceHandle, tablet.settings), reply);
        return true;
      });
    case Command::GetCalibration:
      return WithTablet(command, record, kHandle, [&](CTabletRecord& tablet) {
        SharedHold hold(tablet.settingsLock);
        Reply(command, CalibrationOf(tablet.deviceHandle, tablet.settings), reply);
        return true;
      });
    case Command::GetDeviceHandle:
      return DeviceHandle(record, reply);
    case Command::GetAppList:
      return WithTablet(command, record, kHandle, [&](CTabletRecord& tablet) {
        std::vector<uint8_t> body;
        {
          SharedHold hold(tablet.settingsLock);
          body = EncodeAppList(tablet.deviceHandle, tablet.settings);
        }
        BuildReply(command, body.data(), body.size(), reply);
        return true;
      });
    case Command::GetPenButtonData:
    case Command::GetHotkeyData:
    case Command::GetDialData:
    case Command::GetTouchData:
    case Command::GetSoftkeyData:
      return GetList(command, record, reply);
    case Command::GetMonitorRects: {
      std::vector<uint8_t> body;
      {
        SharedHold hold(context_.monitorsLock);
        body = EncodeMonitorRects(context_.monitors);
      }
      BuildReply(command, body.data(), body.size(), reply);
      return true;
    }
    case Command::GetFineModeRects:
      return FineModeRects(reply);
    case Command::GetCapturedPoints:
      return WithTablet(command, record, kHandle, [&](CTabletRecord& tablet) {
        corvex::CapturedPointsRecord points{};
        {
          // Exclusive: the tablet thread writes the points under its shared hold.
          ExclusiveHold hold(tablet.settingsLock);
          points = {tablet.deviceHandle, tablet.state.point1.x, tablet.state.point1.y,
                    tablet.state.point2.x, tablet.state.point2.y};
          tablet.state.captureActive = 0;
        }
        Reply(command, points, reply);
        return true;
      });
    case Command::BeginCalibration:
      return WithTablet(command, record, kHandle, [&](CTabletRecord& tablet) {
        ExclusiveHold hold(tablet.settingsLock);
        tablet.settings.calibrationSuspended = 1;
        return false;
      });
    case Command::SaveSettings:
      return WithTablet(command, record, kHandle, [&](CTabletRecord& tablet) {
        const int result = settings::SaveTabletSettings(context_, tablet);
        if (result == -1) {
          diag::Print("settings pipe: settings of %s not saved: the user file has no element for it\n",
                      tablet.info.modelName);
        }
        return false;
      });
    case Command::SetPenInputDisabled:
      return WithTablet(command, record, sizeof(corvex::PenInputDisabledRequest), [&](CTabletRecord& tablet) {
        const auto request = ReadRecord<corvex::PenInputDisabledRequest>(record);
        tablet.state.penInputDisabled = static_cast<int32_t>(request.disabled);
        return false;
      });
    case Command::WriteDeviceBytes:
      return WriteDeviceBytes(record);
    case Command::ReloadSettings:
      return Reload(record);
    // What a set-command stores is brought into range as a load would (see
    // settings_ranges.h): the pipe is as much a way in as the file.
    case Command::SetPenInfo:
      return WithTablet(command, record, sizeof(corvex::PenInfoRecord), [&](CTabletRecord& tablet) {
        const auto pen = ReadRecord<corvex::PenInfoRecord>(record);
        const settings::FactoryValues factory = settings::FactoryValuesFor(context_, tablet);
        ExclusiveHold hold(tablet.settingsLock);
        StorePenInfo(pen, tablet.settings);
        settings::BringPenInfoIntoRange(tablet.settings, factory);
        return false;
      });
    case Command::SetWorkMode:
      return WithTablet(command, record, sizeof(corvex::WorkModeRecord), [&](CTabletRecord& tablet) {
        auto mode = ReadRecord<corvex::WorkModeRecord>(record);
        const settings::FactoryValues factory = settings::FactoryValuesFor(context_, tablet);
        ExclusiveHold hold(tablet.settingsLock);
        ExclusiveHold monitors(context_.monitorsLock);
        StoreWorkMode(mode, tablet.info, tablet.settings);
        ChooseWorkModeScreen(tablet, factory);
        return false;
      });
    case Command::SetUserSettingScreenMapInfo:
      return WithTablet(command, record, sizeof(corvex::ScreenMapRecord), [&](CTabletRecord& tablet) {
        const auto screen = ReadRecord<corvex::ScreenMapRecord>(record);
        const RECT desktop = settings::DesktopForScreenMap(context_);
        {
          ExclusiveHold hold(tablet.settingsLock);
          if (!StoreScreenMap(screen, tablet.settings)) {
            return Ignore(command, "screenName has no terminating zero");
          }
          settings::BringScreenMapIntoRange(tablet.settings, desktop);
        }
        char line[200];
        std::snprintf(line, sizeof line,
                      "SetUserSettingScreenMapInfo m_MonitorId:%d,m_MonitorLeft:%d,m_MonitorTop:%d,"
                      "m_MonitorRight:%d,m_MonitorBottom:%d\n",
                      static_cast<int>(screen.screenId), static_cast<int>(screen.screenMapLeft),
                      static_cast<int>(screen.screenMapTop), static_cast<int>(screen.screenMapRight),
                      static_cast<int>(screen.screenMapBottom));
        OutputDebugStringA(line);
        return false;
      });
    case Command::SetAppList:
      return SetAppList(record);
    case Command::SetPenButtonData:
    case Command::SetHotkeyData:
    case Command::SetDialData:
    case Command::SetTouchData:
    case Command::SetSoftkeyData:
      return SetList(command, record);
    case Command::DefaultPenInfo:
      return WithTablet(command, record, kHandle, [&](CTabletRecord& tablet) {
        corvex::PenInfoRecord pen{};
        if (settings::ReadFactoryPenInfo(context_, tablet, pen) == 0) {
          const settings::FactoryValues factory = settings::FactoryValuesFor(context_, tablet);
          ExclusiveHold hold(tablet.settingsLock);
          StorePenInfo(pen, tablet.settings);
          settings::BringPenInfoIntoRange(tablet.settings, factory);
        } else {
          diag::Print("settings pipe: no factory pen settings for %s; the current ones stay\n",
                      tablet.info.modelName);
        }
        SharedHold hold(tablet.settingsLock);
        Reply(command, PenInfoOf(tablet.deviceHandle, tablet.settings), reply);
        return true;
      });
    case Command::DefaultWorkMode:
      return WithTablet(command, record, kHandle, [&](CTabletRecord& tablet) {
        corvex::WorkModeRecord mode{};
        const bool found = settings::ReadFactoryWorkMode(context_, tablet, mode) == 0;
        const settings::FactoryValues factory = settings::FactoryValuesFor(context_, tablet);
        ExclusiveHold hold(tablet.settingsLock);
        if (found) {
          ExclusiveHold monitors(context_.monitorsLock);
          StoreWorkMode(mode, tablet.info, tablet.settings);
          ChooseWorkModeScreen(tablet, factory);
        } else {
          diag::Print("settings pipe: no factory work mode for %s; the current one stays\n",
                      tablet.info.modelName);
          mode = WorkModeOf(0, tablet.settings);
        }
        mode.deviceHandle = tablet.deviceHandle;
        Reply(command, mode, reply);
        return true;
      });
    case Command::DefaultScreenMap:
      return WithTablet(command, record, kHandle, [&](CTabletRecord& tablet) {
        corvex::ScreenMapRecord screen{};
        const bool found = settings::ReadFactoryScreenMap(context_, tablet, screen) == 0;
        const RECT desktop = settings::DesktopForScreenMap(context_);
        ExclusiveHold hold(tablet.settingsLock);
        if (found) {
          StoreScreenMap(screen, tablet.settings);
          settings::BringScreenMapIntoRange(tablet.settings, desktop);
        } else {
          diag::Print("settings pipe: no factory screen map for %s; the current one stays\n",
                      tablet.info.modelName);
          screen = ScreenMapOf(0, tablet.settings);
        }
        screen.deviceHandle = tablet.deviceHandle;
        Reply(command, screen, reply);
        return true;
      });
    case Command::DefaultCalibration:
      return WithTablet(command, record, kHandle, [&](CTabletRecord& tablet) {
        settings::ReadFactoryCalibration(context_, tablet);
        return false;
      });
    case Command::DefaultPenButtonData:
    case Command::DefaultHotkeyData:
    case Command::DefaultDialData:
    case Command::DefaultTouchData:
    case Command::DefaultSoftkeyData:
      return DefaultList(command, record, reply);
    case Command::BeginPointCapture:
      return WithTablet(command, record, kHandle, [&](CTabletRecord& tablet) {
        ExclusiveHold hold(tablet.settingsLock);
        tablet.state.capturedCount = 0;
        tablet.state.captureActive = 1;
        return false;
      });
    case Command::SetCalibration:
      return WithTablet(command, record, sizeof(corvex::CalibrationRecord), [&](CTabletRecord& tablet) {
        const auto calibration = ReadRecord<corvex::CalibrationRecord>(record);
        const settings::FactoryValues factory = settings::FactoryValuesFor(context_, tablet);
        ExclusiveHold hold(tablet.settingsLock);
        StoreCalibration(calibration, tablet.settings);
        settings::BringCalibrationIntoRange(tablet.settings, factory);
        return false;
      });
  }
  return Ignore(command, "unknown command");
}

bool SettingsPipeCommands::DeviceCount(std::vector<uint8_t>& reply) {
  uint32_t count;
  {
    svc::SharedTabletLock lock(context_);
    count = static_cast<uint32_t>(context_.tablets.size());
  }
  // The one reply without a header.
  reply.resize(sizeof count);
  std::memcpy(reply.data(), &count, sizeof count);
  return true;
}

bool SettingsPipeCommands::DeviceHandle(Record record, std::vector<uint8_t>& reply) {
  constexpr Command command = Command::GetDeviceHandle;
  if (record.size() < sizeof(corvex::DeviceIndexRequest)) {
    return Ignore(command, "no tablet index in the request");
  }
  const auto request = ReadRecord<corvex::DeviceIndexRequest>(record);
  corvex::DeviceHandleReply handle{0};
  {
    svc::SharedTabletLock lock(context_);
    uint32_t index = 0;
    for (const auto& tablet : context_.tablets) {
      if (index++ == request.index) {
        handle.deviceHandle = tablet->deviceHandle;
        break;
      }
    }
  }
  Reply(command, handle, reply);
  return true;
}

bool SettingsPipeCommands::DeviceInfo(Record record, std::vector<uint8_t>& reply) {
  constexpr Command command = Command::GetDeviceInfo;
  return WithTablet(command, record, sizeof(corvex::DeviceHandleRequest), [&](CTabletRecord& tablet) {
    // Exclusive: the substitution may change the name and key count the
    // tablet thread reads.
    ExclusiveHold hold(tablet.settingsLock);
    SubstituteModelName(tablet.info);
    Reply(command, DeviceInfoOf(tablet.deviceHandle, tablet.info), reply);
    return true;
  });
}

bool SettingsPipeCommands::GetList(Command command, Record record, std::vector<uint8_t>& reply) {
  const ListCommand& list = *FindListCommand(command);
  return WithTablet(command, record, sizeof(corvex::ListRequest), [&](CTabletRecord& tablet) {
    const auto request = ReadRecord<corvex::ListRequest>(record);
    std::vector<uint8_t> body;
    {
      SharedHold hold(tablet.settingsLock);
      if (!ValidProfile(tablet.settings, request.profileIndex)) {
        return Ignore(command, ProfileRefusal(request.profileIndex, tablet.settings));
      }
      body = EncodeList(tablet.deviceHandle, request.profileIndex, list.kind,
                        ListOf(*tablet.settings.apps[request.profileIndex], list.kind));
    }
    BuildReply(command, body.data(), body.size(), reply);
    return true;
  });
}

bool SettingsPipeCommands::SetList(Command command, Record record) {
  const ListCommand& list = *FindListCommand(command);
  return WithTablet(command, record, sizeof(corvex::AssignmentListRecord), [&](CTabletRecord& tablet) {
    Refusal refusal;
    std::optional<AssignmentList> entries = DecodeList(list.kind, record, &tablet, refusal);
    if (!entries) return Ignore(command, refusal.reason);
    // No more entries than the device can use; the info is fixed while listed.
    const size_t usable = settings::UsableEntries(list.kind, tablet.info);
    if (entries->size() > usable) entries->resize(usable);
    const auto request = ReadRecord<corvex::ListRequest>(record);
    {
      ExclusiveHold hold(tablet.settingsLock);
      if (!ValidProfile(tablet.settings, request.profileIndex)) {
        return Ignore(command, ProfileRefusal(request.profileIndex, tablet.settings));
      }
      // The old entries come back in `entries` and are freed below, after
      // the hold: no tablet thread can be running one of them then.
      std::swap(ListOf(*tablet.settings.apps[request.profileIndex], list.kind), *entries);
    }
    return false;
  });
}

bool SettingsPipeCommands::DefaultList(Command command, Record record, std::vector<uint8_t>& reply) {
  const ListCommand& list = *FindListCommand(command);
  return WithTablet(command, record, sizeof(corvex::DefaultListRequest), [&](CTabletRecord& tablet) {
    const auto request = ReadRecord<corvex::DefaultListRequest>(record);
    uint32_t capacity;
    {
      SharedHold hold(tablet.settingsLock);
      if (!ValidProfile(tablet.settings, request.profileIndex)) {
        return Ignore(command, ProfileRefusal(request.profileIndex, tablet.settings));
      }
      const size_t current = ListOf(*tablet.settings.apps[request.profileIndex], list.kind).size();
      if (request.entryIndex != -1 &&
          (request.entryIndex < 0 || static_cast<size_t>(request.entryIndex) >= current)) {
        return Ignore(command, "entry index " + std::to_string(request.entryIndex) +
                                   " is neither -1 nor below the entry count " +
                                   std::to_string(current));
      }
      // The dial's work record has the tablet's dial groups, the others the
      // profile's current entries.
      capacity = list.kind == settings::AssignmentListKind::kDial
                     ? uint32_t{tablet.info.dialCount} * corvex::kDialGroupEntries
                     : static_cast<uint32_t>(current);
    }
    std::optional<std::vector<FactoryEntry>> work =
        ReadFactoryList(context_, tablet, list.kind, capacity);
    if (!work) {
      diag::Print("settings pipe: no factory list for %s; the current entries stay\n",
                  tablet.info.modelName);
    }
    std::vector<uint8_t> body;
    {
      ExclusiveHold hold(tablet.settingsLock);
      AssignmentList& entries = ListOf(*tablet.settings.apps[request.profileIndex], list.kind);
      if (work) ApplyFactoryEntries(*work, request.entryIndex, list.kind, entries);
      body = EncodeList(tablet.deviceHandle, request.profileIndex, list.kind, entries);
    }
    BuildReply(command, body.data(), body.size(), reply);
    return true;
  });
}

bool SettingsPipeCommands::SetAppList(Record record) {
  constexpr Command command = Command::SetAppList;
  return WithTablet(command, record, sizeof(corvex::AppListRecord), [&](CTabletRecord& tablet) {
    Refusal refusal;
    auto apps = DecodeAppList(record, refusal);
    if (!apps) return Ignore(command, refusal.reason);
    {
      ExclusiveHold hold(tablet.settingsLock);
      // The old profiles are freed after the hold (see SetList).
      std::swap(tablet.settings.apps, *apps);
    }
    return false;
  });
}

void SettingsPipeCommands::ChooseWorkModeScreen(CTabletRecord& tablet, const settings::FactoryValues& factory) {
  settings::BringWorkModeIntoRange(tablet.settings, tablet.info, factory);
  ChooseScreen(tablet.info, tablet.settings, context_.monitors);
  settings::BringScreenMapIntoRange(tablet.settings, context_.monitors.physical[0].rect);
}

bool SettingsPipeCommands::FineModeRects(std::vector<uint8_t>& reply) {
  const POINT cursor = environment_.cursorPosition();
  FineModePlacement placement;
  {
    ExclusiveHold hold(context_.monitorsLock);
    placement = PlaceFineModeFrame(cursor, context_.monitors);
    context_.fineMode.physical = placement.physical;
    context_.fineMode.logical = placement.placed;
  }
  const RECT& p = placement.physical;
  const RECT& f = placement.placed;
  const corvex::FineModeRectsReply rects{{p.left, p.top, p.right, p.bottom},
                                         {f.left, f.top, f.right, f.bottom}};
  Reply(Command::GetFineModeRects, rects, reply);
  return true;
}

bool SettingsPipeCommands::Reload(Record record) {
  constexpr Command command = Command::ReloadSettings;
  // The document is opened again before the tablet list is held, so a
  // removal never waits for the file; the handle is checked first so an
  // unknown one does not cost a reload.
  if (!WithTablet(command, record, sizeof(corvex::DeviceHandleRequest), [](CTabletRecord&) { return true; })) {
    return false;
  }
  environment_.reopenUserSettings(context_);
  const bool loaded = WithTablet(command, record, sizeof(corvex::DeviceHandleRequest), [&](CTabletRecord& tablet) {
    settings::LoadTabletSettings(context_, tablet);
    return true;
  });
  if (loaded) environment_.postSettingsEvent(corvex::kEventSettingsReload, 0);
  return false;
}

bool SettingsPipeCommands::WriteDeviceBytes(Record record) {
  constexpr Command command = Command::WriteDeviceBytes;
  return WithTablet(command, record, sizeof(corvex::WriteDeviceBytesRequest), [&](CTabletRecord& tablet) {
    const auto request = ReadRecord<corvex::WriteDeviceBytesRequest>(record);
    if (request.length > corvex::kDeviceBytesData) {
      return Ignore(command, "length " + std::to_string(request.length) + " is longer than the data field");
    }
    if (tablet.connection != nullptr) tablet.connection->WriteBytes(request.data, request.length);
    return false;
  });
}

}  // namespace ipc
