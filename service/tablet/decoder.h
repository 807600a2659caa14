#pragma once
// Report decoding and tablet state: turns the 16-byte records of a tablet's
// report queue into pen samples, key, dial and touch events, keeps the pen
// and key state between reports and drives the consumers through
// ITabletActions. Plain code over plain records; time comes from the clock.
//
// Settings lock rule: DecodeReport holds tablet.settingsLock shared for the
// whole handling of one record (one acquire per record, no allocation), which
// covers every read of the settings, the profiles and their assignment lists,
// and every call into ITabletActions, the function executor included, so an
// assignment can't be freed while it runs. The one settings write of the
// pen path made here (WindowsInk switched off for a WinUSB tablet without
// the virtual device) trades the shared hold for an exclusive one around that
// store; no pointer into the profiles is held across it. The mapping's own
// corrections (a stored ScreenId one off a monitor's ID lowered to it, a pen
// display's work area set to the whole tablet) are single aligned 32-bit
// stores of values that converge after one sample; they are made under the
// shared hold, and a concurrent reader sees the old or the new value whole. Writers (settings pipe,
// display change, removal) take the lock exclusive for any change of
// TabletSettings, the profile list or an assignment list.

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/vendor_ids.h"

#include "service/core/clock.h"
#include "service/tablet/report_queue.h"
#include "service/tablet/tablet_actions.h"
#include "service/core/tablet_types.h"

namespace decode {

constexpr size_t kRecordSize = ReportQueue::kRecordSize;

// Report IDs and sub-reports.
constexpr uint8_t kReportLegacy = 0x07;
constexpr uint8_t kReportVendor = 0x09;
constexpr uint8_t kLegacyKeyStatus = 0xE0;
constexpr uint8_t kLegacyKeyExpress = 0x01;
constexpr uint8_t kLegacyKeyDial = 0x10;
constexpr uint8_t kSubPen = 0x41;
constexpr uint8_t kSubKeys = 0x42;
constexpr uint8_t kSubTouch = 0x43;
constexpr uint8_t kSubReportMode = 0x81;
constexpr uint8_t kGroupExpressKeys = 1;
constexpr uint8_t kGroupSoftkeys = 2;
constexpr uint8_t kGroupDial = 3;

// Dial turns closer together than this run nothing.
constexpr DWORD kDialGuardMs = 60;
constexpr uint32_t kSmoothingWindow = 10;
// Detection runs on a status change and on this many samples after it.
constexpr int32_t kDetectionSamples = 25;
// Bit of an express-key code that is the dial's centre key.
constexpr uint32_t kDialCentreKey = 1u << 16;

using corvex::kTabletVendor;
using corvex::kWinUsbVendor;

// What decoding needs besides the tablet: its consumers, the time and the
// counters shared by every tablet of the process.
struct DecoderEnv {
  ITabletActions& actions;
  svc::IClock& clock;
  DecoderGlobals& globals;
};

// One queued record: dispatch on r[0] (7 and 9; anything else is ignored).
// Takes tablet.settingsLock shared for the whole record. `next` is the
// record queued behind it, if any: while the thread is behind, a pen sample
// that only moves on with the same status as the next one is not injected
// as a mouse move of its own (the next one moves the cursor further; every
// sample is still mapped and published), so a slow injection costs cursor
// steps, never samples, button changes or WinTab packets.
void DecodeReport(TabletView& tablet, DecoderEnv& env, const uint8_t (&record)[kRecordSize],
                  const uint8_t* next = nullptr);

// The pen of a tablet that went away while the pen was near it never sends
// its leave: the leave is made up at the last place, past any thinning, so
// that the tip's button, a barrel button's function and the virtual device's
// contact are let go and WinTab sees the pen go. Nothing happens when the
// pen had already left. Takes tablet.settingsLock shared.
void LeaveWithTablet(TabletView& tablet, DecoderEnv& env);

// The tablet thread's loop. Takes the oldest record and dispatches it; with
// nothing queued it sleeps until a push or the stop wakes it (an idle tablet
// costs no wake-ups), through clock.Wait. The stop flag is tested before
// every record; once it is set, the records queued at that moment are still
// dispatched, in order, and the loop ends: they were read from the tablet
// before it went, and the last of them is often the pen's lift. The stopper
// sets the flag and then wakes the queue.
template <class Dispatch>
void RunReportLoop(ReportQueue& queue, const std::atomic<LONG>& stop, svc::IClock& clock,
                   Dispatch&& dispatch) {
  uint8_t record[kRecordSize];
  for (;;) {
    if (stop.load() != 0) {
      // Reports pushed after this count belong to no reader (the read
      // thread has stopped delivering) and are not waited for.
      for (size_t left = queue.Size(); left > 0 && queue.Pop(record); --left) dispatch(record);
      break;
    }
    if (queue.Pop(record)) {
      dispatch(record);
    } else if (queue.PrepareToSleep()) {
      clock.Wait(queue.wakeEvent(), INFINITE);
    }
  }
  queue.Clear();
}

}  // namespace decode
