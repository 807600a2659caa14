#pragma once
// The narrow seam between report decoding and everything it drives:
// application profiles and detection, the desktop probe, mapping, injection,
// the function executor, the WinTab publisher, tablet commands and the
// settings window. The decoder sees nothing else of the system, so it can be
// run against a recording double, and each consumer plugs in here without
// touching the decoder.
//
// Locking: every call below except the command and post calls may read the
// tablet's settings or profiles, and all of them are made on the tablet
// thread with the tablet's settingsLock held shared (see decoder.h). An
// implementation must therefore neither acquire that lock (SRW locks do not
// nest: a waiting writer would deadlock the thread) nor wait synchronously
// for a thread that may take it exclusively. Pointers into the profiles stay
// valid only for the duration of the call.

#include <windows.h>

#include <cstdint>

#include "service/core/tablet_settings.h"
#include "service/core/tablet_types.h"

class CTablet;

// What the pen and key path sees of one tablet. `tablet` is the owning
// object, for consumers that need more than the plain records (injection
// state, the connection); it is null when the records are not a connected
// tablet (tests, benchmarks).
struct TabletView {
  CTablet* tablet;
  DeviceInfo& info;
  TabletSettings& settings;
  TabletRunState& state;
  MappedSample& mapped;
  SRWLOCK* settingsLock;  // null: nothing else touches these records
};

// Which assignment list of a profile an executed assignment came from.
enum class AssignmentKind : uint8_t { PenButton, Hotkey, Softkey, Dial, Touch };

inline AssignmentList& AssignmentsOf(AppProfile& profile, AssignmentKind kind) {
  switch (kind) {
    case AssignmentKind::PenButton: return profile.penButtons;
    case AssignmentKind::Hotkey: return profile.hotkeys;
    case AssignmentKind::Softkey: return profile.softkeys;
    case AssignmentKind::Dial: return profile.dial;
    case AssignmentKind::Touch: return profile.touch;
  }
  return profile.touch;
}

// Length of a command report to the tablet.
constexpr size_t kCommandReportSize = 9;

class ITabletActions {
 public:
  virtual ~ITabletActions() = default;

  // Application profiles: the profile whose assignments a key, dial or touch
  // event runs now; null when the tablet has no profile at all.
  virtual AppProfile* ActiveProfile(TabletSettings& settings) = 0;
  // Class of the foreground program, the pen over the screen where the
  // tablet's last sample was mapped; also refreshes the process flags.
  virtual AppClass ClassifyForegroundApp(const TabletView& tablet) = 0;
  // A top-level "istylepdf" window was seen by the last classification.
  virtual bool IstylepdfWindowPresent() = 0;

  // Nonzero when the interactive default desktop can be switched to.
  virtual bool ProbeDefaultDesktop() = 0;

  // Maps tablet.state.sample (transformed in place) with the tablet's
  // application class into tablet.mapped. 0, or -1 to reject the sample.
  virtual int MapSample(TabletView& tablet) = 0;

  // The driver package's virtual HID device is open.
  virtual bool HasVirtualHid() = 0;
  // The mouse and the ink injection path for the current sample. Both see
  // the previous status of the last sample that went through.
  virtual void InjectMouse(TabletView& tablet) = 0;
  virtual void InjectPen(TabletView& tablet) = 0;

  // Runs one assignment of a profile (entry `index` of list `kind`) with its
  // argument: pressed state, dial direction or the tablet's state byte.
  virtual void ExecuteFunction(TabletView& tablet, AssignmentKind kind, uint32_t index,
                               ButtonAssignment& assignment, uint8_t argument) = 0;

  // Hands one pen sample to the WinTab publisher.
  virtual void PublishSample(TabletView& tablet, uint8_t winTabStatus,
                             const MappedSample& sample) = 0;

  // Writes one command report to the tablet.
  virtual void SendCommand(TabletView& tablet, const uint8_t (&command)[kCommandReportSize]) = 0;

  // Posts WM_SETTINGS_EVENT to the settings window, if there is one.
  virtual void PostSettingsEvent(TabletView& tablet, uintptr_t wParam, intptr_t lParam) = 0;
};
