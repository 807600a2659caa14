// DoskaryCtl: the tablet service's settings from a command line, over the
// same settings pipe and records as the settings application.

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/firmware_text.h"
#include "common/draw_protocol.h"
#include "common/setting_limits.h"
#include "common/function_names.h"
#include "common/key_names.h"
#include "common/monitor_id.h"
#include "common/object_security.h"
#include "common/pipe_lists.h"
#include "common/pipe_records.h"
#include "common/settings_pipe_client.h"
#include "service/cli/ctl_json.h"
#include "service/cli/live_view.h"

namespace ctl {
namespace {

using corvex::PipeCommand;
using corvex::PipeStatus;

// Exit codes.
enum Exit : int {
  kExitOk = 0,
  // Also used when the service answers with something that cannot be decoded.
  kExitFailed = 1,      // the service broke off or did not answer; a file could not be written
  kExitUsage = 2,       // an invalid command, option, value or file
  kExitNotRunning = 3,  // no service in this session
  kExitNoTablet = 4,    // no tablet at that index
  // Check maps PipeStatus::kBusy to this code.
  kExitBusy = 5,        // other clients kept every connection the service offers
};

// Thrown by Fail and caught in wmain, which prints the message to stderr and returns the code as
// the exit status.
struct Failure {
  int code;
  std::string message;
};

// Every error path of the commands ends here or in a BadInput throw, so nothing returns from a
// failed check.
[[noreturn]] void Fail(int code, const std::string& message) { throw Failure{code, message}; }
[[noreturn]] void Usage(const std::string& message) { Fail(kExitUsage, message); }

// The suite's version, as the settings application's resources carry it.
constexpr char kVersion[] = "1.0.1";

// What an export file says it is.
constexpr char kExportFormat[] = "DoskaryCtl tablet settings";

// Printed for a bare invocation, for `help`, and for --help without a command. The exit codes
// listed at its end are those of the Exit enum.
const char kUsage[] =
    "usage: DoskaryCtl [--json] [--tablet N] [--wait SECONDS] COMMAND [ARGUMENTS]\n"
    "       DoskaryCtl --version\n"
    "\n"
    "The settings of the tablets that the tablet service (Doskary) drives, read and\n"
    "changed over its settings pipe.\n"
    "\n"
    "commands:\n"
    "  list                    the connected tablets: device information and capabilities\n"
    "  get GROUP               one settings group of a tablet\n"
    "  set GROUP ...           change a settings group (and save it)\n"
    "  default GROUP           back to the factory values (and save them)\n"
    "  save                    write the tablet's current settings to the settings file\n"
    "  export FILE             every setting of a tablet into a file\n"
    "  import FILE             every setting of a tablet from an exported file (and save them)\n"
    "  live [--seconds N]      the pen samples as the service publishes them, with their rate\n"
    "  functions               the functions a button can run, by name and number\n"
    "  quit                    end the service (it saves first)\n"
    "  help [COMMAND]          this text, or a command's\n"
    "\n"
    "groups: pen, workmode, screen, calibration, profiles, and the assignment lists of a\n"
    "profile: buttons, keys, softkeys, dial, touch; get also knows monitors and all,\n"
    "default also all.\n"
    "\n"
    "options:\n"
    "  --json                  print JSON instead of text\n"
    "  --tablet N              the tablet at index N of `list` (default 0)\n"
    "  --profile P             the application profile of a list (default 0, all applications)\n"
    "  --wait SECONDS          how long to wait while other clients hold every\n"
    "                          connection the service offers (default 5)\n"
    "  --version               the version of DoskaryCtl\n"
    "\n"
    "exit codes: 0 done; 1 the service broke off or a file could not be written;\n"
    "2 invalid command, option, value or file; 3 the service is not running;\n"
    "4 no such tablet; 5 the service stayed busy: other clients held every connection.\n"
    "`DoskaryCtl COMMAND --help` explains a command.\n";

struct CommandHelp {
  const char* name;
  const char* text;
};
// Run looks a topic up by exact name here. The text of "help" is the one shown for `help help`.
const CommandHelp kCommandHelp[] = {
    {"list",
     "usage: DoskaryCtl [--json] list\n"
     "Lists the connected tablets in the service's order (the index is what --tablet takes):\n"
     "model, USB ids, sensing area, pressure levels, firmware, express keys, on-screen keys,\n"
     "dial, touch and whether it is a pen display (--json adds the service's device handle).\n"},
    {"get",
     "usage: DoskaryCtl [--json] [--tablet N] get GROUP [--profile P]\n"
     "Prints one settings group. GROUP is one of\n"
     "  pen          pressure curve, report rate, pen button reassignment\n"
     "  workmode     work area [left, top, right, bottom] in tablet units (shown in mm and\n"
     "               percent of the surface too), orientation,\n"
     "               pen (1) or mouse (0) mode, Windows Ink, mouse speed, click disable, game mode\n"
     "  screen       screen id (0 whole desktop, 1 the screenMap rectangle, else a monitor id),\n"
     "               screenMap [left, top, right, bottom], screen name, anti-aliasing, ratio\n"
     "  calibration  pen-display calibration: calibrated, kX, kY, kcLX, kcLY\n"
     "  profiles     the application profiles (profile 0 applies to every other application)\n"
     "  buttons, keys, softkeys, dial, touch\n"
     "               the assignment list of profile P (--profile, default 0): function (by\n"
     "               name; --json gives its number), keystroke, program path (touch: gesture\n"
     "               name); the dial in groups of four; keys: the express keys, then the\n"
     "               dial's centre key on a tablet with a dial\n"
     "  monitors     the monitors' rectangles, as the service sees them\n"
     "  all          every group, as export writes it\n"
     "The --json form of a group is what `set GROUP --file` takes; it also holds the\n"
     "service's own values, which the text form leaves out.\n"},
    {"set",
     "usage: DoskaryCtl [--tablet N] set GROUP [NAME=VALUE ...] [--file FILE] [--no-save]\n"
     "       DoskaryCtl set LIST [--profile P] --entry E NAME=VALUE ...\n"
     "       DoskaryCtl set profiles --add NAME [--path PROGRAM] | --remove K | --file FILE\n"
     "Changes the named values of a group; the others keep theirs. NAME is a key of the\n"
     "group as `get GROUP --json` prints it; rectangles are written left,top,right,bottom.\n"
     "A work area's sides are tablet units, or millimetres (12.5mm) or percent (50%).\n"
     "Functions are named as `DoskaryCtl functions` lists them, or given by number.\n"
     "  DoskaryCtl set workmode workArea=0,0,7600,4750 tabletWorkMode=1\n"
     "  DoskaryCtl set workmode workArea=0,0,50%,50%\n"
     "  DoskaryCtl set screen screenId=1 screenMap=0,0,960,540\n"
     "  DoskaryCtl set keys --entry 2 function=keystroke keyStroke={CTRL}z\n"
     "A value outside its range is refused (exit 2) and nothing is changed.\n"
     "--file takes the group's JSON (for a list: its entries); values given after it win.\n"
     "A new profile starts with a copy of profile 0's lists. The change is saved to the\n"
     "settings file unless --no-save is given.\n"},
    {"default",
     "usage: DoskaryCtl [--tablet N] default GROUP [--profile P] [--entry E] [--no-save]\n"
     "Sets a group back to the factory values of the tablet's model and prints it. GROUP is\n"
     "pen, workmode, screen, calibration or a list (buttons, keys, softkeys, dial, touch;\n"
     "--entry E restores only entry E of profile P's list), or all: every one of these, the\n"
     "lists those of profile P. Saved unless --no-save.\n"},
    {"save",
     "usage: DoskaryCtl [--tablet N] save\n"
     "Writes the tablet's current settings, changes made with --no-save included, to the\n"
     "user's settings file.\n"},
    {"export",
     "usage: DoskaryCtl [--tablet N] export FILE\n"
     "Writes every setting of the tablet (pen, work mode, screen, calibration, every\n"
     "profile with its five lists) and what the tablet is into FILE, as JSON.\n"},
    {"import",
     "usage: DoskaryCtl [--tablet N] import FILE [--no-save]\n"
     "Sets every setting of the tablet from a file made by export. A file made for a tablet\n"
     "with other express-key, on-screen-key, dial or touch counts is refused, as is a file\n"
     "with any value out of range: the whole file is checked before anything is sent. Saved\n"
     "unless --no-save is given.\n"},
    {"live",
     "usage: DoskaryCtl [--json] live [--seconds N]\n"
     "Shows the pen samples as the service publishes them to drawing programs, four times a\n"
     "second: position in screen pixels of the desktop (--json also gives the published\n"
     "x 0..50000 left to right and y 0..30000 from the bottom of the desktop),\n"
     "pressure 0..8191 after the pressure curve, tilt as azimuth and altitude in degrees, the\n"
     "buttons, whether the pen is in range, how many samples came in the last second and how\n"
     "many were lost (overwritten before they could be read). The samples of every tablet come\n"
     "as one stream. Runs until Ctrl+C, or for N seconds; it does not use the settings pipe.\n"
     "--json prints one object per line.\n"},
    {"functions",
     "usage: DoskaryCtl [--json] functions\n"
     "Lists every function a pen button, key, dial entry or touch area can run: the name\n"
     "that set takes and get prints, its number, and what it does.\n"},
    {"quit",
     "usage: DoskaryCtl quit\n"
     "Asks the service to save what changed and end, and waits until it has. An elevated\n"
     "service takes this only from an elevated program.\n"},
    {"help", "usage: DoskaryCtl help [COMMAND]\n"},
};

// Filled by one pass of Parse. Options may appear anywhere among the words.
struct Options {
  bool json = false;
  bool noSave = false;
  bool help = false;
  bool version = false;
  uint32_t tablet = 0;
  int32_t profile = 0;
  bool profileGiven = false;
  // The optional fields stay empty unless their option was given, so a command can tell "not
  // given" from 0 or "".
  std::optional<int32_t> entry;
  std::optional<std::string> file;
  std::optional<std::string> add;
  std::optional<std::string> path;
  std::optional<int32_t> remove;
  // In milliseconds; --wait takes seconds and multiplies them by 1000.
  DWORD waitMs = 5000;
  DWORD seconds = 0;  // live: 0 runs until stopped
  std::vector<std::string> words;  // command, then its arguments
  // Only set fills this, since NAME=VALUE is recognised only after the word "set". A name given
  // twice keeps its last value.
  Json fields = Json::object();     // NAME=VALUE
};

// Parses base 10 with strtoll and refuses empty text, any trailing characters and values outside
// [low, high]. For example, "2.5" stops at '.', and a value too large for long long comes back
// clamped and fails the range check.
long long WholeNumber(const std::string& option, const std::string& text, long long low, long long high) {
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high) {
    Usage(option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
          ", not \"" + text + "\"");
  }
  return value;
}

// Unknown options and malformed NAME=VALUE are refused here, before any command or service is
// touched.
Options Parse(const std::vector<std::string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Advances i past the value, so the value is never examined again as an argument of its own.
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) Usage(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--json") options.json = true;
    else if (arg == "--no-save") options.noSave = true;
    else if (arg == "--help" || arg == "-h" || arg == "/?") options.help = true;
    else if (arg == "--version") options.version = true;
    else if (arg == "--tablet") options.tablet = static_cast<uint32_t>(WholeNumber(arg, value(), 0, 255));
    else if (arg == "--profile") {
      options.profile = static_cast<int32_t>(WholeNumber(arg, value(), 0, 254));
      options.profileGiven = true;
    }
    else if (arg == "--entry") options.entry = static_cast<int32_t>(WholeNumber(arg, value(), 0, 254));
    else if (arg == "--remove") options.remove = static_cast<int32_t>(WholeNumber(arg, value(), 1, 254));
    else if (arg == "--wait") options.waitMs = static_cast<DWORD>(WholeNumber(arg, value(), 0, 3600) * 1000);
    else if (arg == "--seconds") options.seconds = static_cast<DWORD>(WholeNumber(arg, value(), 1, 86400));
    else if (arg == "--file") options.file = value();
    else if (arg == "--add") options.add = value();
    else if (arg == "--path") options.path = value();
    else if (arg.rfind("--", 0) == 0) Usage("unknown option " + arg);
    else if (arg.find('=') != std::string::npos && !options.words.empty() && options.words[0] == "set") {
      const size_t eq = arg.find('=');
      if (eq == 0) Usage("\"" + arg + "\" has no name before =; write NAME=VALUE");
      if (eq + 1 == arg.size()) Usage(arg + " has no value after =; write " + arg + "VALUE");
      // The value stays text, and each key later reads it by its own rule (see FieldValue).
      options.fields[arg.substr(0, eq)] = FieldValue(arg.substr(eq + 1));
    } else {
      options.words.push_back(arg);
    }
  }
  return options;
}

