/*
 * Translates a person's short command lines into the simulator's own lines, passing on unchanged
 * whatever it does not rewrite. TranslateHand splits the line into words and rewrites three forms:
 * a key by its number into a press and a release of its bit, a stroke missing samples or pressure,
 * and a dial without a direction. A few argument shapes are checked; everything else is rejoined
 * with single spaces and sent as one command.
 */
#include "tools/simulator/hand.h"

#include <cstdint>

#include "tools/simulator/model.h"

namespace sim {

// The help lines match the forms TranslateHand rewrites, plus the pass-through forms.
const char kHandHelp[] =
    "  list                                  the plugged tablets: id, model, connection, path\n"
    "  plug <model> [as <id>]                plug a tablet (models: sketch_s, studio_m, pro_l,\n"
    "                                        display_13, mini_1005, link_u)\n"
    "  unplug <id>                           unplug it\n"
    "  stroke <id> <x0> <y0> <x1> <y1> [<samples> [<pressure>]]\n"
    "                                        the pen comes into range, draws a line in tablet\n"
    "                                        units (20 samples, pressure 4000 unless given),\n"
    "                                        lifts and leaves\n"
    "  key <id> <n> [down|up]                express key n (1 = the first): pressed and released,\n"
    "                                        or only pressed or released\n"
    "  dial <id> [1|2|3|4]                   a dial turn: 1 and 2 turn the first ring one way\n"
    "                                        and the other, 3 and 4 the second (default 2)\n"
    "  key <id> <mask> 0|1                   the simulator's own form: the key's bit, pressed or not\n"
    "  help, quit                            this text; end\n"
    "  Any other line goes to the simulator as it is (pen, softkey, touch, raw, record, ...;\n"
    "  see tools/simulator/README.md).\n";

namespace {

bool Fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

// Rejoins the words with exactly one space between them.
std::string Join(const std::vector<std::string_view>& words) {
  std::string line;
  for (std::string_view word : words) {
    if (!line.empty()) line += ' ';
    line += word;
  }
  return line;
}

}  // namespace

bool TranslateHand(std::string_view line, std::vector<std::string>& commands, std::string& error) {
  commands.clear();
  const std::vector<std::string_view> words = SplitWords(line);
  if (words.empty()) return true;
  const std::string_view verb = words[0];

  // "key <id> <mask> <0|1>" is the simulator's own form and goes as it is.
  const bool rawKey = words.size() == 4 && (words[3] == "0" || words[3] == "1");
  if (verb == "key" && words.size() >= 3 && !rawKey) {
    uint64_t number = 0;
    if (words.size() > 4 || !ParseNumber(words[2], number) || number < 1 || number > 24) {
      return Fail(error, "key: usage: key <id> <n> [down|up], n from 1 to 24");
    }
    // Example: "key t 3" gives mask 1 << 2 = 4, so "key t 4 1" then "key t 4 0"; key 24 gives
    // 8388608, bit 23, within 24 bits.
    const std::string mask = std::to_string(uint64_t{1} << (number - 1));
    const std::string id(words[1]);
    // With three words `how` is empty, which yields both the press and the release.
    const std::string_view how = words.size() == 4 ? words[3] : std::string_view();
    if (how != "" && how != "down" && how != "up") return Fail(error, "key: say down or up, not " + std::string(how));
    if (how != "up") commands.push_back("key " + id + " " + mask + " 1");
    if (how != "down") commands.push_back("key " + id + " " + mask + " 0");
    return true;
  }
  if (verb == "stroke" && (words.size() == 6 || words.size() == 7)) {
    // Example: "stroke t 0 0 100 100" gets " 20 4000" appended; with a sample count given only "
    // 4000" is appended.
    commands.push_back(Join(words) + (words.size() == 6 ? " 20 4000" : " 4000"));
    return true;
  }
  // Eight words pass through unchanged; any other count than six, seven or eight fails.
  if (verb == "stroke" && words.size() != 8) {
    return Fail(error, "stroke: usage: stroke <id> <x0> <y0> <x1> <y1> [<samples> [<pressure>]]");
  }
  if (verb == "dial" && words.size() == 2) {
    // A dial without a direction gets direction 2.
    commands.push_back(Join(words) + " 2");
    return true;
  }
  // The direction is only checked against 1 to 4, then the line passes through unchanged; other
  // dial word counts are not checked here.
  if (verb == "dial" && words.size() == 3) {
    uint64_t code = 0;
    if (!ParseNumber(words[2], code) || code < 1 || code > 4) {
      return Fail(error, "dial: usage: dial <id> [1|2|3|4]");
    }
  }
  // Every other line goes to the simulator as its words rejoined.
  commands.push_back(Join(words));
  return true;
}

}  // namespace sim
