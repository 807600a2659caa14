#pragma once
// The work area that is the whole tablet surface, in the work-mode record:
// what the factory gives a tablet of the new generation, what the mapping
// page's "whole tablet" choice and a turn of the tablet set, and what it
// recognises as that choice.

#include <cstdint>

#include "common/pipe_records.h"

namespace corvex {

inline void SetWholeSurface(WorkModeRecord& mode, uint32_t maxX, uint32_t maxY) {
  mode.workAreaLeft = 0;
  mode.workAreaTop = 0;
  mode.workAreaRight = static_cast<int32_t>(maxX);
  mode.workAreaBottom = static_cast<int32_t>(maxY);
}

inline bool IsWholeSurface(const WorkModeRecord& mode, uint32_t maxX, uint32_t maxY) {
  return mode.workAreaLeft == 0 && mode.workAreaTop == 0 && mode.workAreaRight == static_cast<int32_t>(maxX) &&
         mode.workAreaBottom == static_cast<int32_t>(maxY);
}

}  // namespace corvex
