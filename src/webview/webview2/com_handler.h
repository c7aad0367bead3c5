// The callback objects that WebView2 calls: every completed-handler and
// event-handler interface of the SDK is IUnknown plus one Invoke method.
// WRL's Callback<> makes them elsewhere; mingw's WRL has ComPtr but not
// Callback<>, so this template makes one from a callable, for any such
// interface.
#pragma once

#include <eventtoken.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

#include "com/ptr.h"

namespace vd::webview::webview2 {

// IUnknown for an object of ours that the runtime holds through one
// interface: QueryInterface for `Iid` and IUnknown, and a reference count
// that Release ends by deleting `Derived`. -Wnon-virtual-dtor: COM
// interfaces have no virtual destructor by design; nothing deletes the
// object through one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Derived, typename Interface, const IID& Iid>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, Iid) || IsEqualIID(iid, IID_IUnknown)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 private:
  // The runtime may drop its reference from one of its own threads when the
  // environment shuts down; the count is the one thing it touches there.
  std::atomic<ULONG> refs_{1};
};
#pragma GCC diagnostic pop

namespace detail {

// Invoke's argument list is read off the SDK's declaration. STDMETHODCALLTYPE
// is __stdcall, which the x64 ABI ignores, so the member pointer has the
// plain form.
template <typename Interface, const IID& Iid, typename Callable, typename Method = decltype(&Interface::Invoke)>
class Handler;

// -Wnon-virtual-dtor: COM interfaces have no virtual destructor by design;
// nothing deletes a handler through one, Release deletes the concrete type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface, const IID& Iid, typename Callable, typename... Args>
class Handler<Interface, Iid, Callable, HRESULT (Interface::*)(Args...)> final
    : public ComObject<Handler<Interface, Iid, Callable, HRESULT (Interface::*)(Args...)>, Interface, Iid> {
 public:
  explicit Handler(Callable callable) : callable_(std::move(callable)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return callable_(args...); }

 private:
  Callable callable_;
};
#pragma GCC diagnostic pop

}  // namespace detail

// A handler object for `Interface` (whose IID is `Iid`) that calls
// `callable` with Invoke's arguments and returns its HRESULT. The engine
// takes references of its own; ours goes with the ComPtr.
template <typename Interface, const IID& Iid, typename Callable>
ComPtr<Interface> makeHandler(Callable callable) {
  return com::adopt<Interface>(new detail::Handler<Interface, Iid, Callable>(std::move(callable)));
}

// Adds `handler` to `source`'s event and keeps, in `removers`, the call that
// takes it off again: the token add_* hands back is the only way to do that.
// A source the runtime does not have (a newer interface) is E_NOINTERFACE.
template <typename Source, typename Handler>
HRESULT subscribeTo(const ComPtr<Source>& source, HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, EventRegistrationToken*),
                    HRESULT (STDMETHODCALLTYPE Source::*remove)(EventRegistrationToken), const ComPtr<Handler>& handler,
                    std::vector<std::function<void()>>& removers) {
  if (!source) return E_NOINTERFACE;
  EventRegistrationToken token{};
  const HRESULT added = (source.Get()->*add)(handler.Get(), &token);
  if (SUCCEEDED(added)) removers.emplace_back([source, remove, token] { (source.Get()->*remove)(token); });
  return added;
}

}  // namespace vd::webview::webview2
