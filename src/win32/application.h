// The native host on Windows: one top-level window that shows the root
// screen, drawn by the Direct2D renderer, on the thread's message loop.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "ui/screen.h"

namespace vd::win32 {

inline constexpr wchar_t kWindowTitle[] = L"Velorin Duvoru";
// The window class, which is also what the taskbar groups windows by.
inline constexpr wchar_t kWindowClass[] = L"dev.velorin.Duvoru";
// The icon resource in the executable (velorin-duvoru.rc).
inline constexpr int kIconResource = 1;

struct AppOptions {
  std::shared_ptr<const ui::Screen> root;
  // Runs once the window exists, before the root is mounted: whatever the
  // root creates can then be given the window.
  std::function<void(HWND)> onWindowCreated;
  // Logical pixels, scaled by the window's DPI.
  int defaultWidth = 1280;
  int defaultHeight = 800;
};

// Per-monitor DPI awareness, version 2 where the system has it and version 1
// where it does not (wine 8 refuses version 2). The manifest asks for the
// same; this covers a build run without it. Before any window exists.
void enablePerMonitorDpiAwareness();

// Runs the window until it closes; returns the exit status. Must be called
// once, on a thread that has entered a single-threaded COM apartment, which
// becomes the UI thread.
int runApplication(const AppOptions& options);

}  // namespace vd::win32
