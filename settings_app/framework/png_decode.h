#pragma once
// A PNG decoder of our own for the application's artwork, and the resampler
// that fits a picture to the window. Under Wine the system's decoder first
// loads the imaging component and its registry of codecs, which cost the
// settings window a third of its opening time; these are plain functions
// over bytes, a few milliseconds for the largest skin.
//
// Decoded: 8-bit grey, grey with alpha, RGB and RGBA, not interlaced; every
// other form yields nothing, and the caller falls back to GDI+.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace fw {

// Pixels as a 32-bit top-down DIB holds them: 0xAARRGGBB per pixel (B, G,
// R, A in memory), alpha straight, rows top to bottom without padding.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};

// Inflates a zlib stream (header, deflate blocks, Adler-32) into exactly
// expectedSize bytes. False for anything malformed, a stream that holds
// more or fewer bytes, or a wrong checksum; never reads outside data. A
// size the stream could not hold even at deflate's best ratio is refused
// before anything is allocated for it.
bool ZlibInflate(const uint8_t* data, size_t size, size_t expectedSize, std::vector<uint8_t>& out);

// The image, or nothing when the bytes are not a PNG of a form decoded here
// or are damaged. A side above kLargestPngSide or more pixels than
// kLargestPngPixels is refused before anything is allocated for it: the
// largest artwork is 850 x 569, so a picture of twice its width and height
// still decodes, and no file can make the window hold more than 16 MiB of
// pixels (GDI+ gets the files refused here and makes of them what it can).
constexpr uint32_t kLargestPngSide = 4096;
constexpr uint64_t kLargestPngPixels = uint64_t{2048} * 2048;
std::optional<Pixels> DecodePng(const uint8_t* data, size_t size);

// The picture resampled to width x height with a linear filter that widens
// when shrinking, so thin lines fade instead of vanishing. Empty when a
// side is not positive or the source is empty.
Pixels Resample(const Pixels& source, int width, int height);

// The same into a caller's buffer of width x height pixels (a DIB's bits).
bool ResampleInto(const Pixels& source, uint32_t* target, int width, int height);

}  // namespace fw
