#pragma once
// Shared fixture of the end-to-end tests: one service and one simulator per
// test, and on failure everything the service said.

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/harness/service_harness.h"

namespace e2e {

class ServiceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure() && harness) {
      std::string trace;
      for (const TraceLine& line : harness->Trace()) trace += line.raw + "\n";
      ADD_FAILURE() << "service output:\n"
                    << harness->ServiceOutput() << "\ntrace:\n"
                    << trace;
    }
    harness.reset();
  }

  // Starts the simulator with the given tablets plugged, then the service,
  // and waits until the service reads from each of them.
  void Start(const std::vector<std::string>& tablets, const HarnessOptions& options = {}) {
    Prepare(options);
    if (HasFatalFailure()) return;
    Launch(tablets);
  }

  // The two halves of Start, so the user settings can be seeded between them.
  void Prepare(const HarnessOptions& options = {}) {
    harness = std::make_unique<ServiceHarness>(options);
    ASSERT_TRUE(harness->error.empty()) << harness->error;
  }
  void Launch(const std::vector<std::string>& tablets) {
    ASSERT_TRUE(harness->StartSimulator()) << harness->error;
    for (const std::string& tablet : tablets) Plug(tablet);
    ASSERT_TRUE(harness->StartService()) << harness->error;
    for (const std::string& tablet : tablets) AwaitReading(IdOf(tablet));
  }

  // Before the service starts: one setting of the user file (see
  // ServiceHarness::SeedSetting).
  void Seed(const std::string& device, const std::vector<std::string>& path, const std::string& value) {
    ASSERT_TRUE(harness->SeedSetting(device, path, value)) << harness->error;
  }
  void SeedAssignment(const std::string& device, const std::string& list, const std::string& entry,
                      int function, const std::string& keyStroke = "", const std::string& appPath = "") {
    ASSERT_TRUE(harness->SeedAssignment(device, list, entry, function, keyStroke, appPath)) << harness->error;
  }

  std::string Plug(const std::string& model) {
    simctl::Reply reply = harness->Sim("plug " + model);
    EXPECT_TRUE(reply.ok) << "plug " << model << ": " << reply.text;
    return reply.text.substr(0, reply.text.find(' '));
  }

  void AwaitReading(const std::string& id) {
    simctl::Reply reply = harness->Sim("wait-read " + id + " 20000");
    EXPECT_TRUE(reply.ok) << "wait-read " << id << ": " << reply.text;
  }

  // Makes sure the tablet's read thread has gone round its loop once more
  // after this call: reports are queued, and wait-read returns only once the
  // read thread has handed them on and asks for more.
  void AwaitFurtherRead(const std::string& id) {
    Sim("pen " + id + " 0xA0 100 100 0");
    Sim("pen " + id + " 0xA0 100 100 0");
    AwaitReading(id);
  }

  // True while no settings-app stand-in of this test's service runs, that
  // is once every start it made has written its line. Only programs in the
  // harness's folder count: one an earlier test's service left half made
  // (its start cut short by that service's end) is not this test's.
  bool NoStandInRunning() const {
    const std::wstring prefix = harness->folder() + L"\\";
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    bool running = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !running;
         more = Process32NextW(snapshot, &entry)) {
      if (_wcsicmp(entry.szExeFile, L"Veltrane.exe") != 0) continue;
      HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
      if (process == nullptr) continue;
      wchar_t path[MAX_PATH] = {};
      DWORD length = MAX_PATH;
      running = QueryFullProcessImageNameW(process, 0, path, &length) && length >= prefix.size() &&
                _wcsnicmp(path, prefix.c_str(), prefix.size()) == 0;
      CloseHandle(process);
    }
    CloseHandle(snapshot);
    return !running;
  }

  void Sim(const std::string& command) {
    simctl::Reply reply = harness->Sim(command);
    ASSERT_TRUE(reply.ok) << command << ": " << reply.text;
  }

  static std::string IdOf(const std::string& model) {
    return model.substr(model.find_last_of('/') + 1);
  }

  std::vector<TraceLine> TraceOf(const std::string& keyword) {
    std::vector<TraceLine> lines;
    for (TraceLine& line : harness->Trace()) {
      if (line.keyword == keyword) lines.push_back(std::move(line));
    }
    return lines;
  }

  std::unique_ptr<ServiceHarness> harness;
};

}  // namespace e2e
