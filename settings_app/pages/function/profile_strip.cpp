#include "settings_app/pages/function/profile_strip.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace profiles {

namespace {

using corvex::AppListEntry;
using corvex::AppListRecord;
using corvex::AssignmentEntry;
using corvex::AssignmentListRecord;
using corvex::PipeCommand;
using corvex::TouchEntry;

uint32_t ListedCount(const DeviceEntry& entry) {
  if (entry.appList.size() < sizeof(AppListRecord)) return 0;
  const size_t room = (entry.appList.size() - sizeof(AppListRecord)) / sizeof(AppListEntry);
  return static_cast<uint32_t>(std::min<size_t>(entry.AppCount(), room));
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  if (a.empty() || b.empty()) return false;
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

// A list record for a set command: the head with the device, the profile's
// position and a count the entries that follow really hold.
std::vector<uint8_t> ListForSet(const std::vector<uint8_t>& held, uint64_t device, int32_t index,
                                size_t entrySize, uint32_t entriesPerCount) {
  AssignmentListRecord head{};
  if (held.size() >= sizeof head) std::memcpy(&head, held.data(), sizeof head);
  const size_t present = held.size() >= sizeof head ? (held.size() - sizeof head) / entrySize : 0;
  head.count = static_cast<uint32_t>(std::min<size_t>(head.count, present / entriesPerCount));
  head.deviceHandle = device;
  head.profileIndex = index;
  const size_t bytes = sizeof head + size_t{head.count} * entriesPerCount * entrySize;
  std::vector<uint8_t> record(bytes);
  std::memcpy(record.data(), &head, sizeof head);
  if (bytes > sizeof head) std::memcpy(record.data() + sizeof head, held.data() + sizeof head, bytes - sizeof head);
  return record;
}

void CopyField(wchar_t* field, size_t units, const std::wstring& text) {
  std::memset(field, 0, units * sizeof(wchar_t));
  std::memcpy(field, text.data(), std::min(text.size(), units - 1) * sizeof(wchar_t));
}

void SetCount(std::vector<uint8_t>& list, uint32_t count) {
  AppListRecord head{};
  std::memcpy(&head, list.data(), sizeof head);
  head.count = count;
  std::memcpy(list.data(), &head, sizeof head);
}

// Every held list names the profile by its position again.
void Renumber(DeviceEntry& entry) {
  for (size_t k = 0; k < entry.profiles.size(); ++k) {
    ProfileRecords& records = entry.profiles[k];
    for (std::vector<uint8_t>* list : {&records.penButtons, &records.hotkeys, &records.softkeys, &records.dial,
                                       &records.touch}) {
      if (list->size() < sizeof(AssignmentListRecord)) continue;
      const int32_t index = static_cast<int32_t>(k);
      std::memcpy(list->data(), &entry.deviceHandle, sizeof entry.deviceHandle);
      std::memcpy(list->data() + offsetof(AssignmentListRecord, profileIndex), &index, sizeof index);
    }
  }
}

}  // namespace

std::wstring FieldText(const wchar_t* field, size_t units) {
  size_t length = 0;
  while (length < units && field[length] != L'\0') ++length;
  return std::wstring(field, length);
}

std::vector<Application> Applications(const DeviceEntry& entry) {
  std::vector<Application> applications;
  const uint32_t count = ListedCount(entry);
  for (uint32_t i = 0; i < count; ++i) {
    AppListEntry item;
    std::memcpy(&item, entry.appList.data() + sizeof(AppListRecord) + i * sizeof item, sizeof item);
    applications.push_back({FieldText(item.applicationName, corvex::kApplicationNameUnits),
                            FieldText(item.applicationPath, corvex::kApplicationPathUnits)});
  }
  return applications;
}

StripView BuildStrip(const DeviceEntry& entry, const std::wstring& allApp, const std::wstring& others) {
  StripView view;
  const std::vector<Application> applications = Applications(entry);
  const uint32_t count = static_cast<uint32_t>(applications.size());
  if (count == 0) return view;
  const uint32_t selected = std::min<uint32_t>(static_cast<uint32_t>(std::max(entry.selectedProfile, 0)), count - 1);
  view.pageStart = selected / kProfilesPerPage * kProfilesPerPage;
  const uint32_t end = std::min(count, view.pageStart + kProfilesPerPage);
  for (uint32_t i = view.pageStart; i < end; ++i) {
    if (i == 0) {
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

void AppendApplication(DeviceEntry& entry, const Application& application) {
  const uint32_t count = ListedCount(entry);
  entry.appList.resize(corvex::AppListRecordSize(count + 1));
  if (count == 0) {
    AppListRecord head{};
    head.deviceHandle = entry.deviceHandle;
    std::memcpy(entry.appList.data(), &head, sizeof head);
  }
  AppListEntry item{};
  CopyField(item.applicationName, corvex::kApplicationNameUnits, application.name);
  CopyField(item.applicationPath, corvex::kApplicationPathUnits, application.path);
  std::memcpy(entry.appList.data() + corvex::AppListRecordSize(count), &item, sizeof item);
  SetCount(entry.appList, count + 1);
  entry.profiles.resize(count);
  entry.profiles.push_back(entry.profiles.empty() ? ProfileRecords{} : entry.profiles.front());
  entry.selectedProfile = static_cast<int32_t>(count);
  Renumber(entry);
}

void RemoveApplication(DeviceEntry& entry, int32_t index) {
  const uint32_t count = ListedCount(entry);
  if (index <= 0 || static_cast<uint32_t>(index) >= count) return;
  const size_t at = corvex::AppListRecordSize(static_cast<uint32_t>(index));
  entry.appList.erase(entry.appList.begin() + static_cast<ptrdiff_t>(at),
                      entry.appList.begin() + static_cast<ptrdiff_t>(at + sizeof(AppListEntry)));
  entry.appList.resize(corvex::AppListRecordSize(count - 1));
  SetCount(entry.appList, count - 1);
  if (static_cast<size_t>(index) < entry.profiles.size()) entry.profiles.erase(entry.profiles.begin() + index);
  entry.profiles.resize(count - 1);
  entry.selectedProfile = std::min(entry.selectedProfile, static_cast<int32_t>(count) - 2);
  Renumber(entry);
}

std::vector<Exchange> StoreSequence(const DeviceEntry& entry) {
  std::vector<Exchange> sequence;
  const uint32_t count = ListedCount(entry);
  std::vector<uint8_t> list(entry.appList.begin(), entry.appList.begin() + corvex::AppListRecordSize(count));
  if (list.size() < sizeof(AppListRecord)) list.resize(sizeof(AppListRecord));
  std::memcpy(list.data(), &entry.deviceHandle, sizeof entry.deviceHandle);
  SetCount(list, count);
  sequence.push_back({PipeCommand::SetAppList, std::move(list)});
  for (uint32_t k = 0; k < count; ++k) {
    static const ProfileRecords kEmpty;
    const ProfileRecords& records = k < entry.profiles.size() ? entry.profiles[k] : kEmpty;
    const uint64_t device = entry.deviceHandle;
    const int32_t index = static_cast<int32_t>(k);
    const size_t assignment = sizeof(AssignmentEntry);
    sequence.push_back({PipeCommand::SetPenButtonData, ListForSet(records.penButtons, device, index, assignment, 1)});
    sequence.push_back({PipeCommand::SetHotkeyData, ListForSet(records.hotkeys, device, index, assignment, 1)});
    sequence.push_back({PipeCommand::SetSoftkeyData, ListForSet(records.softkeys, device, index, assignment, 1)});
    sequence.push_back({PipeCommand::SetDialData,
                        ListForSet(records.dial, device, index, assignment, corvex::kDialGroupEntries)});
    sequence.push_back({PipeCommand::SetTouchData, ListForSet(records.touch, device, index, sizeof(TouchEntry), 1)});
  }
  return sequence;
}

bool StoreProfiles(const DeviceEntry& entry, const std::function<bool(const Exchange&)>& send) {
  for (const Exchange& exchange : StoreSequence(entry)) {
    if (!send(exchange)) return false;
  }
  return true;
}

}  // namespace profiles
