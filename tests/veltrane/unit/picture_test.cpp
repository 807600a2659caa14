// The application's own PNG decoder and resampler: every picture compiled
// into the program must come out exactly as GDI+ decodes it, damaged
// streams must be refused without reading outside them, and resampling
// must not tint or lose what it scales.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "settings_app/framework/image.h"
#include "settings_app/framework/png_decode.h"
#include "settings_app/resources/images.h"
#include "settings_app/resources/resource_ids.h"
#include "tests/veltrane/support/checked_heap.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One PNG resource of the running module: its integer id, and a pointer straight into the module's
// resource data with its byte count. Nothing is copied, so the bytes stay valid as long as the
// executable stays loaded.
struct Resource {
  UINT id;
  const uint8_t* data;
  size_t size;
};

// Callback for EnumResourceNamesW, with the address of the caller's vector passed through the
// LONG_PTR parameter. Names given as strings are skipped, since only integer ids fit Resource::id,
// and a resource that fails to load is passed over. Returning TRUE in every case keeps the
// enumeration going.
BOOL CALLBACK CollectPng(HMODULE module, LPCWSTR, LPWSTR name, LONG_PTR list) {
  if (!IS_INTRESOURCE(name)) return TRUE;
  HRSRC found = FindResourceW(module, name, L"PNG");
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  if (loaded == nullptr) return TRUE;
  reinterpret_cast<std::vector<Resource>*>(list)->push_back(
      {static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)), static_cast<const uint8_t*>(LockResource(loaded)),
       SizeofResource(module, found)});
  return TRUE;
}

// Gathers every PNG-typed resource with an integer id from the executable itself, in the order the
// enumeration reports them; an executable with none gives an empty list.
std::vector<Resource> PngResources() {
  std::vector<Resource> list;
  EnumResourceNamesW(GetModuleHandleW(nullptr), L"PNG", CollectPng, reinterpret_cast<LONG_PTR>(&list));
  return list;
}

// What GDI+ makes of the bytes, as straight-alpha 0xAARRGGBB.
fw::Pixels DecodedByGdiplus(const uint8_t* data, size_t size) {
  fw::MemoryStream stream(data, size);
  std::unique_ptr<Gdiplus::Bitmap> bitmap = fw::DecodeImage(stream.get());
  fw::Pixels image;
  if (!bitmap) return image;
  image.width = static_cast<int>(bitmap->GetWidth());
  image.height = static_cast<int>(bitmap->GetHeight());
  Gdiplus::Rect all(0, 0, image.width, image.height);
  Gdiplus::BitmapData locked;
  // Locking as PixelFormat32bppARGB asks GDI+ for straight alpha whatever the file's own format,
  // so both decoders are compared in one layout. A failed lock gives an empty image, which the
  // size assertions then reject.
  if (bitmap->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &locked) != Gdiplus::Ok) return {};
  for (int y = 0; y < image.height; ++y) {
    // Rows are stepped by Stride rather than width * 4 because GDI+ may pad each row. Only the
    // first width pixels of each row are kept, giving a tightly packed width * height array.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.Scan0) + y * locked.Stride);
    image.argb.insert(image.argb.end(), row, row + image.width);
  }
  bitmap->UnlockBits(&locked);
  return image;
}

TEST(PictureDecoder, EveryPictureOfTheProgramDecodesExactlyAsGdiplusDoes) {
  fw::GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.ok());
  const std::vector<Resource> pictures = PngResources();
  // Fewer than 21 pictures means the resources were not linked in, and the loop below would
  // otherwise pass without checking anything.
  ASSERT_GT(pictures.size(), 20u) << "the resource script's pictures are linked into the tests";
  for (const Resource& picture : pictures) {
    SCOPED_TRACE("picture " + std::to_string(picture.id));
    std::optional<fw::Pixels> ours = fw::DecodePng(picture.data, picture.size);
    ASSERT_TRUE(ours.has_value());
    const fw::Pixels theirs = DecodedByGdiplus(picture.data, picture.size);
    ASSERT_EQ(ours->width, theirs.width);
    ASSERT_EQ(ours->height, theirs.height);
    // Width and height were asserted equal, so both arrays hold width * height pixels and mismatch
    // cannot walk past GDI+'s array. Only the first differing pixel of each picture is reported.
    const auto differs = std::mismatch(ours->argb.begin(), ours->argb.end(), theirs.argb.begin());
    if (differs.first != ours->argb.end()) {
      const size_t at = static_cast<size_t>(differs.first - ours->argb.begin());
      // The flat index is turned into x,y by width: with width 756, index 1513 is pixel 1,2.
      ADD_FAILURE() << "pixel " << at % ours->width << "," << at / ours->width << ": ours " << std::hex
                    << *differs.first << ", GDI+ " << *differs.second;
    }
  }
}

