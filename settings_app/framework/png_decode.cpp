/*
 * Decodes 8-bit, non-interlaced PNG bytes into ARGB pixels and resamples pixel arrays. DecodePng
 * walks the chunks, joins the image data and hands it to ZlibInflate, which checks the zlib
 * header, caps the expected size, runs an Inflater over a BitReader and checks the Adler-32.
 * Unfilter then restores each row, and ToArgb packs each pixel. The Inflater decodes each deflate
 * block with two HuffmanTables rebuilt per block, writing into a buffer fixed at the expected
 * size. Resampling builds weight Taps for each axis with TapsFor and applies them with Blend,
 * across the rows and then down the columns.
 */
#include "settings_app/framework/png_decode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace fw {

namespace {

// ---- deflate -----------------------------------------------------------------

constexpr int kMaxCodeBits = 15;

// Reads bits least significant first, as deflate packs them. Past the end
// it feeds zeros and counts them, so a stream cut short is caught when a
// block ends instead of being read beyond its buffer.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : next_(data), end_(data + size) {}

  // Fill runs first and leaves at least 57 bits held, more than any count asked for here, so the
  // mask never reaches past bits that are loaded or padded.
  uint32_t Peek(int count) {
    Fill();
    return static_cast<uint32_t>(buffer_ & ((uint64_t{1} << count) - 1));
  }
  void Drop(int count) {
    buffer_ >>= count;
    held_ -= count;
  }
  uint32_t Take(int count) {
    const uint32_t value = Peek(count);
    Drop(count);
    return value;
  }
  // Bytes are loaded whole, so held_ % 8 is the rest of the byte already partly used; with 19 bits
  // held, 3 are dropped.
  void AlignToByte() { Drop(held_ % 8); }
  // True when bits that were never in the input have been used.
  bool Overran() const { return padding_ * 8 > held_; }
  // The whole bytes not yet used: after AlignToByte, where a stored block
  // or the checksum starts.
  const uint8_t* BytePosition() const { return next_ - (held_ / 8 - padding_); }
  // Used after a stored block: the buffered bits are thrown away, and the next Peek refills from
  // position.
  void SkipTo(const uint8_t* position) {
    next_ = position;
    buffer_ = 0;
    held_ = 0;
    padding_ = 0;
  }
  const uint8_t* end() const { return end_; }

 private:
  void Fill() {
    // Stops once more than 56 bits are held, so adding one more byte never passes 64 bits.
    while (held_ <= 56) {
      uint64_t byte = 0;
      if (next_ < end_) {
        byte = *next_++;
      } else {
        // With no input left, a zero byte is shifted in and counted, and Overran and BytePosition
        // subtract it again.
        ++padding_;
      }
      buffer_ |= byte << held_;
      held_ += 8;
    }
  }

  const uint8_t* next_;
  const uint8_t* end_;
  uint64_t buffer_ = 0;
  int held_ = 0;
  int padding_ = 0;
};

// Huffman codes are packed most significant bit first, while the reader yields the least
// significant first; code 110 of length 3 becomes 011.
uint32_t ReverseBits(uint32_t code, int length) {
  uint32_t reversed = 0;
  for (int i = 0; i < length; ++i) {
    reversed = (reversed << 1) | (code & 1);
    code >>= 1;
  }
  return reversed;
}

