// What the WinTab library makes of the service's shared section: queue
// extents from the counter and a read position, and packets built from two
// ring samples in a context's layout. Every field may have been written by
// a hostile process; the packet must stay within the bytes its layout names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "wintab/section_records.h"

namespace {

// Takes the input's bytes in order, zeros once they run out.
struct Bytes {
  const uint8_t* data;
  size_t size;
  template <typename T>
  T Take() {
    T value{};
    const size_t n = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  const auto counter = in.Take<uint32_t>();
  const auto position = in.Take<uint32_t>();
  const movrel::QueueSpan span = movrel::QueueOf(counter, position);
  if (span.count > movrel::kQueueDepth) std::abort();
  const auto first = in.Take<uint32_t>();
  const auto last = in.Take<uint32_t>();
  if (movrel::HeldBetween(span, first, last) > span.count) std::abort();
  movrel::StillWhole(counter, first);

  const auto fields = in.Take<ContextFields>();
  movrel::PacketSource source;
  source.handle = in.Take<uint32_t>();
  source.serial = in.Take<uint32_t>();
  source.sample = in.Take<corvex::DrawPacket>();
  source.previous = in.Take<corvex::DrawPacket>();
  source.extentX = in.Take<uint32_t>();
  source.extentY = in.Take<uint32_t>();
  source.cursorFlag = in.Take<uint8_t>();
  source.time = in.Take<uint32_t>();
  source.previousTime = in.Take<uint32_t>();
  const auto flags = in.Take<uint8_t>();
  source.entered = (flags & 1) != 0;
  source.queueError = (flags & 2) != 0;
  const size_t bytes = movrel::PacketSize(fields.lcPktData);
  if (bytes > movrel::kMaxPacketBytes) std::abort();
  // Exactly the packet's size: a byte written past it is caught.
  std::vector<uint8_t> packet(bytes == 0 ? 1 : bytes);
  movrel::BuildPacket(fields, source, (flags & 4) != 0, bytes == 0 ? nullptr : packet.data());
  movrel::ProximityOf(in.Take<uint8_t>(), (flags & 8) != 0);
  return 0;
}
