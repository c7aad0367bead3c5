// Test builds only: what the window shows, for the end-to-end tests, which
// must find texts and buttons without reading pixels.
#pragma once

#if !VELORIN_TEST_HOOKS
#error "ui_dump is a test-hooks aid and must not be built into a product"
#endif

namespace vd::gtk::testing {

// When VELORIN_TEST_UI_DUMP names a file, keeps writing into it a JSON
// description of every mapped widget of every window (type, CSS classes,
// label text, tooltip, bounds in window pixels, focus), whenever it changes,
// and appends each such state with a time stamp to the same name + ".log".
void startUiDumpFromEnvironment();

}  // namespace vd::gtk::testing
