#pragma once
// The settings application's copy of one tablet's records, as last read
// from the service. Pages change them in place and send them back.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/pipe_records.h"
#include "settings_app/resources/layout.h"

// The five assignment records of one application profile, each in its wire
// form (record head and entries).
struct ProfileRecords {
  std::vector<uint8_t> penButtons;  // 0x1009
  std::vector<uint8_t> hotkeys;     // 0x100A
  std::vector<uint8_t> softkeys;    // 0x100D
  std::vector<uint8_t> dial;        // 0x100B
  std::vector<uint8_t> touch;       // 0x100C
};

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
  corvex::PenInfoRecord pen{};
  corvex::ScreenMapRecord screenMap{};
  corvex::WorkModeRecord workMode{};
  std::vector<uint8_t> appList;          // AppListRecord and its entries
  std::vector<ProfileRecords> profiles;  // one per application, in list order
  int32_t selectedProfile = 0;
  res::KeyLayout layout;
  // False while only the device information is read (what the selector
  // needs): the window reads a tablet that is not shown after its first paint.
  bool recordsLoaded = false;

  DocumentId Id() const { return {deviceHandle, generation}; }
  // The model name, converted from its 8-bit text with the ANSI code page.
  std::wstring ModelName() const;
  // The profile count the application list holds (0 when it holds none).
  uint32_t AppCount() const;
};
