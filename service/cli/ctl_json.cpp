#include "service/cli/ctl_json.h"

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/pipe_text.h"

namespace ctl {

namespace {

std::string Ansi(const char* text, size_t size) {
  const std::string raw(text, strnlen(text, size));
  const int units = MultiByteToWideChar(CP_ACP, 0, raw.data(), static_cast<int>(raw.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, raw.data(), static_cast<int>(raw.size()), wide.data(), units);
  return Utf8(wide);
}

std::string FieldText(const wchar_t* field, size_t units) {
  std::wstring text;
  corvex::GetRecordText(field, units, text);
  return Utf8(text);
}

[[noreturn]] void Bad(const std::string& key, const std::string& why) {
  throw BadInput("\"" + key + "\": " + why);
}

template <class T>
T Integer(const std::string& key, const Json& value) {
  if (value.is_boolean()) return static_cast<T>(value.get<bool>() ? 1 : 0);
  if (!value.is_number()) Bad(key, "a whole number is expected");
  const double number = value.get<double>();
  if (std::floor(number) != number || number < static_cast<double>(std::numeric_limits<T>::min()) ||
      number > static_cast<double>(std::numeric_limits<T>::max())) {
    Bad(key, "a whole number from " + std::to_string(+std::numeric_limits<T>::min()) + " to " +
                 std::to_string(+std::numeric_limits<T>::max()) + " is expected");
  }
  return static_cast<T>(number);
}

float Real(const std::string& key, const Json& value) {
  if (!value.is_number()) Bad(key, "a number is expected");
  return value.get<float>();
}

std::wstring Text(const std::string& key, const Json& value, size_t units) {
  if (!value.is_string()) Bad(key, "a text is expected");
  const std::wstring text = Wide(value.get<std::string>());
  if (text.size() >= units) Bad(key, "longer than " + std::to_string(units - 1) + " characters");
  return text;
}

void Rect(const std::string& key, const Json& value, int32_t& left, int32_t& top, int32_t& right,
          int32_t& bottom) {
  if (!value.is_array() || value.size() != 4) Bad(key, "[left, top, right, bottom] is expected");
  left = Integer<int32_t>(key, value[0]);
  top = Integer<int32_t>(key, value[1]);
  right = Integer<int32_t>(key, value[2]);
  bottom = Integer<int32_t>(key, value[3]);
}

void Object(const std::string& what, const Json& json) {
  if (!json.is_object()) throw BadInput(what + ": an object of named values is expected");
}

}  // namespace

std::string Utf8(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr,
                      nullptr);
  return out;
}

std::wstring Wide(const std::string& utf8) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), units);
  return out;
}

Json DeviceJson(uint32_t index, const corvex::DeviceInfoRecord& info, const corvex::DeviceCapsRecord& caps) {
  return Json{{"tablet", index},
              {"deviceHandle", info.deviceHandle},
              {"model", Ansi(info.modelName, sizeof info.modelName)},
              {"vendorId", info.vendorId},
              {"productId", info.productId},
              {"maxX", caps.maxX},
              {"maxY", caps.maxY},
              {"maxPressure", caps.maxPressure},
              {"hotkeyCount", caps.hotkeyCount},
              {"softkeyCount", caps.softkeyCount},
              {"dialCount", caps.dialCount},
              {"touchCount", caps.touchCount},
              {"penDisplay", caps.newGeneration != 0},
              {"firmwareVersion", caps.firmwareVersion},
              {"attributeByte", caps.attributeByte},
              {"attributeWord", caps.attributeWord}};
}

Json PenJson(const corvex::PenInfoRecord& r) {
  return Json{{"pressureLeft", r.pressureLeft},
              {"pressureMiddleX", r.pressureMiddleX},
              {"pressureMiddleY", r.pressureMiddleY},
              {"pressureRight", r.pressureRight},
              {"reportRate", r.reportRate},
              {"penFirstBtnReassigned", r.penFirstBtnReassigned},
              {"penSecondBtnReassigned", r.penSecondBtnReassigned}};
}

