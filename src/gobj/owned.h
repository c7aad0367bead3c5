// Owned values of the GLib family that are not GObjects (byte buffers,
// attribute lists, render nodes, string vectors): each is released by its
// own function, named once where the owning type is declared.
#pragma once

#include <memory>

namespace vd::gobj {

template <auto release>
struct Releaser {
  template <typename T>
  void operator()(T* value) const noexcept {
    release(value);
  }
};

// For example: using Bytes = gobj::Owned<GBytes, g_bytes_unref>;
template <typename T, auto release>
using Owned = std::unique_ptr<T, Releaser<release>>;

}  // namespace vd::gobj
