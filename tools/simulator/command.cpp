/*
 * Turns one line of the simulator's control language into a Command. ParseCommand splits the line
 * into words, finds the verb in the usage table, and hands the words to ParseArgs through an Args
 * wrapper, which checks the argument count, tablet ids, numeric ranges and tilt bytes. Any failure
 * is written as "<verb>: <what>" into the caller's error string. The caller's Command is assigned
 * only after every argument has parsed, so a rejected line leaves it as it was.
 */
#include "tools/simulator/command.h"

#include <cctype>
#include <vector>

namespace sim {
namespace {

// Upper limits applied while parsing, so out-of-range paths, raw reports, waits and rates are
// rejected here with a message instead of being passed on.
constexpr size_t kMaxRawBytes = 4096;
constexpr size_t kMaxPathChars = 4096;
constexpr uint32_t kMaxWaitMs = 600000;
constexpr uint32_t kMaxRate = 100000;

struct Usage {
  Verb verb;
  const char* name;
  const char* usage;
};

// Looked up by exact name in ParseCommand; each entry's usage text is what UsageError prints.
// RecordClear has no entry of its own and is reached only through "record clear".
const Usage kUsages[] = {
    {Verb::Plug, "plug", "plug <model> [as <id>] [path <interface path>]"},
    {Verb::Unplug, "unplug", "unplug <id>"},
    {Verb::Pen, "pen", "pen <id> <status> <x> <y> <pressure> [<tiltx> <tilty>]"},
    {Verb::Pen7, "pen7", "pen7 <id> <status> <x> <y> <pressure>"},
    {Verb::Stroke, "stroke", "stroke <id> <x0> <y0> <x1> <y1> <count> <pressure> [<tiltx> <tilty>]"},
    {Verb::Key, "key", "key <id> <code> <0|1>"},
    {Verb::Softkey, "softkey", "softkey <id> <code> <0|1>"},
    {Verb::Key7, "key7", "key7 <id> <code> <0|1>"},
    {Verb::Dial, "dial", "dial <id> <code> [<state>]"},
    {Verb::Dial7, "dial7", "dial7 <id> <value>"},
    {Verb::Touch, "touch", "touch <id> <state> <area 0-7>"},
    {Verb::Mode, "mode", "mode <id> <mode>"},
    {Verb::Raw, "raw", "raw <id> [<hex bytes>]"},
    {Verb::Rate, "rate", "rate <reports per second, 0 for no limit>"},
    {Verb::Wait, "wait", "wait <ms>"},
    {Verb::WaitRead, "wait-read", "wait-read <id> <timeout ms>"},
    {Verb::WaitListener, "wait-listener", "wait-listener <timeout ms>"},
    {Verb::VirtualHid, "virtualhid", "virtualhid on|off"},
    {Verb::Elevated, "elevated", "elevated 0|1"},
    {Verb::Record, "record", "record [clear]"},
    {Verb::Deliveries, "deliveries", "deliveries [on|off]"},
    {Verb::List, "list", "list"},
    {Verb::Quit, "quit", "quit"},
};

// Wraps the split words, whose first element is the verb itself, and writes failures into a string
// owned by the caller, so an Args must not outlive that string.
class Args {
 public:
  Args(const Usage& usage, std::vector<std::string_view> words, std::string& error)
      : usage_(usage), words_(std::move(words)), error_(error) {}

  // The verb at index 0 is excluded, so count() is the number of arguments and word(0) is the
  // first argument; ParseCommand guarantees the vector is not empty.
  size_t count() const { return words_.size() - 1; }
  std::string_view word(size_t i) const { return words_[i + 1]; }

  // Always false when it fails, so callers can chain it with && or return it directly.
  bool Arity(size_t least, size_t most) {
    if (count() >= least && count() <= most) return true;
    return UsageError();
  }

  bool Id(size_t i, std::string& id) {
    if (!ValidTabletId(word(i))) {
      std::string what = "'";
      what.append(word(i)).append("' is not a tablet id");
      return Fail(what);
    }
    id = std::string(word(i));
    return true;
  }

  // After the range check the value is cast to T; for example "status 256" against a max of 0xFF
  // fails with "status must be at most 255".
  template <typename T>
  bool Unsigned(size_t i, uint64_t max, T& out, const char* what) {
    uint64_t value = 0;
    if (!ParseNumber(word(i), value)) {
      return Fail(std::string(what) + ": '" + std::string(word(i)) + "' is not a number");
    }
    if (value > max) {
      return Fail(std::string(what) + " must be at most " + std::to_string(max));
    }
    out = static_cast<T>(value);
    return true;
  }

