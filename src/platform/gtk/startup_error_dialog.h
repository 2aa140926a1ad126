// A start-up failure shown on screen when nobody would read standard error:
// under a desktop launcher or a systemd user unit the text goes to the
// journal, or standard error is closed altogether.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirvel::platform::gtk {

// Whether standard error (`fd`) reaches nobody: it is closed, or it is the
// journal stream systemd named in JOURNAL_STREAM ("<device>:<inode>" of the
// stream, in decimal). A terminal, a pipe or a file is read by someone.
bool error_output_unseen(const std::optional<std::string_view>& journal_stream, int fd);

// Shows `message` in an error dialog titled "MIRVEL" with one OK button and
// returns once it is dismissed, when error_output_unseen for fd 2 and a
// display can be opened; otherwise returns at once.
void show_startup_error_dialog(const std::string& message);

}  // namespace mirvel::platform::gtk