Json WorkModeJson(const corvex::WorkModeRecord& r) {
  return Json{{"workArea", {r.workAreaLeft, r.workAreaTop, r.workAreaRight, r.workAreaBottom}},
              {"workOrientation", r.workOrientation},
              {"tabletWorkMode", r.tabletWorkMode},
              {"windowsInk", r.windowsInk},
              {"mouseRate", r.mouseRate},
              {"clickDisable", r.clickDisable},
              {"fpsGameMode", r.fpsGameMode}};
}

Json ScreenJson(const corvex::ScreenMapRecord& r) {
  return Json{{"screenId", r.screenId},
              {"screenMap", {r.screenMapLeft, r.screenMapTop, r.screenMapRight, r.screenMapBottom}},
              {"screenName", FieldText(r.screenName, corvex::kScreenNameUnits)},
              {"antiAliasing", r.antiAliasing},
              {"matchRation", r.matchRation},
              {"tabletMonitorNumber", r.tabletMonitorNumber}};
}

Json CalibrationJson(const corvex::CalibrationRecord& r) {
  return Json{{"calibrated", r.calibrated != 0}, {"kX", r.kX}, {"kY", r.kY}, {"kcLX", r.kcLX}, {"kcLY", r.kcLY}};
}

Json ProfilesJson(const std::vector<corvex::WireProfile>& profiles) {
  Json json = Json::array();
  for (const corvex::WireProfile& profile : profiles) {
    json.push_back(Json{{"name", Utf8(profile.name)}, {"path", Utf8(profile.path)}});
  }
  return json;
}

Json EntriesJson(const std::vector<corvex::WireAssignment>& entries, bool touch) {
  Json json = Json::array();
  for (const corvex::WireAssignment& entry : entries) {
    Json item;
    if (touch) item["gestureName"] = Utf8(entry.gestureName);
    item["function"] = entry.function;
    item["keyStroke"] = Utf8(entry.keyStroke);
    if (!touch) item["appPath"] = Utf8(entry.appPath);
    json.push_back(std::move(item));
  }
  return json;
}

void ApplyPen(const Json& json, corvex::PenInfoRecord& r) {
  Object("pen", json);
  for (const auto& [key, value] : json.items()) {
    if (key == "pressureLeft") r.pressureLeft = Real(key, value);
    else if (key == "pressureMiddleX") r.pressureMiddleX = Real(key, value);
    else if (key == "pressureMiddleY") r.pressureMiddleY = Real(key, value);
    else if (key == "pressureRight") r.pressureRight = Real(key, value);
    else if (key == "reportRate") r.reportRate = Real(key, value);
    else if (key == "penFirstBtnReassigned") r.penFirstBtnReassigned = Integer<uint8_t>(key, value);
    else if (key == "penSecondBtnReassigned") r.penSecondBtnReassigned = Integer<uint8_t>(key, value);
    else Bad(key, "not a pen setting");
  }
}

void ApplyWorkMode(const Json& json, corvex::WorkModeRecord& r) {
  Object("workmode", json);
  for (const auto& [key, value] : json.items()) {
    if (key == "workArea") {
      int32_t left, top, right, bottom;
      Rect(key, value, left, top, right, bottom);
      r.workAreaLeft = left;
      r.workAreaTop = top;
      r.workAreaRight = right;
      r.workAreaBottom = bottom;
    } else if (key == "workOrientation") r.workOrientation = Integer<uint16_t>(key, value);
    else if (key == "tabletWorkMode") r.tabletWorkMode = Integer<uint8_t>(key, value);
    else if (key == "windowsInk") r.windowsInk = Integer<uint8_t>(key, value);
    else if (key == "mouseRate") r.mouseRate = Integer<uint8_t>(key, value);
    else if (key == "clickDisable") r.clickDisable = Integer<uint8_t>(key, value);
    else if (key == "fpsGameMode") r.fpsGameMode = Integer<uint8_t>(key, value);
    else Bad(key, "not a work-mode setting");
  }
}