  // Accepts either the signed or the unsigned spelling of a byte and keeps only the low eight
  // bits: 200 becomes 0xC8, read back as -56, the same byte that "-56" gives.
  bool TiltValue(size_t i, int8_t& out) {
    int64_t value = 0;
    if (!ParseSignedNumber(word(i), value) || value < -128 || value > 255) {
      return Fail("tilt: '" + std::string(word(i)) + "' is not a number from -128 to 255");
    }
    out = static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
    return true;
  }

  bool UsageError() { return Fail(std::string("usage: ") + usage_.usage); }

  bool Fail(const std::string& what) {
    error_ = std::string(usage_.name) + ": " + what;
    return false;
  }

 private:
  const Usage& usage_;
  std::vector<std::string_view> words_;
  std::string& error_;
};

// Maps each byte to the wide character of the same value, with no multi-byte decoding, so a byte
// above 0x7F becomes one character from U+0080 to U+00FF.
std::wstring Widen(std::string_view text) {
  std::wstring wide;
  for (char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

// Takes the model, then up to two key/value pairs, "as <id>" and "path <path>", in either order.
// Repeating a key fails because its field is no longer empty; for example, "plug m as a as b" ends
// in UsageError.
bool ParsePlug(Args& a, Command& c) {
  if (!a.Arity(1, 5)) return false;
  c.model = std::string(a.word(0));
  size_t i = 1;
  while (i < a.count()) {
    // A key with no value after it, as in "plug m as" (count 2, i 1), is a usage error rather than
    // a read past the end.
    if (i + 1 >= a.count()) return a.UsageError();
    if (a.word(i) == "as" && c.id.empty()) {
      if (!a.Id(i + 1, c.id)) return false;
    } else if (a.word(i) == "path" && c.path.empty()) {
      if (a.word(i + 1).size() > kMaxPathChars) return a.Fail("the path is too long");
      c.path = Widen(a.word(i + 1));
    } else {
      return a.UsageError();
    }
    i += 2;
  }
  return true;
}

// Every case returns. The final UsageError is reached only for a verb the switch does not list.
bool ParseArgs(Args& a, Command& c) {
  switch (c.verb) {
    case Verb::Plug:
      return ParsePlug(a, c);
    case Verb::Unplug:
      return a.Arity(1, 1) && a.Id(0, c.id);
    case Verb::Pen:
      // Five arguments means no tilt and seven means tilt; c.tilt is assigned only when both tilt
      // words are given.
      if (a.count() != 5 && a.count() != 7) return a.UsageError();
      if (!a.Id(0, c.id) || !a.Unsigned(1, 0xFF, c.status, "status") ||
          !a.Unsigned(2, 0xFFFFFF, c.x, "x") || !a.Unsigned(3, 0xFFFFFF, c.y, "y") ||
          !a.Unsigned(4, 0xFFFF, c.pressure, "pressure")) {
        return false;
      }
      if (a.count() == 7) {
        Tilt tilt;
        if (!a.TiltValue(5, tilt.x) || !a.TiltValue(6, tilt.y)) return false;
        c.tilt = tilt;
      }
      return true;
    // Same as pen, but x and y are limited to 16 bits instead of 24.
    case Verb::Pen7:
      return a.Arity(5, 5) && a.Id(0, c.id) && a.Unsigned(1, 0xFF, c.status, "status") &&
             a.Unsigned(2, 0xFFFF, c.x, "x") && a.Unsigned(3, 0xFFFF, c.y, "y") &&
             a.Unsigned(4, 0xFFFF, c.pressure, "pressure");
    case Verb::Stroke:
      if (a.count() != 7 && a.count() != 9) return a.UsageError();
      if (!a.Id(0, c.id) || !a.Unsigned(1, 0xFFFFFF, c.stroke.x0, "x0") ||
          !a.Unsigned(2, 0xFFFFFF, c.stroke.y0, "y0") || !a.Unsigned(3, 0xFFFFFF, c.stroke.x1, "x1") ||
          !a.Unsigned(4, 0xFFFFFF, c.stroke.y1, "y1") || !a.Unsigned(5, 100000, c.stroke.count, "count") ||
          !a.Unsigned(6, 0xFFFF, c.stroke.pressure, "pressure")) {
        return false;
      }
      // Checked after parsing because Unsigned only enforces an upper bound.
      if (c.stroke.count == 0) return a.Fail("count must be at least 1");
      if (a.count() == 9) {
        Tilt tilt;
        if (!a.TiltValue(7, tilt.x) || !a.TiltValue(8, tilt.y)) return false;
        c.stroke.tilt = tilt;
      }
      return true;
    case Verb::Key:
    case Verb::Softkey:
      return a.Arity(3, 3) && a.Id(0, c.id) && a.Unsigned(1, 0xFFFFFF, c.code, "code") &&
             a.Unsigned(2, 0xFF, c.state, "state");
    case Verb::Key7:
      return a.Arity(3, 3) && a.Id(0, c.id) && a.Unsigned(1, 0xFF, c.code, "code") &&
             a.Unsigned(2, 1, c.state, "state");
    case Verb::Dial:
      // The default state is set before parsing; the short-circuit reads word(2) only when a third
      // argument exists, so a two-argument dial keeps state 1.
      c.state = 1;
      return a.Arity(2, 3) && a.Id(0, c.id) && a.Unsigned(1, 0xFF, c.code, "code") &&
             (a.count() < 3 || a.Unsigned(2, 0xFF, c.state, "state"));
    case Verb::Dial7:
      return a.Arity(2, 2) && a.Id(0, c.id) && a.Unsigned(1, 0xFF, c.code, "value");
    case Verb::Touch:
      return a.Arity(3, 3) && a.Id(0, c.id) && a.Unsigned(1, 0xFF, c.state, "state") &&
             a.Unsigned(2, 7, c.code, "area");
    case Verb::Mode:
      return a.Arity(2, 2) && a.Id(0, c.id) && a.Unsigned(1, 0xFF, c.code, "mode");
    // Joins the remaining words with spaces so that ParseHexBytes sees one string, whatever the
    // grouping of the bytes on the line; the size limit is applied to the parsed bytes.
    case Verb::Raw: {
      if (a.count() < 1) return a.UsageError();
      if (!a.Id(0, c.id)) return false;
      std::string hex;
      for (size_t i = 1; i < a.count(); ++i) {
        hex += a.word(i);
        hex += ' ';
      }
      if (!ParseHexBytes(hex, c.bytes)) return a.Fail("expected hex bytes such as '09 41 A1'");
      if (c.bytes.size() > kMaxRawBytes) {
        return a.Fail("a report has at most " + std::to_string(kMaxRawBytes) + " bytes");
      }
      return true;
    }
    case Verb::Rate:
      return a.Arity(1, 1) && a.Unsigned(0, kMaxRate, c.value, "reports per second");
    case Verb::Wait:
      return a.Arity(1, 1) && a.Unsigned(0, kMaxWaitMs, c.value, "ms");
    case Verb::WaitRead:
      return a.Arity(2, 2) && a.Id(0, c.id) && a.Unsigned(1, kMaxWaitMs, c.value, "timeout");
    case Verb::WaitListener:
      return a.Arity(1, 1) && a.Unsigned(0, kMaxWaitMs, c.value, "timeout");
    case Verb::VirtualHid:
      if (!a.Arity(1, 1)) return false;
      if (a.word(0) != "on" && a.word(0) != "off") return a.UsageError();
      c.on = a.word(0) == "on";
      return true;
    case Verb::Elevated:
      if (!a.Arity(1, 1)) return false;
      if (a.word(0) != "0" && a.word(0) != "1") return a.UsageError();
      c.on = a.word(0) == "1";
      return true;
    // "record clear" is rewritten to the RecordClear verb here, so later code never has to look at
    // the argument.
    case Verb::Record:
      if (!a.Arity(0, 1)) return false;
      if (a.count() == 1) {
        if (a.word(0) != "clear") return a.UsageError();
        c.verb = Verb::RecordClear;
      }
      return true;
    case Verb::Deliveries:
      if (!a.Arity(0, 1)) return false;
      // With no argument the command lists the deliveries and c.on is left untouched; otherwise on
      // or off switches the noting.
      c.list = a.count() == 0;
      if (c.list) return true;
      if (a.word(0) != "on" && a.word(0) != "off") return a.UsageError();
      c.on = a.word(0) == "on";
      return true;
    case Verb::RecordClear:
    case Verb::List:
    case Verb::Quit:
      return a.Arity(0, 0);
  }
  return a.UsageError();
}

}  // namespace

// True for an empty line, an all-whitespace line, or one whose first non-space character is '#';
// "plug # x" is not a comment.
bool IsBlankOrComment(std::string_view line) {
  for (char c : line) {
    if (c == '#') return true;
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// An id is 1 to 64 characters drawn from letters, digits, '_', '-' and '.'. The unsigned char cast
// keeps bytes above 0x7F from reaching isalnum as negative values.
bool ValidTabletId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

bool ParseCommand(std::string_view line, Command& command, std::string& error) {
  std::vector<std::string_view> words = SplitWords(line);
  if (words.empty()) {
    error = "empty command";
    return false;
  }
  for (const Usage& usage : kUsages) {
    if (words[0] != usage.name) continue;
    Command parsed;
    parsed.verb = usage.verb;
    // The words are moved only on a matched verb, and that branch always returns, so the
    // unknown-command message below can still read words[0].
    Args args(usage, std::move(words), error);
    if (!ParseArgs(args, parsed)) return false;
    command = std::move(parsed);
    return true;
  }
  error = "unknown command '" + std::string(words[0]) + "'";
  return false;
}

}  // namespace sim
