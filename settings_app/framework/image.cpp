/*
 * Turns bytes into pixels and pixels into GDI bitmaps. DecodePicture tries the PNG decoder first;
 * otherwise it copies the bytes into a MemoryStream, decodes them with GDI+ in one shared, lazily
 * started session, and copies the locked bitmap out as Pixels. CImage holds Pixels in a 32-bit DIB
 * section, to be premultiplied before AlphaDraw. StretchOpaque and BufferOf write Pixels straight
 * into a BackBuffer's section, and MakePatternBrush makes a brush of a stretched one.
 */
#include "settings_app/framework/image.h"

#include <algorithm>
#include <cstring>

namespace fw {

GdiplusSession::GdiplusSession() {
  Gdiplus::GdiplusStartupInput input;  // version 1
  // A zero token marks failure: ok() reports false and the destructor skips GdiplusShutdown.
  if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
}

GdiplusSession::~GdiplusSession() {
  if (token_ != 0) Gdiplus::GdiplusShutdown(token_);
}

namespace {

std::optional<GdiplusSession>& SharedSession() {
  static std::optional<GdiplusSession> session;
  return session;
}

}  // namespace

bool StartGdiplus() {
  std::optional<GdiplusSession>& session = SharedSession();
  // A session that failed to start stays in place, so later calls return false without trying
  // again.
  if (!session) session.emplace();
  return session->ok();
}

void StopGdiplus() { SharedSession().reset(); }

std::unique_ptr<Gdiplus::Bitmap> DecodeImage(IStream* stream) {
  if (stream == nullptr || !StartGdiplus()) return nullptr;
  std::unique_ptr<Gdiplus::Bitmap> image(Gdiplus::Bitmap::FromStream(stream));
  if (!image || image->GetLastStatus() != Gdiplus::Ok) return nullptr;
  return image;
}

MemoryStream::MemoryStream(const void* data, size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) return;
  if (void* target = GlobalLock(memory)) {
    std::memcpy(target, data, size);
    GlobalUnlock(memory);
    // The stream frees the memory when it is released.
    if (SUCCEEDED(CreateStreamOnHGlobal(memory, TRUE, &stream_))) return;
  }
  // Reached when locking or making the stream failed: the memory is still ours, and a null stream_
  // makes DecodeImage return null.
  GlobalFree(memory);
  stream_ = nullptr;
}

MemoryStream::~MemoryStream() {
  if (stream_ != nullptr) stream_->Release();
}

namespace {

// A GDI+ bitmap's pixels as straight-alpha 0xAARRGGBB.
std::optional<Pixels> PixelsOf(Gdiplus::Bitmap* source) {
  if (source == nullptr) return std::nullopt;
  const int width = static_cast<int>(source->GetWidth());
  const int height = static_cast<int>(source->GetHeight());
  Gdiplus::Rect all(0, 0, width, height);
  Gdiplus::BitmapData data;
  if (width <= 0 || height <= 0 ||
      source->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok) {
    return std::nullopt;
  }
  Pixels image;
  image.width = width;
  image.height = height;
  image.argb.resize(static_cast<size_t>(width) * height);
  // Row by row because locked rows are Stride bytes apart, which can exceed the row's width × 4
  // bytes or be negative.
  for (int y = 0; y < height; ++y) {
    std::memcpy(&image.argb[static_cast<size_t>(y) * width],
                static_cast<const uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                static_cast<size_t>(width) * 4);
  }
  source->UnlockBits(&data);
  return image;
}

}  // namespace

std::optional<Pixels> DecodePicture(const void* data, size_t size) {
  if (data == nullptr || size == 0) return std::nullopt;
  if (std::optional<Pixels> png = DecodePng(static_cast<const uint8_t*>(data), size)) return png;
  MemoryStream stream(data, size);
  // The temporary GDI+ bitmap lives until the end of this statement, after PixelsOf has copied its
  // pixels out.
  return PixelsOf(DecodeImage(stream.get()).get());
}

