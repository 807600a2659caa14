#pragma once
// The function page's application profiles as plain logic: what the strip
// shows, whether an application may be added, how the records change when
// one is added or removed, and the exchanges that store them.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/pipe_records.h"
#include "settings_app/link/device_entry.h"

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

// The applications the entry's list holds, bounded by the bytes it holds.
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

// Appends a profile for application with a copy of the default profile's
// lists and selects it. The caller has checked it.
void AppendApplication(DeviceEntry& entry, const Application& application);
// Removes profile index (never the default profile) and selects the one
// now at its place, or the last.
void RemoveApplication(DeviceEntry& entry, int32_t index);

// One record for a set command. The count never claims more entries than
// the record holds.
struct Exchange {
  corvex::PipeCommand command;
  std::vector<uint8_t> record;
};
// The list, then each profile's five lists numbered by position.
std::vector<Exchange> StoreSequence(const DeviceEntry& entry);
// Sends the sequence until one exchange fails; true when all were sent.
bool StoreProfiles(const DeviceEntry& entry, const std::function<bool(const Exchange&)>& send);

// A text field of fixed width as a string (up to its first zero).
std::wstring FieldText(const wchar_t* field, size_t units);

}  // namespace profiles
