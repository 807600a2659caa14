/*
 * Converts between the service's fixed-layout wire records and JSON for the control tool, in both
 * directions. The *Json functions turn a record into a JSON object, widening ANSI or UTF-16 text
 * to UTF-8 and printing floats in their shortest form. The Apply* and *From functions take user
 * JSON from a file or the command line, where any value may arrive as text. They change only the
 * keys the JSON names and leave the rest of the record as it was, and the first bad key throws
 * BadInput as "key: reason". A TabletShape built by ShapeOf from the device caps supplies the
 * surface size and pen-display flag that the work-mode and calibration checks need.
 */
#include "service/cli/ctl_json.h"

#include <windows.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>

#include "common/function_names.h"
#include "common/key_names.h"
#include "common/pipe_text.h"
#include "common/setting_limits.h"

namespace ctl {

namespace limits = corvex::limits;

namespace {

// strnlen stops at the first NUL or at the field's size, so a name that fills its whole field
// without a terminator is still read within bounds. The first MultiByteToWideChar call only sizes
// the result and the second fills it; an empty field gives 0 units and an empty string.
std::string Ansi(const char* text, size_t size) {
  const std::string raw(text, strnlen(text, size));
  const int units = MultiByteToWideChar(CP_ACP, 0, raw.data(), static_cast<int>(raw.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, raw.data(), static_cast<int>(raw.size()), wide.data(), units);
  return Utf8(wide);
}

// The record's UTF-16 field is read through GetRecordText, bounded by its capacity in units, and
// then encoded as UTF-8.
std::string FieldText(const wchar_t* field, size_t units) {
  std::wstring text;
  corvex::GetRecordText(field, units, text);
  return Utf8(text);
}

// A value as the user wrote it, for the refusal.
std::string Shown(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// The message reads, for example, "x: takes a whole number from 0 to 9, not 2.5" when Whole
// refuses the value.
[[noreturn]] void Bad(const std::string& key, const std::string& why) { throw BadInput(key + ": " + why); }

// A number, given as a JSON number or, from the command line, as text.
std::optional<double> Number(const Json& value) {
  // strtod must consume the whole text. "12" gives 12, while "12mm" and "12 " give nothing because
  // end stops short of the NUL. A leading space is refused explicitly because strtod would
  // otherwise skip it. "inf" and "nan" do parse, so each caller that needs a finite value checks
  // for one.
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  const std::string text = value.get<std::string>();
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return number;
}

std::string Range(long long low, long long high) {
  return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

// The range is checked on the double before the cast, so the cast never sees a value outside [low,
// high]. "3.0" gives 3, while "3.5", "nan" and 1e20 checked against an int32 range are all
// refused.
long long Whole(const std::string& key, const Json& value, long long low, long long high) {
  const std::optional<double> number = Number(value);
  if (!number || !std::isfinite(*number) || std::floor(*number) != *number || *number < static_cast<double>(low) ||
      *number > static_cast<double>(high)) {
    Bad(key, "takes " + Range(low, high) + ", not " + Shown(value));
  }
  return static_cast<long long>(*number);
}

// The bounds come from T itself, so Whole<uint32_t> takes 0 through 4294967295; long long holds
// every value of the types used here.
template <class T>
T Whole(const std::string& key, const Json& value) {
  return static_cast<T>(Whole(key, value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// Off or on: 0/1 or false/true.
uint8_t Switch(const std::string& key, const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value == "true") return 1;
  if (value == "false") return 0;
  const std::optional<double> number = Number(value);
  if (!number || (*number != 0.0 && *number != 1.0)) Bad(key, "takes 0 or 1 (false or true), not " + Shown(value));
  return static_cast<uint8_t>(*number);
}

// The check runs on the value after narrowing to float, so it judges what will actually be stored.
// The 0.0f is never tested: without a number the || short-circuits to the refusal.
float Real(const std::string& key, const Json& value, bool (*usable)(float), const std::string& range) {
  const std::optional<double> number = Number(value);
  const float real = number ? static_cast<float>(*number) : 0.0f;
  if (!number || !usable(real)) Bad(key, "takes " + range + ", not " + Shown(value));
  return real;
}

// units is the field's capacity including its terminator, so at most units - 1 UTF-16 units fit.
// The length is counted after conversion, so a character outside the Basic Multilingual Plane
// counts as two.
std::wstring Text(const std::string& key, const Json& value, size_t units) {
  if (!value.is_string()) Bad(key, "takes a text, not " + Shown(value));
  const std::wstring text = Wide(value.get<std::string>());
  if (text.size() >= units) {
    Bad(key, "takes at most " + std::to_string(units - 1) + " characters, not " + std::to_string(text.size()));
  }
  return text;
}

// The four sides of a rectangle: a JSON list or "l,t,r,b".
std::vector<Json> Sides(const std::string& key, const Json& value) {
  // The text is split at every comma and empty pieces are kept. "1,,3,4" gives four sides, one of
  // them empty, which Whole then refuses; "1,2,3" gives three and is refused here. A number or an
  // object leaves the list empty and is refused here too.
  std::vector<Json> sides;
  if (value.is_array()) {
    for (const Json& side : value) sides.push_back(side);
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    size_t start = 0;
    while (true) {
      const size_t comma = text.find(',', start);
      sides.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  if (sides.size() != 4) Bad(key, "takes left,top,right,bottom, not " + Shown(value));
  return sides;
}

// One side of a work area in tablet units: a whole number of units, or
// "12.5mm", or "50%" of the surface along its axis.
long long WorkAreaSide(const std::string& key, const Json& side, uint32_t maximum) {
  // A suffix counts only with something before it, so a bare "mm" or "%" falls through to Whole
  // and is refused. With maxX 20000, "50%" gives a scale of 200 and 50 * 200 = 10000 units;
  // "12.5mm" is multiplied by kTabletUnitsPerMm and rounded. Text without a suffix, and plain
  // numbers, must be whole int32 values. The caller checks every result against the surface.
  if (side.is_string()) {
    std::string text = side.get<std::string>();
    double scale = 0.0;
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "mm") == 0) {
      scale = kTabletUnitsPerMm;
      text.resize(text.size() - 2);
    } else if (text.size() > 1 && text.back() == '%') {
      scale = maximum / 100.0;
      text.pop_back();
    }
    if (scale != 0.0) {
      const std::optional<double> number = Number(text);
      if (!number || !std::isfinite(*number)) {
        Bad(key, "takes sides in tablet units, millimetres (12.5mm) or percent (50%), not " + Shown(side));
      }
      return std::llround(*number * scale);
    }
  }
  return Whole(key, side, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

// Prints one decimal and drops a trailing ".0", so 1.0 mm prints as "1" and 12.5 mm as "12.5".
std::string Millimetres(double units) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", units / kTabletUnitsPerMm);
  std::string out = text;
  if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
  return out;
}

// A zero maximum prints "0%" rather than dividing by zero.
std::string Percent(double units, uint32_t maximum) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f%%", maximum == 0 ? 0.0 : units * 100.0 / maximum);
  return text;
}

void Object(const std::string& what, const Json& json) {
  if (!json.is_object()) throw BadInput(what + ": takes an object of named values");
}

// Gathers, separated by commas, every named key whose scope bits include this scope, for listing
// in a refusal.
std::string KeyNameList(corvex::KeyScope scope) {
  std::string names;
  for (const corvex::NamedKey& key : corvex::kNamedKeys) {
    if ((key.scopes & corvex::KeyScopeBit(scope)) == 0) continue;
    names += (names.empty() ? "" : ", ") + Utf8(std::wstring(key.name));
  }
  return names;
}

// A known name is tried first, then a number. The number must be whole, under 1e9 in magnitude so
// that the int32 cast is exact, and a known function, so the text "7" is taken as well. Bad never
// returns, so no return statement follows it.
int32_t FunctionCode(const std::string& key, const Json& value) {
  if (value.is_string()) {
    const std::string name = value.get<std::string>();
    if (const corvex::FunctionName* f = corvex::FindFunction(std::string_view(name))) return f->code;
  }
  const std::optional<double> number = Number(value);
  if (number && std::floor(*number) == *number && std::fabs(*number) < 1e9 &&
      corvex::IsKnownFunction(static_cast<int32_t>(*number))) {
    return static_cast<int32_t>(*number);
  }
  Bad(key, "takes a function name or number (see DoskaryCtl functions), not " + Shown(value));
}

}  // namespace

// This is a two-pass conversion: the first call sizes the output and the second writes it. Empty
// input gives 0 bytes and an empty string.
std::string Utf8(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr,
                      nullptr);
  return out;
}

// Works the same way as Utf8 in the other direction, decoding UTF-8 into UTF-16.
std::wstring Wide(const std::string& utf8) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), units);
  return out;
}

// penDisplay is newGeneration != 0, the same test DeviceJson reports under "penDisplay".
TabletShape ShapeOf(const corvex::DeviceCapsRecord& caps) {
  return TabletShape{caps.maxX, caps.maxY, caps.newGeneration != 0, caps.hotkeyCount, caps.dialCount};
}

double Plain(float value) {
  if (!std::isfinite(value)) return value;
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text - 1, value);
  *result.ptr = '\0';
  return std::strtod(text, nullptr);
}

// The model name is read by Ansi, bounded by the field's size, so an unterminated name does not
// run past it.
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
  return Json{{"pressureLeft", Plain(r.pressureLeft)},
              {"pressureMiddleX", Plain(r.pressureMiddleX)},
              {"pressureMiddleY", Plain(r.pressureMiddleY)},
              {"pressureRight", Plain(r.pressureRight)},
              {"reportRate", Plain(r.reportRate)},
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

// Every key written here is accepted by ApplyScreen, with tabletMonitorNumber ignored there, so
// this object can be applied back without a refusal.
Json ScreenJson(const corvex::ScreenMapRecord& r) {
  return Json{{"screenId", r.screenId},
              {"screenMap", {r.screenMapLeft, r.screenMapTop, r.screenMapRight, r.screenMapBottom}},
              {"screenName", FieldText(r.screenName, corvex::kScreenNameUnits)},
              {"antiAliasing", r.antiAliasing},
              {"matchRation", r.matchRation},
              {"tabletMonitorNumber", r.tabletMonitorNumber}};
}

Json CalibrationJson(const corvex::CalibrationRecord& r) {
  return Json{{"calibrated", r.calibrated != 0},
              {"kX", Plain(r.kX)},
              {"kY", Plain(r.kY)},
              {"kcLX", Plain(r.kcLX)},
              {"kcLY", Plain(r.kcLY)}};
}

Json ProfilesJson(const std::vector<corvex::WireProfile>& profiles) {
  Json json = Json::array();
  for (const corvex::WireProfile& profile : profiles) {
    json.push_back(Json{{"name", Utf8(profile.name)}, {"path", Utf8(profile.path)}});
  }
  return json;
}

// Touch entries carry gestureName and no appPath, and other entries carry appPath and no
// gestureName, matching the keys ApplyEntry accepts.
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

// The curve keys fall through to set curve; every other accepted key uses continue to skip that.
// The curve check then runs on the record's merged values, so changing one point is judged against
// the three points already stored.
void ApplyPen(const Json& json, corvex::PenInfoRecord& r) {
  Object("pen", json);
  const std::string point = "a number from 0 to 1";
  bool curve = false;
  for (const auto& [key, value] : json.items()) {
    if (key == "pressureLeft") r.pressureLeft = Real(key, value, limits::IsCurvePoint, point);
    else if (key == "pressureMiddleX") r.pressureMiddleX = Real(key, value, limits::IsCurvePoint, point);
    else if (key == "pressureMiddleY") r.pressureMiddleY = Real(key, value, limits::IsCurvePoint, point);
    else if (key == "pressureRight") r.pressureRight = Real(key, value, limits::IsCurvePoint, point);
    else if (key == "reportRate") {
      // The rate is given as a whole number but stored in the record's float field.
      r.reportRate = static_cast<float>(Whole(key, value, limits::kMinReportRate, limits::kMaxReportRate));
      continue;
    } else if (key == "penFirstBtnReassigned") {
      r.penFirstBtnReassigned = Switch(key, value);
      continue;
    } else if (key == "penSecondBtnReassigned") {
      r.penSecondBtnReassigned = Switch(key, value);
      continue;
    } else Bad(key, "is not a pen setting (pressureLeft, pressureMiddleX, pressureMiddleY, pressureRight, "
                    "reportRate, penFirstBtnReassigned, penSecondBtnReassigned)");
    curve = true;
  }
  if (curve && !limits::IsUsableCurve(r.pressureLeft, r.pressureMiddleX, r.pressureMiddleY, r.pressureRight)) {
    char text[160];
    std::snprintf(text, sizeof text, "takes pressureLeft <= pressureMiddleX <= pressureRight with the left end "
                  "left of the right end, not %g <= %g <= %g",
                  Plain(r.pressureLeft), Plain(r.pressureMiddleX), Plain(r.pressureRight));
    Bad("pressure curve", text);
  }
}

// Left and right are scaled and bounded by maxX, top and bottom by maxY, so "50%" means a
// different number of units on each axis.
void ApplyWorkMode(const Json& json, const TabletShape& shape, corvex::WorkModeRecord& r) {
  Object("workmode", json);
  for (const auto& [key, value] : json.items()) {
    if (key == "workArea") {
      const std::vector<Json> sides = Sides(key, value);
      const long long left = WorkAreaSide(key, sides[0], shape.maxX);
      const long long top = WorkAreaSide(key, sides[1], shape.maxY);
      const long long right = WorkAreaSide(key, sides[2], shape.maxX);
      const long long bottom = WorkAreaSide(key, sides[3], shape.maxY);
      if (!limits::IsWorkArea(left, top, right, bottom, shape.maxX, shape.maxY)) {
        Bad(key, "takes left,top,right,bottom inside the surface (0,0," + std::to_string(shape.maxX) + "," +
                     std::to_string(shape.maxY) + " units, " + Millimetres(shape.maxX) + " x " +
                     Millimetres(shape.maxY) + " mm), left before right and top above bottom, not " +
                     std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) + "," +
                     std::to_string(bottom));
      }
      // The service makes a pen display's work area its whole surface.
      if (shape.penDisplay && (left != 0 || top != 0 || right != shape.maxX || bottom != shape.maxY)) {
        Bad(key, "a pen display always uses its whole surface, 0,0," + std::to_string(shape.maxX) + "," +
                     std::to_string(shape.maxY));
      }
      r.workAreaLeft = static_cast<int32_t>(left);
      r.workAreaTop = static_cast<int32_t>(top);
      r.workAreaRight = static_cast<int32_t>(right);
      r.workAreaBottom = static_cast<int32_t>(bottom);
    } else if (key == "workOrientation") {
      // Orientation and mouse rate must be whole numbers within the limits from setting_limits.h.
      r.workOrientation = static_cast<uint16_t>(Whole(key, value, limits::kMinOrientation, limits::kMaxOrientation));
    } else if (key == "tabletWorkMode") r.tabletWorkMode = Switch(key, value);
    else if (key == "windowsInk") r.windowsInk = Switch(key, value);
    else if (key == "mouseRate") {
      r.mouseRate = static_cast<uint8_t>(Whole(key, value, limits::kMinMouseRate, limits::kMaxMouseRate));
    }
    else if (key == "clickDisable") r.clickDisable = Switch(key, value);
    else if (key == "fpsGameMode") r.fpsGameMode = Switch(key, value);
    else Bad(key, "is not a work-mode setting (workArea, workOrientation, tabletWorkMode, windowsInk, mouseRate, "
                  "clickDisable, fpsGameMode)");
  }
}

// Every key ScreenJson writes is accepted, so a screen object read from the service can be applied
// unchanged.
void ApplyScreen(const Json& json, corvex::ScreenMapRecord& r) {
  Object("screen", json);
  for (const auto& [key, value] : json.items()) {
    if (key == "screenMap") {
      const std::vector<Json> sides = Sides(key, value);
      const int32_t left = Whole<int32_t>(key, sides[0]);
      const int32_t top = Whole<int32_t>(key, sides[1]);
      const int32_t right = Whole<int32_t>(key, sides[2]);
      const int32_t bottom = Whole<int32_t>(key, sides[3]);
      // Equal sides are refused as well, so the map always has a width and height of at least one
      // pixel; negative coordinates are allowed.
      if (left >= right || top >= bottom) {
        Bad(key, "takes left,top,right,bottom in desktop pixels with left before right and top above bottom, not " +
                     std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) + "," +
                     std::to_string(bottom));
      }
      r.screenMapLeft = left;
      r.screenMapTop = top;
      r.screenMapRight = right;
      r.screenMapBottom = bottom;
    } else if (key == "screenId") r.screenId = Whole<uint32_t>(key, value);
    else if (key == "screenName") corvex::PutRecordText(r.screenName, Text(key, value, corvex::kScreenNameUnits));
    else if (key == "antiAliasing") r.antiAliasing = Switch(key, value);
    else if (key == "matchRation") r.matchRation = Switch(key, value);
    else if (key == "tabletMonitorNumber") continue;  // the service's own; never set
    else Bad(key, "is not a screen setting (screenId, screenMap, screenName, antiAliasing)");
  }
}