// --- Output -------------------------------------------------------------------------

void Out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Zero-pads to the given width after "0x". For example, 0x56A with 4 digits gives "0x056A".
std::string Hex(unsigned long long value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, value);
  return text;
}

// The text form of one JSON value: strings without quotes, and arrays joined with ", ", so a
// rectangle prints as "0, 0, 1920, 1080".
std::string Scalar(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string text;
    for (const Json& item : value) text += (text.empty() ? "" : ", ") + Scalar(item);
    return text;
  }
  if (value.is_number_float()) {
    // The shortest text that reads back as the value; whole ones without ".0".
    const double number = value.get<double>();
    // For example, 2.0 prints as "2" and 0.9 prints through dump. The 1e15 bound keeps the cast to
    // long long exact and in range.
    if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 1e15) {
      return std::to_string(static_cast<long long>(number));
    }
    return value.dump();
  }
  return value.dump();
}

// What the text form needs beyond the values: the tablet they belong to,
// and whether a list is the express keys (whose last entry may be the
// dial's centre key).
struct Readable {
  // The tablet's counts decide where the dial's centre key sits in a keys list.
  TabletShape shape;
  bool keys = false;
};

// A non-empty array whose first element has a "function" key is treated as an assignment list.
bool IsEntryList(const Json& value) { return value.is_array() && !value.empty() && value[0].contains("function"); }

void PrintEntries(const Json& entries, const std::string& indent, const Readable& how) {
  if (entries.empty()) Out(indent + "(no entries)\n");
  size_t index = 0;
  for (const Json& entry : entries) {
    // On a tablet with a dial, the entry just after the express keys is the dial's centre key. For
    // example, with 8 express keys the entry at index 8 prints as "dial centre key".
    const bool centre = how.keys && how.shape.dialCount != 0 && index == how.shape.hotkeyCount;
    // A numeric function code prints through FunctionText as its name. Any other value prints as
    // it is.
    std::string line = indent + (centre ? std::string("dial centre key") : std::to_string(index)) + ": function " +
                       (entry["function"].is_number_integer() ? FunctionText(entry["function"].get<int32_t>())
                                                              : Scalar(entry["function"]));
    ++index;
    if (entry.contains("gestureName")) line += ", gesture \"" + Scalar(entry["gestureName"]) + "\"";
    // The keystroke is shown twice: as the stored string, and as KeystrokeText renders the keys.
    if (const std::string stroke = entry["keyStroke"].get<std::string>(); !stroke.empty()) {
      // The string as it is set, and the keys as people write them.
      line += ", keystroke \"" + Scalar(entry["keyStroke"]) + "\" (" + Utf8(corvex::KeystrokeText(Wide(stroke))) + ")";
    }
    if (entry.contains("appPath") && !entry["appPath"].get<std::string>().empty()) {
      line += ", program \"" + Scalar(entry["appPath"]) + "\"";
    }
    Out(line + "\n");
  }
}