bool CImage::Load(IStream* stream) {
  std::unique_ptr<Gdiplus::Bitmap> source = DecodeImage(stream);
  std::optional<Pixels> image = PixelsOf(source.get());
  // An undecodable stream hands empty Pixels to Load, which fails, so source is dereferenced only
  // when it decoded.
  if (!Load(image ? *image : Pixels{})) return false;
  bpp_ = (source->GetPixelFormat() & PixelFormatAlpha) != 0 ? 32 : 24;
  return true;
}

bool CImage::Load(const Pixels& image) {
  bitmap_.Reset();
  pixels_ = nullptr;
  // Cleared before checking, so a failed Load leaves the image null rather than the old one.
  width_ = height_ = bpp_ = 0;
  if (image.width <= 0 || image.height <= 0 ||
      image.argb.size() != static_cast<size_t>(image.width) * image.height) {
    return false;
  }
  BITMAPINFO info = TopDownDib(image.width, image.height);
  void* bits = nullptr;
  bitmap_.Reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap_) return false;
  pixels_ = static_cast<uint32_t*>(bits);
  std::memcpy(pixels_, image.argb.data(), image.argb.size() * sizeof(uint32_t));
  width_ = image.width;
  height_ = image.height;
  // Any pixel below alpha 0xFF reports 32 bits, all opaque ones 24; the section itself is 32-bit
  // either way.
  const bool hasAlpha = std::any_of(image.argb.begin(), image.argb.end(), [](uint32_t p) { return p < 0xFF000000u; });
  bpp_ = hasAlpha ? 32 : 24;
  return true;
}

void CImage::Premultiply() {
  if (pixels_ == nullptr) return;
  const size_t count = static_cast<size_t>(width_) * height_;
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = pixels_[i];
    uint32_t a = p >> 24;
    // Rounded down: 0x80FF4020 becomes 0x80802010 (255 × 128 / 255 = 128, 64 × 128 / 255 = 32, 32
    // × 128 / 255 = 16). A second call multiplies again.
    uint32_t b = (p & 0xFF) * a / 255;
    uint32_t g = ((p >> 8) & 0xFF) * a / 255;
    uint32_t r = ((p >> 16) & 0xFF) * a / 255;
    pixels_[i] = (a << 24) | (r << 16) | (g << 8) | b;
  }
}

void CImage::AlphaDraw(HDC dc, const RECT& dest) const {
  if (!bitmap_) return;
  // select is declared after source, so the bitmap is deselected before the memory DC is deleted.
  UniqueMemoryDC source(CreateCompatibleDC(dc));
  SelectScope select(source.get(), bitmap_.get());
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, source.get(), 0,
             0, width_, height_, blend);
}

uint32_t CImage::Pixel(int x, int y) const {
  // Out of range gives 0, the same as a transparent black pixel.
  if (pixels_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

std::unique_ptr<BackBuffer> StretchOpaque(const Pixels& image, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  WindowDC screen(nullptr);
  auto buffer = std::make_unique<BackBuffer>(screen.dc(), width, height);
  if (!buffer->ok()) return nullptr;
  // The section's bits are written directly: GDI must have finished with it.
  GdiFlush();
  if (!ResampleInto(image, buffer->pixels(), width, height)) return nullptr;
  return buffer;
}

std::unique_ptr<BackBuffer> BufferOf(const Pixels& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.argb.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
    return nullptr;
  }
  WindowDC screen(nullptr);
  auto buffer = std::make_unique<BackBuffer>(screen.dc(), image.width, image.height);
  if (!buffer->ok()) return nullptr;
  GdiFlush();
  std::copy(image.argb.begin(), image.argb.end(), buffer->pixels());
  return buffer;
}

UniqueBrush MakePatternBrush(const Pixels& image, int width, int height) {
  std::unique_ptr<BackBuffer> buffer = StretchOpaque(image, width, height);
  if (!buffer) return {};
  // TakeBitmap deselects the bitmap from the buffer's DC before the brush is made from it.
  UniqueBitmap bitmap = buffer->TakeBitmap();
  return UniqueBrush(CreatePatternBrush(bitmap.get()));
}

}  // namespace fw
