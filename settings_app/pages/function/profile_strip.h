#pragma once
// The function page's application profiles as plain logic: what the strip
// shows, whether an application may be added, and how the profiles change
// when one is added or removed (a copy the page then applies).

#include <cstdint>
#include <string>
#include <vector>

#include "common/pipe_records.h"
#include "settings_app/document/device_entry.h"

namespace profiles {

constexpr uint32_t kProfilesPerPage = 5;

// The set-application-list message carries its length in 16 bits: one
// profile more than this would wrap it, and the service would keep none.
constexpr uint32_t kMaxProfiles =
    (0xFFFFu - sizeof(corvex::PipeHeader) - sizeof(corvex::AppListRecord)) / sizeof(corvex::AppListEntry);
static_assert(kMaxProfiles == 90);

struct Application {
  std::wstring name;
  std::wstring path;
};

// The applications the entry's profiles are for, the default first.
std::vector<Application> Applications(const DeviceEntry& entry);

struct StripItem {
  std::wstring text;
  std::wstring path;  // empty for the default profile
  bool isDefault = false;
};

struct StripView {
  uint32_t pageStart = 0;
  std::vector<StripItem> items;  // at most kProfilesPerPage
  int selectedItem = -1;
  bool previous = false;
  bool next = false;
  bool remove = false;
  bool add = false;
};

// What the strip shows for the entry's selected profile. The default profile
// reads allApp while it is the only one and others once there are more.
StripView BuildStrip(const DeviceEntry& entry, const std::wstring& allApp, const std::wstring& others);

enum class Refusal {
  kNone,
  kDuplicate,    // the name, or the path in any case, is already a profile
  kNameTooLong,  // would be cut to fit the record
  kPathTooLong,  // would be cut, naming another program or none
  kEmpty,        // no name or no path
  kTooMany,      // the list is full
};
Refusal CheckNewApplication(const DeviceEntry& entry, const Application& application);

// The profiles with one for application appended, holding a copy of the
// default profile's lists. The caller has checked it.
std::vector<doc::Profile> WithApplication(const DeviceEntry& entry, const Application& application);
// The profiles without profile index (never the default profile).
std::vector<doc::Profile> WithoutApplication(const DeviceEntry& entry, int32_t index);
// The profile selected after a remove of index from count profiles: the
// one now at its place, or the last.
int32_t SelectedAfterRemove(int32_t selected, int32_t index, uint32_t count);

}  // namespace profiles