// Recursively prints JSON as indented "key: value" lines. It skips hidden keys, renders workArea
// with millimetres and a share of the surface, and indents nested objects and arrays of structures
// by two more spaces.
void PrintReadable(const Json& json, const Readable& how, const std::string& indent = "") {
  if (json.is_object()) {
    for (const auto& [key, value] : json.items()) {
      if (IsHiddenKey(key)) continue;
      if (key == "workArea") {
        Out(indent + key + ": " + WorkAreaText(value, how.shape) + "\n");
      } else if (value.is_object() || (value.is_array() && !value.empty() && value[0].is_structured())) {
        Out(indent + key + ":\n");
        Readable inner = how;
        // The keys flag passes down the nesting, and turns on at a "hotkeys" key (in an export) or
        // a "keys" key.
        inner.keys = how.keys || key == "hotkeys" || key == "keys";
        if (IsEntryList(value)) PrintEntries(value, indent + "  ", inner);
        else PrintReadable(value, inner, indent + "  ");
      } else if (value.is_array() && value.empty()) {
        Out(indent + key + ": (none)\n");
      } else {
        Out(indent + key + ": " + Scalar(value) + "\n");
      }
    }
  } else if (IsEntryList(json)) {
    PrintEntries(json, indent, how);
  } else if (json.is_array()) {
    size_t index = 0;
    for (const Json& item : json) {
      if (item.is_structured() && !item.is_array()) {
        Out(indent + std::to_string(index++) + ":\n");
        PrintReadable(item, how, indent + "  ");
      } else {
        Out(indent + std::to_string(index++) + ": " + Scalar(item) + "\n");
      }
    }
  } else {
    Out(indent + Scalar(json) + "\n");
  }
}

// --json prints exactly what GroupJson built, indented by two. The text form is derived from the
// same JSON.
void Print(const Options& options, const Json& json, const Readable& how = {}) {
  if (options.json) Out(json.dump(2) + "\n");
  else PrintReadable(json, how);
}

// --- The service ----------------------------------------------------------------------

struct ListGroup {
  const char* name;
  // The key under which an export file's profile objects hold this list.
  const char* exportKey;
  PipeCommand get, set, factory;
  corvex::ListShape shape;
};
// The order of this table is the order of the inner lists of ProfileLists. AllLists, Import and
// SetProfiles all index by it, so all three must agree.
constexpr ListGroup kLists[] = {
    {"buttons", "penButtons", PipeCommand::GetPenButtonData, PipeCommand::SetPenButtonData,
     PipeCommand::DefaultPenButtonData, corvex::ListShape::kPlain},
    {"keys", "hotkeys", PipeCommand::GetHotkeyData, PipeCommand::SetHotkeyData, PipeCommand::DefaultHotkeyData,
     corvex::ListShape::kPlain},
    {"softkeys", "softkeys", PipeCommand::GetSoftkeyData, PipeCommand::SetSoftkeyData,
     PipeCommand::DefaultSoftkeyData, corvex::ListShape::kPlain},
    {"dial", "dial", PipeCommand::GetDialData, PipeCommand::SetDialData, PipeCommand::DefaultDialData,
     corvex::ListShape::kDial},
    {"touch", "touch", PipeCommand::GetTouchData, PipeCommand::SetTouchData, PipeCommand::DefaultTouchData,
     corvex::ListShape::kTouch},
};

// Returns nullptr for the groups that are not assignment lists.
const ListGroup* FindList(const std::string& name) {
  for (const ListGroup& list : kLists) {
    if (name == list.name) return &list;
  }
  return nullptr;
}

// How long quit waits for the service to save and end.
constexpr DWORD kQuitWaitMs = 20000;

// Wraps the settings pipe client. Every status goes through Check, which throws on anything but
// kOk, so callers only see successful results.
class Link {
 public:
  void Connect(DWORD waitMs) { Check(client_.Connect(waitMs)); }
  corvex::PipeStatus Quit() { return client_.Quit(kQuitWaitMs); }

  uint32_t Count() {
    uint32_t count = 0;
    Check(client_.DeviceCount(count));
    return count;
  }

  // Asks for the count on every call. An index at or past the count, or a handle of 0, fails with
  // kExitNoTablet, and the message gives the number connected.
  uint64_t Tablet(uint32_t index) {
    const uint32_t count = Count();
    uint64_t handle = 0;
    if (index < count) Check(client_.DeviceHandle(index, handle));
    if (handle == 0) {
      Fail(kExitNoTablet, "no tablet " + std::to_string(index) + ": " + std::to_string(count) +
                              " tablet" + (count == 1 ? " is" : "s are") + " connected");
    }
    return handle;
  }

  template <class Record>
  Record Get(PipeCommand command, uint64_t handle) {
    Record record{};
    Check(client_.Get(command, handle, record));
    return record;
  }

  // The record overload fills a fixed-size reply. The byte overload returns the reply as it came,
  // for replies of variable length.
  template <class Record>
  Record Ask(PipeCommand command, const void* request, size_t bytes) {
    Record record{};
    Check(client_.RequestRecord(command, request, bytes, record));
    return record;
  }

  std::vector<uint8_t> Ask(PipeCommand command, const void* request, size_t bytes) {
    std::vector<uint8_t> reply;
    Check(client_.Request(command, request, bytes, reply));
    return reply;
  }

  // A command without reply; the count asked for after it comes back only
  // once the service has dealt with it.
  void Send(PipeCommand command, const void* record, size_t bytes) {
    Check(client_.Send(command, record, bytes));
    Count();
  }

  // The client returns the list header and its entries apart. They are joined back into one byte
  // record so DecodeAppListRecord can read the whole record. A record it cannot decode fails with
  // exit 1.
  std::vector<corvex::WireProfile> Profiles(uint64_t handle) {
    corvex::AppListRecord head{};
    std::vector<corvex::AppListEntry> entries;
    Check(client_.AppList(handle, head, entries));
    const auto* bytes = reinterpret_cast<const uint8_t*>(entries.data());
    std::vector<uint8_t> record(sizeof head);
    std::memcpy(record.data(), &head, sizeof head);
    record.insert(record.end(), bytes, bytes + entries.size() * sizeof(corvex::AppListEntry));
    std::vector<corvex::WireProfile> profiles;
    std::string reason;
    if (!corvex::DecodeAppListRecord(record, head, profiles, reason)) Fail(kExitFailed, "service: " + reason);
    return profiles;
  }

  std::vector<corvex::WireAssignment> Entries(const ListGroup& list, uint64_t handle, int32_t profile) {
    std::vector<uint8_t> record;
    Check(client_.List(list.get, handle, profile, record));
    return Decode(list, record);
  }

  // Also decodes the reply of a factory-list request in DefaultGroup.
  std::vector<corvex::WireAssignment> Decode(const ListGroup& list, const std::vector<uint8_t>& record) {
    corvex::AssignmentListRecord head{};
    std::vector<corvex::WireAssignment> entries;
    std::string reason;
    if (!corvex::DecodeListRecord(record, list.shape, head, entries, reason)) Fail(kExitFailed, "service: " + reason);
    return entries;
  }

  // Encodes the entries for the list's shape and sends them through Send, so this returns only
  // after the service has dealt with them.
  void SetEntries(const ListGroup& list, uint64_t handle, int32_t profile,
                  const std::vector<corvex::WireAssignment>& entries) {
    const auto record = corvex::EncodeListRecord(handle, profile, list.shape, entries);
    Send(list.set, record.data(), record.size());
  }

