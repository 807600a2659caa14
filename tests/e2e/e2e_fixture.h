#pragma once
// Shared fixture of the end-to-end tests: one service and one simulator per
// test, and on failure everything the service said.

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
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

  // Before the service starts: sets the text of an element of the user
  // settings file (made from the shipped template the first time). `path`
  // names the element and the elements it lies in, outermost first, each
  // searched from where the one before it starts, inside the device
  // element, e.g. {"HotkeyData", "KData04", "KeyStroke"}.
  void Seed(const std::string& device, const std::vector<std::string>& path, const std::string& value) {
    std::ifstream in(std::filesystem::path(harness->SettingsFile()), std::ios::binary);
    if (!in) in.open(std::filesystem::path(harness->folder() + L"\\res\\config_user.xml"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::string xml = text.str();
    size_t at = xml.find("<" + device + ">");
    ASSERT_NE(at, std::string::npos) << device;
    const size_t deviceEnd = xml.find("</" + device + ">", at);
    for (const std::string& name : path) {
      at = xml.find("<" + name + ">", at);
      ASSERT_TRUE(at != std::string::npos && at < deviceEnd) << device << "/" << name;
    }
    const std::string& last = path.back();
    const size_t start = at + last.size() + 2;
    const size_t end = xml.find("</" + last + ">", start);
    ASSERT_NE(end, std::string::npos) << last;
    xml.replace(start, end - start, value);
    std::ofstream out(std::filesystem::path(harness->SettingsFile()), std::ios::binary);
    out << xml;
  }
  // One entry of profile 0's list: its function, key string and path.
  void SeedAssignment(const std::string& device, const std::string& list, const std::string& entry,
                      int function, const std::string& keyStroke = "", const std::string& appPath = "") {
    Seed(device, {"AppID0", list, entry, "ButtonFunction"}, std::to_string(function));
    Seed(device, {"AppID0", list, entry, "KeyStroke"}, keyStroke);
    if (list != "DialData" && list != "TouchData") Seed(device, {"AppID0", list, entry, "AppPath"}, appPath);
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
  // after this call. Two reports are queued: the read that takes the second
  // can only begin once the first has been handed on. (wait-read alone may
  // return while the read that took the last report is still completing.)
  void AwaitFurtherRead(const std::string& id) {
    Sim("pen " + id + " 0xA0 100 100 0");
    Sim("pen " + id + " 0xA0 100 100 0");
    AwaitReading(id);
  }

  // True while no settings-app stand-in runs, that is once every start the
  // service made has written its line.
  static bool NoStandInRunning() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    bool running = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !running;
         more = Process32NextW(snapshot, &entry)) {
      running = _wcsicmp(entry.szExeFile, L"Veltrane.exe") == 0;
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