// A canonical Huffman code as one lookup table indexed by the next
// `bits` input bits: each entry holds symbol << 4 | code length, 0 for a
// bit pattern no code starts with.
class HuffmanTable {
 public:
  // Returns false for an over-full code; every length must be at most kMaxCodeBits. The table has
  // 1 << bits_ entries, where bits_ is the longest length used, and a shorter code fills every
  // entry whose low bits match it, stepping by 1 << length. Lengths {1,2,2} give codes 0, 10 and
  // 11, reversed to 0, 01 and 11; bits_ is 2, symbol 0 fills entries 0 and 2, symbol 1 entry 1 and
  // symbol 2 entry 3.
  bool Build(const uint8_t* lengths, int count) {
    int perLength[kMaxCodeBits + 1] = {};
    for (int i = 0; i < count; ++i) ++perLength[lengths[i]];
    // Length 0 marks an unused symbol, which must not count against the bit patterns.
    perLength[0] = 0;
    bits_ = 0;
    int left = 1;
    for (int length = 1; length <= kMaxCodeBits; ++length) {
      // left counts the patterns of this length still free, since each free pattern of the shorter
      // length splits into two; for {1,2,2} it goes 2 - 1 = 1, then 2 - 2 = 0, a complete code.
      left = left * 2 - perLength[length];
      if (left < 0) return false;  // more codes than bit patterns
      if (perLength[length] != 0) bits_ = length;
    }
    // An incomplete code is valid (a single distance code, say); the
    // patterns it leaves out decode as errors.
    uint32_t next[kMaxCodeBits + 2] = {};
    for (int length = 1; length <= kMaxCodeBits; ++length) {
      // The first canonical code of each length follows the codes of all shorter lengths, doubled;
      // for {1,2,2}, next[2] = (0 + 1) << 1 = 2.
      next[length + 1] = (next[length] + perLength[length]) << 1;
    }
    entries_.assign(size_t{1} << bits_, 0);
    for (int symbol = 0; symbol < count; ++symbol) {
      const int length = lengths[symbol];
      if (length == 0) continue;
      const uint32_t code = ReverseBits(next[length]++, length);
      // Entry 0 never stands for a real code, because every code that is used has a length of at
      // least 1.
      const auto entry = static_cast<uint16_t>(symbol << 4 | length);
      for (uint32_t index = code; index < entries_.size(); index += uint32_t{1} << length) {
        entries_[index] = entry;
      }
    }
    return true;
  }

  // The next symbol, or -1 for a pattern without a code.
  int Decode(BitReader& in) const {
    // A table built from all-zero lengths has no codes at all.
    if (bits_ == 0) return -1;
    const uint16_t entry = entries_[in.Peek(bits_)];
    if (entry == 0) return -1;
    // Only the code's own length is consumed; the rest of the peeked bits belong to the next
    // symbol.
    in.Drop(entry & 15);
    return entry >> 4;
  }

 private:
  std::vector<uint16_t> entries_;
  int bits_ = 0;
};

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                        33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

class Inflater {
 public:
  Inflater(BitReader& in, uint8_t* out, size_t capacity) : in_(in), out_(out), capacity_(capacity) {}

  // Each block starts with a final flag and a two-bit type, and type 3 leaves ok false. Overran is
  // checked after every block, so a block completed only from padding zeros fails.
  bool Run() {
    for (;;) {
      const uint32_t final = in_.Take(1);
      const uint32_t type = in_.Take(2);
      bool ok = false;
      if (type == 0) {
        ok = Stored();
      } else if (type == 1) {
        ok = FixedCodes() && Codes();
      } else if (type == 2) {
        ok = DynamicCodes() && Codes();
      }
      if (!ok || in_.Overran()) return false;
      if (final) return true;
    }
  }

  size_t written() const { return written_; }

 private:
  // A stored block starts at the next whole byte with a 16-bit length and its complement, both
  // little-endian, so length 5 must come with 0xFFFA. Both the input left and the room left in the
  // output must hold the length.
  bool Stored() {
    in_.AlignToByte();
    const uint8_t* at = in_.BytePosition();
    if (in_.end() - at < 4) return false;
    const uint32_t length = at[0] | at[1] << 8;
    const uint32_t check = at[2] | at[3] << 8;
    if ((length ^ 0xFFFF) != check) return false;
    at += 4;
    if (static_cast<size_t>(in_.end() - at) < length || capacity_ - written_ < length) return false;
    std::memcpy(out_ + written_, at, length);
    written_ += length;
    in_.SkipTo(at + length);
    return true;
  }

  // The fixed codes: literals 0-143 take 8 bits, 144-255 take 9, 256-279 take 7 and 280-287 take
  // 8, and all 30 distances take 5 bits. They are built again for each such block.
  bool FixedCodes() {
    uint8_t lengths[288 + 30];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    std::fill(lengths + 288, lengths + 318, 5);
    return literals_.Build(lengths, 288) && distances_.Build(lengths + 288, 30);
  }