 private:
  // kNotRunning gives exit 3 and kBusy gives exit 5, and every other status gives exit 1. Fail
  // never returns, so no case falls through.
  static void Check(PipeStatus status) {
    switch (status) {
      case PipeStatus::kOk: return;
      case PipeStatus::kNotRunning: Fail(kExitNotRunning, corvex::Describe(status));
      // The settings application alone never makes the service busy: it
      // takes one of the pipe's connections, and the rest are for us.
      case PipeStatus::kBusy:
        Fail(kExitBusy, "the tablet service is busy: other clients hold every connection it offers");
      default: Fail(kExitFailed, corvex::Describe(status));
    }
  }

  corvex::SettingsPipeClient client_;
};

// The tablet a command works on. Its shape comes from the capabilities record, fetched once in
// TargetOf.
struct Target {
  Link& link;
  uint32_t index;
  uint64_t handle;
  TabletShape shape;
};

Target TargetOf(Link& link, uint32_t index) {
  const uint64_t handle = link.Tablet(index);
  return Target{link, index, handle,
                ShapeOf(link.Get<corvex::DeviceCapsRecord>(PipeCommand::GetDeviceCaps, handle))};
}

// Asks the service for the current profile count. For example, with 3 profiles, profile 3 is
// refused with exit 2.
int32_t CheckedProfile(Target& t, int32_t profile) {
  const size_t count = t.link.Profiles(t.handle).size();
  if (profile < 0 || static_cast<size_t>(profile) >= count) {
    Usage("no profile " + std::to_string(profile) + ": the tablet has " + std::to_string(count));
  }
  return profile;
}

// Holds the profile number next to the entries, so the printed form says which profile the list is
// of.
Json ListJson(Target& t, const ListGroup& list, int32_t profile) {
  return Json{{"profile", profile},
              {"entries", EntriesJson(t.link.Entries(list, t.handle, profile), list.shape == corvex::ListShape::kTouch)}};
}

// Makes one request per list per profile. The "format" and "version" keys are what Import checks,
// and what Set uses to refuse an export given as a group file.
Json ExportJson(Target& t) {
  const auto info = t.link.Get<corvex::DeviceInfoRecord>(PipeCommand::GetDeviceInfo, t.handle);
  const auto caps = t.link.Get<corvex::DeviceCapsRecord>(PipeCommand::GetDeviceCaps, t.handle);
  Json profiles = Json::array();
  const auto wire = t.link.Profiles(t.handle);
  for (size_t k = 0; k < wire.size(); ++k) {
    Json profile{{"name", Utf8(wire[k].name)}, {"path", Utf8(wire[k].path)}};
    for (const ListGroup& list : kLists) {
      profile[list.exportKey] = EntriesJson(t.link.Entries(list, t.handle, static_cast<int32_t>(k)),
                                            list.shape == corvex::ListShape::kTouch);
    }
    profiles.push_back(std::move(profile));
  }
  return Json{{"format", kExportFormat},
              {"version", 1},
              {"tablet", DeviceJson(t.index, info, caps)},
              {"pen", PenJson(t.link.Get<corvex::PenInfoRecord>(PipeCommand::GetPenInfo, t.handle))},
              {"workmode", WorkModeJson(t.link.Get<corvex::WorkModeRecord>(PipeCommand::GetWorkMode, t.handle))},
              {"screen", ScreenJson(t.link.Get<corvex::ScreenMapRecord>(PipeCommand::GetScreenMap, t.handle))},
              {"calibration",
               CalibrationJson(t.link.Get<corvex::CalibrationRecord>(PipeCommand::GetCalibration, t.handle))},
              {"profiles", std::move(profiles)}};
}

// Every branch returns JSON or throws through Usage, so control never runs off the end.
Json GroupJson(Target& t, const std::string& group, int32_t profile) {
  if (group == "pen") return PenJson(t.link.Get<corvex::PenInfoRecord>(PipeCommand::GetPenInfo, t.handle));
  if (group == "workmode") return WorkModeJson(t.link.Get<corvex::WorkModeRecord>(PipeCommand::GetWorkMode, t.handle));
  if (group == "screen") return ScreenJson(t.link.Get<corvex::ScreenMapRecord>(PipeCommand::GetScreenMap, t.handle));
  if (group == "calibration") {
    return CalibrationJson(t.link.Get<corvex::CalibrationRecord>(PipeCommand::GetCalibration, t.handle));
  }
  if (group == "profiles") return ProfilesJson(t.link.Profiles(t.handle));
  if (group == "all") return ExportJson(t);
  if (group == "monitors") {
    const auto reply = t.link.Ask(PipeCommand::GetMonitorRects, nullptr, 0);
    Json monitors = Json::array();
    // The reply opens with a MonitorRectsReply header, and the rectangles follow it. The loop
    // stops when fewer bytes than one whole PipeRect remain.
    for (size_t at = sizeof(corvex::MonitorRectsReply); at + sizeof(corvex::PipeRect) <= reply.size();
         at += sizeof(corvex::PipeRect)) {
      // Copied out with memcpy, so the rectangle is read no matter how the reply's bytes are
      // aligned.
      corvex::PipeRect rect;
      std::memcpy(&rect, reply.data() + at, sizeof rect);
      monitors.push_back({rect.left, rect.top, rect.right, rect.bottom});
    }
    return monitors;
  }
  // A list group's profile is checked against the tablet's profile count before the list is
  // fetched.
  if (const ListGroup* list = FindList(group)) return ListJson(t, *list, CheckedProfile(t, profile));
  Usage("unknown group \"" + group + "\"; see DoskaryCtl get --help");
}

// The system's own sentence for an error code, on one line.
std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // Falls back to "error N" when FormatMessageW finds no text for the code.
  std::wstring message = length != 0 ? std::wstring(text, length) : L"error " + std::to_wstring(error);
  if (text != nullptr) LocalFree(text);
  // Trailing line breaks, spaces and the final period are stripped, so the sentence fits after a
  // ": " in a longer message.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                              message.back() == L'.')) {
    message.pop_back();
  }
  return Utf8(message);
}

std::string ReadFileText(const std::string& path) {
  // FILE_SHARE_WRITE lets a file that another program holds open for writing still be read.
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Usage("cannot read " + path + ": " + SystemMessage(GetLastError()));
  std::string text;
  char buffer[65536];
  DWORD read = 0;
  BOOL ok;
  while ((ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr)) && read != 0) text.append(buffer, read);
  // Taken before CloseHandle, which could overwrite the last error.
  const DWORD error = GetLastError();
  CloseHandle(file);
  // A file that cannot be read is a usage error (exit 2), not a service failure.
  if (!ok) Usage("cannot read " + path + ": " + SystemMessage(error));
  return text;
}

Json ReadJsonFile(const std::string& path) {
  const std::string text = ReadFileText(path);
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& error) {
    // Where it stops, as a person finds it in an editor.
    const size_t at = std::min<size_t>(error.byte == 0 ? 0 : error.byte - 1, text.size());
    const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
    const size_t lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t column = at - (lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1) + 1;
    Usage(path + " is not JSON: it stops making sense at line " + std::to_string(line) + ", column " +
          std::to_string(column));
  } catch (const Json::exception&) {
    // Any other JSON library exception is reported without a position.
    Usage(path + " is not JSON");
  }
}


// Send waits for the service to finish, so the save covers everything sent before it.
void Save(Target& t, const Options& options) {
  if (options.noSave) return;
  const corvex::DeviceHandleRequest request{t.handle};
  t.link.Send(PipeCommand::SaveSettings, &request, sizeof request);
}

