#pragma once
// Every change a page makes to a tablet's settings, as values, and the one
// way it is made: a document store applies it (encodes it, sends it, saves
// the tablet's settings) and the entry then holds it. When the service does
// not take it, the store reads the tablet again, so the entry holds what
// the service holds (with a new generation), and answers false; the page
// shows the entry again and tells the user. One policy for every page.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "settings_app/document/device_entry.h"

namespace doc {

// The fixed records: the pen's curve and rate, the work area and mode, the
// screen the tablet maps to.
struct PenChange {
  corvex::PenInfoRecord pen;
};
struct WorkModeChange {
  corvex::WorkModeRecord mode;
};
struct ScreenMapChange {
  corvex::ScreenMapRecord map;
};
// One list of one profile, whole.
struct ListChange {
  ListKind kind;
  int32_t profile;
  Assignments entries;
};
// The profile list and every profile's lists (an application added or
// removed).
struct ProfilesChange {
  std::vector<Profile> profiles;
};
// The service's defaults: of one entry of a list (-1: all of them); of the
// pen (its curve, then its buttons); of the mapping (the work mode but on a
// pen display, the screen map, a pen display's calibration).
struct ListDefault {
  ListKind kind;
  int32_t profile;
  int32_t entry;
};
struct PenDefaults {};
struct MapDefaults {
  bool penDisplay;
};

using Change =
    std::variant<PenChange, WorkModeChange, ScreenMapChange, ListChange, ProfilesChange, ListDefault, PenDefaults,
                 MapDefaults>;

class IDocumentStore {
 public:
  virtual ~IDocumentStore() = default;
  virtual bool Apply(DeviceEntry& entry, const Change& change) = 0;
};

// What the tablet does while a dialog of the mapping page is open, apart
// from its settings: the pen display's calibration and the two-tap capture
// of a work area run in the service between a begin and an end.
struct CalibrationResult {
  float kX;
  float kY;
  float kcLX;
  float kcLY;
};
struct CapturedTaps {
  int32_t firstX;
  int32_t firstY;
  int32_t secondX;
  int32_t secondY;
};

class ITabletActions {
 public:
  virtual ~ITabletActions() = default;
  virtual bool BeginCalibration(uint64_t deviceHandle) = 0;
  // Takes the service out of calibration mode: with the factors found, or
  // (nullopt) keeping what it had.
  virtual bool EndCalibration(uint64_t deviceHandle, const std::optional<CalibrationResult>& result) = 0;
  virtual bool BeginPointCapture(uint64_t deviceHandle) = 0;
  // Reads the taps, which ends the capture in the service; taps is left as
  // it was unless the service answered.
  virtual bool EndPointCapture(uint64_t deviceHandle, CapturedTaps* taps) = 0;
};

}  // namespace doc
