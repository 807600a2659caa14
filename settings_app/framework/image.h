#pragma once
// Images: a GDI+ session, pictures decoded from bytes (PNG by our own
// decoder, anything else by GDI+), and CImage, a 32-bit DIB drawn with
// AlphaBlend (per-pixel, premultiplied alpha), the form owner-drawn buttons
// blit fast.

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>
#include <optional>

#include "settings_app/framework/handles.h"
#include "settings_app/framework/png_decode.h"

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

// The application's GDI+ session, started by the first decode that needs
// GDI+ (the application's own pictures never do, and loading GDI+ cost the
// window's opening) and ended by StopGdiplus once no GDI+ object is left.
bool StartGdiplus();
void StopGdiplus();

// A GDI+ bitmap decoded from a stream (GDI+ started first); null when it
// does not decode.
std::unique_ptr<Gdiplus::Bitmap> DecodeImage(IStream* stream);

// The picture in the bytes: a PNG of ours by our own decoder, any other
// form through GDI+ (which needs a live GdiplusSession). Empty on failure.
std::optional<Pixels> DecodePicture(const void* data, size_t size);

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
  // The pixels as a 32-bit DIB (alpha kept straight); false on failure.
  bool Load(const Pixels& image);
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

// An opaque image (a skin, a page background) resampled to width x height
// into a new back buffer (Resample: GDI's HALFTONE stretching cost the
// window a tenth of its opening time under Wine). Null on failure.
std::unique_ptr<BackBuffer> StretchOpaque(const Pixels& image, int width, int height);

// The pixels, already at the size they are drawn at, in a new back buffer;
// null on failure.
std::unique_ptr<BackBuffer> BufferOf(const Pixels& image);

// The image stretched to width x height (StretchOpaque) as a pattern brush;
// null on failure.
UniqueBrush MakePatternBrush(const Pixels& image, int width, int height);

}  // namespace fw
