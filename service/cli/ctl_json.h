#pragma once
// DoskaryCtl's JSON form of the settings-pipe records. Keys are the records'
// own field names, so what `get --json` prints is what `set --file` and
// `set name=value` take. Rectangles are [left, top, right, bottom].
//
// Values are refused, never bent: a value outside its range (the ranges of
// common/setting_limits.h, the ones the service keeps to) throws BadInput
// with one line naming the range, before anything is sent.

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/pipe_lists.h"
#include "common/pipe_records.h"

namespace ctl {

using Json = nlohmann::ordered_json;

// A value or file that does not fit a record; the message says which key
// and what it takes.
struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string Utf8(const std::wstring& text);
std::wstring Wide(const std::string& utf8);

// Tablet units per millimetre: the pen reports 5080 lines per inch.
constexpr double kTabletUnitsPerMm = 5080.0 / 25.4;

// What the checks of a value need to know of the tablet it is for.
struct TabletShape {
  uint32_t maxX = 0;  // the surface in tablet units
  uint32_t maxY = 0;
  bool penDisplay = false;
  uint8_t hotkeyCount = 0;
  uint8_t dialCount = 0;
};
TabletShape ShapeOf(const corvex::DeviceCapsRecord& caps);

// The float a record holds, as the shortest decimal that reads back as it
// (0.9, not 0.8999999761581421).
double Plain(float value);

Json DeviceJson(uint32_t index, const corvex::DeviceInfoRecord& info, const corvex::DeviceCapsRecord& caps);

Json PenJson(const corvex::PenInfoRecord& record);
Json WorkModeJson(const corvex::WorkModeRecord& record);
Json ScreenJson(const corvex::ScreenMapRecord& record);
Json CalibrationJson(const corvex::CalibrationRecord& record);
Json ProfilesJson(const std::vector<corvex::WireProfile>& profiles);
Json EntriesJson(const std::vector<corvex::WireAssignment>& entries, bool touch);

// Each takes the keys present in json over the record's values and throws
// BadInput for an unknown key, a value of the wrong kind or one outside its
// range (the work area against the tablet's surface, given in tablet units,
// or as "12.5mm" or "50%" of the surface).
void ApplyPen(const Json& json, corvex::PenInfoRecord& record);
void ApplyWorkMode(const Json& json, const TabletShape& shape, corvex::WorkModeRecord& record);
void ApplyScreen(const Json& json, corvex::ScreenMapRecord& record);
void ApplyCalibration(const Json& json, const TabletShape& shape, corvex::CalibrationRecord& record);
// Names must be there and differ from each other.
std::vector<corvex::WireProfile> ProfilesFrom(const Json& json);
void CheckProfiles(const std::vector<corvex::WireProfile>& profiles);
// A function by its name ("undo") or its number; a keystroke whose braced
// key names the function knows.
void ApplyEntry(const Json& json, bool touch, corvex::WireAssignment& entry);
std::vector<corvex::WireAssignment> EntriesFrom(const Json& json, bool touch);

// The value of a command-line "name=value", kept as the text it is: each
// key reads it by its own rule (a whole number, a number, true/false,
// "l,t,r,b" for a rectangle, whose work-area sides may carry "mm" or "%"),
// so "2.5" is refused where a whole number is meant rather than rounded,
// and a text such as a keystroke of digits stays a text.
Json FieldValue(const std::string& text);

// A function code as a person reads it: "undo", or "keystroke-41 (41)"
// for a code that runs as another does; an unknown code as its number.
std::string FunctionText(int32_t code);

// The keys of a group that are the service's own or kept only for scripts
// under their old spelling: `get` shows them only with --json.
bool IsHiddenKey(const std::string& key);

// "l, t, r, b" of a work area with its size in millimetres and its share of
// the surface.
std::string WorkAreaText(const Json& area, const TabletShape& shape);

}  // namespace ctl
