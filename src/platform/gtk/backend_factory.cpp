#include "platform/gtk/gtk_backend.h"

namespace mirvel::platform {

// GTK itself starts when the backend first needs the display, so that a
// missing X server is reported as the failure of the step that needed it.
std::unique_ptr<Backend> create_backend() { return std::make_unique<gtk::GtkBackend>(); }

}  // namespace mirvel::platform
