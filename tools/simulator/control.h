#pragma once
// Runs commands of the simulator's language against a Bench. Used by the
// control pipe (one line in, one reply out) and by scenario files.

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "tools/simulator/bench.h"
#include "tools/simulator/command.h"

namespace sim {

// A reply is "ok[ <text>]" or "error <text>" on one line. Commands that
// return a list ("record", "list") reply "ok <n> lines" and then n lines.
struct ControlReply {
  bool ok = false;
  std::string text;
  bool isBlock = false;
  std::vector<std::string> lines;

  // The reply as it goes over the pipe, every line ending in "\n".
  std::string Render() const;
};

// The control pipe of a simulator serving device pipe `pipeName`.
std::wstring ControlPipeName(const std::wstring& pipeName);

class Controller {
 public:
  Controller(Bench& bench, std::wstring modelsDir, IClock& clock);

  ControlReply Execute(std::string_view line);
  ControlReply Execute(const Command& command);

  // Set by "quit"; whoever serves the commands then ends the process.
  bool quitRequested() const { return quit_; }

 private:
  ControlReply Queue(const std::string& id, std::vector<Bytes> reports);
  ControlReply PenSample(const Command& command);
  ControlReply Stroke(const Command& command);

  Bench& bench_;
  std::wstring modelsDir_;
  IClock& clock_;
  std::atomic<bool> quit_{false};
};

// Runs a scenario's lines in order. Blank lines and '#' comments are
// skipped; the first failing command stops it. Returns false with
// "line <n> (<the command>): <error>" then. `quit` ends the scenario too.
bool RunScenario(Controller& controller, std::string_view text, std::string& error);

}  // namespace sim
