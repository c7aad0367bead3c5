// gtk_tests needs a display: run it under Xvfb (see CMakeLists.txt).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "gtk/application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vd::gtk::prepareEnvironment();
  // GTK's own recorder of what screen readers are given, without a bus, so
  // that a test can read a widget's accessible state.
  g_setenv("GTK_A11Y", "test", TRUE);
  if (!gtk_init_check()) {
    std::fprintf(stderr, "gtk_tests: no display; run under xvfb-run\n");
    return 1;
  }
  vd::gtk::forceLightTheme(gtk_settings_get_default());
  gtk_widget_set_default_direction(GTK_TEXT_DIR_LTR);
  return RUN_ALL_TESTS();
}