// Every profile's five lists, so a new application list can be followed by
// the lists the service drops with the old one.
using ProfileLists = std::vector<std::vector<corvex::WireAssignment>>;

// all[k] holds profile k's lists in kLists order, which is the layout SetProfiles expects.
std::vector<ProfileLists> AllLists(Target& t, size_t profiles) {
  std::vector<ProfileLists> all(profiles);
  for (size_t k = 0; k < profiles; ++k) {
    for (const ListGroup& list : kLists) all[k].push_back(t.link.Entries(list, t.handle, static_cast<int32_t>(k)));
  }
  return all;
}

// Sends the application list first and then the lists of every profile. lists must hold one
// ProfileLists per profile, in kLists order. Between 1 and kMaxAppListProfiles profiles are
// accepted.
void SetProfiles(Target& t, const std::vector<corvex::WireProfile>& profiles, const std::vector<ProfileLists>& lists) {
  if (profiles.empty()) Usage("a tablet keeps at least profile 0, the one for all applications");
  if (profiles.size() > corvex::kMaxAppListProfiles) {
    Usage("at most " + std::to_string(corvex::kMaxAppListProfiles) + " profiles");
  }
  const auto record = corvex::EncodeAppListRecord(t.handle, profiles);
  t.link.Send(PipeCommand::SetAppList, record.data(), record.size());
  for (size_t k = 0; k < profiles.size(); ++k) {
    for (size_t l = 0; l < std::size(kLists); ++l) {
      t.link.SetEntries(kLists[l], t.handle, static_cast<int32_t>(k), lists[k][l]);
    }
  }
}

// Only the dial list is checked, and only that its entry count is a multiple of kDialGroupEntries.
void CheckDial(const ListGroup& list, const std::vector<corvex::WireAssignment>& entries) {
  if (list.shape == corvex::ListShape::kDial && entries.size() % corvex::kDialGroupEntries != 0) {
    Usage("the dial takes its entries in groups of four; " + std::to_string(entries.size()) + " given");
  }
}

// The ids by which a screen id names the monitors of this desk, as the
// service computes them.
std::vector<int32_t> MonitorIds() {
  std::vector<int32_t> ids;
  // The lambda has no captures, so it converts to the callback pointer. The vector travels through
  // the LPARAM.
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        MONITORINFOEXW info{};
        info.cbSize = sizeof info;
        DISPLAY_DEVICEW device{};
        device.cb = sizeof device;
        // A monitor whose information or display device cannot be read is skipped. Returning TRUE
        // keeps the enumeration going.
        if (GetMonitorInfoW(monitor, &info) && EnumDisplayDevicesW(info.szDevice, 0, &device, 0)) {
          // The length is bounded by the array, so the id is read even if DeviceID holds no
          // terminator.
          const std::wstring_view deviceId(device.DeviceID, wcsnlen(device.DeviceID, std::size(device.DeviceID)));
          reinterpret_cast<std::vector<int32_t>*>(data)->push_back(corvex::MonitorIdFromDeviceId(deviceId));
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&ids));
  return ids;
}

// A screen id the service can map to: the whole desktop, the screenMap area,
// or a monitor of this desk (an id one below a monitor's also names it).
void CheckScreenId(uint32_t screenId, const corvex::ScreenMapRecord& current) {
  if (screenId == corvex::limits::kScreenWholeDesktop || screenId == corvex::limits::kScreenCustomArea) return;
  if (screenId == static_cast<uint32_t>(current.tabletMonitorNumber)) return;
  const std::vector<int32_t> ids = MonitorIds();
  std::string listed;
  for (int32_t id : ids) {
    if (screenId == static_cast<uint32_t>(id) || screenId + 1 == static_cast<uint32_t>(id)) return;
    listed += (listed.empty() ? "" : ", ") + std::to_string(id);
  }
  // Thrown as BadInput, so wmain gives exit 2, and the message lists the ids found.
  throw BadInput("screenId: takes 0 (the whole desktop), 1 (the screenMap area) or the id of a monitor (" +
                 (listed.empty() ? std::string("none found") : listed) + "), not " + std::to_string(screenId));
}

// --- Commands ------------------------------------------------------------------------

int List(Link& link, const Options& options) {
  Json tablets = Json::array();
  const uint32_t count = link.Count();
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t handle = link.Tablet(i);
    const auto info = link.Get<corvex::DeviceInfoRecord>(PipeCommand::GetDeviceInfo, handle);
    const auto caps = link.Get<corvex::DeviceCapsRecord>(PipeCommand::GetDeviceCaps, handle);
    tablets.push_back(DeviceJson(i, info, caps));
  }
  if (options.json) {
    Out(tablets.dump(2) + "\n");
    return kExitOk;
  }
  if (tablets.empty()) Out("No tablet is connected.\n");
  for (const Json& t : tablets) {
    // substr(2) drops the "0x", so the ids read as "056A:0123".
    Out("Tablet " + Scalar(t["tablet"]) + ": " + Scalar(t["model"]) + " (USB " +
        Hex(t["vendorId"], 4).substr(2) + ":" + Hex(t["productId"], 4).substr(2) + ")\n");
    Out("  sensing area " + Scalar(t["maxX"]) + " x " + Scalar(t["maxY"]) + ", pressure 0.." +
        Scalar(t["maxPressure"]) + ", firmware " + corvex::FirmwareText(t["firmwareVersion"].get<uint32_t>()) + "\n");
    Out("  express keys " + Scalar(t["hotkeyCount"]) + ", on-screen keys " + Scalar(t["softkeyCount"]) +
        ", dial " + Scalar(t["dialCount"]) + ", touch " + Scalar(t["touchCount"]) +
        (t["penDisplay"].get<bool>() ? ", pen display\n" : "\n"));
  }
  return kExitOk;
}

// Only a "keys" group is marked as express keys at the top level. In other output, PrintReadable
// recognises the keys by their JSON key name.
Readable ReadableFor(const Target& t, const std::string& group) { return Readable{t.shape, group == "keys"}; }

// --profile names a profile of a list; anywhere else it would be ignored.
void CheckProfileOption(const Options& options, const std::string& group) {
  if (options.profileGiven && !FindList(group) && group != "all") {
    Usage("--profile is for the lists (buttons, keys, softkeys, dial, touch), not " + group);
  }
}

int Get(Target& t, const Options& options) {
  // The words are the command and its one group. For example, "get pen workmode" is refused.
  if (options.words.size() != 2) Usage("get takes one group; see DoskaryCtl get --help");
  CheckProfileOption(options, options.words[1]);
  Print(options, GroupJson(t, options.words[1], options.profile), ReadableFor(t, options.words[1]));
  return kExitOk;
}