// The calibrated test runs after the loop on the merged record. A tablet that is not a pen display
// is therefore refused even when this JSON leaves calibrated out but the stored record has it set.
void ApplyCalibration(const Json& json, const TabletShape& shape, corvex::CalibrationRecord& r) {
  Object("calibration", json);
  const std::string scale = "a number above 0";
  const std::string offset = "a number";
  for (const auto& [key, value] : json.items()) {
    if (key == "calibrated") r.calibrated = Switch(key, value);
    else if (key == "kX") r.kX = Real(key, value, limits::IsCalibrationScale, scale);
    else if (key == "kY") r.kY = Real(key, value, limits::IsCalibrationScale, scale);
    else if (key == "kcLX") r.kcLX = Real(key, value, limits::IsCalibrationOffset, offset);
    else if (key == "kcLY") r.kcLY = Real(key, value, limits::IsCalibrationOffset, offset);
    else Bad(key, "is not a calibration value (calibrated, kX, kY, kcLX, kcLY)");
  }
  if (r.calibrated != 0 && !shape.penDisplay) {
    Bad("calibrated", "only a pen display is calibrated; this tablet is not one");
  }
}

// The list keys are skipped here and only name and path are read. A profile without a name keeps
// an empty name, which CheckProfiles then refuses.
std::vector<corvex::WireProfile> ProfilesFrom(const Json& json) {
  if (!json.is_array()) throw BadInput("profiles: takes a list of {\"name\", \"path\"}");
  std::vector<corvex::WireProfile> profiles;
  for (const Json& item : json) {
    Object("profile", item);
    corvex::WireProfile profile;
    for (const auto& [key, value] : item.items()) {
      if (key == "name") profile.name = Text(key, value, corvex::kApplicationNameUnits);
      else if (key == "path") profile.path = Text(key, value, corvex::kApplicationPathUnits);
      else if (key == "penButtons" || key == "hotkeys" || key == "softkeys" || key == "dial" || key == "touch") {
        continue;  // the lists, read by the import
      }
      else Bad(key, "is not a profile value (name, path)");
    }
    profiles.push_back(std::move(profile));
  }
  CheckProfiles(profiles);
  return profiles;
}

