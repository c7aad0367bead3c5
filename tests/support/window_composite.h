// What the screen shows of a window's client area, as the system composes
// it: the window and then each visible child, bottom to top in Z order,
// each drawn through WM_PRINTCLIENT and cut to its window region. Reading
// the screen itself under wine gives black or, where Direct2D presents, a
// picture that covers the child windows; this shows what Windows would.
// For the renderer's tests and the scripted engine (Windows only).
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vd::testing {

struct Composite {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x??RRGGBB
  std::uint32_t at(long x, long y) const {
    return pixels[static_cast<std::size_t>(y * width + x)] & 0xFFFFFFu;
  }
};

inline HBITMAP compositeLayer(HDC screen, int w, int h, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(screen, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

inline Composite compose(HWND parent) {
  RECT client{};
  GetClientRect(parent, &client);
  HDC screen = GetDC(nullptr);
  Composite out;
  out.width = client.right;
  out.height = client.bottom;
  void* bits = nullptr;
  HBITMAP canvasBitmap = compositeLayer(screen, out.width, out.height, &bits);
  HDC canvas = CreateCompatibleDC(screen);
  HGDIOBJ previous = SelectObject(canvas, canvasBitmap);
  SendMessageW(parent, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas), PRF_CLIENT);
  std::vector<HWND> children;  // topmost first
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (!IsWindowVisible(*it)) continue;
    RECT r{};
    GetWindowRect(*it, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) continue;
    void* childBits = nullptr;
    HBITMAP childBitmap = compositeLayer(screen, w, h, &childBits);
    HDC childDc = CreateCompatibleDC(screen);
    HGDIOBJ childPrevious = SelectObject(childDc, childBitmap);
    SendMessageW(*it, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(childDc), PRF_CLIENT);
    HRGN clip = CreateRectRgn(0, 0, w, h);
    GetWindowRgn(*it, clip);  // left as the whole window when it has none
    OffsetRgn(clip, r.left, r.top);
    SelectClipRgn(canvas, clip);
    BitBlt(canvas, r.left, r.top, w, h, childDc, 0, 0, SRCCOPY);
    SelectClipRgn(canvas, nullptr);
    DeleteObject(clip);
    SelectObject(childDc, childPrevious);
    DeleteDC(childDc);
    DeleteObject(childBitmap);
  }
  GdiFlush();
  const auto* p = static_cast<const std::uint32_t*>(bits);
  out.pixels.assign(p, p + static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  SelectObject(canvas, previous);
  DeleteDC(canvas);
  DeleteObject(canvasBitmap);
  ReleaseDC(nullptr, screen);
  return out;
}

// A page-like window: all of it in one colour, on the screen (WM_PAINT) and
// when composed (WM_PRINTCLIENT). True if it answered `message`.
inline bool paintInOneColour(HWND window, UINT message, WPARAM wParam, COLORREF colour) {
  auto fill = [window, colour](HDC dc) {
    RECT area;
    GetClientRect(window, &area);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &area, brush);
    DeleteObject(brush);
  };
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    fill(BeginPaint(window, &paint));
    EndPaint(window, &paint);
    return true;
  }
  if (message == WM_PRINTCLIENT) {
    fill(reinterpret_cast<HDC>(wParam));
    return true;
  }
  return false;
}

// As a binary PPM (P6): a header, then RGB bytes row by row.
inline bool writePpm(const Composite& picture, const std::wstring& path) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", picture.width, picture.height);
  std::vector<unsigned char> rgb;
  rgb.reserve(picture.pixels.size() * 3);
  for (std::uint32_t p : picture.pixels) {
    rgb.push_back(static_cast<unsigned char>((p >> 16) & 0xFF));
    rgb.push_back(static_cast<unsigned char>((p >> 8) & 0xFF));
    rgb.push_back(static_cast<unsigned char>(p & 0xFF));
  }
  const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace vd::testing
