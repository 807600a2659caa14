// The settings application's PNG decoder on any file at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "settings_app/framework/png_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<fw::Pixels> image = fw::DecodePng(data, size);
  // What it hands out must be as large as it says.
  if (image && (image->width <= 0 || image->height <= 0 ||
                image->argb.size() != static_cast<size_t>(image->width) * image->height)) {
    std::abort();
  }
  return 0;
}
