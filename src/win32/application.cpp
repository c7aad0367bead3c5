#include "win32/application.h"

#include <memory>
#include <stdexcept>

#include "async/run_loop.h"
#include "win32/message_run_loop.h"
#include "win32/renderer.h"

namespace vd::win32 {

namespace {

constexpr int kMinWidth = 400;
constexpr int kMinHeight = 480;

struct Run {
  const AppOptions* options = nullptr;
  HWND window = nullptr;
  std::unique_ptr<Win32Renderer> renderer;
  std::unique_ptr<ui::Host> host;
};

int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

UINT windowDpi(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The screens go first, while the renderer and its window still exist: the
// workspace cancels its subscriptions and releases its web view.
void tearDown(Run& run) {
  if (run.host) run.host->unmount();
  run.host.reset();
  run.renderer.reset();
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* run = reinterpret_cast<Run*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    run = static_cast<Run*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(run));
  }
  if (!run) return DefWindowProcW(window, message, wParam, lParam);

  LRESULT result = 0;
  const bool handled = run->renderer && run->renderer->handleMessage(message, wParam, lParam, &result);
  switch (message) {
    case WM_DPICHANGED: {
      // The renderer has laid the tree out again at the new DPI; the window
      // takes the size and place the system suggests for it.
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      const UINT dpi = windowDpi(window);
      RECT frame{0, 0, scaled(kMinWidth, dpi), scaled(kMinHeight, dpi)};
      AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
      limits->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
      return 0;
    }
    case WM_CLOSE:
      tearDown(*run);
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      tearDown(*run);
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      run->window = nullptr;
      break;
    default:
      break;
  }
  if (handled) return result;
  return DefWindowProcW(window, message, wParam, lParam);
}

void registerWindowClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = &windowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 0, 0,
                                                    LR_DEFAULTSIZE | LR_SHARED));
  windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                      LR_SHARED));
  // The screen background, so that nothing else shows before the first frame.
  windowClass.hbrBackground = CreateSolidBrush(RGB(0xF7, 0xFA, 0xFC));
  windowClass.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error("the window class could not be registered");
  }
}

}  // namespace

void enablePerMonitorDpiAwareness() {
  // Looked up at run time: both calls are missing on older systems.
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  auto setContext = reinterpret_cast<SetContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  if (setContext) {
    if (setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
    // Already set by the manifest: the system keeps the first answer.
    if (GetLastError() == ERROR_ACCESS_DENIED) return;
    if (setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return;
  }
  SetProcessDPIAware();
}

int runApplication(const AppOptions& options) {
  enablePerMonitorDpiAwareness();
  MessageRunLoop loop;
  async::RunLoop* previous = nullptr;
  async::setCurrentRunLoop(&loop);

  HINSTANCE instance = GetModuleHandleW(nullptr);
  registerWindowClass(instance);
  Run run;
  run.options = &options;

  // Created hidden at the default place; sized for the monitor it lands on.
  HWND window = CreateWindowExW(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                CW_USEDEFAULT, options.defaultWidth, options.defaultHeight, nullptr, nullptr,
                                instance, &run);
  if (!window) {
    async::setCurrentRunLoop(previous);
    throw std::runtime_error("the window could not be created");
  }
  run.window = window;
  const UINT dpi = windowDpi(window);
  RECT frame{0, 0, scaled(options.defaultWidth, dpi), scaled(options.defaultHeight, dpi)};
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  if (options.onWindowCreated) options.onWindowCreated(window);
  run.renderer = std::make_unique<Win32Renderer>(window);
  run.host = std::make_unique<ui::Host>(loop, *run.renderer);
  if (options.root) run.host->mount(options.root);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);

  const int status = MessageRunLoop::run();
  if (run.window) DestroyWindow(run.window);
  tearDown(run);
  // What the teardown started (the web view's release) finishes on the loop:
  // a few more turns, bounded, for work that was already on its way.
  for (int turn = 0; turn < 64 && loop.pending() > 0; ++turn) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  async::setCurrentRunLoop(previous);
  return status;
}

}  // namespace vd::win32
