#pragma once
// DoskaryCtl's JSON form of the settings-pipe records. Keys are the records'
// own field names, so what `get --json` prints is what `set --file` and
// `set name=value` take. Rectangles are [left, top, right, bottom].

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/pipe_lists.h"
#include "common/pipe_records.h"

namespace ctl {

using Json = nlohmann::ordered_json;

// A value or file that does not fit a record; the message says which key.
struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string Utf8(const std::wstring& text);
std::wstring Wide(const std::string& utf8);

Json DeviceJson(uint32_t index, const corvex::DeviceInfoRecord& info, const corvex::DeviceCapsRecord& caps);

Json PenJson(const corvex::PenInfoRecord& record);
Json WorkModeJson(const corvex::WorkModeRecord& record);
Json ScreenJson(const corvex::ScreenMapRecord& record);
Json CalibrationJson(const corvex::CalibrationRecord& record);
Json ProfilesJson(const std::vector<corvex::WireProfile>& profiles);
Json EntriesJson(const std::vector<corvex::WireAssignment>& entries, bool touch);

// Each takes the keys present in json over the record's values and throws
// BadInput for an unknown key or a value of the wrong kind or range.
void ApplyPen(const Json& json, corvex::PenInfoRecord& record);
void ApplyWorkMode(const Json& json, corvex::WorkModeRecord& record);
void ApplyScreen(const Json& json, corvex::ScreenMapRecord& record);
void ApplyCalibration(const Json& json, corvex::CalibrationRecord& record);
std::vector<corvex::WireProfile> ProfilesFrom(const Json& json);
void ApplyEntry(const Json& json, bool touch, corvex::WireAssignment& entry);
std::vector<corvex::WireAssignment> EntriesFrom(const Json& json, bool touch);

// A command-line "name=value": a number, true/false, "l,t,r,b" for a
// rectangle, otherwise the text itself.
Json FieldValue(const std::string& text);

}  // namespace ctl
