#pragma once
// The service's one process-wide state object.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/srw_lock.h"
#include "service/core/device_platform.h"
#include "service/core/monitors.h"
#include "service/core/shared_pen_state.h"
#include "service/core/tablet_record.h"
#include "service/core/tablet_types.h"

class SettingsDocument;
class ITabletActions;
namespace input { class InputThread; }
namespace svc { class IClock; }

class CServiceContext {
 public:
  CServiceContext(dev::IDevicePlatform& platform, svc::IClock& clock);
  ~CServiceContext();

  // Tablet list, owning its tablets. Every access takes tabletsLock; callers
  // never keep a tablet past the lock: a removal unlinks it under the
  // exclusive lock before it is freed.
  SRWLOCK tabletsLock = SRWLOCK_INIT;
  std::list<std::unique_ptr<CTabletRecord>> tablets;
  // Tablets whose thread did not end within a removal's bound (stuck in a
  // call that does not come back): unlisted and announced as gone, but kept,
  // so nothing the thread may still touch is freed under it. A later removal
  // frees those whose threads have ended since; what is still stuck when the
  // context goes is let go of, not freed. Touched under creationLock.
  std::list<std::unique_ptr<CTabletRecord>> leftBehind;
  // Held from the duplicate check to the listing of a new tablet, so start-up
  // discovery and a hot-plug arrival of the same interface (possible between
  // the notification registration and the device snapshot) never list it
  // twice; and for a whole removal, so a removal never misses a tablet that
  // is still being set up. Taken before tabletsLock.
  SRWLOCK creationLock = SRWLOCK_INIT;

  // Fine mode is switched by the tablet threads' button functions while
  // others map: `on` is read and written whole (std::atomic_ref).
  FineModeState fineMode;

  // Settings documents; guarded by documentLock.
  SRWLOCK documentLock = SRWLOCK_INIT;
  // Shared pointers carry the deleter from where the settings store makes a
  // document, so the context needs no more than the document's name.
  std::shared_ptr<SettingsDocument> userSettings;
  std::shared_ptr<SettingsDocument> defaultSettings;
  std::wstring settingsFolder;
  // Where the user's settings file lives: start-up sets it to
  // settings::UserSettingsFolder. Unset, there is no user file and tablets
  // run on their factory values, so that a context made for a test never
  // opens, seeds or writes the real user's settings.
  std::wstring (*userFolder)() = nullptr;

  // Rebuilt by the event-monitor thread while tablet threads map samples:
  // writers hold monitorsLock exclusively, mapping holds it shared (the
  // one-off ID correction made while mapping is atomic, see mapping.cpp).
  // Taken after a tablet's settingsLock.
  SRWLOCK monitorsLock = SRWLOCK_INIT;
  MonitorTables monitors;
  int32_t elevated = 0;
  int32_t displayMessagesEnabled = 1;

  // Launch of the settings application: one atomic word, so that testing and
  // clearing the flag is a single step. Holds the tick at which the launch
  // became pending, or kNoLaunch.
  static constexpr uint64_t kNoLaunch = ~0ull;
  std::atomic<uint64_t> launchPending{kNoLaunch};
  // Run by every read thread after each report wait, so that the read thread
  // can start the settings application without knowing how: start-up sets it
  // to svc::LaunchCheck. Unset, nothing is launched.
  bool (*launchCheck)(CServiceContext&) = nullptr;

  dev::IDevicePlatform& platform;
  svc::IClock& clock;
  std::unique_ptr<dev::IVirtualHid> virtualHid;
  ITabletActions* actions = nullptr;
  // The thread that makes the display driver's calls for every tablet
  // thread (input/input_thread.h); null: the service's own,
  // input::SystemInputThread(). Tests give theirs, over a machine that
  // records.
  input::InputThread* inputThread = nullptr;
  DecoderGlobals decoderGlobals;
  // What the last classification of the foreground program found, for the
  // steps that read it (undo, relative injection, publishing).
  profiles::DetectionFlags detection;
  // Mouse mode's position and remainders, shared by every tablet.
  inject::InjectionShared injection;
  HWND hiddenWindow = nullptr;
  // CoInitialize succeeded on the constructing thread; balanced by the destructor.
  bool comInitialized = false;
};

namespace svc {

// Holds context.tabletsLock for reading. A tablet taken from the list is
// valid only while a lock is held: removal unlinks under the exclusive lock
// before it frees the tablet.
class SharedTabletLock : public corvex::SharedHold {
 public:
  explicit SharedTabletLock(CServiceContext& context) : SharedHold(context.tabletsLock) {}
};

// Holds context.tabletsLock for changing the list.
class ExclusiveTabletLock : public corvex::ExclusiveHold {
 public:
  explicit ExclusiveTabletLock(CServiceContext& context) : ExclusiveHold(context.tabletsLock) {}
};

}  // namespace svc