int Set(Target& t, const Options& options) {
  // A word after the group that has no '=' was kept as a word by Parse. For example, "set workmode
  // tabletWorkMode" gets this message rather than a generic one.
  if (options.words.size() > 2) {
    Usage("\"" + options.words[2] + "\" has no value; write " + options.words[2] + "=VALUE");
  }
  if (options.words.size() != 2) Usage("set takes one group; see DoskaryCtl set --help");
  const std::string& group = options.words[1];
  CheckProfileOption(options, group);
  Json changes = options.file ? ReadJsonFile(*options.file) : Json::object();
  // The format check is reached only when changes is an object, so a group file that is an array
  // passes on.
  if (changes.is_object() && changes.value("format", "") == kExportFormat) {
    Usage(*options.file + " is an export of a whole tablet; restore it with DoskaryCtl import");
  }
  // Builds the values to apply on an empty object, so the Apply functions see only the keys given.
  // The file's keys go in first and the command line's after, so a name given on both wins from
  // the command line.
  const auto merged = [&](Json base) {
    if (!changes.is_object()) Usage(group + ": the file must hold the group's named values");
    for (const auto& [key, value] : changes.items()) base[key] = value;
    for (const auto& [key, value] : options.fields.items()) base[key] = value;
    return base;
  };
  if (group == "pen") {
    // Every record group follows the same order: read what the service holds, apply the changes
    // (which throws before anything is sent), then send the whole record back.
    auto record = t.link.Get<corvex::PenInfoRecord>(PipeCommand::GetPenInfo, t.handle);
    ApplyPen(merged(Json::object()), record);
    t.link.Send(PipeCommand::SetPenInfo, &record, sizeof record);
  } else if (group == "workmode") {
    auto record = t.link.Get<corvex::WorkModeRecord>(PipeCommand::GetWorkMode, t.handle);
    ApplyWorkMode(merged(Json::object()), t.shape, record);
    t.link.Send(PipeCommand::SetWorkMode, &record, sizeof record);
  } else if (group == "screen") {
    auto record = t.link.Get<corvex::ScreenMapRecord>(PipeCommand::GetScreenMap, t.handle);
    const Json values = merged(Json::object());
    ApplyScreen(values, record);
    // screenId is checked against this desk's monitors only when it was given.
    if (values.contains("screenId")) CheckScreenId(record.screenId, record);
    t.link.Send(PipeCommand::SetUserSettingScreenMapInfo, &record, sizeof record);
  } else if (group == "calibration") {
    auto record = t.link.Get<corvex::CalibrationRecord>(PipeCommand::GetCalibration, t.handle);
    ApplyCalibration(merged(Json::object()), t.shape, record);
    if (record.calibrated != 0) {
      t.link.Send(PipeCommand::SetCalibration, &record, sizeof record);
    } else {
      // The pipe cannot clear a calibration; the factory's is the uncalibrated one.
      const corvex::DeviceHandleRequest request{t.handle};
      t.link.Send(PipeCommand::DefaultCalibration, &request, sizeof request);
    }
  } else if (group == "profiles") {
    // The lists are read before the application list changes, so they can be sent back under each
    // profile's new index.
    auto profiles = t.link.Profiles(t.handle);
    auto lists = AllLists(t, profiles.size());
    if (options.file) {
      // The file may be the profiles array itself, or an object holding it under "profiles".
      const Json& file = changes.is_object() && changes.contains("profiles") ? changes["profiles"] : changes;
      profiles = ProfilesFrom(file);
      // Profiles keep their lists by position. Any profile past the old count gets a copy of
      // profile 0's lists, or empty lists if there were no profiles.
      lists.resize(profiles.size(), lists.empty() ? ProfileLists(std::size(kLists)) : lists[0]);
    }
    // A full list may be a cut one (the service holds up to 255 profiles,
    // a list carries 90): changed and sent back, it would drop the rest.
    if ((options.add || options.remove) && !options.file && profiles.size() >= corvex::kMaxAppListProfiles) {
      Usage("the tablet holds " + std::to_string(profiles.size()) + " profiles, as many as one list carries: " +
            "adding or removing one could drop those beyond; change them in the settings file");
    }
    if (options.add) {
      // The new profile goes at the end, with an empty path when --path is not given.
      profiles.push_back({Wide(*options.add), options.path ? Wide(*options.path) : std::wstring()});
      lists.push_back(lists.empty() ? ProfileLists(std::size(kLists)) : lists[0]);
    }
    if (options.remove) {
      // The profile and its lists are removed together, so the later profiles move down one index
      // and keep their own lists.
      if (static_cast<size_t>(*options.remove) >= profiles.size()) {
        Usage("no profile " + std::to_string(*options.remove) + ": the tablet has " + std::to_string(profiles.size()));
      }
      profiles.erase(profiles.begin() + *options.remove);
      lists.erase(lists.begin() + *options.remove);
    }
    if (!options.file && !options.add && !options.remove) Usage("set profiles takes --add, --remove or --file");
    // The whole new list is checked before anything is sent.
    CheckProfiles(profiles);
    SetProfiles(t, profiles, lists);
  } else if (const ListGroup* list = FindList(group)) {
    const bool touch = list->shape == corvex::ListShape::kTouch;
    const int32_t profile = CheckedProfile(t, options.profile);
    // With --file, the file's entries replace the whole list. Without it, the service's current
    // list is the starting point.
    auto entries = options.file ? EntriesFrom(changes, touch) : t.link.Entries(*list, t.handle, profile);
    if (options.entry) {
      if (static_cast<size_t>(*options.entry) >= entries.size()) {
        Usage("no entry " + std::to_string(*options.entry) + ": the list has " + std::to_string(entries.size()));
      }
      try {
        // Edits one entry in place. With --file, this edit applies on top of the file's entries.
        ApplyEntry(options.fields, touch, entries[*options.entry]);
      } catch (const BadInput& bad) {
        // Prefixes the entry index, so the message says which entry the bad value was for.
        throw BadInput("entry " + std::to_string(*options.entry) + ", " + bad.what());
      }
    } else if (!options.fields.empty()) {
      Usage("which entry? name it with --entry");
    } else if (!options.file) {
      Usage("set " + group + " takes --entry E with values, or --file");
    }
    // Checked just before sending, after any file and entry changes.
    CheckDial(*list, entries);
    t.link.SetEntries(*list, t.handle, profile, entries);
  } else {
    Usage("unknown group \"" + group + "\"; see DoskaryCtl set --help");
  }
  // The group is read back from the service after saving, so what is printed is what the service
  // now holds.
  Save(t, options);
  Print(options, GroupJson(t, group, options.profile), ReadableFor(t, group));
  return kExitOk;
}

// One group back to the factory values; what the service then holds.
Json DefaultGroup(Target& t, const Options& options, const std::string& group) {
  // The pen, workmode and screen factory requests answer with the new record. Calibration is sent
  // without a reply and then read back.
  const corvex::DeviceHandleRequest request{t.handle};
  if (group == "pen") {
    return PenJson(t.link.Ask<corvex::PenInfoRecord>(PipeCommand::DefaultPenInfo, &request, sizeof request));
  }
  if (group == "workmode") {
    return WorkModeJson(t.link.Ask<corvex::WorkModeRecord>(PipeCommand::DefaultWorkMode, &request, sizeof request));
  }
  if (group == "screen") {
    return ScreenJson(t.link.Ask<corvex::ScreenMapRecord>(PipeCommand::DefaultScreenMap, &request, sizeof request));
  }
  if (group == "calibration") {
    t.link.Send(PipeCommand::DefaultCalibration, &request, sizeof request);
    return GroupJson(t, group, 0);
  }
  if (const ListGroup* list = FindList(group)) {
    const int32_t profile = CheckedProfile(t, options.profile);
    // The list is fetched only to check --entry against its length.
    const size_t count = t.link.Entries(*list, t.handle, profile).size();
    if (options.entry && static_cast<size_t>(*options.entry) >= count) {
      Usage("no entry " + std::to_string(*options.entry) + ": the list has " + std::to_string(count));
    }
    // An entry of -1 asks for the whole list back to its factory values.
    const corvex::DefaultListRequest factory{t.handle, profile, options.entry ? *options.entry : -1};
    const auto reply = t.link.Ask(list->factory, &factory, sizeof factory);
    return Json{{"profile", profile},
                {"entries", EntriesJson(t.link.Decode(*list, reply), list->shape == corvex::ListShape::kTouch)}};
  }
  Usage("unknown group \"" + group + "\"; see DoskaryCtl default --help");
}