void ApplyScreen(const Json& json, corvex::ScreenMapRecord& r) {
  Object("screen", json);
  for (const auto& [key, value] : json.items()) {
    if (key == "screenMap") {
      int32_t left, top, right, bottom;
      Rect(key, value, left, top, right, bottom);
      r.screenMapLeft = left;
      r.screenMapTop = top;
      r.screenMapRight = right;
      r.screenMapBottom = bottom;
    } else if (key == "screenId") r.screenId = Integer<uint32_t>(key, value);
    else if (key == "screenName") corvex::PutRecordText(r.screenName, Text(key, value, corvex::kScreenNameUnits));
    else if (key == "antiAliasing") r.antiAliasing = Integer<uint8_t>(key, value);
    else if (key == "matchRation") r.matchRation = Integer<uint8_t>(key, value);
    else if (key == "tabletMonitorNumber") continue;  // the service's own; never set
    else Bad(key, "not a screen setting");
  }
}

void ApplyCalibration(const Json& json, corvex::CalibrationRecord& r) {
  Object("calibration", json);
  for (const auto& [key, value] : json.items()) {
    if (key == "calibrated") r.calibrated = Integer<uint8_t>(key, value) != 0 ? 1 : 0;
    else if (key == "kX") r.kX = Real(key, value);
    else if (key == "kY") r.kY = Real(key, value);
    else if (key == "kcLX") r.kcLX = Real(key, value);
    else if (key == "kcLY") r.kcLY = Real(key, value);
    else Bad(key, "not a calibration value");
  }
}

std::vector<corvex::WireProfile> ProfilesFrom(const Json& json) {
  if (!json.is_array()) throw BadInput("profiles: a list of {\"name\", \"path\"} is expected");
  std::vector<corvex::WireProfile> profiles;
  for (const Json& item : json) {
    Object("profile", item);
    corvex::WireProfile profile;
    for (const auto& [key, value] : item.items()) {
      if (key == "name") profile.name = Text(key, value, corvex::kApplicationNameUnits);
      else if (key == "path") profile.path = Text(key, value, corvex::kApplicationPathUnits);
      else if (key == "penButtons" || key == "hotkeys" || key == "softkeys" || key == "dial" || key == "touch") continue;
      else Bad(key, "not a profile value");
    }
    profiles.push_back(std::move(profile));
  }
  return profiles;
}

void ApplyEntry(const Json& json, bool touch, corvex::WireAssignment& entry) {
  Object("entry", json);
  for (const auto& [key, value] : json.items()) {
    if (key == "function") entry.function = Integer<int32_t>(key, value);
    else if (key == "keyStroke") entry.keyStroke = Text(key, value, corvex::kKeyStrokeUnits);
    else if (key == "appPath" && !touch) entry.appPath = Text(key, value, corvex::kAppPathUnits);
    else if (key == "gestureName" && touch) entry.gestureName = Text(key, value, corvex::kGestureNameUnits);
    else Bad(key, touch ? "not a value of a touch entry" : "not a value of an entry");
  }
}

std::vector<corvex::WireAssignment> EntriesFrom(const Json& json, bool touch) {
  const Json& list = json.is_object() && json.contains("entries") ? json["entries"] : json;
  if (!list.is_array()) throw BadInput("entries: a list of entries is expected");
  std::vector<corvex::WireAssignment> entries;
  for (const Json& item : list) {
    corvex::WireAssignment entry;
    ApplyEntry(item, touch, entry);
    entries.push_back(std::move(entry));
  }
  return entries;
}

Json FieldValue(const std::string& text) {
  if (text == "true") return true;
  if (text == "false") return false;
  char* end = nullptr;
  if (!text.empty()) {
    const double number = std::strtod(text.c_str(), &end);
    if (end != nullptr && *end == '\0') return number;
  }
  // "l,t,r,b"
  Json rect = Json::array();
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const long value = std::strtol(part.c_str(), &end, 10);
    if (part.empty() || *end != '\0') return text;
    rect.push_back(value);
    if (comma == std::string::npos) return i == 3 ? rect : Json(text);
    start = comma + 1;
  }
  return text;
}

}  // namespace ctl
