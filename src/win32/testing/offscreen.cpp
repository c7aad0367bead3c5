/*
 * Draws a tree into a WIC bitmap through a software Direct2D target and copies the pixels out;
 * such an image can then be encoded as a PNG. The renderer takes in the tree first, the focus and
 * the placements are read from it, and painting comes last, so those records are filled even when
 * the drawing fails. Both functions start COM for themselves and balance that before they return.
 */
#include "win32/testing/offscreen.h"

#include <d2d1.h>
#include <wincodec.h>

#include <cmath>

#include "com/ptr.h"
#include "win32/renderer.h"

namespace vd::win32 {

OffscreenImage renderOffscreen(const ui::Node& tree, int width, int height, double scale) {
  OffscreenImage image;
  // S_FALSE (COM already started on this thread) counts as success too and needs its own
  // CoUninitialize. If the thread is in another apartment mode the call fails, and there is
  // nothing to undo.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    // This block ends before CoUninitialize, so that the renderer and the COM pointers are
    // released while COM still runs.
    ComPtr<IWICImagingFactory> wic;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic)))) {
      if (SUCCEEDED(init)) CoUninitialize();
      return image;
    }
    // Rounded up, so that a partly covered last pixel is kept: 101 logical pixels at 1.5 are 151.5
    // and give 152.
    const UINT pw = static_cast<UINT>(std::ceil(width * scale));
    const UINT ph = static_cast<UINT>(std::ceil(height * scale));
    ComPtr<IWICBitmap> bitmap;
    wic->CreateBitmap(pw, ph, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, &bitmap);
    Win32Renderer renderer(Win32Renderer::Still{static_cast<float>(width), static_cast<float>(height), scale, 0.5});
    renderer.render(tree);
    image.focused = renderer.focusedName();
    renderer.forEachPlaced([&](ui::NodeKind kind, const std::string& name, float x, float y, float w, float h) {
      image.placed.push_back({kind, name, x, y, w, h});
    });
    ComPtr<ID2D1RenderTarget> target;
    D2D1_RENDER_TARGET_PROPERTIES props{};
    props.type = D2D1_RENDER_TARGET_TYPE_SOFTWARE;
    props.pixelFormat = D2D1_PIXEL_FORMAT{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    // Direct2D scales by the DPI: at 1.5 it is 144, and one logical pixel covers 1.5 bitmap
    // pixels.
    props.dpiX = props.dpiY = static_cast<float>(96 * scale);
    ID2D1Factory* factory = renderer.factory();
    if (bitmap && factory && SUCCEEDED(factory->CreateWicBitmapRenderTarget(bitmap.Get(), &props, &target))) {
      target->BeginDraw();
      renderer.paint(target.Get());
      // Size and pixels are set only after the drawing succeeded; otherwise the image stays 0 x 0
      // without pixels, which savePng() refuses.
      if (SUCCEEDED(target->EndDraw())) {
        image.width = static_cast<int>(pw);
        image.height = static_cast<int>(ph);
        image.pixels.resize(static_cast<std::size_t>(pw) * ph);
        bitmap->CopyPixels(nullptr, pw * 4, static_cast<UINT>(image.pixels.size() * 4),
                           reinterpret_cast<BYTE*>(image.pixels.data()));
      }
    }
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return image;
}

bool savePng(const OffscreenImage& image, const std::wstring& path) {
  if (image.pixels.empty()) return false;
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool ok = false;
  {
    ComPtr<IWICImagingFactory> wic;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    // Opaque pictures: premultiplied and straight alpha are the same there.
    ok = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic))) &&
         SUCCEEDED(wic->CreateStream(&stream)) && SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
         SUCCEEDED(wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
         SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) &&
         SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
         SUCCEEDED(frame->SetSize(static_cast<UINT>(image.width), static_cast<UINT>(image.height))) &&
         SUCCEEDED(frame->SetPixelFormat(&format)) &&
         SUCCEEDED(frame->WritePixels(static_cast<UINT>(image.height), static_cast<UINT>(image.width) * 4,
                                      static_cast<UINT>(image.pixels.size() * 4),
                                      const_cast<BYTE*>(reinterpret_cast<const BYTE*>(image.pixels.data())))) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return ok;
}

}  // namespace vd::win32
