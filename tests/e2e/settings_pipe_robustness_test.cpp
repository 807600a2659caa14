// A client that sends everything but what the protocol allows: short and
// cut-off records, counts beyond the bytes, unknown and stale handles, texts
// without terminators, indexes out of range, random bytes, an oversized
// message, clients that vanish and clients that hold on. Afterwards the service must answer as
// before, every tablet must still draw, and the settings file must be as it
// was.
#include <gmock/gmock.h>

#include <map>
#include <random>
#include <set>

#include "e2e/pipe_fixture.h"
#include "service/ipc/settings_pipe.h"

namespace e2e {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr PipeCommand kHandleCommands[] = {
    PipeCommand::GetDeviceInfo,     PipeCommand::GetDeviceCaps,     PipeCommand::GetPenInfo,
    PipeCommand::GetWorkMode,       PipeCommand::GetScreenMap,      PipeCommand::GetAppList,
    PipeCommand::GetPenButtonData,  PipeCommand::GetHotkeyData,     PipeCommand::GetDialData,
    PipeCommand::GetTouchData,      PipeCommand::GetSoftkeyData,    PipeCommand::GetCapturedPoints,
    PipeCommand::BeginCalibration,  PipeCommand::GetCalibration,    PipeCommand::SaveSettings,
    PipeCommand::SetPenInputDisabled, PipeCommand::WriteDeviceBytes, PipeCommand::ReloadSettings,
    PipeCommand::SetPenInfo,        PipeCommand::SetWorkMode,       PipeCommand::SetUserSettingScreenMapInfo,
    PipeCommand::SetAppList,        PipeCommand::SetPenButtonData,  PipeCommand::SetHotkeyData,
    PipeCommand::SetDialData,       PipeCommand::SetTouchData,      PipeCommand::SetSoftkeyData,
    PipeCommand::DefaultPenInfo,    PipeCommand::DefaultWorkMode,   PipeCommand::DefaultScreenMap,
    PipeCommand::DefaultCalibration, PipeCommand::DefaultPenButtonData, PipeCommand::DefaultHotkeyData,
    PipeCommand::DefaultDialData,   PipeCommand::DefaultTouchData,  PipeCommand::DefaultSoftkeyData,
    PipeCommand::BeginPointCapture, PipeCommand::SetCalibration,
};

// The record sizes a well-formed request of each command has (lists: a
// head and one entry).
size_t FullRecord(PipeCommand command) {
  switch (command) {
    case PipeCommand::SetPenInfo: return sizeof(corvex::PenInfoRecord);
    case PipeCommand::SetWorkMode: return sizeof(corvex::WorkModeRecord);
    case PipeCommand::SetUserSettingScreenMapInfo: return sizeof(corvex::ScreenMapRecord);
    case PipeCommand::SetCalibration: return sizeof(corvex::CalibrationRecord);
    case PipeCommand::WriteDeviceBytes: return sizeof(corvex::WriteDeviceBytesRequest);
    case PipeCommand::SetPenInputDisabled: return sizeof(corvex::PenInputDisabledRequest);
    case PipeCommand::SetAppList: return corvex::AppListRecordSize(1);
    case PipeCommand::SetTouchData: return corvex::TouchListRecordSize(1);
    case PipeCommand::SetPenButtonData:
    case PipeCommand::SetHotkeyData:
    case PipeCommand::SetSoftkeyData: return corvex::AssignmentListRecordSize(1);
    case PipeCommand::SetDialData: return corvex::AssignmentListRecordSize(4);
    case PipeCommand::GetPenButtonData:
    case PipeCommand::GetHotkeyData:
    case PipeCommand::GetDialData:
    case PipeCommand::GetTouchData:
    case PipeCommand::GetSoftkeyData: return sizeof(corvex::ListRequest);
    case PipeCommand::DefaultPenButtonData:
    case PipeCommand::DefaultHotkeyData:
    case PipeCommand::DefaultDialData:
    case PipeCommand::DefaultTouchData:
    case PipeCommand::DefaultSoftkeyData: return sizeof(corvex::DefaultListRequest);
    default: return sizeof(corvex::DeviceHandleRequest);
  }
}

Bytes Message(PipeCommand command, const Bytes& record) {
  return corvex::FrameMessage(command, record.data(), record.size());
}

template <class T>
void Put(Bytes& bytes, size_t offset, const T& value) {
  if (bytes.size() < offset + sizeof value) bytes.resize(offset + sizeof value);
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// A record of `bytes` zero bytes that starts with handle (and, for
// assignment lists, a profile index and count; for the application list,
// the count right after the handle).
Bytes Record(PipeCommand command, size_t bytes, uint64_t handle, int32_t profile = 0,
             uint32_t count = 0) {
  Bytes record(bytes, 0);
  if (bytes >= 8) Put(record, 0, handle);
  if (command == PipeCommand::SetAppList) {
    if (bytes >= 12) Put(record, 8, count);
    return record;
  }
  if (bytes >= 12) Put(record, 8, profile);
  if (bytes >= 16) Put(record, 12, count);
  return record;
}

// Fills every text unit of a field so that it has no terminating zero.
void FillText(Bytes& record, size_t offset, size_t units) {
  for (size_t i = 0; i < units; ++i) Put<uint16_t>(record, offset + 2 * i, L'A');
}

class PipeRobustnessTest : public PipeTest {
 protected:
  // Sends one message and waits until the service has dealt with it: the
  // count asked for afterwards comes back after any reply it gave.
  void Hammer(const Bytes& message) {
    ++sent_;
    ASSERT_EQ(client.SendRaw(message.data(), message.size()), PipeStatus::kOk) << "message " << sent_;
    const corvex::PipeHeader count{4, static_cast<uint16_t>(PipeCommand::GetDeviceCount)};
    ASSERT_EQ(client.SendRaw(&count, sizeof count), PipeStatus::kOk);
    for (int replies = 0; replies < 3; ++replies) {
      Bytes reply;
      ASSERT_EQ(client.ReadMessage(reply), PipeStatus::kOk)
          << "no answer after message " << sent_ << " (" << message.size() << " bytes)";
      if (reply.size() == 4) return;  // the bare count
    }
    FAIL() << "more than two replies to message " << sent_;
  }

  // Every record the settings application loads, per tablet, as bytes.
  std::map<std::string, Bytes> Snapshot(const std::vector<uint64_t>& handles) {
    std::map<std::string, Bytes> records;
    for (uint64_t handle : handles) {
      const std::string tablet = std::to_string(handle) + ":";
      const corvex::DeviceHandleRequest request{handle};
      for (PipeCommand command :
           {PipeCommand::GetDeviceInfo, PipeCommand::GetDeviceCaps, PipeCommand::GetPenInfo,
            PipeCommand::GetWorkMode, PipeCommand::GetScreenMap, PipeCommand::GetAppList,
            PipeCommand::GetCalibration}) {
        EXPECT_EQ(client.Request(command, &request, sizeof request,
                                 records[tablet + std::to_string(static_cast<int>(command))]),
                  PipeStatus::kOk);
      }
      for (PipeCommand command : {PipeCommand::GetPenButtonData, PipeCommand::GetHotkeyData,
                                  PipeCommand::GetDialData, PipeCommand::GetTouchData,
                                  PipeCommand::GetSoftkeyData}) {
        EXPECT_EQ(client.List(command, handle, 0, records[tablet + std::to_string(static_cast<int>(command))]),
                  PipeStatus::kOk);
      }
    }
    return records;
  }

  int sent_ = 0;
};

TEST_F(PipeRobustnessTest, MalformedRequestsChangeNothingAndTheServiceKeepsServing) {
  StartWith({"sketch_s", "studio_m", "pro_l"});
  const std::vector<uint64_t> handles = {HandleOf(0), HandleOf(1), HandleOf(2)};
  // A handle that was valid once.
  const std::string extra = Plug("display_13");
  AwaitReading(extra);
  uint32_t count = 0;
  ASSERT_TRUE(WaitFor([&] { return client.DeviceCount(count) == PipeStatus::kOk && count == 4; }));
  const uint64_t stale = HandleOf(3);
  Sim("unplug " + extra);
  ASSERT_TRUE(WaitFor([&] { return client.DeviceCount(count) == PipeStatus::kOk && count == 3; }));

  const std::map<std::string, Bytes> before = Snapshot(handles);
  const std::string fileBefore = ReadText(harness->SettingsFile());
  ASSERT_FALSE(fileBefore.empty());
  const uint64_t studio = handles[1];

  const ULONGLONG hammerStart = GetTickCount64();
  // Shorter than a header, and headers of every command without a record.
  for (size_t length = 0; length < 4; ++length) Hammer(Bytes(length, 0x10));
  for (PipeCommand command : kHandleCommands) Hammer(Message(command, {}));

  for (PipeCommand command : kHandleCommands) {
    // Unknown and stale handles, in well-sized records.
    for (uint64_t handle : {uint64_t{0}, uint64_t{999999}, ~uint64_t{0}, stale}) {
      Hammer(Message(command, Record(command, FullRecord(command), handle)));
    }
    // Cut off: a valid handle, the record one byte short (lists claim the
    // one entry or group that is cut).
    Hammer(Message(command, Record(command, FullRecord(command) - 1, studio, 0, 1)));
  }

  // Lists whose count needs more bytes than were sent.
  for (PipeCommand command : {PipeCommand::SetPenButtonData, PipeCommand::SetHotkeyData,
                              PipeCommand::SetSoftkeyData, PipeCommand::SetDialData,
                              PipeCommand::SetTouchData}) {
    for (uint32_t claimed : {2u, 5u, 256u, 0xFFFFFFFFu}) {
      Hammer(Message(command, Record(command, FullRecord(command), studio, 0, claimed)));
    }
  }
  for (uint32_t claimed : {2u, 91u, 300u, 0xFFFFFFFFu}) {
    Hammer(Message(PipeCommand::SetAppList,
                   Record(PipeCommand::SetAppList, FullRecord(PipeCommand::SetAppList), studio, 0, claimed)));
  }

  // Texts that fill their fields without a terminating zero.
  const auto withoutTerminator = [&](PipeCommand command, size_t offset, size_t units) {
    Bytes record = Record(command, FullRecord(command), studio, 0, 1);
    FillText(record, offset, units);
    Hammer(Message(command, record));
  };
  withoutTerminator(PipeCommand::SetHotkeyData, 16 + 4, corvex::kKeyStrokeUnits);
  withoutTerminator(PipeCommand::SetPenButtonData, 16 + 2084, corvex::kAppPathUnits);
  withoutTerminator(PipeCommand::SetTouchData, 16, corvex::kGestureNameUnits);
  withoutTerminator(PipeCommand::SetTouchData, 16 + 204, corvex::kKeyStrokeUnits);
  withoutTerminator(PipeCommand::SetAppList, 12, corvex::kApplicationNameUnits);
  withoutTerminator(PipeCommand::SetAppList, 12 + 200, corvex::kApplicationPathUnits);
  {
    Bytes screen = Record(PipeCommand::SetUserSettingScreenMapInfo, sizeof(corvex::ScreenMapRecord), studio);
    FillText(screen, 32, corvex::kScreenNameUnits);
    Hammer(Message(PipeCommand::SetUserSettingScreenMapInfo, screen));
  }

  // Profile and entry indexes out of range (the template has one profile).
  for (int32_t profile : {1, 5, -1, INT32_MIN}) {
    Hammer(Message(PipeCommand::GetHotkeyData, Record(PipeCommand::GetHotkeyData, 12, studio, profile)));
    Hammer(Message(PipeCommand::SetHotkeyData,
                   Record(PipeCommand::SetHotkeyData, FullRecord(PipeCommand::SetHotkeyData), studio, profile, 1)));
    Hammer(Message(PipeCommand::DefaultHotkeyData,
                   Record(PipeCommand::DefaultHotkeyData, 16, studio, profile, static_cast<uint32_t>(-1))));
  }
  for (int32_t entry : {-2, 9, 10, 1000, INT32_MIN}) {  // the Studio M's hot-key list has 9 entries
    Hammer(Message(PipeCommand::DefaultHotkeyData,
                   Record(PipeCommand::DefaultHotkeyData, 16, studio, 0, static_cast<uint32_t>(entry))));
  }

  // A device write longer than its data field.
  {
    Bytes write = Record(PipeCommand::WriteDeviceBytes, sizeof(corvex::WriteDeviceBytesRequest), studio);
    write[72] = 200;
    Hammer(Message(PipeCommand::WriteDeviceBytes, write));
  }

  // A message longer than the service reads.
  Hammer(Message(PipeCommand::SetHotkeyData, Record(PipeCommand::SetHotkeyData, 70000, studio, 0, 29)));

  // Random bytes: mostly known command codes with random records.
  std::mt19937 random(20240607);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<size_t> length(0, 400);
  std::uniform_int_distribution<size_t> pick(0, std::size(kHandleCommands) - 1);
  for (int i = 0; i < 300; ++i) {
    Bytes message(length(random));
    for (uint8_t& b : message) b = static_cast<uint8_t>(byte(random));
    if (message.size() >= 4 && i % 2 == 0) {
      Put(message, 2, static_cast<uint16_t>(kHandleCommands[pick(random)]));
    }
    // A count request would answer like the barrier after it.
    if (message.size() >= 4 && message[2] == 0x00 && message[3] == 0x10) message[3] = 0x11;
    // A random handle is never one of the tablets'.
    if (message.size() >= 12) {
      uint64_t handle;
      std::memcpy(&handle, message.data() + 4, sizeof handle);
      if (handle < 100) Put(message, 4, handle | (uint64_t{1} << 40));
    }
    Hammer(message);
    if (HasFatalFailure()) return;
  }

  // Hundreds of refusals make a line a second, each with the count of the
  // refusals left out since the line before.
  {
    const double seconds = static_cast<double>(GetTickCount64() - hammerStart) / 1000.0;
    const std::string output = harness->ServiceOutput();
    size_t lines = 0;
    for (size_t at = output.find("ignored:"); at != std::string::npos; at = output.find("ignored:", at + 1)) ++lines;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(static_cast<double>(lines), seconds + 1) << sent_ << " messages in " << seconds << " s";
    if (seconds >= 1.5) EXPECT_THAT(output, ::testing::HasSubstr("more refused since the last line"));
  }

  // Clients that vanish: one at once, one before reading a small reply, one
  // while a large reply (21 KB of hot keys) is being written to it.
  client.Close();
  for (int i = 0; i < 3; ++i) {
    corvex::SettingsPipeClient vanishing;
    ASSERT_EQ(vanishing.Connect(20000), PipeStatus::kOk);
    if (i == 1) {
      const corvex::DeviceHandleRequest request{studio};
      ASSERT_EQ(vanishing.Send(PipeCommand::GetDeviceCaps, &request, sizeof request), PipeStatus::kOk);
    }
    if (i == 2) {
      const corvex::ListRequest request{studio, 0};
      ASSERT_EQ(vanishing.Send(PipeCommand::GetHotkeyData, &request, sizeof request), PipeStatus::kOk);
    }
  }
  ASSERT_EQ(client.Connect(20000), PipeStatus::kOk);

  // Everything answers as before.
  ASSERT_EQ(client.DeviceCount(count), PipeStatus::kOk);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(Snapshot(handles), before);
  EXPECT_EQ(ReadText(harness->SettingsFile()), fileBefore);

  // Every tablet still draws.
  for (const char* tablet : {"sketch_s", "studio_m", "pro_l"}) Sim(std::string("stroke ") + tablet + " 100 100 5000 5000 3 4000");
  EXPECT_TRUE(WaitFor([&] {
    std::set<std::string> drawn;
    for (const TraceLine& pen : TraceOf("pen")) drawn.insert(pen.Field("handle"));
    return drawn.size() == 3;
  })) << "not every tablet drew after the malformed requests";
  EXPECT_TRUE(harness->ServiceRunning());

  // And the file the service writes is still one it can read back.
  for (uint64_t handle : handles) Set(PipeCommand::SaveSettings, corvex::DeviceHandleRequest{handle});
  Set(PipeCommand::ReloadSettings, corvex::DeviceHandleRequest{studio});
  EXPECT_EQ(Snapshot(handles), before);
}

// Clients that hold an instance without talking: they connect and never
// write, or ask for a large reply and never read it. With every instance
// held so, the next client still gets in, once the bound has passed, and the
// holders have lost their connections.
TEST_F(PipeRobustnessTest, ClientsThatHoldOnAreDisconnectedAndLetTheNextOneIn) {
  StartWith({"studio_m"});
  const uint64_t studio = HandleOf(0);
  client.Close();  // every instance for the holders
  struct HoldCase {
    const char* what;
    bool asks;  // sends a request whose reply (21 KB of hot keys) it never reads
    DWORD bound;
  };
  const HoldCase cases[] = {{"connects and never writes", false, ipc::kFirstRequestMs},
                            {"never reads its reply", true, ipc::kReplyTakenMs}};
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<corvex::SettingsPipeClient>> holders;
    const ULONGLONG start = GetTickCount64();
    for (unsigned i = 0; i < ipc::kSettingsPipeInstances; ++i) {
      holders.push_back(std::make_unique<corvex::SettingsPipeClient>());
      ASSERT_EQ(holders.back()->Connect(20000), PipeStatus::kOk) << "holder " << i;
      if (c.asks) {
        const corvex::ListRequest request{studio, 0};
        ASSERT_EQ(holders.back()->Send(PipeCommand::GetHotkeyData, &request, sizeof request), PipeStatus::kOk);
      }
    }
    corvex::SettingsPipeClient late;
    ASSERT_EQ(late.Connect(c.bound + 20000), PipeStatus::kOk) << "the holders kept the next client out";
    const ULONGLONG heldOut = GetTickCount64() - start;
    uint32_t count = 0;
    ASSERT_EQ(late.DeviceCount(count), PipeStatus::kOk);
    EXPECT_EQ(count, 1u);
    std::printf("[ figure ] a client that %s held the others out for %llu ms (bound %lu ms)\n", c.what,
                static_cast<unsigned long long>(heldOut), static_cast<unsigned long>(c.bound));
    EXPECT_GE(heldOut + 200, c.bound) << "disconnected before its bound";
    EXPECT_LE(heldOut, c.bound + 4000);

    // Every holder has been let go: what it sends now finds no service.
    Sleep(1000);
    for (size_t i = 0; i < holders.size(); ++i) {
      std::vector<uint8_t> reply;
      const PipeStatus status = c.asks ? holders[i]->ReadMessage(reply, 2000) : holders[i]->DeviceCount(count);
      // A holder that never read may find its reply still in the pipe; the
      // next exchange then fails.
      const bool dropped = status != PipeStatus::kOk || holders[i]->DeviceCount(count) != PipeStatus::kOk;
      EXPECT_TRUE(dropped) << "holder " << i << " is still served";
    }
  }
  EXPECT_TRUE(harness->ServiceRunning());
}

}  // namespace
}  // namespace e2e
