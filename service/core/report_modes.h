#pragma once
// The tablet's report mode: command 0x01 of the command report sets it, and
// sub-report 0x81 announces it. Its bits say what the tablet reports to
// Windows by itself besides the reports the service reads.

#include <cstdint>

namespace modes {

constexpr uint8_t kCommandReport = 0x09;      // report id of a command to the tablet
constexpr uint8_t kCommandReportMode = 0x01;  // its command byte for the report mode

constexpr uint8_t kMouse = 0x01;      // the tablet moves the mouse itself
constexpr uint8_t kDigitizer = 0x02;  // the tablet reports as a digitizer itself

// What the mode keeps when the service takes the pen over: with the mouse
// path, all but the tablet's own mouse; with the ink path, all but its own
// digitizer.
constexpr uint8_t kKeepForMousePath = 0x06;
constexpr uint8_t kKeepForInkPath = 0x05;
// The mode asked for when the tablet should be the digitizer and nothing else.
constexpr uint8_t kDigitizerOnly = 0x06;

// A tablet answers a mode command by announcing its new mode (09 81). One
// that never does (a firmware that ignores the command, a lost report) must
// not cost a USB command per pen sample: after a request the tablet is asked
// again only once its announced mode has changed, or after kAskAgainMs.
constexpr uint32_t kAskAgainMs = 1000;

struct ModeRequestGate {
  bool waiting = false;
  uint8_t modeWhenAsked = 0;
  uint32_t askedAt = 0;
};

// Whether a mode command may go now; when it may, the request is noted.
// `mode` is the tablet's last announced mode, `now` a millisecond tick.
inline bool MayAsk(ModeRequestGate& gate, uint8_t mode, uint32_t now) {
  if (gate.waiting && mode == gate.modeWhenAsked && now - gate.askedAt < kAskAgainMs) return false;
  gate.waiting = true;
  gate.modeWhenAsked = mode;
  gate.askedAt = now;
  return true;
}

// The tablet announced a mode: one other than the mode it had when asked is
// its answer, and the next request may go at once (even when the mode has
// come back to that one since). A tablet that answers with the mode it had
// is still asked at most once per kAskAgainMs.
inline void Announced(ModeRequestGate& gate, uint8_t mode) {
  if (gate.waiting && mode != gate.modeWhenAsked) gate.waiting = false;
}

}  // namespace modes
