#pragma once
// Owners of the GDI and user objects the settings application creates (over
// the suite's one handle owner), scope objects for device contexts and
// selections, and a back buffer.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "common/unique_handle.h"

namespace fw {

using corvex::LiveHandles;
using corvex::NullIfInvalid;
using corvex::UniqueHandle;
using corvex::UniqueKernelHandle;
using corvex::HandleTraits;

template <class T>
struct GdiTraits {
  using Type = T;
  static constexpr T None() { return nullptr; }
  static bool Valid(T handle) { return handle != nullptr; }
  static void Close(T handle) { DeleteObject(handle); }
};

using UniqueFont = UniqueHandle<GdiTraits<HFONT>>;
using UniqueBrush = UniqueHandle<GdiTraits<HBRUSH>>;
using UniquePen = UniqueHandle<GdiTraits<HPEN>>;
using UniqueBitmap = UniqueHandle<GdiTraits<HBITMAP>>;
using UniqueRegion = UniqueHandle<GdiTraits<HRGN>>;
using UniqueIcon = UniqueHandle<HandleTraits<HICON, DestroyIcon>>;
using UniqueMenu = UniqueHandle<HandleTraits<HMENU, DestroyMenu>>;
using UniqueMemoryDC = UniqueHandle<HandleTraits<HDC, DeleteDC>>;

// The header of a 32-bit DIB whose rows run top down, as GDI+ and our back
// buffers keep them.
BITMAPINFO TopDownDib(int width, int height);

// BeginPaint / EndPaint.
class PaintScope {
 public:
  explicit PaintScope(HWND window) : window_(window) { dc_ = BeginPaint(window, &paint_); }
  ~PaintScope() { EndPaint(window_, &paint_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC dc() const { return dc_; }
  const RECT& area() const { return paint_.rcPaint; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_;
};

// GetDC / ReleaseDC.
class WindowDC {
 public:
  explicit WindowDC(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDC() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  HDC dc() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// SelectObject, restoring the previous object at the end of the scope.
class SelectScope {
 public:
  SelectScope(HDC dc, HGDIOBJ object) : dc_(dc), old_(object ? SelectObject(dc, object) : nullptr) {}
  ~SelectScope() {
    if (old_ != nullptr) SelectObject(dc_, old_);
  }
  SelectScope(const SelectScope&) = delete;
  SelectScope& operator=(const SelectScope&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// A 32-bit top-down DIB selected into a memory DC: draw off screen, then
// copy to the window in one blit.
class BackBuffer {
 public:
  BackBuffer(HDC reference, int width, int height);
  ~BackBuffer();
  BackBuffer(const BackBuffer&) = delete;
  BackBuffer& operator=(const BackBuffer&) = delete;

  bool ok() const { return dc_ && bitmap_; }
  HDC dc() const { return dc_.get(); }
  HBITMAP bitmap() const { return bitmap_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }
  // BGRA pixels, rows top to bottom; null when the buffer could not be made.
  uint32_t* pixels() const { return pixels_; }
  void CopyTo(HDC target, int x, int y) const;
  // Hands the bitmap over (deselected), e.g. to make a pattern brush of it.
  UniqueBitmap TakeBitmap();

 private:
  UniqueMemoryDC dc_;
  UniqueBitmap bitmap_;
  HGDIOBJ old_ = nullptr;
  uint32_t* pixels_ = nullptr;
  int width_;
  int height_;
};

}  // namespace fw
