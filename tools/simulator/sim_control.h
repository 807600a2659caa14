#pragma once
// simctl: starts TabletSim.exe for a test or the demo and talks to it.
//
//   simctl::Simulator sim;
//   if (!sim.Start()) FAIL() << sim.error();
//   sim.Send("plug sketch_s");          // -> ok, text "sketch_s"
//   ... start Doskary.exe with DOSKARY_SIMULATOR = sim.pipeName() ...
//   sim.Send("stroke sketch_s 1000 1000 5000 3000 20 4000");
//   std::vector<sim::RecordEntry> writes;
//   sim.ReadRecord(writes);
//
// "plug", "unplug" and "virtualhid" return only once every registered
// window has handled the arrival or removal, so the window must not belong
// to the thread that sends them (it could not answer while it waits).

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/simulator/record.h"

namespace simctl {

struct Options {
  std::wstring exePath;    // default: TabletSim.exe next to the running program
  std::wstring modelsDir;  // default: the "models" folder next to TabletSim.exe
  std::wstring scenario;
  std::wstring recordFile;
  bool virtualHid = false;  // start with the virtual HID device present
  bool elevated = false;    // answer the elevation question with "yes"
  DWORD startTimeoutMs = 30000;
};

struct Reply {
  bool ok = false;
  std::string text;                // after "ok " or "error "
  std::vector<std::string> lines;  // the lines of a block reply
};

class Simulator {
 public:
  Simulator();
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Starts TabletSim.exe on a new, unique pipe name and waits until it
  // accepts commands. On failure error() says why.
  bool Start(const Options& options = {});
  // Ends the simulator (if it still runs) and waits for it.
  void Stop();

  bool running() const;
  const std::wstring& pipeName() const { return pipeName_; }
  const std::string& error() const { return error_; }

  // Sends one command line and returns its reply. A simulator that does not
  // answer within timeoutMs is taken as gone: the reply is an error. Safe
  // from several threads at once; each waits only for its own command.
  Reply Send(const std::string& command, DWORD timeoutMs = 60000);
  // The record so far; false when it could not be had.
  bool ReadRecord(std::vector<sim::RecordEntry>& entries);

 private:
  struct Connection;

  std::unique_ptr<Connection> Connect(DWORD timeoutMs);
  static Reply Exchange(Connection& connection, const std::string& command, DWORD timeoutMs, bool& broken);

  std::mutex mutex_;  // guards the process and the idle connections
  PROCESS_INFORMATION process_{};
  std::wstring pipeName_;
  std::string error_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

// A pipe name no other simulator of this machine uses.
std::wstring UniquePipeName();

// Parses the lines of a "record" reply; false at the first bad line.
bool ParseRecord(const std::vector<std::string>& lines, std::vector<sim::RecordEntry>& entries);

}  // namespace simctl
