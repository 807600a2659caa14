#pragma once
// The simulator's command language, one command per line, shared by
// scenario files and the control pipe (grammar in README.md).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/simulator/model.h"
#include "tools/simulator/reports.h"

namespace sim {

enum class Verb {
  Plug, Unplug,
  Pen, Pen7, Stroke,
  Key, Softkey, Key7, Dial, Dial7, Touch, Mode, Raw,
  Rate, Wait, WaitRead, WaitListener,
  VirtualHid, Elevated,
  Record, RecordClear, Deliveries, List, Quit,
};

// Only the fields of the parsed verb are meaningful.
struct Command {
  Verb verb = Verb::List;
  std::string id;        // the tablet a command is for; for plug, the id asked for (may be empty)
  std::string model;     // plug
  std::wstring path;     // plug: replaces the model's interface path when not empty
  uint8_t status = 0;    // pen, pen7
  uint32_t x = 0, y = 0; // pen, pen7
  uint16_t pressure = 0; // pen, pen7
  std::optional<Tilt> tilt;
  StrokeShape stroke;
  uint32_t code = 0;     // key and softkey (24 bits), key7, dial, dial7 value, touch area, mode
  uint8_t state = 0;     // key, softkey, key7, dial, touch
  Bytes bytes;           // raw
  uint32_t value = 0;    // rate (reports per second), wait and wait-read (ms)
  bool on = false;       // virtualhid, elevated, deliveries on|off
  bool list = false;     // deliveries without on or off
};

// True for lines a scenario skips: blank, or whose first non-blank character
// is '#'. A '#' after a word is part of the line, since interface paths
// contain '#'.
bool IsBlankOrComment(std::string_view line);

// Parses one command line. On failure says what was wrong (with the usage
// of the verb when the arguments don't fit).
bool ParseCommand(std::string_view line, Command& command, std::string& error);

// Tablet ids: letters, digits, '_', '-' and '.', at most 64 characters.
bool ValidTabletId(std::string_view id);

}  // namespace sim
