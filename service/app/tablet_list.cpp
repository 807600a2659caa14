#include "service/app/tablet_list.h"

#include <cwchar>

#include "common/diag.h"
#include "common/messages.h"
#include "service/core/clock.h"
#include "service/app/launcher.h"
#include "service/device/device_paths.h"
#include "service/device/usb_connection.h"
#include "service/settings/settings_store.h"
#include "service/tablet/tablet.h"

namespace svc {
namespace {

// A stopped read thread ends at once (its wait is cut short); a device
// driver that holds the read longer does not hold up the window past this.
constexpr DWORD kReadThreadJoinMs = 500;
// A tablet thread handles what is queued (at most 300 reports) and ends; one
// that has not by then is stuck in a call that does not come back, and the
// removals after it must not wait for it.
constexpr DWORD kTabletThreadJoinMs = 2000;

// Frees the tablets left behind whose threads have ended since.
void FreeEndedLeftBehind(CServiceContext& context) {
  for (auto it = context.leftBehind.begin(); it != context.leftBehind.end();) {
    auto* tablet = dynamic_cast<CTablet*>(it->get());
    const bool ended = tablet == nullptr || (tablet->JoinThread(0) && (tablet->connection == nullptr ||
                                                                      tablet->connection->JoinThread(0)));
    it = ended ? context.leftBehind.erase(it) : std::next(it);
  }
}

// Creates and starts the tablet on an opened connection and lists it.
// Returns its device handle, read before the tablet is listed: from then on
// only a lock holder may touch it.
uint64_t ListNewTablet(CServiceContext& context, std::unique_ptr<CUsbConnection> connection) {
  auto tablet = std::make_unique<CTablet>(context, std::move(connection));
  // A tablet whose device query fails is still listed, without threads, so
  // the settings application sees it; Initialize reports the failure.
  tablet->Initialize();
  const uint64_t deviceHandle = tablet->deviceHandle;
  {
    ExclusiveTabletLock lock(context);
    context.tablets.push_back(std::move(tablet));
  }
  if (FindSettingsWindow() == nullptr) SetLaunchPending(context);
  return deviceHandle;
}

bool IsListed(CServiceContext& context, const wchar_t* path) {
  SharedTabletLock lock(context);
  for (const auto& listed : context.tablets) {
    if (listed->connection != nullptr && wcscmp(listed->connection->devicePath, path) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

size_t TabletCount(CServiceContext& context) {
  SharedTabletLock lock(context);
  return context.tablets.size();
}

// The same conversion as discovery's, or a path found at start-up would
// never compare equal to its removal notice.
std::wstring UpperCasePath(const wchar_t* path) {
  return dev::UpperCase(path != nullptr ? std::wstring_view(path) : std::wstring_view());
}

bool TabletArrival(CServiceContext& context, const wchar_t* devicePath) {
  const std::wstring path = UpperCasePath(devicePath);
  uint64_t deviceHandle = 0;
  {
    // See CServiceContext::creationLock.
    corvex::ExclusiveHold creation(context.creationLock);
    // Already found by the start-up discovery: a second handle would
    // deliver every report twice and outlive the removal.
    if (IsListed(context, path.c_str())) return false;
    auto connection = std::make_unique<CUsbConnection>(context);
    if (connection->Open(path.c_str()) == 0) return false;
    deviceHandle = ListNewTablet(context, std::move(connection));
  }
  PostSettingsEvent(corvex::kEventTabletArrival, static_cast<LPARAM>(deviceHandle));
  return true;
}

void AddOpenedTablet(CServiceContext& context, std::unique_ptr<CUsbConnection> connection) {
  if (connection == nullptr) return;
  corvex::ExclusiveHold creation(context.creationLock);
  if (IsListed(context, connection->devicePath)) return;  // its arrival came first
  ListNewTablet(context, std::move(connection));
}

bool TabletRemoval(CServiceContext& context, const wchar_t* devicePath) {
  const std::wstring path = UpperCasePath(devicePath);
  // Start-up discovery may still be setting this very tablet up; without
  // waiting for it the removal would find nothing, and the tablet would stay
  // listed with its device gone and shut out its own next arrival.
  corvex::ExclusiveHold creation(context.creationLock);
  FreeEndedLeftBehind(context);
  CTabletRecord* record = nullptr;
  {
    SharedTabletLock lock(context);
    for (const auto& listed : context.tablets) {
      if (listed->connection != nullptr && wcscmp(listed->connection->devicePath, path.c_str()) == 0) {
        record = listed.get();
        break;
      }
    }
  }
  // Every tablet with a connection was listed by ListNewTablet.
  auto* tablet = dynamic_cast<CTablet*>(record);
  if (tablet == nullptr) return false;

  settings::SaveTabletSettings(context, *tablet);
  // The read thread first, without waiting out its read: once it has ended,
  // everything the tablet sent before it went is in the queue. Then the
  // tablet thread handles what is queued (the pen's last lift among it) and
  // ends. Nothing here waits on a timer, so the window answers the next
  // notice promptly however many tablets go at once.
  if (CUsbConnection* connection = tablet->connection) {
    connection->RequestStop();
    // A wait for the thread itself: it returns as soon as the thread has
    // ended. One held inside a driver may outlive it; the tablet's
    // destructor joins it before anything is freed.
    connection->JoinThread(kReadThreadJoinMs);
  }
  tablet->RequestStop();
  const bool ended = tablet->JoinThread(kTabletThreadJoinMs);
  if (!ended) {
    diag::Print("tablet %llx: its thread did not end within %lu ms; removed without it, its objects kept\n",
                static_cast<unsigned long long>(tablet->deviceHandle), static_cast<unsigned long>(kTabletThreadJoinMs));
  }
  PostSettingsEvent(corvex::kEventTabletRemoval, static_cast<LPARAM>(tablet->deviceHandle));
  tablet->DetachConnection();
  std::unique_ptr<CTabletRecord> unlisted;
  {
    ExclusiveTabletLock lock(context);
    for (auto it = context.tablets.begin(); it != context.tablets.end(); ++it) {
      if (it->get() == tablet) {
        unlisted = std::move(*it);
        context.tablets.erase(it);
        break;
      }
    }
  }
  if (ended) {
    unlisted.reset();
  } else {
    context.leftBehind.push_back(std::move(unlisted));
  }
  ClearLaunchPending(context);
  return true;
}

}  // namespace svc
