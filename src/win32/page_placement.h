// The page's own window, placed where its surface was laid out. The page is
// a window of its own above everything the renderer draws in its window,
// so it is shown only where nothing is drawn over it: not under an opaque
// layer, and not while a dialog is open (the dialog would be hidden).
#pragma once

#include "win32/element.h"
#include "win32/viewport.h"

namespace vd::win32 {

// Every web view surface below `root`: its bounds, scale and visibility,
// each handed to the page only when it changed.
void placePages(Element& root, bool dialogOpen, const Viewport& view);

// The window moved: the engine places its own pop-ups (select lists, the
// IME's window, its dialogs) on the screen, from where it last heard the
// window was.
void tellPagesWindowMoved(Element& root);

}  // namespace vd::win32