// "all" defaults nine groups one after another. The profile is checked before the first of them,
// so a bad --profile changes nothing.
int Default(Target& t, const Options& options) {
  if (options.words.size() != 2) Usage("default takes one group; see DoskaryCtl default --help");
  const std::string& group = options.words[1];
  CheckProfileOption(options, group);
  Json result;
  if (group == "all") {
    if (options.entry) Usage("--entry is for one list, not all");
    // The profile is checked before anything changes.
    CheckedProfile(t, options.profile);
    // The results are keyed by group name and by each list's name in kLists.
    for (const char* each : {"pen", "workmode", "screen", "calibration"}) result[each] = DefaultGroup(t, options, each);
    for (const ListGroup& list : kLists) result[list.name] = DefaultGroup(t, options, list.name);
  } else {
    result = DefaultGroup(t, options, group);
  }
  Save(t, options);
  Print(options, result, ReadableFor(t, group));
  return kExitOk;
}

int Export(Target& t, const Options& options) {
  if (options.words.size() != 2) Usage("export takes one file name");
  const std::string& path = options.words[1];
  // Everything is gathered before the file is opened, so a pipe error leaves any existing file as
  // it was.
  const Json settings = ExportJson(t);
  std::ofstream out(Wide(path).c_str(), std::ios::binary | std::ios::trunc);
  out << settings.dump(2) << "\n";
  out.close();
  // Checked after close, so an error while flushing the data also counts as a failed write.
  if (!out) Fail(kExitFailed, "cannot write " + path);
  // With --json, a successful export prints nothing.
  if (!options.json) Out("Tablet " + std::to_string(t.index) + " (" + settings["tablet"]["model"].get<std::string>() +
                         ") exported to " + path + "\n");
  return kExitOk;
}

int Import(Target& t, const Options& options) {
  if (options.words.size() != 2) Usage("import takes one file name");
  const std::string& path = options.words[1];
  const Json file = ReadJsonFile(path);
  // Refuses anything but an object whose format matches kExportFormat and which holds "tablet".
  if (!file.is_object() || file.value("format", "") != kExportFormat || !file.contains("tablet")) {
    Usage(path + " is not a tablet settings export of DoskaryCtl");
  }
  const auto info = t.link.Get<corvex::DeviceInfoRecord>(PipeCommand::GetDeviceInfo, t.handle);
  const auto caps = t.link.Get<corvex::DeviceCapsRecord>(PipeCommand::GetDeviceCaps, t.handle);
  const Json here = DeviceJson(t.index, info, caps);
  const Json& there = file["tablet"];
  for (const char* key : {"hotkeyCount", "softkeyCount", "dialCount", "touchCount"}) {
    // A count missing from the file reads as null, which never equals this tablet's number, so
    // such a file is refused too.
    if (there.value(key, Json()) != here[key]) {
      const auto counts = [](const Json& tablet) {
        return Scalar(tablet.value("hotkeyCount", Json())) + " express keys, " +
               Scalar(tablet.value("softkeyCount", Json())) + " on-screen keys, dial " +
               Scalar(tablet.value("dialCount", Json())) + ", touch " + Scalar(tablet.value("touchCount", Json()));
      };
      Usage(path + " was made for a " + there.value("model", std::string("tablet")) + " with " + counts(there) +
            "; tablet " + std::to_string(t.index) + " (" + here["model"].get<std::string>() + ") has " +
            counts(here) + ". Nothing was changed.");
    }
  }
  // Everything is checked before anything is sent.
  auto pen = t.link.Get<corvex::PenInfoRecord>(PipeCommand::GetPenInfo, t.handle);
  // The file's values are applied to copies of the current records. Keys absent from the file keep
  // the service's values.
  auto mode = t.link.Get<corvex::WorkModeRecord>(PipeCommand::GetWorkMode, t.handle);
  auto screen = t.link.Get<corvex::ScreenMapRecord>(PipeCommand::GetScreenMap, t.handle);
  auto calibration = t.link.Get<corvex::CalibrationRecord>(PipeCommand::GetCalibration, t.handle);
  std::vector<corvex::WireProfile> profiles;
  std::vector<ProfileLists> lists;
  // Names the section being checked, so a BadInput from inside it says where in the file the bad
  // value is.
  std::string where;
  try {
    where = "pen, ";
    ApplyPen(file.value("pen", Json::object()), pen);
    where = "workmode, ";
    ApplyWorkMode(file.value("workmode", Json::object()), t.shape, mode);
    where = "screen, ";
    ApplyScreen(file.value("screen", Json::object()), screen);
    where = "calibration, ";
    ApplyCalibration(file.value("calibration", Json::object()), t.shape, calibration);
    where.clear();
    const Json profilesJson = file.value("profiles", Json::array());
    profiles = ProfilesFrom(profilesJson);
    lists.resize(profiles.size());
    for (size_t k = 0; k < profiles.size(); ++k) {
      for (const ListGroup& list : kLists) {
        where = "profile " + std::to_string(k) + ", " + list.exportKey + ", ";
        // Profile k's lists are read from the profile object at the same index, with a missing
        // list taken as empty.
        lists[k].push_back(EntriesFrom(profilesJson[k].value(list.exportKey, Json::array()),
                                       list.shape == corvex::ListShape::kTouch));
        CheckDial(list, lists[k].back());
      }
    }
  } catch (const BadInput& bad) {
    // Every check above ran before this point, so a refused file has sent nothing.
    throw BadInput(path + ": " + where + bad.what() + ". Nothing was changed.");
  }
  // Sent only after the whole file passed: the four records first, then the profiles with their
  // lists, then the save.
  t.link.Send(PipeCommand::SetPenInfo, &pen, sizeof pen);
  t.link.Send(PipeCommand::SetWorkMode, &mode, sizeof mode);
  t.link.Send(PipeCommand::SetUserSettingScreenMapInfo, &screen, sizeof screen);
  if (calibration.calibrated != 0) {
    t.link.Send(PipeCommand::SetCalibration, &calibration, sizeof calibration);
  } else {
    const corvex::DeviceHandleRequest request{t.handle};
    t.link.Send(PipeCommand::DefaultCalibration, &request, sizeof request);
  }
  SetProfiles(t, profiles, lists);
  Save(t, options);
  if (!options.json) {
    Out("Tablet " + std::to_string(t.index) + " (" + here["model"].get<std::string>() + ") set from " + path +
        (options.noSave ? " (not saved)\n" : "\n"));
  }
  return kExitOk;
}

// --- live ---------------------------------------------------------------------------------

// The service's WinTab section, read-only, when it is this user's service's.
const corvex::DrawProtocolSection* OpenDrawSection() {
  // READ_CONTROL is the access that reading an object's security information needs, which the
  // ownership check below relies on.
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | READ_CONTROL, FALSE, corvex::kDrawSectionName);
  if (mapping == nullptr) return nullptr;
  // A section not owned by this process's user is never mapped, so it counts the same as no
  // service.
  const void* view = corvex::OwnedByProcessUser(mapping)
                         ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(corvex::DrawProtocolSection))
                         : nullptr;
  CloseHandle(mapping);  // the view keeps the section
  return static_cast<const corvex::DrawProtocolSection*>(view);
}

