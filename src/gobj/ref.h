// Owned GLib references, so that no code path of ours calls unref or free by
// hand. GTK's widgets and WebKit's objects are GObjects; the engine and the
// renderer both hold them across signal handlers and coroutine suspensions,
// where an early return used to be the easy way to leak one.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace vd::gobj {

// One strong reference to a GObject (or any type that g_object_ref accepts).
// Floating references are sunk when retained, as GTK expects of an owner.
template <typename T>
class Ref {
 public:
  Ref() noexcept = default;
  ~Ref() { reset(); }

  // Takes over a reference the caller owns (a *_new() result, a full-transfer return).
  static Ref adopt(T* object) noexcept {
    Ref ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own to a borrowed object.
  static Ref retain(T* object) noexcept {
    Ref ref;
    if (object) ref.object_ = static_cast<T*>(g_object_ref_sink(object));
    return ref;
  }

  Ref(const Ref& other) noexcept : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  // Gives the reference up to the caller (a full-transfer argument).
  [[nodiscard]] T* release() noexcept { return std::exchange(object_, nullptr); }
  void reset() noexcept {
    if (T* old = std::exchange(object_, nullptr)) g_object_unref(old);
  }

  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.object_ == b.object_; }

 private:
  T* object_ = nullptr;
};

template <typename T>
Ref<T> adopt(T* object) noexcept {
  return Ref<T>::adopt(object);
}
template <typename T>
Ref<T> retain(T* object) noexcept {
  return Ref<T>::retain(object);
}

// Plain GLib allocations and boxed values that are freed, not unreferenced.
struct Free {
  void operator()(void* memory) const noexcept { g_free(memory); }
};
struct ErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
using String = std::unique_ptr<gchar, Free>;
using Error = std::unique_ptr<GError, ErrorFree>;

}  // namespace vd::gobj
