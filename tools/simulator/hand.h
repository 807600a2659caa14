#pragma once
// The short forms a person types into TabletCtl.exe, turned into the
// simulator's own commands: a key by its number instead of its bit mask and
// pressed and released in one go, a stroke with a sample count and pressure
// of its own unless given. Anything else is one of the simulator's commands
// and goes as it is, so nothing the simulator can do is out of reach.

#include <string>
#include <string_view>
#include <vector>

namespace sim {

// What the person sees for "help".
extern const char kHandHelp[];

// False with `error` (one line) when the line cannot be a command; empty
// `commands` for a blank line.
bool TranslateHand(std::string_view line, std::vector<std::string>& commands, std::string& error);

}  // namespace sim
