#pragma once
// Move-only owners of every handle the settings application creates, scope
// objects for device contexts and selections, and a back buffer. Each owner
// counts itself in a live-handle counter so that tests can see leaks (Wine's
// GetGuiResources always answers 0).

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <utility>

namespace fw {

// Handles alive right now, over every kind below.
long LiveHandles();

namespace detail {
extern std::atomic<long> liveHandles;
}

template <class Traits>
class UniqueHandle {
 public:
  using Type = typename Traits::Type;
  UniqueHandle() = default;
  explicit UniqueHandle(Type handle) : h_(handle) {
    if (h_ != nullptr) ++detail::liveHandles;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  ~UniqueHandle() { Reset(); }

  Type get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void Reset(Type handle = nullptr) {
    if (h_ != nullptr) {
      Traits::Close(h_);
      --detail::liveHandles;
    }
    h_ = handle;
    if (h_ != nullptr) ++detail::liveHandles;
  }
  // Gives the handle up without closing it.
  Type Release() {
    if (h_ != nullptr) --detail::liveHandles;
    return std::exchange(h_, nullptr);
  }

 private:
  Type h_ = nullptr;
};

template <class T, BOOL(WINAPI* CloseFn)(T)>
struct HandleTraits {
  using Type = T;
  static void Close(T handle) { CloseFn(handle); }
};

template <class T>
struct GdiTraits {
  using Type = T;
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
using UniqueKernelHandle = UniqueHandle<HandleTraits<HANDLE, CloseHandle>>;

// A file or pipe handle, whose "none" is INVALID_HANDLE_VALUE as often as null.
inline HANDLE NullIfInvalid(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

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
