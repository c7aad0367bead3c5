// An owned COM reference: AddRef on copy, Release on destruction. WRL's
// ComPtr would do, but mingw has no WRL; this is the part we need.
#pragma once

#include <unknwn.h>

#include <utility>

namespace vd::webview::webview2 {

template <typename Interface>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor): a null reference reads naturally
  // Takes a new reference of its own to `raw`.
  explicit ComPtr(Interface* raw) noexcept : ptr_(raw) {
    if (ptr_) ptr_->AddRef();
  }
  ComPtr(const ComPtr& other) noexcept : ComPtr(other.ptr_) {}
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Adopts a reference the caller already owns, such as one from a factory.
  static ComPtr adopt(Interface* raw) noexcept {
    ComPtr owned;
    owned.ptr_ = raw;
    return owned;
  }

  void reset() noexcept {
    if (auto* old = std::exchange(ptr_, nullptr)) old->Release();
  }

  Interface* get() const noexcept { return ptr_; }
  Interface* operator->() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

  // For out-parameters: releases what is held and hands out the slot.
  Interface** put() noexcept {
    reset();
    return &ptr_;
  }

  // QueryInterface for a later version of the interface; null when the
  // engine's object does not implement it.
  template <typename Other>
  ComPtr<Other> query(const IID& iid) const noexcept {
    ComPtr<Other> other;
    if (ptr_) {
      void* raw = nullptr;
      if (SUCCEEDED(ptr_->QueryInterface(iid, &raw))) other = ComPtr<Other>::adopt(static_cast<Other*>(raw));
    }
    return other;
  }

 private:
  Interface* ptr_ = nullptr;
};

}  // namespace vd::webview::webview2
