// GTK is set up only when a display is there; the tests that need one skip
// otherwise, the bus tests run either way.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  gtk_init_check(&argc, &argv);
  return RUN_ALL_TESTS();
}
