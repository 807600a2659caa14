#pragma once
// What the service asked the window to read again, gathered until the
// window may read it: while the user has a dialog, a menu or a drag open,
// and over a burst of events (another program's change posts one event per
// list it changed). Plain logic: the window feeds it the events and, when
// it may, takes one coalesced set of reads.

#include <cstdint>
#include <vector>

namespace app {

struct PendingReloads {
  // The link reconnected (the service was restarted): the list is read
  // whole, which covers every arrival, removal and settings reload.
  bool wholeList = false;
  // Arrivals and removals, each tablet once with the last thing it did, in
  // the order of those last events.
  struct Plug {
    uint64_t handle;
    bool arrived;
  };
  std::vector<Plug> plugs;
  // Tablets whose settings are read again; allSettings: every one.
  bool allSettings = false;
  std::vector<uint64_t> settings;
  // The displays changed.
  bool displays = false;

  bool empty() const { return !wholeList && plugs.empty() && !allSettings && settings.empty() && !displays; }
};

class CReloadQueue {
 public:
  void Reconnected();
  void Arrived(uint64_t handle);
  void Removed(uint64_t handle);
  // Event 10: handle 0 for every tablet.
  void SettingsChanged(uint64_t handle);
  void DisplaysChanged();

  // Whether what waits would read the tablet of handle again (or drop it):
  // a change the user makes to it now would be made to stale settings.
  bool Touches(uint64_t handle) const;
  bool empty() const { return pending_.empty(); }
  // Only settings reloads wait (no arrival, removal, reconnect or display
  // change, which are read at once).
  bool OnlySettings() const {
    return !pending_.wholeList && pending_.plugs.empty() && !pending_.displays &&
           (pending_.allSettings || !pending_.settings.empty());
  }
  // Everything that waits, once; the queue is empty after.
  PendingReloads Take();

 private:
  void Plug(uint64_t handle, bool arrived);
  PendingReloads pending_;
};

}  // namespace app
