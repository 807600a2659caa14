#pragma once
// A tablet's firmware version as people read it: the four bytes of the
// 32-bit value, most significant first, joined by dots ("2.0.1.5").

#include <cstdint>
#include <string>

namespace corvex {

inline std::string FirmwareText(uint32_t version) {
  return std::to_string((version >> 24) & 0xFF) + "." + std::to_string((version >> 16) & 0xFF) + "." +
         std::to_string((version >> 8) & 0xFF) + "." + std::to_string(version & 0xFF);
}

}  // namespace corvex