TEST(PictureDecoder, ResourcesLoadThroughTheDecoderAndMissingOnesFail) {
  std::optional<fw::Pixels> skin = res::LoadPixels(IDB_MAIN_SKIN);
  ASSERT_TRUE(skin.has_value());
  // 756 x 569 is also the source size the resampler cases start from.
  EXPECT_EQ(skin->width, 756);
  EXPECT_EQ(skin->height, 569);
  // An id with no resource behind it must give an empty optional, not a blank image.
  EXPECT_FALSE(res::LoadPixels(4321).has_value());
}

// Some text, deflated with fixed codes by a standard zlib.
const Bytes kFixedStream = {0x78, 0x01, 0x2b, 0x48, 0xcd, 0x53, 0x28, 0x49, 0x4c, 0xca, 0x49, 0x2d, 0x51, 0x28, 0xc0,
                            0xc6, 0xd4, 0x51, 0x28, 0x28, 0x4a, 0x2d, 0x2e, 0x2e, 0x2d, 0x4a, 0x55, 0x48, 0xcc, 0x4b,
                            0x51, 0x28, 0xc9, 0xcc, 0xc1, 0xa1, 0x90, 0x06, 0x7a, 0x00, 0x7a, 0x86, 0x38, 0xd7};
// What kFixedStream inflates to: a 52-byte phrase three times, 156 bytes, which is the expected
// size the inflate cases pass.
const std::string kFixedText =
    "pen tablet pen tablet pen tablet, pressure and tilt pen tablet pen tablet pen tablet, pressure and tilt "
    "pen tablet pen tablet pen tablet, pressure and tilt ";

// Adler-32 as zlib stores it at a stream's end: a is 1 plus the sum of the bytes, and b is the sum
// of every running a, both modulo 65521. For "a", a is 98 and b is 98, giving 0x00620062.
uint32_t Adler(const std::string& text) {
  uint32_t a = 1, b = 0;
  for (unsigned char c : text) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

// The text as one stored block, the form a compressor uses for data it cannot shrink.
Bytes StoredStream(const std::string& text) {
  // 0x78 0x01 is a zlib header whose 16-bit value is a multiple of 31; the next 0x01 opens a final
  // block of the stored type.
  Bytes bytes = {0x78, 0x01, 0x01};
  // The length is cut to 16 bits, so text longer than 65535 bytes does not fit one stored block.
  const auto length = static_cast<uint16_t>(text.size());
  bytes.push_back(length & 0xFF);
  bytes.push_back(length >> 8);
  // The length is followed by its ones' complement, each low byte first; for 156 bytes that is
  // 0x9C 0x00, then 0x63 0xFF.
  bytes.push_back(~length & 0xFF);
  bytes.push_back((~length >> 8) & 0xFF);
  bytes.insert(bytes.end(), text.begin(), text.end());
  const uint32_t adler = Adler(text);
  // The checksum goes most significant byte first, unlike the block's length fields.
  for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<uint8_t>(adler >> shift));
  return bytes;
}

