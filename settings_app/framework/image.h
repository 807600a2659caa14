#pragma once
// Images: a GDI+ session, GDI+ bitmaps decoded from a stream, and CImage, a
// 32-bit DIB drawn with AlphaBlend (per-pixel, premultiplied alpha), the
// form owner-drawn buttons blit fast.

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>

#include "settings_app/framework/handles.h"

namespace fw {

// GdiplusStartup / GdiplusShutdown. Every GDI+ object must be gone before
// the session ends, so the application holds it as its first member.
class GdiplusSession {
 public:
  GdiplusSession();
  ~GdiplusSession();
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  bool ok() const { return token_ != 0; }

 private:
  ULONG_PTR token_ = 0;
};

// A GDI+ bitmap decoded from a stream; null when it does not decode.
std::unique_ptr<Gdiplus::Bitmap> DecodeImage(IStream* stream);

// A stream over a copy of the bytes (movable global memory, as GDI+ wants).
class MemoryStream {
 public:
  MemoryStream(const void* data, size_t size);
  ~MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  IStream* get() const { return stream_; }

 private:
  IStream* stream_ = nullptr;
};

class CImage {
 public:
  // Decodes the stream into a 32-bit DIB (alpha kept straight); false on failure.
  bool Load(IStream* stream);
  bool IsNull() const { return !bitmap_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetBPP() const { return bpp_; }
  HBITMAP bitmap() const { return bitmap_.get(); }
  // Multiplies blue, green and red by alpha / 255, as AlphaBlend expects.
  void Premultiply();
  // AlphaBlend stretched over dest, constant alpha 255, per-pixel alpha.
  void AlphaDraw(HDC dc, const RECT& dest) const;
  // Pixel (x, y) as BGRA; 0 outside.
  uint32_t Pixel(int x, int y) const;

 private:
  UniqueBitmap bitmap_;
  uint32_t* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int bpp_ = 0;
};

// Draws an opaque image (a skin, a page background) stretched to fill
// width x height of target with GDI's HALFTONE stretching. Several times
// faster than GDI+'s bicubic filter under Wine, which made the window slow
// to open, and it never blends the edge rows with what lies outside the
// image. False when the image's pixels cannot be read.
bool StretchOpaque(Gdiplus::Bitmap* image, HDC target, int width, int height);

// The image stretched to width x height (StretchOpaque) as a pattern brush;
// null on failure.
UniqueBrush MakePatternBrush(Gdiplus::Bitmap* image, int width, int height);

}  // namespace fw
