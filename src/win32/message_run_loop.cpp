#include "win32/message_run_loop.h"

#include <stdexcept>

namespace vd::win32 {

namespace {

constexpr wchar_t kClassName[] = L"VelorinDuvoruRunLoop";
constexpr UINT kRunBatch = WM_APP + 1;

void registerClass(HINSTANCE instance) {
  static const bool registered = [instance] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    return RegisterClassExW(&windowClass) != 0;
  }();
  if (!registered) throw std::runtime_error("the run loop's window class could not be registered");
}

}  // namespace

MessageRunLoop::MessageRunLoop() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  registerClass(instance);
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!window_) throw std::runtime_error("the run loop's message window could not be created");
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MessageRunLoop::windowProc));
}

MessageRunLoop::~MessageRunLoop() {
  // A batch message still queued finds no window and is dropped with it.
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

bool MessageRunLoop::requestTurn() {
  // The message is what keeps the turn: if it cannot be queued (the thread's
  // queue is full), the work waits for the next post.
  return PostMessageW(window_, kRunBatch, 0, 0) != FALSE;
}

LRESULT CALLBACK MessageRunLoop::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunBatch) {
    if (auto* self = reinterpret_cast<MessageRunLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA))) self->runBatch();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

int MessageRunLoop::run() {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace vd::win32
