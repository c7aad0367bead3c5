// Owned COM references for the Windows host and the WebView2 backend, so
// that no reference of ours is counted by hand (only a COM object's own
// QueryInterface adds one): WRL's ComPtr, from the part of WRL that
// mingw-w64 ships (<wrl/client.h>; it has no Callback<>, RuntimeClass or
// Make<>).
//
// Where mingw's ComPtr is not Microsoft's, and what to use instead:
// - Attach takes a reference of its own as well (fixed in mingw-w64 after
//   the one Debian 12 has): a reference to adopt goes through com::adopt.
// - Its operator== is missing, so `a == b` compiles and compares only
//   whether each is set: compare a.Get() with b.Get().
// - A move assignment copies (the source keeps its reference until it goes);
//   a move construction moves.
// - As, CopyTo(U**) and IID_PPV_ARGS need __uuidof, which WebView2.h's
//   interfaces lack under mingw: com::query with the header's IID_* constant.
#pragma once

#include <unknwn.h>
#include <wrl/client.h>

namespace vd {

using Microsoft::WRL::ComPtr;

namespace com {

// Takes over a reference the caller owns already, such as a new object's
// first one.
template <typename Interface>
ComPtr<Interface> adopt(Interface* owned) noexcept {
  ComPtr<Interface> held;
  *held.GetAddressOf() = owned;
  return held;
}

// QueryInterface for `iid`, which names `Interface`: a reference of its
// own, or null when `object` is null or does not implement it.
template <typename Interface>
ComPtr<Interface> query(IUnknown* object, REFIID iid) noexcept {
  void* raw = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, &raw))) return nullptr;
  return adopt(static_cast<Interface*>(raw));
}
template <typename Interface, typename From>
ComPtr<Interface> query(const ComPtr<From>& object, REFIID iid) noexcept {
  return query<Interface>(object.Get(), iid);
}

}  // namespace com
}  // namespace vd
