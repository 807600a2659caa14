#pragma once
// State that every tablet thread of the process reads and writes, kept in
// the context: what the last classification of the foreground program found,
// and mouse mode's position shared by all tablets. Defined here, below the
// layers that fill them in, so the context can hold them by value.

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace profiles {

// Results of the last classification that other steps read; shared by all
// tablets, last writer wins.
struct DetectionFlags {
  std::atomic<int32_t> photoshopModern{0};
  std::atomic<int32_t> sflWindowPresent{0};
  std::atomic<int32_t> istylepdfWindowPresent{0};
};

}  // namespace profiles

namespace inject {

// Mouse mode over all tablets: where the pen was and the motion not yet
// sent; the status of the last barrel-button edge of the ink path.
struct InjectionShared {
  SRWLOCK lock = SRWLOCK_INIT;
  bool positionKnown = false;
  int64_t lastX = 0;
  int64_t lastY = 0;
  double remainderX = 0;
  double remainderY = 0;
  uint8_t lastInkStatus = 0;
};

}  // namespace inject