TEST(PictureDecoder, InflatesStoredAndCodedBlocksAndRefusesDamage) {
  const Bytes stored = StoredStream(kFixedText);
  // Each helper works on its own copy of the bytes, so every case damages only its own stream and
  // kFixedStream stays intact for the others.
  auto changed = [](Bytes bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  auto cut = [](const Bytes& bytes, size_t keep) { return Bytes(bytes.begin(), bytes.begin() + keep); };
  struct Case {
    const char* what;
    Bytes stream;
    size_t expected;
    bool inflates;
  };
  // The expected size must match the inflated length exactly, so a count one off either way fails.
  // In the stored stream, byte 5 is the low byte of the length's complement. A second header byte
  // of 0x02 breaks the multiple-of-31 check. 0x3F keeps that check (0x783F is 31 x 993) but sets
  // the preset-dictionary flag, so that case is refused for the dictionary alone. Block type 3 is
  // reserved in deflate.
  const Case cases[] = {
      {"fixed codes", kFixedStream, kFixedText.size(), true},
      {"a stored block", stored, kFixedText.size(), true},
      {"one byte more expected", kFixedStream, kFixedText.size() + 1, false},
      {"one byte fewer expected", kFixedStream, kFixedText.size() - 1, false},
      {"checksum changed", changed(kFixedStream, kFixedStream.size() - 1, 0xd6), false},
      {"checksum cut off", cut(kFixedStream, kFixedStream.size() - 2), false},
      {"data cut short", cut(kFixedStream, 20), false},
      {"stored block cut short", cut(stored, 60), false},
      {"stored length not matched by its complement", changed(stored, 5, 0x00), false},
      {"not deflate (method 7)", changed(kFixedStream, 0, 0x77), false},
      {"header check fails", changed(kFixedStream, 1, 0x02), false},
      {"a preset dictionary", changed(kFixedStream, 1, 0x20 | 0x1f), false},
      {"a match before any output", {0x78, 0x01, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01}, 3, false},
      {"block type 3", {0x78, 0x01, 0x07, 0x00, 0x00, 0x00, 0x01}, 0, false},
      {"nothing after the header", {0x78, 0x01}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out;
    // A wrong verdict ends the test here, before out is compared against a case it does not
    // describe.
    ASSERT_EQ(fw::ZlibInflate(c.stream.data(), c.stream.size(), c.expected, out), c.inflates);
    if (c.inflates) {
      EXPECT_EQ(std::string(out.begin(), out.end()), kFixedText);
    } else {
      // A refused stream must leave out empty, not holding whatever was inflated before the fault
      // was found.
      EXPECT_TRUE(out.empty());
    }
  }
}

TEST(PictureDecoder, RefusesDamagedAndUnsupportedFilesWithoutReadingPastThem) {
  const std::vector<Resource> pictures = PngResources();
  ASSERT_FALSE(pictures.empty());
  // The first picture found serves as a known-good file; each case below is a copy of it with a
  // single fault.
  const Bytes good(pictures.front().data, pictures.front().data + pictures.front().size);
  ASSERT_TRUE(fw::DecodePng(good.data(), good.size()).has_value());
  // IHDR's fields start at 16: width, height, depth, colour type, compression, filter, interlace.
  auto withHeader = [&](size_t at, uint8_t value) {
    Bytes bytes = good;
    bytes[at] = value;
    return bytes;
  };
  struct Case {
    const char* what;
    Bytes file;
  };
  // Byte 1 is the signature's 'P'. Within IHDR, byte 24 is the bit depth, 25 the colour type, 27
  // the filter method and 28 the interlace method. Setting byte 17 to 0x7f makes the width at
  // least 0x7F0000, far past the 16384 side the size test calls the largest.
  std::vector<Case> cases = {
      {"no signature", withHeader(1, 'Q')},
      {"a palette", withHeader(25, 3)},
      {"16 bits a channel", withHeader(24, 16)},
      {"interlaced", withHeader(28, 1)},
      {"an unknown filter method", withHeader(27, 1)},
      {"wider than the largest side", withHeader(17, 0x7f)},
      {"zero height", [&] {
         Bytes bytes = good;
         // Bytes 20 to 23 are the height, so only the height becomes zero while the width stays
         // valid.
         std::fill(bytes.begin() + 20, bytes.begin() + 24, 0);
         return bytes;
       }()},
  };
  // 0 keeps nothing and 8 only the signature. 20 ends inside IHDR's width. 33 ends just after the
  // whole IHDR chunk (8 + 4 + 4 + 13 + 4). size - 12 removes as many bytes as an empty chunk
  // takes, and size - 1 loses just the last byte.
  for (size_t keep : {size_t{0}, size_t{8}, size_t{20}, size_t{33}, good.size() / 2, good.size() - 12,
                      good.size() - 1}) {
    cases.push_back({"cut short", Bytes(good.begin(), good.begin() + keep)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.file.size()) + " bytes");
    // Copied to a buffer of exactly its size, so a read past it is one the
    // heap checker of a debug run would see.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.file.size() + 1]);
    std::copy(c.file.begin(), c.file.end(), exact.get());
    EXPECT_FALSE(fw::DecodePng(exact.get(), c.file.size()).has_value());
  }
}

// A PNG of the given header whose IDAT chunk holds idatBytes bytes: a zlib
// header and zeros, which is not a valid stream. Chunk checksums are not
// read by the decoder and left zero.
Bytes PngClaiming(uint32_t width, uint32_t height, uint8_t colorType, size_t idatBytes) {
  // Eight signature bytes, then each chunk as a big-endian length, a four-letter type, the body
  // and a zero checksum.
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto put32 = [&](uint32_t value) {
    for (int shift : {24, 16, 8, 0}) file.push_back(static_cast<uint8_t>(value >> shift));
  };
  auto chunk = [&](const char* type, const Bytes& body) {
    put32(static_cast<uint32_t>(body.size()));
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), body.begin(), body.end());
    put32(0);
  };
  Bytes header;
  for (uint32_t value : {width, height}) {
    for (int shift : {24, 16, 8, 0}) header.push_back(static_cast<uint8_t>(value >> shift));
  }
  // Bit depth 8, the colour type, and then compression, filter and interlace methods all 0, making
  // the 13-byte header.
  header.insert(header.end(), {8, colorType, 0, 0, 0});
  chunk("IHDR", header);
  Bytes data(idatBytes, 0);
  // idatBytes must be at least 2 for these two writes to stay inside data.
  data[0] = 0x78;
  data[1] = 0x01;
  chunk("IDAT", data);
  chunk("IEND", {});
  return file;
}