  bool DynamicCodes() {
    // The three counts arrive as 5, 5 and 4 bits above their minimums; more than 286 literal codes
    // or more than 30 distance codes is refused.
    const int literalCount = static_cast<int>(in_.Take(5)) + 257;
    const int distanceCount = static_cast<int>(in_.Take(5)) + 1;
    const int codeLengthCount = static_cast<int>(in_.Take(4)) + 4;
    if (literalCount > 286 || distanceCount > 30) return false;
    uint8_t codeLengthLengths[19] = {};
    // Code-length code lengths arrive in kCodeLengthOrder, and any that are not sent stay 0.
    for (int i = 0; i < codeLengthCount; ++i) codeLengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(in_.Take(3));
    HuffmanTable codeLengths;
    if (!codeLengths.Build(codeLengthLengths, 19)) return false;

    uint8_t lengths[286 + 30] = {};
    const int total = literalCount + distanceCount;
    // Literal and distance lengths are read as one sequence, so a run may cross from one set into
    // the other.
    for (int i = 0; i < total;) {
      const int symbol = codeLengths.Decode(in_);
      if (symbol < 0) return false;
      if (symbol < 16) {
        lengths[i++] = static_cast<uint8_t>(symbol);
        continue;
      }
      uint8_t repeated = 0;
      int times = 0;
      // 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18 writes 11 to
      // 138 zeros. A 16 with nothing before it fails, as does any run reaching past total.
      if (symbol == 16) {
        if (i == 0) return false;
        repeated = lengths[i - 1];
        times = 3 + static_cast<int>(in_.Take(2));
      } else if (symbol == 17) {
        times = 3 + static_cast<int>(in_.Take(3));
      } else {
        times = 11 + static_cast<int>(in_.Take(7));
      }
      if (i + times > total) return false;
      std::fill(lengths + i, lengths + i + times, repeated);
      i += times;
    }
    if (lengths[256] == 0) return false;  // a block must be able to end
    return literals_.Build(lengths, literalCount) && distances_.Build(lengths + literalCount, distanceCount);
  }

  bool Codes() {
    for (;;) {
      const int symbol = literals_.Decode(in_);
      if (symbol < 0) return false;
      if (symbol < 256) {
        // The output is sized to expectedSize, so a literal past it means the stream holds more
        // than expected.
        if (written_ == capacity_) return false;
        out_[written_++] = static_cast<uint8_t>(symbol);
        continue;
      }
      if (symbol == 256) return true;
      // Length symbols 257-285 map to kLengthBase plus extra bits: symbol 265 is index 8, base 11
      // with one extra bit, which gives a length of 11 or 12. Symbols 286 and 287 fail.
      const int lengthIndex = symbol - 257;
      if (lengthIndex >= 29) return false;
      const size_t length = kLengthBase[lengthIndex] + in_.Take(kLengthExtra[lengthIndex]);
      const int distanceIndex = distances_.Decode(in_);
      if (distanceIndex < 0 || distanceIndex >= 30) return false;
      const size_t distance = kDistanceBase[distanceIndex] + in_.Take(kDistanceExtra[distanceIndex]);
      // A distance may reach back only into bytes already written, and the copy must fit in the
      // room left.
      if (distance > written_ || length > capacity_ - written_) return false;
      // Byte by byte: a match may overlap what it is copying (a run).
      const uint8_t* from = out_ + written_ - distance;
      uint8_t* to = out_ + written_;
      for (size_t i = 0; i < length; ++i) to[i] = from[i];
      written_ += length;
      // Checked after each match as well as after each block, so once the input has run out,
      // decoding stops at the first match that used padding.
      if (in_.Overran()) return false;
    }
  }

  BitReader& in_;
  uint8_t* out_;
  size_t capacity_;
  size_t written_ = 0;
  HuffmanTable literals_;
  HuffmanTable distances_;
};

// Deflate's best: a 258-byte match in two bits (a one-bit length code and
// a one-bit distance code), so 1032 bytes for every byte of stream.
constexpr size_t kMostInflatedPerByte = 4 * 258;

