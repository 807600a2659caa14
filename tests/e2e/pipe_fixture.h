#pragma once
// The end-to-end fixture of the settings pipe: the real service with a user
// settings file the test wrote, and a client speaking the records of common/.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/pipe_lists.h"
#include "common/pipe_records.h"
#include "common/pipe_text.h"
#include "common/settings_pipe_client.h"
#include "e2e/e2e_fixture.h"

namespace e2e {

using corvex::PipeCommand;
using corvex::PipeStatus;
using corvex::WireAssignment;

inline std::string ReadText(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteText(const std::wstring& path, const std::string& text) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out << text;
}

// The text of the first element `name` inside `xml` (between its tags).
inline std::string ElementText(const std::string& xml, const std::string& name, size_t from = 0) {
  const size_t open = xml.find("<" + name + ">", from);
  if (open == std::string::npos) return "<missing>";
  const size_t start = open + name.size() + 2;
  const size_t close = xml.find("</" + name + ">", start);
  return close == std::string::npos ? "<missing>" : xml.substr(start, close - start);
}

class PipeTest : public ServiceTest {
 protected:
  // Starts the simulator with the tablets plugged and the service with
  // `userXml` as the user settings file (the shipped template when empty).
  void StartWith(const std::vector<std::string>& tablets, const std::string& userXml = {},
                 const HarnessOptions& options = {}) {
    harness = std::make_unique<ServiceHarness>(options);
    ASSERT_TRUE(harness->error.empty()) << harness->error;
    if (!userXml.empty()) WriteText(harness->SettingsFile(), userXml);
    ASSERT_TRUE(harness->StartSimulator()) << harness->error;
    for (const std::string& tablet : tablets) Plug(tablet);
    ASSERT_TRUE(harness->StartService()) << harness->error;
    for (const std::string& tablet : tablets) AwaitReading(IdOf(tablet));
    // The service's window comes up before its pipe exists: connect once
    // the pipe is there.
    PipeStatus status = PipeStatus::kNotRunning;
    WaitFor([&] { return (status = client.Connect(20000)) != PipeStatus::kNotRunning; });
    ASSERT_EQ(status, PipeStatus::kOk);
    // A client that has talked may then wait as long as a test likes; one
    // that never does is disconnected after ipc::kFirstRequestMs.
    uint32_t count = 0;
    ASSERT_EQ(client.DeviceCount(count), PipeStatus::kOk);
  }

  uint64_t HandleOf(uint32_t index) {
    uint64_t handle = 0;
    EXPECT_EQ(client.DeviceHandle(index, handle), PipeStatus::kOk);
    return handle;
  }

  template <class Record>
  Record Get(PipeCommand command, uint64_t handle) {
    Record record{};
    EXPECT_EQ(client.Get(command, handle, record), PipeStatus::kOk)
        << "command 0x" << std::hex << static_cast<int>(command);
    return record;
  }

  // A request without reply; the round trip after it shows it was handled
  // (one client is served in order).
  template <class Record>
  void Set(PipeCommand command, const Record& record) {
    SendBytes(command, &record, sizeof record);
  }
  void SendBytes(PipeCommand command, const void* bytes, size_t length) {
    ASSERT_EQ(client.Send(command, bytes, length), PipeStatus::kOk);
    uint32_t count = 0;
    ASSERT_EQ(client.DeviceCount(count), PipeStatus::kOk);
  }

  static corvex::ListShape ShapeOf(PipeCommand command) {
    switch (command) {
      case PipeCommand::GetDialData:
      case PipeCommand::SetDialData:
      case PipeCommand::DefaultDialData:
        return corvex::ListShape::kDial;
      case PipeCommand::GetTouchData:
      case PipeCommand::SetTouchData:
      case PipeCommand::DefaultTouchData:
        return corvex::ListShape::kTouch;
      default:
        return corvex::ListShape::kPlain;
    }
  }

  std::vector<WireAssignment> ListOf(PipeCommand command, uint64_t handle, int32_t profile) {
    std::vector<uint8_t> record;
    std::vector<WireAssignment> entries;
    EXPECT_EQ(client.List(command, handle, profile, record), PipeStatus::kOk);
    corvex::AssignmentListRecord head{};
    std::string reason;
    EXPECT_TRUE(corvex::DecodeListRecord(record, ShapeOf(command), head, entries, reason)) << reason;
    EXPECT_EQ(head.deviceHandle, handle);
    EXPECT_EQ(head.profileIndex, profile);
    return entries;
  }

  void SetList(PipeCommand command, uint64_t handle, int32_t profile,
               const std::vector<WireAssignment>& entries) {
    const auto record = corvex::EncodeListRecord(handle, profile, ShapeOf(command), entries);
    SendBytes(command, record.data(), record.size());
  }

  std::vector<corvex::WireProfile> Profiles(uint64_t handle) {
    corvex::AppListRecord head{};
    std::vector<corvex::AppListEntry> entries;
    EXPECT_EQ(client.AppList(handle, head, entries), PipeStatus::kOk);
    std::vector<corvex::WireProfile> profiles(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      corvex::GetRecordText(entries[i].applicationName, profiles[i].name);
      corvex::GetRecordText(entries[i].applicationPath, profiles[i].path);
    }
    return profiles;
  }

  // The device element of `model` in the settings file as it is on disk.
  std::string SavedDevice(const std::string& model) {
    const std::string xml = ReadText(harness->SettingsFile());
    const size_t open = xml.find("<" + model + ">");
    const size_t close = xml.find("</" + model + ">");
    if (open == std::string::npos || close == std::string::npos) return {};
    return xml.substr(open, close - open);
  }

  corvex::SettingsPipeClient client;
};

}  // namespace e2e
