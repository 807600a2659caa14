/*
 * Owns COM interface pointers, BSTRs and VARIANTs so each is released when its owner leaves scope,
 * on every return path. ComPtr keeps a reference count: a copy adds a reference, a move takes the
 * pointer over, and destruction or Put releases it. Bstr and Variant free their value in the
 * destructor, cannot be copied, and report through ok() whether allocation succeeded.
 */
#pragma once
// Owning wrappers for the COM objects, strings and variants the settings
// documents pass around, so no early return can leak a reference.

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace settings {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  // The argument is taken by value, so one operator serves copy and move; after the swap, `other`
  // carries the old pointer out and releases it, and self-assignment stays correct.
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  void Reset() {
    // The member is cleared before Release runs, so the wrapper never holds a released pointer.
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }
  // For out-parameters: releases what is held and hands out the slot.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  template <class U>
  ComPtr<U> Query(REFIID iid) const {
    ComPtr<U> out;
    // A failed QueryInterface leaves the result empty; the HRESULT is dropped, so callers test the
    // returned pointer.
    if (p_ != nullptr) p_->QueryInterface(iid, out.PutVoid());
    return out;
  }

 private:
  T* p_ = nullptr;
};

class Bstr {
 public:
  Bstr() = default;
  // The length is copied exactly, so embedded NULs survive; a failed allocation leaves s_ null and
  // ok() false.
  explicit Bstr(std::wstring_view text)
      : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  ~Bstr() { SysFreeString(s_); }

  BSTR get() const { return s_; }
  bool ok() const { return s_ != nullptr; }
  BSTR* Put() {
    SysFreeString(std::exchange(s_, nullptr));
    return &s_;
  }
  std::wstring str() const { return s_ ? std::wstring(s_, SysStringLen(s_)) : std::wstring(); }

 private:
  BSTR s_ = nullptr;
};

class Variant {
 public:
  Variant() { VariantInit(&v_); }
  explicit Variant(std::wstring_view text) {
    VariantInit(&v_);
    v_.vt = VT_BSTR;
    v_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  // A byte array (VT_ARRAY | VT_UI1), the form in which a document loads
  // bytes already read.
  Variant(const void* bytes, size_t size) {
    VariantInit(&v_);
    // A failure here or in SafeArrayAccessData leaves the variant VT_EMPTY, so ok() reports false.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
    if (array == nullptr) return;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
      SafeArrayDestroy(array);
      return;
    }
    // Skipped for size 0, where bytes may be null.
    if (size != 0) std::memcpy(data, bytes, size);
    SafeArrayUnaccessData(array);
    v_.vt = VT_ARRAY | VT_UI1;
    v_.parray = array;
  }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&v_); }

  const VARIANT& get() const { return v_; }
  bool ok() const { return v_.vt == VT_BSTR ? v_.bstrVal != nullptr : v_.vt != VT_EMPTY; }

 private:
  VARIANT v_;
};

}  // namespace settings