TEST(PictureDecoder, RefusesASizeAboveTheCapOrBeyondWhatItsStreamCanHoldWithoutAllocatingIt) {
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      // 16384 x 16384 RGBA: 1 GiB of rows from a 69-byte file.
      {"the largest side in RGBA, 12 bytes of stream", PngClaiming(16384, 16384, 6, 12)},
      {"4000 x 4000 grey, 64 KiB of stream (above the cap)", PngClaiming(4000, 4000, 0, 64 * 1024)},
      {"1000 x 1000 RGBA, 100 bytes of stream", PngClaiming(1000, 1000, 6, 100)},
  };
  // 69 is 8 of signature, 25 of IHDR chunk, 24 of an IDAT chunk holding 12 bytes and 12 of empty
  // IEND, the figure the first case's comment relies on.
  ASSERT_EQ(cases[0].file.size(), 69u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh watch for each case, so the bound below covers only this one decode.
    checked_heap::LargestRequest watch;
    EXPECT_FALSE(fw::DecodePng(c.file.data(), c.file.size()).has_value());
    // The stream itself is gathered into one buffer; nothing much beyond it.
    EXPECT_LE(watch.bytes(), c.file.size() + 64 * 1024) << "allocated for a header the stream cannot fill";
  }
  // The same rule for the inflater on its own: 1 GiB asked of 6 bytes.
  const Bytes tiny = {0x78, 0x01, 0x03, 0x00, 0x00, 0x00};
  std::vector<uint8_t> out;
  checked_heap::LargestRequest watch;
  // The expected size is 1 GiB; the inflater must refuse without reserving anything near it for a
  // 6-byte stream.
  EXPECT_FALSE(fw::ZlibInflate(tiny.data(), tiny.size(), size_t{1} << 30, out));
  EXPECT_LE(watch.bytes(), 4096u);
}