// A name made only of spaces and tabs counts as empty. Duplicates are compared exactly, so "Paint"
// and "paint" may coexist. The length check is repeated here for lists that reach this function
// without passing through Text.
void CheckProfiles(const std::vector<corvex::WireProfile>& profiles) {
  if (profiles.empty()) throw BadInput("profiles: a tablet keeps at least profile 0, the one for every application");
  if (profiles.size() > corvex::kMaxAppListProfiles) {
    throw BadInput("profiles: at most " + std::to_string(corvex::kMaxAppListProfiles) + ", not " +
                   std::to_string(profiles.size()));
  }
  std::set<std::wstring> names;
  for (size_t k = 0; k < profiles.size(); ++k) {
    const std::wstring& name = profiles[k].name;
    if (name.find_first_not_of(L" \t") == std::wstring::npos) {
      throw BadInput("profile " + std::to_string(k) + ": takes a name that is not empty");
    }
    if (!names.insert(name).second) {
      throw BadInput("profile " + std::to_string(k) + ": another profile is already called \"" + Utf8(name) + "\"");
    }
    if (name.size() >= corvex::kApplicationNameUnits || profiles[k].path.size() >= corvex::kApplicationPathUnits) {
      throw BadInput("profile " + std::to_string(k) + ": takes a name of at most " +
                     std::to_string(corvex::kApplicationNameUnits - 1) + " and a path of at most " +
                     std::to_string(corvex::kApplicationPathUnits - 1) + " characters");
    }
  }
}

