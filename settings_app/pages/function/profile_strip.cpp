/*
 * Turns a device entry's profiles into what the function page's strip shows, and into the new
 * profile lists for adding or removing an application. BuildStrip shows only the page of
 * kProfilesPerPage profiles that holds the selected one, and works out which strip buttons can be
 * used. CheckNewApplication is meant to vet an application before WithApplication appends it.
 * WithoutApplication and SelectedAfterRemove together handle a removal, and both leave profile 0
 * in place.
 */
#include "settings_app/pages/function/profile_strip.h"

#include <windows.h>

#include <algorithm>

namespace profiles {

namespace {

// An empty path never matches, not even another empty one. The comparison ignores case.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  if (a.empty() || b.empty()) return false;
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

}  // namespace

std::vector<Application> Applications(const DeviceEntry& entry) {
  std::vector<Application> applications;
  applications.reserve(entry.profiles.size());
  for (const doc::Profile& profile : entry.profiles) applications.push_back({profile.name, profile.path});
  return applications;
}

StripView BuildStrip(const DeviceEntry& entry, const std::wstring& allApp, const std::wstring& others) {
  StripView view;
  const std::vector<Application> applications = Applications(entry);
  const uint32_t count = static_cast<uint32_t>(applications.size());
  if (count == 0) return view;
  // A negative selection becomes 0 and one past the end becomes the last profile. With a page size
  // of 4, a selection of 5 gives pageStart 4 and selectedItem 1.
  const uint32_t selected = std::min<uint32_t>(static_cast<uint32_t>(std::max(entry.selectedProfile, 0)), count - 1);
  view.pageStart = selected / kProfilesPerPage * kProfilesPerPage;
  const uint32_t end = std::min(count, view.pageStart + kProfilesPerPage);
  for (uint32_t i = view.pageStart; i < end; ++i) {
    if (i == 0) {
      // Profile 0 is the default profile and has no path. It is named others once any application
      // profile exists, and allApp while it stands alone.
      view.items.push_back({count >= 2 ? others : allApp, L"", true});
    } else {
      view.items.push_back({applications[i].name, applications[i].path, false});
    }
  }
  view.selectedItem = static_cast<int>(selected % kProfilesPerPage);
  view.previous = selected > 0;
  view.remove = selected > 0;
  view.next = selected + 1 < count;
  view.add = count < kMaxProfiles;
  return view;
}

Refusal CheckNewApplication(const DeviceEntry& entry, const Application& application) {
  if (application.name.empty() || application.path.empty()) return Refusal::kEmpty;
  if (application.name.size() >= corvex::kApplicationNameUnits) return Refusal::kNameTooLong;
  if (application.path.size() >= corvex::kApplicationPathUnits) return Refusal::kPathTooLong;
  const std::vector<Application> applications = Applications(entry);
  for (const Application& existing : applications) {
    // The service picks a profile by the program's path: a second profile
    // for the same program would never apply.
    if (existing.name == application.name || SamePath(existing.path, application.path)) return Refusal::kDuplicate;
  }
  if (applications.size() >= kMaxProfiles) return Refusal::kTooMany;
  return Refusal::kNone;
}

std::vector<doc::Profile> WithApplication(const DeviceEntry& entry, const Application& application) {
  std::vector<doc::Profile> profiles = entry.profiles;
  doc::Profile added;
  // A new profile starts with a copy of the default profile's lists.
  if (!profiles.empty()) added.lists = profiles.front().lists;
  added.name = application.name;
  added.path = application.path;
  profiles.push_back(std::move(added));
  return profiles;
}

std::vector<doc::Profile> WithoutApplication(const DeviceEntry& entry, int32_t index) {
  std::vector<doc::Profile> profiles = entry.profiles;
  // Index 0 (the default) and out-of-range indexes leave the list unchanged.
  if (index > 0 && static_cast<size_t>(index) < profiles.size()) profiles.erase(profiles.begin() + index);
  return profiles;
}

int32_t SelectedAfterRemove(int32_t selected, int32_t index, uint32_t count) {
  if (index <= 0 || static_cast<uint32_t>(index) >= count) return selected;
  // count is the size before the removal, so count - 2 is the last index afterwards. With count 3,
  // selected 2 and index 2, the selection becomes 1.
  return std::min(selected, static_cast<int32_t>(count) - 2);
}

}  // namespace profiles
