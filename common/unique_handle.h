#pragma once
// Move-only owner of a Windows handle, for every program of the suite. Each
// owner counts itself in a live-handle counter so that tests can see leaks
// (Wine's GetGuiResources always answers 0).

#include <windows.h>

#include <atomic>
#include <utility>

namespace corvex {

// Handles alive right now in this module, over every kind of owner.
long LiveHandles();

namespace detail {
extern std::atomic<long> liveHandles;
}

template <class Traits>
class UniqueHandle {
 public:
  using Type = typename Traits::Type;
  UniqueHandle() = default;
  explicit UniqueHandle(Type handle) : h_(Traits::Valid(handle) ? handle : Traits::None()) {
    if (Traits::Valid(h_)) ++detail::liveHandles;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, Traits::None())) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      h_ = std::exchange(other.h_, Traits::None());
    }
    return *this;
  }
  ~UniqueHandle() { Reset(); }

  Type get() const { return h_; }
  explicit operator bool() const { return Traits::Valid(h_); }
  void Reset(Type handle = Traits::None()) {
    if (Traits::Valid(h_)) {
      Traits::Close(h_);
      --detail::liveHandles;
    }
    h_ = Traits::Valid(handle) ? handle : Traits::None();
    if (Traits::Valid(h_)) ++detail::liveHandles;
  }
  // Gives the handle up without closing it.
  Type Release() {
    if (Traits::Valid(h_)) --detail::liveHandles;
    return std::exchange(h_, Traits::None());
  }

 private:
  Type h_ = Traits::None();
};

// A handle whose "none" is null.
template <class T, BOOL(WINAPI* CloseFn)(T)>
struct HandleTraits {
  using Type = T;
  static constexpr T None() { return nullptr; }
  static bool Valid(T handle) { return handle != nullptr; }
  static void Close(T handle) { CloseFn(handle); }
};

// A kernel handle. Files and pipes answer INVALID_HANDLE_VALUE where other
// objects answer null, so both mean "none" and neither is ever closed.
struct KernelHandleTraits {
  using Type = HANDLE;
  static constexpr HANDLE None() { return nullptr; }
  static bool Valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE handle) { CloseHandle(handle); }
};

// A mapped view of a section.
struct MappedViewTraits {
  using Type = void*;
  static constexpr void* None() { return nullptr; }
  static bool Valid(void* view) { return view != nullptr; }
  static void Close(void* view) { UnmapViewOfFile(view); }
};

using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
using UniqueMappedView = UniqueHandle<MappedViewTraits>;

// A file or pipe handle, whose "none" is INVALID_HANDLE_VALUE as often as null.
inline HANDLE NullIfInvalid(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

}  // namespace corvex
