// The workspace as every host's look tests draw it: the real screen on the
// scripted web view, and the states their pictures show, each with the
// window's size and the name its picture is kept under. A host's fixture
// only says how its window shows the tree and takes what changed; the GTK
// and the Win32 picture of a state are then the same state under the same
// name, to be looked at side by side.
#pragma once

#include <functional>
#include <memory>

#include "support/scripted_webview.h"
#include "ui/screen.h"

namespace vd::testing {

class LookWorkspace;

// A picture that every host's look tests take.
struct Look {
  // The picture's file name, without ".png".
  const char* name;
  // The window's size, in logical pixels.
  int width;
  int height;
  // Mounts the workspace and brings it into the state shown.
  void (*reach)(LookWorkspace& workspace);
};

// The real workspace on a scripted web view, in a host's window. A host's
// fixture derives from it, so that the web view, made first, goes last:
// calls still pending end only after the screens are gone.
class LookWorkspace {
 public:
  ScriptedWebView web;
  // The prompt's request, once the prompt's look has been reached.
  std::shared_ptr<const ScriptedWebEngine::PermissionProbe> prompt;

  LookWorkspace(const LookWorkspace&) = delete;
  LookWorkspace& operator=(const LookWorkspace&) = delete;

  // Shows the workspace in the window.
  void mount();
  // Completes the oldest pending call, which must be of `kind`, and lets
  // the window take what follows.
  void complete(CallKind kind);
  // Completes each call of the start, in order: the page is loading.
  void startUp();
  ScriptedWebEngine& controller() { return web.controller(0); }
  // Raises the engine's events on the view, then lets the window take them.
  void raise(const std::function<void(ScriptedWebEngine&)>& event);

 protected:
  LookWorkspace();
  ~LookWorkspace() = default;

 private:
  // The host's window: shows `root`, and takes and draws what changed.
  virtual void show(std::shared_ptr<const ui::Screen> root) = 0;
  virtual void settle() = 0;
};

// The spinner on the screen background and the bar, before the engine answers.
extern const Look kStartLook;
// No engine: the card in a wide window, and in a narrow one.
extern const Look kCardWideLook;
extern const Look kCardNarrowLook;
// The card for a failed load, "Try again" focused.
extern const Look kLoadErrorLook;
// The same after a page of history: the Back button floats over it.
extern const Look kCardWithBackLook;
// The page shown asks for the microphone after the user's click: the prompt.
extern const Look kPermissionPromptLook;

}  // namespace vd::testing
