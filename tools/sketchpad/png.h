#pragma once
// A PNG file of 24-bit pixels, stored without compression: enough for the
// sketch pad's screenshots, which people and tests look at, with nothing to
// install.

#include <cstdint>
#include <string>
#include <vector>

namespace sketchpad {

// The PNG bytes of a width x height image; `rgb` holds 3 bytes per pixel,
// rows top to bottom.
std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

uint32_t Crc32(const uint8_t* bytes, size_t count, uint32_t crc = 0);
uint32_t Adler32(const uint8_t* bytes, size_t count);

}  // namespace sketchpad
