/*
 * Builds a PNG in memory without compression: EncodePng puts a filter byte before each pixel row,
 * wraps the rows in a zlib stream of stored deflate blocks ending in an Adler-32 checksum, and
 * then emits the signature and the IHDR, IDAT and IEND chunks through Chunk. EncodePng reads
 * width*height*3 bytes from rgb.
 */
#include "tools/sketchpad/png.h"

#include <algorithm>

namespace sketchpad {
namespace {

// Writes big-endian, as PNG expects: 300 becomes 00 00 01 2C.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void Chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers the type and data but not the length, which is why start is taken only after
  // the length is written.
  Put32(out, Crc32(out.data() + start, out.size() - start));
}

}  // namespace

uint32_t Crc32(const uint8_t* bytes, size_t count, uint32_t crc) {
  crc = ~crc;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    // 0u - (crc & 1u) is all ones only when the low bit is set, so the polynomial is XORed in
    // without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

uint32_t Adler32(const uint8_t* bytes, size_t count) {
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < count; ++i) {
    a = (a + bytes[i]) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
  // Each row starts with filter type 0 (none).
  std::vector<uint8_t> raw;
  raw.reserve((width * 3 + 1) * height);
  for (uint32_t row = 0; row < height; ++row) {
    raw.push_back(0);
    const uint8_t* line = rgb.data() + static_cast<size_t>(row) * width * 3;
    raw.insert(raw.end(), line, line + width * 3);
  }

  // A zlib stream of stored deflate blocks of at most 65535 bytes.
  std::vector<uint8_t> zlib = {0x78, 0x01};
  size_t offset = 0;
  // A do-while loop, so empty input still emits one final empty block. With 70000 bytes, this
  // emits a 65535-byte block and then a last block of 4465.
  do {
    const size_t length = std::min<size_t>(65535, raw.size() - offset);
    const bool last = offset + length == raw.size();
    zlib.push_back(last ? 1 : 0);
    zlib.push_back(static_cast<uint8_t>(length));
    zlib.push_back(static_cast<uint8_t>(length >> 8));
    // A stored block gives its length little-endian, followed by the ones' complement of that
    // length.
    zlib.push_back(static_cast<uint8_t>(~length));
    zlib.push_back(static_cast<uint8_t>(~length >> 8));
    zlib.insert(zlib.end(), raw.begin() + static_cast<ptrdiff_t>(offset),
                raw.begin() + static_cast<ptrdiff_t>(offset + length));
    offset += length;
  } while (offset < raw.size());
  Put32(zlib, Adler32(raw.data(), raw.size()));

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Put32(header, width);
  Put32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, truecolour, no interlace
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", zlib);
  Chunk(png, "IEND", {});
  return png;
}

}  // namespace sketchpad
