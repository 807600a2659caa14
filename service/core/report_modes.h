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

}  // namespace modes