// Key names are checked only when this JSON sets function or keyStroke, and then against the
// merged entry, so {"appPath": "x"} alone is not checked. The scope comes from the entry's
// function, so the same key name can be refused under one function and accepted under another.
void ApplyEntry(const Json& json, bool touch, corvex::WireAssignment& entry) {
  Object("entry", json);
  bool keys = false;
  for (const auto& [key, value] : json.items()) {
    if (key == "function") entry.function = FunctionCode(key, value);
    else if (key == "keyStroke") entry.keyStroke = Text(key, value, corvex::kKeyStrokeUnits);
    else if (key == "appPath" && !touch) entry.appPath = Text(key, value, corvex::kAppPathUnits);
    else if (key == "gestureName" && touch) entry.gestureName = Text(key, value, corvex::kGestureNameUnits);
    else Bad(key, touch ? "is not a value of a touch entry (function, keyStroke, gestureName)"
                        : "is not a value of an entry (function, keyStroke, appPath)");
    keys = keys || key == "function" || key == "keyStroke";
  }
  if (!keys) return;
  const corvex::KeyScope scope = corvex::KeyScopeOf(entry.function);
  const std::wstring unknown = corvex::UnknownKeyName(entry.keyStroke, scope);
  if (!unknown.empty()) {
    Bad("keyStroke", "{" + Utf8(unknown) + "} is not a key name " + FunctionText(entry.function) + " knows; it knows " +
                         KeyNameList(scope));
  }
}

