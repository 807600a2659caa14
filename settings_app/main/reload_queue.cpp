/*
 * Gathers the service's events into one PendingReloads and folds each new event into what already
 * waits, so that Take hands over a single coalesced set and leaves the queue empty. A reconnect
 * covers every plug and settings reload, an arrival or removal covers that tablet's settings
 * reload, and handle 0 covers every settings reload. Touches answers from the same state without
 * changing it.
 */
#include "settings_app/main/reload_queue.h"

#include <algorithm>
#include <utility>

namespace app {

void CReloadQueue::Reconnected() {
  // The display change outlives the reset: reading the list whole does not cover it.
  const bool displays = pending_.displays;
  pending_ = {};
  pending_.wholeList = true;
  pending_.displays = displays;
}

void CReloadQueue::Plug(uint64_t handle, bool arrived) {
  if (pending_.wholeList) return;
  auto& plugs = pending_.plugs;
  // An earlier event of the same tablet is dropped so the last one stands at the end: arrive 5,
  // arrive 7, remove 5 leaves [7 arrived, 5 removed].
  plugs.erase(std::remove_if(plugs.begin(), plugs.end(), [&](const PendingReloads::Plug& p) { return p.handle == handle; }),
              plugs.end());
  plugs.push_back({handle, arrived});
  // An arrival reads the tablet whole; a removal leaves nothing to read.
  auto& settings = pending_.settings;
  settings.erase(std::remove(settings.begin(), settings.end(), handle), settings.end());
}

void CReloadQueue::Arrived(uint64_t handle) { Plug(handle, true); }
void CReloadQueue::Removed(uint64_t handle) { Plug(handle, false); }

void CReloadQueue::SettingsChanged(uint64_t handle) {
  if (pending_.wholeList || pending_.allSettings) return;
  if (handle == 0) {
    pending_.allSettings = true;
    pending_.settings.clear();
    return;
  }
  for (const PendingReloads::Plug& plug : pending_.plugs) {
    if (plug.handle == handle) return;  // read whole, or gone, anyway
  }
  // A handle asked for twice is read once.
  if (std::find(pending_.settings.begin(), pending_.settings.end(), handle) == pending_.settings.end()) {
    pending_.settings.push_back(handle);
  }
}

void CReloadQueue::DisplaysChanged() { pending_.displays = true; }

bool CReloadQueue::Touches(uint64_t handle) const {
  if (pending_.wholeList || pending_.allSettings) return true;
  for (const PendingReloads::Plug& plug : pending_.plugs) {
    if (plug.handle == handle) return true;
  }
  return std::find(pending_.settings.begin(), pending_.settings.end(), handle) != pending_.settings.end();
}

PendingReloads CReloadQueue::Take() { return std::exchange(pending_, {}); }

}  // namespace app
