// Test builds only: a machine whose frames cannot keep up with the display.
#pragma once

#if !VELORIN_TEST_HOOKS
#error "busy_frames is a test-hooks aid and must not be built into a product"
#endif

namespace vd::gtk::testing {

// When VELORIN_TEST_BUSY_FRAMES is set, the main loop always has work at the
// frame clock's priority, as it has when every frame takes longer than the
// display's refresh: work below that priority never gets a turn, work above
// it still does.
void startBusyFramesFromEnvironment();

}  // namespace vd::gtk::testing
