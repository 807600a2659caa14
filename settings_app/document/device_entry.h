#pragma once
// The settings application's copy of one tablet's settings, as last read
// from the service: decoded once into plain values (the lists through
// common/pipe_lists), which the pages show and change only through a
// document store (document_store.h).

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/pipe_lists.h"
#include "common/pipe_records.h"
#include "settings_app/resources/layout.h"

namespace doc {

// The assignment lists of a profile. The dial's entries come in groups of
// four (one group per dial); a touch entry carries its gesture's name.
enum class ListKind { kPenButtons, kHotkeys, kSoftkeys, kDial, kTouch };
constexpr size_t kListKinds = 5;
using Assignments = std::vector<corvex::WireAssignment>;

// One application profile (the first is the default profile): its name,
// the program it applies to, and its lists.
struct Profile {
  std::wstring name;
  std::wstring path;  // empty for the default profile
  std::array<Assignments, kListKinds> lists;
  Assignments& list(ListKind kind) { return lists[static_cast<size_t>(kind)]; }
  const Assignments& list(ListKind kind) const { return lists[static_cast<size_t>(kind)]; }
  bool operator==(const Profile&) const = default;
};

}  // namespace doc

// A number no entry had before: an entry's generation changes whenever
// its records are read again, or a reload of them is waiting.
uint64_t NewGeneration();

// Which tablet's records, as of which read. A dialog, a menu or a drag
// takes its tablet's identity when it opens and applies what the user
// chose only while the page still shows that same identity.
struct DocumentId {
  uint64_t deviceHandle = 0;
  uint64_t generation = 0;
  bool operator==(const DocumentId& other) const {
    return deviceHandle == other.deviceHandle && generation == other.generation;
  }
  bool operator!=(const DocumentId& other) const { return !(*this == other); }
};

struct DeviceEntry {
  HWND owner = nullptr;
  uint64_t generation = NewGeneration();
  uint64_t deviceHandle = 0;
  corvex::DeviceInfoRecord info{};
  corvex::DeviceCapsRecord caps{};
  // The fixed records are plain structs already; their device handle is
  // the codec's to fill when a change is sent.
  corvex::PenInfoRecord pen{};
  corvex::ScreenMapRecord screenMap{};
  corvex::WorkModeRecord workMode{};
  std::vector<doc::Profile> profiles;  // in the service's order, the default first
  int32_t selectedProfile = 0;
  res::KeyLayout layout;
  // False while only the device information is read (what the selector
  // needs): the window reads a tablet that is not shown after its first paint.
  bool recordsLoaded = false;

  DocumentId Id() const { return {deviceHandle, generation}; }
  // The model name, converted from its 8-bit text with the ANSI code page.
  std::wstring ModelName() const;
  // The profile count (0 before the list was read).
  uint32_t AppCount() const { return static_cast<uint32_t>(profiles.size()); }
};