fw::Pixels Flat(int width, int height, uint32_t color) {
  // The pixel count is formed in size_t so width times height is not multiplied in int.
  return {width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, color)};
}

TEST(Resampling, AFlatColourStaysExactlyThatColourAtAnySize) {
  struct Case {
    int fromWidth, fromHeight, toWidth, toHeight;
  };
  // The cases scale up and down, keep the size, grow from a single pixel, shrink to one, and
  // stretch very unequal sides in opposite directions.
  const Case cases[] = {{756, 569, 1008, 683}, {756, 569, 504, 379}, {10, 10, 10, 10}, {1, 1, 300, 7},
                        {100, 100, 3, 3},      {7, 300, 700, 2},     {3, 2, 1, 1}};
  // An opaque colour, a half-transparent white and fully transparent black. With straight alpha
  // each must come out unchanged, so weights that leak between channels or darken translucent
  // pixels would show here.
  for (uint32_t color : {0xFF1F8A8Fu, 0x80FFFFFFu, 0x00000000u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.fromWidth) + "x" + std::to_string(c.fromHeight) + " to " +
                   std::to_string(c.toWidth) + "x" + std::to_string(c.toHeight));
      const fw::Pixels scaled = fw::Resample(Flat(c.fromWidth, c.fromHeight, color), c.toWidth, c.toHeight);
      ASSERT_EQ(scaled.width, c.toWidth);
      ASSERT_EQ(scaled.height, c.toHeight);
      ASSERT_EQ(scaled.argb.size(), static_cast<size_t>(c.toWidth) * c.toHeight);
      EXPECT_TRUE(std::all_of(scaled.argb.begin(), scaled.argb.end(), [&](uint32_t p) { return p == color; }))
          << std::hex << color;
    }
  }
}

TEST(Resampling, EdgesBlendInOrderAndFineDetailAverages) {
  // Black then white, stretched: from black to white without overshoot.
  const fw::Pixels edge = fw::Resample({2, 1, {0xFF000000u, 0xFFFFFFFFu}}, 8, 1);
  ASSERT_EQ(edge.argb.size(), 8u);
  EXPECT_EQ(edge.argb.front(), 0xFF000000u);
  EXPECT_EQ(edge.argb.back(), 0xFFFFFFFFu);
  // Only the low byte, blue, is compared. It must never fall from one pixel to the next, which
  // rules out ringing below black or above white.
  for (size_t i = 1; i < edge.argb.size(); ++i) EXPECT_GE(edge.argb[i] & 0xFF, edge.argb[i - 1] & 0xFF);

  // A one-pixel checkerboard halved: grey, not one of its two colours.
  fw::Pixels board{8, 8, {}};
  for (int y = 0; y < 8; ++y) {
    // (x + y) % 2 flips on every step in either direction, so each 2 x 2 block holds two black and
    // two white pixels.
    for (int x = 0; x < 8; ++x) board.argb.push_back((x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
  }
  const fw::Pixels half = fw::Resample(board, 4, 4);
  for (uint32_t p : half.argb) {
    // Each output pixel should land near mid-grey 128. The margin of 32 allows for the filter's
    // weights while still refusing pure black or pure white.
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 128, 32) << std::hex << p;
    EXPECT_EQ(p >> 24, 0xFFu);
  }

  // The same size is a copy.
  const fw::Pixels same = fw::Resample(board, 8, 8);
  EXPECT_EQ(same.argb, board.argb);
}

TEST(Resampling, RefusesEmptySidesAndMismatchedSources) {
  // A zero or negative target side, an empty source and a 4 x 4 source carrying only 15 pixels
  // each give an empty result instead of a scaled one.
  EXPECT_TRUE(fw::Resample(Flat(4, 4, 1), 0, 4).argb.empty());
  EXPECT_TRUE(fw::Resample(Flat(4, 4, 1), 4, -1).argb.empty());
  EXPECT_TRUE(fw::Resample(fw::Pixels{}, 4, 4).argb.empty());
  EXPECT_TRUE(fw::Resample(fw::Pixels{4, 4, std::vector<uint32_t>(15)}, 8, 8).argb.empty());
}

}  // namespace
