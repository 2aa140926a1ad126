// When a start-up failure also goes on screen: only when standard error
// reaches nobody (the journal systemd named, or nothing at all).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/gtk/startup_error_dialog.h"

namespace mirvel::platform::gtk {
namespace {

// Gives "<device>:<inode>" in decimal, the form systemd uses in JOURNAL_STREAM.
std::string device_and_inode(int fd) {
  struct stat status {};
  EXPECT_EQ(fstat(fd, &status), 0);
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

TEST(GtkStartupError, OnlyTheNamedJournalStreamOrAClosedOneGoUnseen) {
  // Both files stay open together, so they can't share an inode and their names are sure to
  // differ.
  FILE* journal = std::tmpfile();
  FILE* other = std::tmpfile();
  ASSERT_NE(journal, nullptr);
  ASSERT_NE(other, nullptr);
  const int fd = fileno(journal);
  const std::string named = device_and_inode(fd);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  struct Case {
    const char* what;
    std::optional<std::string> journal_stream;
    int fd;
    bool unseen;
  };
  // The name must match exactly: if the stream is "12:34", then "12", "12:34 " and "012:34" all
  // count as another stream, and the error output as seen. Descriptor 1000 stands for a closed
  // one, which is unseen whatever was named.
  const Case cases[] = {
      {"the journal stream systemd named", named, fd, true},
      {"a file, nothing named", std::nullopt, fd, false},
      {"another stream was named (a child of the service)", device_and_inode(fileno(other)), fd, false},
      {"a pipe, nothing named", std::nullopt, pipe_ends[1], false},
      {"empty", std::string(), fd, false},
      {"the device only", named.substr(0, named.find(':')), fd, false},
      {"with a trailing space", named + " ", fd, false},
      {"with leading zeros", "0" + named, fd, false},
      {"garbage", std::string("\xff:\x01"), fd, false},
      {"closed, nothing named", std::nullopt, 1000, true},
      {"closed, something named", named, 1000, true},
  };
  for (const Case& c : cases) {
    // Keeps "nothing named" apart from an empty name. The view points into the case's own string,
    // which outlives the call.
    const auto stream = c.journal_stream ? std::optional<std::string_view>(*c.journal_stream) : std::nullopt;
    EXPECT_EQ(error_output_unseen(stream, c.fd), c.unseen) << c.what;
  }
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  std::fclose(journal);
  std::fclose(other);
}

}  // namespace
}  // namespace mirvel::platform::gtk