// a sums the bytes and b sums each running value of a, both modulo 65521, and the result is b <<
// 16 | a; an empty input gives 1.
uint32_t Adler32(const uint8_t* data, size_t size) {
  uint32_t a = 1, b = 0;
  while (size > 0) {
    // 5552 bytes is the most that can be summed before b could overflow.
    const size_t run = std::min<size_t>(size, 5552);
    for (size_t i = 0; i < run; ++i) {
      a += data[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
    data += run;
    size -= run;
  }
  return b << 16 | a;
}

// ---- PNG -----------------------------------------------------------------------

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Predicts from left a, above b and upper-left c by choosing the one nearest a + b - c, with ties
// going to a, then b. For a=10, b=20, c=15, p is 15, pa=5, pb=5 and pc=0, so c is chosen.
int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes the per-row filters in place; rows are 1 + rowBytes long.
bool Unfilter(uint8_t* rows, size_t rowBytes, uint32_t height, int channels) {
  // There is no row above the first, so that row's Up, Average and Paeth filters use zero for it.
  const uint8_t* previous = nullptr;
  for (uint32_t y = 0; y < height; ++y) {
    // Each row is one filter byte followed by rowBytes bytes; at 8 bits per sample, a byte's left
    // neighbour is channels bytes back.
    uint8_t* row = rows + y * (rowBytes + 1);
    const uint8_t filter = row[0];
    uint8_t* line = row + 1;
    switch (filter) {
      case 0:
        break;
      case 1:
        // The first pixel has no left neighbour and is left as it is.
        for (size_t i = channels; i < rowBytes; ++i) line[i] = static_cast<uint8_t>(line[i] + line[i - channels]);
        break;
      case 2:
        if (previous != nullptr) {
          for (size_t i = 0; i < rowBytes; ++i) line[i] = static_cast<uint8_t>(line[i] + previous[i]);
        }
        break;
      case 3:
        for (size_t i = 0; i < rowBytes; ++i) {
          const int left = i >= static_cast<size_t>(channels) ? line[i - channels] : 0;
          const int up = previous != nullptr ? previous[i] : 0;
          line[i] = static_cast<uint8_t>(line[i] + ((left + up) >> 1));
        }
        break;
      case 4:
        for (size_t i = 0; i < rowBytes; ++i) {
          const bool hasLeft = i >= static_cast<size_t>(channels);
          const int left = hasLeft ? line[i - channels] : 0;
          const int up = previous != nullptr ? previous[i] : 0;
          const int upLeft = hasLeft && previous != nullptr ? previous[i - channels] : 0;
          line[i] = static_cast<uint8_t>(line[i] + Paeth(left, up, upLeft));
        }
        break;
      default:
        // A filter type above 4 makes the whole image fail.
        return false;
    }
    // The row just restored becomes the reference for the next one.
    previous = line;
  }
  return true;
}

uint32_t ToArgb(const uint8_t* p, int colorType) {
  switch (colorType) {
    // Grey is copied into red, green and blue by multiplying by 0x010101: 0x40 gives 0xFF404040.
    case 0: return 0xFF000000u | p[0] * 0x010101u;
    case 4: return uint32_t{p[1]} << 24 | p[0] * 0x010101u;
    case 2: return 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    // Only colour type 6 reaches here, since DecodePng accepts no other colour type.
    default: return uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
}

// Channel counts of the colour types decoded here; any other type gives 0, which DecodePng
// refuses.
int ChannelsOf(uint8_t colorType) {
  switch (colorType) {
    case 0: return 1;
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

// ---- resampling ------------------------------------------------------------------

// Weights of 8 bits let two channels share one 32-bit sum: 255 x 256 fits
// a 16-bit lane, so red and blue, then alpha and green, blend together.
constexpr int kWeightBits = 8;

// For each target position: the first source position and the weights of
// the source positions from there, summing to 1 << kWeightBits.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<int32_t> weights;
  int widest = 0;
};

Taps TapsFor(int sourceSize, int targetSize) {
  Taps taps;
  const double scale = double(targetSize) / sourceSize;
  const double support = scale < 1.0 ? 1.0 / scale : 1.0;
  const int widest = static_cast<int>(std::ceil(support)) * 2 + 1;
  taps.widest = widest;
  taps.first.resize(targetSize);
  taps.count.resize(targetSize);
  taps.weights.assign(static_cast<size_t>(targetSize) * widest, 0);
  for (int t = 0; t < targetSize; ++t) {
    // Maps the centre of the target pixel to source coordinates.
    const double center = (t + 0.5) / scale - 0.5;
    int from = static_cast<int>(std::floor(center - support)) + 1;
    int to = static_cast<int>(std::ceil(center + support)) - 1;
    from = std::max(from, 0);
    to = std::min(to, sourceSize - 1);
    std::vector<double> raw(static_cast<size_t>(widest), 0.0);
    double sum = 0;
    int n = 0;
    // n < widest keeps the weights inside this target's slice of the shared array.
    for (int s = from; s <= to && n < widest; ++s, ++n) {
      raw[n] = std::max(0.0, 1.0 - std::abs(s - center) / support);
      sum += raw[n];
    }
    if (n == 0 || sum <= 0) {  // the edge: the nearest pixel alone
      from = std::clamp(static_cast<int>(std::lround(center)), 0, sourceSize - 1);
      n = 1;
      raw[0] = sum = 1;
    }
    int32_t* weights = &taps.weights[static_cast<size_t>(t) * widest];
    int32_t given = 0;
    for (int i = 0; i < n; ++i) {
      weights[i] = static_cast<int32_t>(std::lround(raw[i] / sum * (1 << kWeightBits)));
      given += weights[i];
    }
    // Rounding must not tint a flat area: the largest weight takes the rest.
    *std::max_element(weights, weights + n) += (1 << kWeightBits) - given;
    taps.first[t] = from;
    taps.count[t] = n;
  }
  return taps;
}

// The weighted sum of count pixels stride apart.
uint32_t Blend(const uint32_t* pixels, size_t stride, const int32_t* weights, int count) {
  // 0x80 in each 16-bit lane makes the final >> 8 round to nearest.
  uint32_t redBlue = 0x00800080u;  // rounding
  uint32_t alphaGreen = 0x00800080u;
  for (int i = 0; i < count; ++i) {
    const uint32_t p = pixels[i * stride];
    const auto w = static_cast<uint32_t>(weights[i]);
    // Red and blue sit at bits 16-23 and 0-7 with gaps between them. Multiplied by weights that
    // total 256, each lane stays within 16 bits (255 x 256 + 0x80 fits), so the lanes never carry
    // into each other.
    redBlue += (p & 0x00FF00FFu) * w;
    alphaGreen += ((p >> 8) & 0x00FF00FFu) * w;
  }
  // Red and blue are shifted back into place; alpha and green already sit in the high bytes of
  // their lanes, bits 24-31 and 8-15.
  return ((redBlue >> 8) & 0x00FF00FFu) | (alphaGreen & 0xFF00FF00u);
}

}  // namespace

bool ZlibInflate(const uint8_t* data, size_t size, size_t expectedSize, std::vector<uint8_t>& out) {
  out.clear();
  // Six bytes is the two header bytes plus the four of the checksum.
  if (data == nullptr || size < 6) return false;
  const uint8_t method = data[0];
  const uint8_t flags = data[1];
  // Method must be 8 and CINFO at most 7. Read as a big-endian number, the two bytes must be a
  // multiple of 31: 0x78 0x9C is 30876 = 31 x 996. The preset-dictionary flag must be clear.
  if ((method & 0x0F) != 8 || (method >> 4) > 7 || ((method << 8) | flags) % 31 != 0 || (flags & 0x20) != 0) {
    return false;
  }
  // With 100 bytes of stream, an expected size of 104,232 bytes or more is refused before anything
  // is resized.
  if (expectedSize / kMostInflatedPerByte > size) return false;
  out.resize(expectedSize);
  BitReader in(data + 2, size - 2);
  Inflater inflater(in, out.data(), out.size());
  // Exactly expectedSize bytes must come out. The output cannot grow past that size, so a stream
  // holding more fails inside Codes or Stored.
  if (!inflater.Run() || inflater.written() != expectedSize) {
    out.clear();
    return false;
  }
  // The big-endian Adler-32 of the inflated bytes follows the last block at the next whole byte.
  in.AlignToByte();
  const uint8_t* checksum = in.BytePosition();
  if (in.end() - checksum < 4 || BigEndian32(checksum) != Adler32(out.data(), out.size())) {
    out.clear();
    return false;
  }
  return true;
}

// Walks the chunks after the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, the
// body and 4 more bytes, which is the 12 added to the length.
std::optional<Pixels> DecodePng(const uint8_t* data, size_t size) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data == nullptr || size < 8 || std::memcmp(data, kSignature, 8) != 0) return std::nullopt;
  uint32_t width = 0, height = 0;
  int colorType = -1;
  std::vector<uint8_t> compressed;
  bool ended = false;
  for (size_t at = 8; at + 12 <= size && !ended;) {
    const uint32_t length = BigEndian32(data + at);
    // The body and the four bytes after it must fit in what remains of the file.
    if (length > size - at - 12) return std::nullopt;
    const uint8_t* type = data + at + 4;
    const uint8_t* body = data + at + 8;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      // IHDR holds width, height, bit depth and colour type, then the compression, filter and
      // interlace methods, which must all be 0.
      if (length != 13) return std::nullopt;
      width = BigEndian32(body);
      height = BigEndian32(body + 4);
      const uint8_t depth = body[8];
      colorType = body[9];
      const bool plain = body[10] == 0 && body[11] == 0 && body[12] == 0;
      if (depth != 8 || ChannelsOf(static_cast<uint8_t>(colorType)) == 0 || !plain) return std::nullopt;
      if (width == 0 || height == 0 || width > kLargestPngSide || height > kLargestPngSide ||
          uint64_t{width} * height > kLargestPngPixels) {
        return std::nullopt;
      }
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      // Image data before a header is refused; data chunks are joined in order into one zlib
      // stream.
      if (colorType < 0) return std::nullopt;
      compressed.insert(compressed.end(), body, body + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = true;
    } else if (std::memcmp(type, "PLTE", 4) == 0 || std::memcmp(type, "tRNS", 4) == 0) {
      return std::nullopt;  // palettes and colour keys: left to GDI+
    }
    // Chunk types not named above are stepped over.
    at += size_t{length} + 12;
  }
  // Fails when no IEND was reached within the file, or when there was no header or no image data.
  if (!ended || colorType < 0 || compressed.empty()) return std::nullopt;

  const int channels = ChannelsOf(static_cast<uint8_t>(colorType));
  const size_t rowBytes = size_t{width} * channels;
  std::vector<uint8_t> rows;
  // Each row inflates to a filter byte plus width x channels bytes: 3 RGB pixels make rows of 10
  // bytes.
  if (!ZlibInflate(compressed.data(), compressed.size(), (rowBytes + 1) * height, rows)) return std::nullopt;
  if (!Unfilter(rows.data(), rowBytes, height, channels)) return std::nullopt;

  Pixels image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.argb.resize(size_t{width} * height);
  uint32_t* to = image.argb.data();
  for (uint32_t y = 0; y < height; ++y) {
    // + 1 skips the row's filter byte.
    const uint8_t* from = rows.data() + y * (rowBytes + 1) + 1;
    for (uint32_t x = 0; x < width; ++x, from += channels) *to++ = ToArgb(from, colorType);
  }
  return image;
}

bool ResampleInto(const Pixels& source, uint32_t* target, int width, int height) {
  // The source must be non-empty, with argb matching width x height; a target of the same size
  // gets a straight copy.
  if (target == nullptr || width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0 ||
      source.argb.size() != static_cast<size_t>(source.width) * source.height) {
    return false;
  }
  if (width == source.width && height == source.height) {
    std::memcpy(target, source.argb.data(), source.argb.size() * sizeof(uint32_t));
    return true;
  }
  // Across first into rows of the target's width, then down.
  const Taps across = TapsFor(source.width, width);
  const Taps down = TapsFor(source.height, height);
  // The intermediate image has the target's width and the source's height.
  std::vector<uint32_t> wide(static_cast<size_t>(width) * source.height);
  for (int y = 0; y < source.height; ++y) {
    const uint32_t* row = &source.argb[static_cast<size_t>(y) * source.width];
    uint32_t* out = &wide[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) {
      out[x] = Blend(row + across.first[x], 1, &across.weights[static_cast<size_t>(x) * across.widest],
                     across.count[x]);
    }
  }
  for (int y = 0; y < height; ++y) {
    const int32_t* weights = &down.weights[static_cast<size_t>(y) * down.widest];
    // column points at the first source row used for target row y; Blend steps down from there by
    // width for each x.
    const uint32_t* column = &wide[static_cast<size_t>(down.first[y]) * width];
    uint32_t* out = target + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) out[x] = Blend(column + x, static_cast<size_t>(width), weights, down.count[y]);
  }
  return true;
}

Pixels Resample(const Pixels& source, int width, int height) {
  Pixels result;
  if (width <= 0 || height <= 0) return result;
  result.argb.resize(static_cast<size_t>(width) * height);
  if (!ResampleInto(source, result.argb.data(), width, height)) return {};
  result.width = width;
  result.height = height;
  return result;
}

}  // namespace fw
