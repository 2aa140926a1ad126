/*
 * Keeps one small file per profile holding the engine version last reported. webrtc_notice_due
 * compares the file's whole text with the line remember_webrtc_notice writes, so both must build
 * it with version_line. A failed read counts as due and a failed write leaves the earlier file in
 * place, so errors cost a repeated notice.
 */
#include "platform/gtk/webrtc_notice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace mirvel::platform::gtk {
namespace {

constexpr const char* kNoticeFileName = "webrtc-notice-shown";
// A version line is a few characters; anything longer is not one of ours.
constexpr std::size_t kMaxNoticeBytes = 64;

std::string version_line(std::string_view version) { return std::string(version) + "\n"; }

// The file's text when it is a small regular file, else nothing. Opened
// without following a link and without waiting on a pipe put in its place.
std::optional<std::string> read_small_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat status {};
  // The extra byte tells a file of exactly 64 bytes from a longer one: a length of 65 means too
  // large.
  std::array<char, kMaxNoticeBytes + 1> buffer{};
  // Checked on the open descriptor, so the file tested is the one read.
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    std::size_t length = 0;
    ssize_t got = 0;
    while (length < buffer.size() && (got = read(fd, buffer.data() + length, buffer.size() - length)) > 0)
      length += static_cast<std::size_t>(got);
    // A negative `got` is a read error, and the part read so far is discarded.
    if (got >= 0 && length <= kMaxNoticeBytes) text = std::string(buffer.data(), length);
  }
  close(fd);
  return text;
}

// One write may take only part of the text, so the rest is retried from where it stopped.
bool write_all(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t put = write(fd, text.data() + written, text.size() - written);
    if (put <= 0) return false;
    written += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

std::string webrtc_notice_file(const std::string& profile_data_folder) {
  if (profile_data_folder.empty()) return {};
  return (std::filesystem::path(profile_data_folder) / kNoticeFileName).string();
}

bool webrtc_notice_due(const std::string& notice_file, std::string_view version) {
  const std::optional<std::string> text = read_small_file(notice_file);
  return !text || *text != version_line(version);
}

void remember_webrtc_notice(const std::string& notice_file, std::string_view version) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(notice_file).parent_path(), ignored);
  // Being in the same folder lets rename replace the file in one step; the process id keeps two
  // running clients off each other's temporary file.
  const std::string temporary = notice_file + ".new-" + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Synced before the rename, so a power loss does not leave the final name on unwritten content.
  const bool whole = write_all(fd, version_line(version)) && fsync(fd) == 0;
  // Kept apart from `whole` so the descriptor is closed even after a failed write.
  const bool closed = close(fd) == 0;
  if (!whole || !closed || std::rename(temporary.c_str(), notice_file.c_str()) != 0) unlink(temporary.c_str());
}

}  // namespace mirvel::platform::gtk
