#include "win32/window_target.h"

#include <algorithm>

namespace vd::win32 {

namespace {

// Opaque pixels: every window paints its whole client area.
D2D1_RENDER_TARGET_PROPERTIES opaqueProperties() {
  D2D1_RENDER_TARGET_PROPERTIES props{};
  props.type = D2D1_RENDER_TARGET_TYPE_DEFAULT;
  props.pixelFormat = D2D1_PIXEL_FORMAT{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE};
  return props;
}

}  // namespace

void WindowTarget::paint(ID2D1Factory* factory, HWND window, UINT dpi, const Draw& draw) {
  PAINTSTRUCT ps;
  BeginPaint(window, &ps);
  RECT client{};
  GetClientRect(window, &client);
  const D2D1_SIZE_U size{static_cast<UINT32>(std::max<LONG>(1, client.right)),
                         static_cast<UINT32>(std::max<LONG>(1, client.bottom))};
  if (!target_ && factory) {
    const auto props = opaqueProperties();
    D2D1_HWND_RENDER_TARGET_PROPERTIES hwndProps{window, size, D2D1_PRESENT_OPTIONS_NONE};
    factory->CreateHwndRenderTarget(&props, &hwndProps, &target_);
  }
  if (target_) {
    target_->Resize(&size);
    target_->SetDpi(static_cast<float>(dpi), static_cast<float>(dpi));
    target_->BeginDraw();
    draw(target_.Get());
    if (target_->EndDraw() == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) target_.Reset();
  }
  EndPaint(window, &ps);
}

void WindowTarget::print(ID2D1Factory* factory, HWND window, HDC dc, UINT dpi, const Draw& draw) {
  if (!factory || !dc) return;
  RECT client{};
  GetClientRect(window, &client);
  const auto props = opaqueProperties();
  ComPtr<ID2D1DCRenderTarget> target;
  if (FAILED(factory->CreateDCRenderTarget(&props, &target)) || FAILED(target->BindDC(dc, &client))) return;
  target->SetDpi(static_cast<float>(dpi), static_cast<float>(dpi));
  target->BeginDraw();
  draw(target.Get());
  target->EndDraw();
}

}  // namespace vd::win32
