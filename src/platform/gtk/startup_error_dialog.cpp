#include "platform/gtk/startup_error_dialog.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/gtk/x11_session.h"

namespace mirvel::platform::gtk {
namespace {

// Taken before main: a process started with standard error closed would
// otherwise give fd 2 to the first file it opens, and error text would be
// written into that file. It gets /dev/null instead, and the closed stream
// is remembered for the dialog.
bool claim_closed_error_output() {
  if (fcntl(2, F_GETFD) != -1 || errno != EBADF) return false;
  // Inherited by the web processes as well, so they get the same guard.
  const int fd = open("/dev/null", O_RDWR);
  if (fd >= 0 && fd != 2) {
    dup2(fd, 2);
    // A lower closed descriptor keeps /dev/null too.
    if (fd > 2) close(fd);
  }
  return true;
}

const bool error_output_closed_at_start = claim_closed_error_output();

}  // namespace

bool error_output_unseen(const std::optional<std::string_view>& journal_stream, int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return errno == EBADF;
  if (!journal_stream) return false;
  // Written by systemd as two plain decimal numbers: the same text is the same stream,
  // so nothing from the environment needs parsing.
  const std::string own = std::to_string(static_cast<std::uintmax_t>(status.st_dev)) + ":" +
                          std::to_string(static_cast<std::uintmax_t>(status.st_ino));
  return *journal_stream == own;
}

void show_startup_error_dialog(const std::string& message) {
  const char* journal_stream = std::getenv("JOURNAL_STREAM");
  const auto stream = journal_stream == nullptr ? std::nullopt : std::optional<std::string_view>(journal_stream);
  if (!error_output_closed_at_start && !error_output_unseen(stream, 2)) return;
  if (!start_gtk_on_x11()) return;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "MIRVEL");
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // The dialog leaves the screen before the process goes on to end.
  if (GdkDisplay* display = gdk_display_get_default(); display != nullptr) gdk_display_flush(display);
}

}  // namespace mirvel::platform::gtk
