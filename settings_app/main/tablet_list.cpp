/*
 * Owns the listed entries and keeps a raw pointer to the selected one, which each mutator keeps
 * pointing into entries_ or sets to null. Every mutator returns a TabletListChange naming what the
 * window redoes, and entries it drops or replaces go into released rather than being destroyed.
 * ReloadSettings wraps ReloadTargets and Reloaded around the caller's load.
 */
#include "settings_app/main/tablet_list.h"

#include "settings_app/resources/resource_ids.h"

namespace app {

TabletListChange CTabletList::Load(std::vector<std::unique_ptr<DeviceEntry>> entries) {
  TabletListChange change;
  // The old entries are handed back, not freed, because pages may still point at them.
  change.released = std::move(entries_);
  entries_ = std::move(entries);
  selected_ = entries_.empty() ? nullptr : entries_.front().get();
  change.selector = true;
  change.selection = true;
  return change;
}

TabletListChange CTabletList::Arrive(std::unique_ptr<DeviceEntry> entry) {
  TabletListChange change;
  change.selector = true;
  change.selection = true;
  // A null entry still asks for the selector and selection to be redone.
  if (entry == nullptr) return change;
  for (auto& listed : entries_) {
    if (listed->deviceHandle != entry->deviceHandle) continue;
    // Announced twice (a reconnect read it already): the fresh records win.
    if (selected_ == listed.get()) selected_ = entry.get();
    // The old entry goes to released and the new one takes its slot, so the list order is kept.
    change.released.push_back(std::move(listed));
    listed = std::move(entry);
    return change;
  }
  entries_.push_back(std::move(entry));
  if (selected_ == nullptr) selected_ = entries_.front().get();
  return change;
}

TabletListChange CTabletList::Remove(uint64_t handle) {
  TabletListChange change;
  change.selector = true;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if ((*it)->deviceHandle != handle) continue;
    const bool wasSelected = it->get() == selected_;
    change.released.push_back(std::move(*it));
    // Erasing invalidates it, so the loop must end at the break.
    entries_.erase(it);
    if (wasSelected) selected_ = entries_.empty() ? nullptr : entries_.front().get();
    // Only a matched handle redoes the selection; an unknown one leaves it untouched.
    change.selection = true;
    break;
  }
  return change;
}

TabletListChange CTabletList::Choose(int index) {
  TabletListChange change;
  // An index outside the list, such as -1 from a selector without a selection, keeps the current
  // selection.
  if (index >= 0 && static_cast<size_t>(index) < entries_.size()) {
    selected_ = entries_[static_cast<size_t>(index)].get();
  }
  change.selection = true;
  return change;
}

std::vector<DeviceEntry*> CTabletList::ReloadTargets(uint64_t handle) const {
  std::vector<DeviceEntry*> targets;
  for (const auto& entry : entries_) {
    if (handle == 0 || entry->deviceHandle == handle) targets.push_back(entry.get());
  }
  return targets;
}

TabletListChange CTabletList::Reloaded(const std::vector<DeviceEntry*>& targets) const {
  TabletListChange change;
  change.selector = !targets.empty();  // a model name is read again too
  // Pages are redone only when the selected entry is among the targets, e.g. reloading tablet 5
  // while tablet 7 is selected leaves them alone.
  for (const DeviceEntry* entry : targets) change.pages = change.pages || entry == selected_;
  return change;
}

std::vector<std::wstring> CTabletList::Names() const {
  std::vector<std::wstring> names;
  for (const auto& entry : entries_) names.push_back(entry->ModelName());
  return names;
}

int CTabletList::SelectorPosition() const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].get() == selected_) return static_cast<int>(i);
  }
  return -1;
}

DeviceEntry* CTabletList::NextToLoad() const {
  for (const auto& entry : entries_) {
    if (!entry->recordsLoaded) return entry.get();
  }
  return nullptr;
}

UINT CTabletList::PageToShow() const {
  if (selected_ == nullptr) return IDD_ABOUT_PAGE;
  // With two tablets this gives 0, so the page shown stays.
  return entries_.size() == 1 ? IDD_PEN_PAGE : 0;
}

TabletListChange ReloadSettings(CTabletList& tablets, uint64_t handle,
                                const std::function<void(DeviceEntry&)>& load) {
  const std::vector<DeviceEntry*> targets = tablets.ReloadTargets(handle);
  for (DeviceEntry* entry : targets) load(*entry);
  return tablets.Reloaded(targets);
}

}  // namespace app