// Takes either a bare list or an object holding "entries". entries.size() is the failing item's
// position, which gives messages such as "entry 2, keyStroke: ...".
std::vector<corvex::WireAssignment> EntriesFrom(const Json& json, bool touch) {
  const Json& list = json.is_object() && json.contains("entries") ? json["entries"] : json;
  if (!list.is_array()) throw BadInput("entries: takes a list of entries");
  std::vector<corvex::WireAssignment> entries;
  for (const Json& item : list) {
    corvex::WireAssignment entry;
    try {
      ApplyEntry(item, touch, entry);
    } catch (const BadInput& bad) {
      throw BadInput("entry " + std::to_string(entries.size()) + ", " + bad.what());
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

Json FieldValue(const std::string& text) { return text; }

// An alias prints its code after the name, as in "name (12)". An unknown code prints as "12 (runs
// nothing)".
std::string FunctionText(int32_t code) {
  const corvex::FunctionName* f = corvex::FindFunction(code);
  if (f == nullptr) return std::to_string(code) + " (runs nothing)";
  return f->alias ? std::string(f->name) + " (" + std::to_string(code) + ")" : std::string(f->name);
}

bool IsHiddenKey(const std::string& key) {
  return key == "attributeByte" || key == "attributeWord" || key == "matchRation";
}

// A value that is not a four-item list is printed raw. With maxX 20000 a right side of 10000 shows
// as 50%. When either maximum is 0 only the units are printed.
std::string WorkAreaText(const Json& area, const TabletShape& shape) {
  if (!area.is_array() || area.size() != 4) return area.dump();
  const double l = area[0].get<double>(), t = area[1].get<double>(), r = area[2].get<double>(),
               b = area[3].get<double>();
  std::string text = area[0].dump() + ", " + area[1].dump() + ", " + area[2].dump() + ", " + area[3].dump() + " units";
  if (shape.maxX == 0 || shape.maxY == 0) return text;
  return text + " = " + Millimetres(l) + ", " + Millimetres(t) + ", " + Millimetres(r) + ", " + Millimetres(b) +
         " mm = " + Percent(l, shape.maxX) + ", " + Percent(t, shape.maxY) + ", " + Percent(r, shape.maxX) + ", " +
         Percent(b, shape.maxY) + " of " + Millimetres(shape.maxX) + " x " + Millimetres(shape.maxY) + " mm";
}

}  // namespace ctl
