#include "settings_app/framework/image.h"

#include <cstring>

namespace fw {

GdiplusSession::GdiplusSession() {
  Gdiplus::GdiplusStartupInput input;  // version 1
  if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
}

GdiplusSession::~GdiplusSession() {
  if (token_ != 0) Gdiplus::GdiplusShutdown(token_);
}

std::unique_ptr<Gdiplus::Bitmap> DecodeImage(IStream* stream) {
  if (stream == nullptr) return nullptr;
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
  GlobalFree(memory);
  stream_ = nullptr;
}

MemoryStream::~MemoryStream() {
  if (stream_ != nullptr) stream_->Release();
}

bool CImage::Load(IStream* stream) {
  bitmap_.Reset();
  pixels_ = nullptr;
  width_ = height_ = bpp_ = 0;
  std::unique_ptr<Gdiplus::Bitmap> source = DecodeImage(stream);
  if (!source) return false;
  const int width = static_cast<int>(source->GetWidth());
  const int height = static_cast<int>(source->GetHeight());
  const Gdiplus::PixelFormat format = source->GetPixelFormat();
  const bool hasAlpha = (format & PixelFormatAlpha) != 0;
  Gdiplus::Rect all(0, 0, width, height);
  Gdiplus::BitmapData data;
  if (source->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok) {
    return false;
  }
  BITMAPINFO info = TopDownDib(width, height);
  void* bits = nullptr;
  bitmap_.Reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (bitmap_) {
    pixels_ = static_cast<uint32_t*>(bits);
    for (int y = 0; y < height; ++y) {
      std::memcpy(pixels_ + static_cast<size_t>(y) * width,
                  static_cast<const uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride,
                  static_cast<size_t>(width) * 4);
    }
    width_ = width;
    height_ = height;
    bpp_ = hasAlpha ? 32 : 24;
  }
  source->UnlockBits(&data);
  return static_cast<bool>(bitmap_);
}

void CImage::Premultiply() {
  if (pixels_ == nullptr) return;
  const size_t count = static_cast<size_t>(width_) * height_;
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = pixels_[i];
    uint32_t a = p >> 24;
    uint32_t b = (p & 0xFF) * a / 255;
    uint32_t g = ((p >> 8) & 0xFF) * a / 255;
    uint32_t r = ((p >> 16) & 0xFF) * a / 255;
    pixels_[i] = (a << 24) | (r << 16) | (g << 8) | b;
  }
}

void CImage::AlphaDraw(HDC dc, const RECT& dest) const {
  if (!bitmap_) return;
  UniqueMemoryDC source(CreateCompatibleDC(dc));
  SelectScope select(source.get(), bitmap_.get());
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, source.get(), 0,
             0, width_, height_, blend);
}

uint32_t CImage::Pixel(int x, int y) const {
  if (pixels_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

bool StretchOpaque(Gdiplus::Bitmap* image, HDC target, int width, int height) {
  if (image == nullptr || width <= 0 || height <= 0) return false;
  const int sourceWidth = static_cast<int>(image->GetWidth());
  const int sourceHeight = static_cast<int>(image->GetHeight());
  Gdiplus::Rect all(0, 0, sourceWidth, sourceHeight);
  Gdiplus::BitmapData data;
  if (image->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok) {
    return false;
  }
  // The rows as GDI+ keeps them, top down, whatever their stride.
  BITMAPINFO info = TopDownDib(sourceWidth, sourceHeight);
  bool drawn = false;
  if (data.Stride == sourceWidth * 4) {
    SetStretchBltMode(target, HALFTONE);
    SetBrushOrgEx(target, 0, 0, nullptr);
    drawn = StretchDIBits(target, 0, 0, width, height, 0, 0, sourceWidth, sourceHeight, data.Scan0, &info,
                          DIB_RGB_COLORS, SRCCOPY) != 0;
  }
  image->UnlockBits(&data);
  return drawn;
}

UniqueBrush MakePatternBrush(Gdiplus::Bitmap* image, int width, int height) {
  if (image == nullptr || width <= 0 || height <= 0) return {};
  WindowDC screen(nullptr);
  BackBuffer buffer(screen.dc(), width, height);
  if (!buffer.ok() || !StretchOpaque(image, buffer.dc(), width, height)) return {};
  UniqueBitmap bitmap = buffer.TakeBitmap();
  return UniqueBrush(CreatePatternBrush(bitmap.get()));
}

}  // namespace fw
