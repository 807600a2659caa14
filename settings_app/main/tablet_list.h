#pragma once
// The settings window's tablets as plain logic: the device list in the
// service's order, the selected tablet, and what the window shows for them
// (the selector's lines, the tablet tabs, the page, the pages' tablet) when
// a tablet arrives, leaves, is chosen or has its settings reloaded. No
// window and no pipe: the window loads the records and shows what this
// class says.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings_app/document/device_entry.h"

namespace app {

// What the window redoes after a change of the list.
struct TabletListChange {
  // Rebuild the selector from Names(), showing SelectorPosition().
  bool selector = false;
  // Show or hide the tablet tabs, select PageToShow() if it is not 0, and
  // give Selected() to the pen, mapping and function pages.
  bool selection = false;
  // Give Selected() to those pages again: its records were read anew.
  bool pages = false;
  // Entries no longer listed. The pages may still point at them, so they
  // are freed only after the window has shown the change.
  std::vector<std::unique_ptr<DeviceEntry>> released;
};

class CTabletList {
 public:
  // The list read at start or after a reconnect; the first tablet is selected.
  TabletListChange Load(std::vector<std::unique_ptr<DeviceEntry>> entries);
  // A tablet plugged in (its records loaded): appended, or in place of the
  // entry of the same handle. The selection stays; without one the first
  // tablet becomes selected.
  TabletListChange Arrive(std::unique_ptr<DeviceEntry> entry);
  // A tablet unplugged. The selected one gives way to the first remaining;
  // a handle no entry has only rebuilds the selector.
  TabletListChange Remove(uint64_t handle);
  // The user chose selector line index; beyond the list the selection stays.
  TabletListChange Choose(int index);
  // The tablets whose settings another client changed: the one of handle,
  // every tablet for 0, none for a handle no entry has.
  std::vector<DeviceEntry*> ReloadTargets(uint64_t handle) const;
  // After the targets' records were read again in place: the selection
  // stays, the pages see the fresh records of the selected tablet.
  TabletListChange Reloaded(const std::vector<DeviceEntry*>& targets) const;

  DeviceEntry* Selected() const { return selected_; }
  size_t size() const { return entries_.size(); }
  const DeviceEntry& at(size_t index) const { return *entries_.at(index); }
  // The selector's lines: the model names in list order.
  std::vector<std::wstring> Names() const;
  // The selected tablet's line, -1 without one.
  int SelectorPosition() const;
  // The first listed tablet whose records are not read yet, or nullptr.
  DeviceEntry* NextToLoad() const;
  // The pen, mapping and function tabs are offered only with a selected tablet.
  bool TabletTabs() const { return selected_ != nullptr; }
  // The page the selection shows: the about page without a tablet, the pen
  // page when the one tablet there is becomes the selection, else 0 (the
  // page stays).
  UINT PageToShow() const;

 private:
  std::vector<std::unique_ptr<DeviceEntry>> entries_;
  DeviceEntry* selected_ = nullptr;
};

// Event 10: reads the targets' records again through load (the service
// link's load sequence, in place) and says what the window redoes.
TabletListChange ReloadSettings(CTabletList& tablets, uint64_t handle,
                                const std::function<void(DeviceEntry&)>& load);

}  // namespace app
