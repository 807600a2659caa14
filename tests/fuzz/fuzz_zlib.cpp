// The zlib inflater alone: the first three bytes give the size the caller
// expects (as a PNG's header would), big-endian; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "settings_app/framework/png_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t expected = size_t{data[0]} << 16 | size_t{data[1]} << 8 | data[2];
  std::vector<uint8_t> out;
  const bool inflated = fw::ZlibInflate(data + 3, size - 3, expected, out);
  if (inflated ? out.size() != expected : !out.empty()) std::abort();
  return 0;
}