// The desktop as this session's programs see it.
DesktopRect VirtualDesktop() {
  // The virtual screen spans every monitor. left and top are negative when a monitor lies left of
  // or above the primary one.
  const long left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const long top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  return DesktopRect{left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                     top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

Json SampleJson(const Monitor& monitor, uint32_t now, const DesktopRect& desktop) {
  const corvex::DrawPacket& p = monitor.last();
  const ScreenPixel pixel = PixelOf(p, desktop);
  // buttons is the low nibble of status, and azimuth and altitude arrive in tenths of a degree.
  return Json{{"x", p.x},
              {"y", p.y},
              {"screenX", pixel.x},
              {"screenY", pixel.y},
              {"pressure", p.pressure},
              {"azimuth", p.azimuth / 10.0},
              {"altitude", p.altitude / 10.0},
              {"buttons", p.status & 0x0F},
              {"inRange", (p.status & 0xF0) == corvex::kDrawStatusInRange},
              {"rate", monitor.rate(now)},
              {"samples", monitor.samples()},
              {"lost", monitor.lost()}};
}

// Polls the ring every 20 ms. It prints at most every 250 ms, and only when new samples have come
// since the last print.
int Live(const Options& options) {
  constexpr DWORD kPollMs = 20;
  constexpr DWORD kPrintMs = 250;
  if (options.words.size() != 1) Usage("live takes no arguments but --seconds");
  // Without --seconds, the end is the largest tick value, which the loop never reaches.
  const ULONGLONG end = options.seconds == 0 ? ~0ull : GetTickCount64() + options.seconds * 1000ull;
  const corvex::DrawProtocolSection* section = OpenDrawSection();
  if (section == nullptr) Fail(kExitNotRunning, "the tablet service is not running (no WinTab section)");
  const DesktopRect desktop = VirtualDesktop();
  // Samples published from here on are the view's.
  Monitor monitor;
  // This first Poll only records where the counter stands.
  monitor.Poll(*section, GetTickCount());
  DWORD mode = 0;
  // GetConsoleMode fails when stdout is redirected, so a file gets one line per print and no
  // carriage returns.
  const bool console = !options.json && GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  if (!options.json) {
    std::printf("pen samples as the service publishes them (every tablet's as one stream):\n");
    std::fflush(stdout);
  }
  uint64_t printed = 0;
  DWORD lastPrint = GetTickCount();
  const auto show = [&](DWORD now) {
    if (options.json) {
      Out(SampleJson(monitor, now, desktop).dump() + "\n");
    } else {
      // On a console the line is rewritten in place; into a file, one per print.
      std::printf(console ? "\r%s   " : "%s\n", monitor.Line(now, desktop).c_str());
    }
    std::fflush(stdout);
    printed = monitor.samples();
    lastPrint = now;
  };
  while (GetTickCount64() < end) {
    monitor.Poll(*section, GetTickCount());
    const DWORD now = GetTickCount();
    // The DWORD subtraction stays right when GetTickCount wraps.
    if (now - lastPrint >= kPrintMs && monitor.samples() != printed) show(now);
    Sleep(kPollMs);
  }
  // One more poll after the time runs out, so samples from the last interval are still counted and
  // shown.
  monitor.Poll(*section, GetTickCount());
  if (monitor.samples() != printed) show(GetTickCount());
  if (!options.json) {
    // On a console, the leading newline ends the line that was being rewritten in place.
    std::printf("%ssamples %llu, lost %llu\n", console ? "\n" : "",
                static_cast<unsigned long long>(monitor.samples()),
                static_cast<unsigned long long>(monitor.lost()));
  }
  UnmapViewOfFile(section);
  return kExitOk;
}

int Functions(const Options& options) {
  if (options.words.size() != 1) Usage("functions takes no arguments");
  Json list = Json::array();
  for (const corvex::FunctionName& f : corvex::kFunctionNames) {
    // The JSON entry lists each function's name and code, plus its "does" text.
    list.push_back(Json{{"name", f.name}, {"function", f.code}, {"does", f.what}});
  }
  if (options.json) {
    Out(list.dump(2) + "\n");
    return kExitOk;
  }
  Out("Functions a button, key, dial entry or touch area can run (set takes the name or the number):\n");
  for (const corvex::FunctionName& f : corvex::kFunctionNames) {
    char line[160];
    // The name and the description go through std::string so %s gets terminated text.
    std::snprintf(line, sizeof line, "  %-20s %3d  %s\n", std::string(f.name).c_str(), static_cast<int>(f.code),
                  std::string(f.what).c_str());
    Out(line);
  }
  return kExitOk;
}

// Runs in a fixed order: the version, help, a check of the command word, the commands that need no
// pipe, the checks that need no service, and only then the connection.
int Run(const std::vector<std::string>& args) {
  const Options options = Parse(args);
  if (options.version) {
    Out(std::string("DoskaryCtl ") + kVersion + "\n");
    return kExitOk;
  }
  const std::string command = options.words.empty() ? "" : options.words[0];
  if (command.empty() || command == "help" || options.help) {
    // "help get" and "get --help" both pick the get text.
    const std::string topic = command == "help" ? (options.words.size() > 1 ? options.words[1] : "") : command;
    for (const CommandHelp& help : kCommandHelp) {
      if (topic == help.name) {
        Out(help.text);
        return kExitOk;
      }
    }
    if (!topic.empty()) Usage("unknown command \"" + topic + "\"");
    Out(kUsage);
    // A bare invocation exits with 2; asking for help exits with 0.
    return command.empty() && !options.help ? kExitUsage : kExitOk;
  }
  static const char* const kCommands[] = {"list",   "get",    "set",  "default",  "save",
                                          "export", "import", "live", "functions", "quit"};
  if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) {
    Usage("unknown command \"" + command + "\"; see DoskaryCtl --help");
  }
  if (!options.fields.empty() && command != "set") Usage("values like NAME=VALUE are for set");
  if (options.seconds != 0 && command != "live") Usage("--seconds is for live");
  // The live view reads the WinTab section, not the settings pipe.
  if (command == "live") return Live(options);
  if (command == "functions") return Functions(options);

  // What can be judged without the service is, so a mistyped line says so
  // whether the service runs or not.
  if (command == "set" && options.words.size() > 2) {
    Usage("\"" + options.words[2] + "\" has no value; write " + options.words[2] + "=VALUE");
  }
  // The file is read and parsed only to fail early. The result is discarded, and Set reads the
  // file again.
  if (command == "set" && options.file) ReadJsonFile(*options.file);
  if (command == "import" && options.words.size() == 2) ReadJsonFile(options.words[1]);

  Link link;
  // Waits up to --wait for a free connection, then fails with exit 5 (busy) or 3 (not running).
  link.Connect(options.waitMs);
  if (command == "quit") {
    if (options.words.size() != 1) Usage("quit takes no arguments");
    // Quit waits up to kQuitWaitMs for the service to save and end.
    if (link.Quit() != corvex::PipeStatus::kOk) Fail(kExitFailed, "the tablet service did not end");
    if (!options.json) Out("The tablet service ended.\n");
    return kExitOk;
  }
  if (command == "list") return List(link, options);
  // A tablet index with no tablet fails here with exit 4, before any command runs.
  Target target = TargetOf(link, options.tablet);
  if (command == "get") return Get(target, options);
  if (command == "set") return Set(target, options);
  if (command == "default") return Default(target, options);
  if (command == "export") return Export(target, options);
  if (command == "import") return Import(target, options);
  // save
  if (options.words.size() != 1) Usage("save takes no arguments");
  const corvex::DeviceHandleRequest request{target.handle};
  // Send waits for the reply, so "saved" is printed only after the service has dealt with the
  // request.
  link.Send(PipeCommand::SaveSettings, &request, sizeof request);
  if (!options.json) Out("Tablet " + std::to_string(target.index) + " saved.\n");
  return kExitOk;
}

}  // namespace
}  // namespace ctl

int wmain(int argc, wchar_t** argv) {
  // Output is UTF-8 throughout, since the arguments and the service's text are converted to UTF-8.
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(ctl::Utf8(argv[i]));
  try {
    const int code = ctl::Run(args);
    std::fflush(stdout);
    return code;
  } catch (const ctl::Failure& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "DoskaryCtl: %s\n", failure.message.c_str());
    return failure.code;
  } catch (const ctl::BadInput& bad) {
    std::fflush(stdout);
    std::fprintf(stderr, "DoskaryCtl: %s\n", bad.what());
    return ctl::kExitUsage;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "DoskaryCtl: %s\n", error.what());
    return ctl::kExitFailed;
  }
}
