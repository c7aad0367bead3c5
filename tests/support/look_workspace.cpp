/*
 * Brings the real workspace screen, running on a scripted web view, into the fixed states that the
 * look tests draw. The constructor registers the web view as the platform, so it is in place
 * before a look mounts the screen. Each look then ends pending calls or raises engine events, and
 * settle() follows every such step so that the window has taken one change before the next.
 */
#include "support/look_workspace.h"

#include <gtest/gtest.h>

#include "app/dedurud_azu.h"
#include "webview/controller.h"

namespace vd::testing {

LookWorkspace::LookWorkspace() { webview::setWebViewPlatform(&web); }

void LookWorkspace::mount() { show(std::make_shared<const app::DedurudAzu>()); }

// The assertions return from this function only, so a failure here does not stop the steps that
// startUp() or a look still has to run.
void LookWorkspace::complete(CallKind kind) {
  auto index = web.oldestPending();
  ASSERT_TRUE(index.has_value()) << "nothing is pending";
  ASSERT_EQ(web.calls()[*index].kind, kind) << web.calls()[*index].describe();
  web.complete(*index);
  settle();
}

void LookWorkspace::startUp() {
  // Only the oldest pending call is accepted, so this list must keep the order in which the screen
  // makes its calls.
  for (auto kind : {CallKind::runtimeVersion, CallKind::initialize, CallKind::setBackgroundColor,
                    CallKind::setPopupWindowPolicy, CallKind::loadUrl}) {
    complete(kind);
  }
}

void LookWorkspace::raise(const std::function<void(ScriptedWebEngine&)>& event) {
  event(controller());
  settle();
}

namespace {

void cardWithoutEngine(LookWorkspace& w) {
  // A version query that answers with no value stands for a missing engine.
  w.web.setRuntimeVersion(std::nullopt);
  w.mount();
  w.complete(CallKind::runtimeVersion);
}

}  // namespace

const Look kStartLook{"start", 1200, 800, [](LookWorkspace& w) { w.mount(); }};

const Look kCardWideLook{"panel-wide", 1200, 800, cardWithoutEngine};

const Look kCardNarrowLook{"panel-narrow", 420, 800, cardWithoutEngine};

const Look kLoadErrorLook{"panel-load-error", 1200, 800, [](LookWorkspace& w) {
                            w.mount();
                            w.startUp();
                            w.raise([](auto& c) { c.raiseLoadError(webview::WebErrorStatus::hostNameNotResolved); });
                          }};

const Look kCardWithBackLook{"panel-with-back", 1200, 800, [](LookWorkspace& w) {
                               w.mount();
                               w.startUp();
                               // Both events come before the single settle() in raise().
                               w.raise([](auto& c) {
                                 c.raiseHistoryChanged(true);
                                 c.raiseLoadError(webview::WebErrorStatus::cannotConnect);
                               });
                             }};

const Look kPermissionPromptLook{"permission-prompt", 1000, 700, [](LookWorkspace& w) {
                                   // Set before mounting, so that the start runs through without
                                   // any complete().
                                   w.web.setAutoComplete(true);
                                   w.mount();
                                   w.raise([&w](auto& c) {
                                     c.raiseLoadingState(webview::LoadingState::navigationCompleted);
                                     // Kept in the workspace so that a test can read the answer
                                     // after the look is reached.
                                     w.prompt = c.requestPermission(webview::PermissionRequest{
                                         app::startAddress(), webview::PermissionKind::microphone, true});
                                   });
                                 }};

}  // namespace vd::testing
