/*
 * Brings up a PipeWire daemon, a session manager and a test video source in a temporary runtime
 * folder, strictly in that order. Each child gets the same altered environment and a log file in
 * the folder, and is entered in a list that the destructor walks backwards. The constructor stops
 * at the first failure, leaving the node id at 0, which is how callers learn that the setup is
 * incomplete. Link queries run pw-dump against the same private daemon.
 */
#include "private_pipewire.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace mirvel::platform::gtk::testing {

namespace {

namespace fs = std::filesystem;

constexpr const char* kScreenNodeName = "mirvel-test-screen";

// One line from a pipe; empty at end of file.
std::string read_line(int fd) {
  // Reads byte by byte, so nothing after the newline is taken from the pipe. Blocks until a line
  // or end of file comes.
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

}  // namespace

PrivatePipeWire::PrivatePipeWire() {
  GError* error = nullptr;
  gchar* folder = g_dir_make_tmp("mirvel-pipewire-XXXXXX", &error);  // 0700
  if (folder == nullptr) {
    ADD_FAILURE() << "no private runtime folder: " << error->message;
    g_error_free(error);
    return;
  }
  folder_ = folder;
  g_free(folder);

  if (!start({"pipewire"})) return;
  std::error_code absent;
  // The socket is the sign that clients can connect, so the other parts wait for it. There is no
  // time limit: the loop ends with the socket or with the daemon's exit.
  while (!fs::is_socket(socket(), absent)) {
    if (!running(parts_.back(), "its socket")) return;
    g_usleep(20'000);
  }
  if (!start({"wireplumber"})) return;
  int screen_out = -1;
  if (!start({MIRVEL_TEST_SCREEN, kScreenNodeName}, &screen_out)) return;
  std::string line = read_line(screen_out);
  close(screen_out);
  // Nothing but the announcement when the program ended first.
  unsigned long node = line.rfind("NODE ", 0) == 0 ? std::strtoul(line.c_str() + 5, nullptr, 10) : 0;
  // "NODE 42" gives 42 by skipping the five characters of the prefix; other text gives 0. The log
  // holds only the program's standard error, as its standard output went to the pipe.
  if (node == 0) {
    ADD_FAILURE() << "the test screen announced no node (\"" << line << "\"):\n" << log_of(parts_.back().name);
    return;
  }
  screen_node_ = static_cast<unsigned>(node);
}

PrivatePipeWire::~PrivatePipeWire() {
  for (auto part = parts_.rbegin(); part != parts_.rend(); ++part) {
    // running() has already reaped this one, so its pid must not be signalled or waited for again.
    if (part->pid == 0) continue;
    kill(part->pid, SIGTERM);
    waitpid(part->pid, nullptr, 0);
    g_spawn_close_pid(part->pid);
  }
  std::error_code ignored;
  // Comes after the loop because the children keep their socket, logs and state in this folder.
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

std::vector<std::string> PrivatePipeWire::screen_readers() const {
  gchar* argv[] = {const_cast<gchar*>("pw-dump"), nullptr};
  gchar** env = environment();
  gchar* out = nullptr;
  GError* error = nullptr;
  gboolean ran =
      g_spawn_sync(nullptr, argv, env, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                   nullptr, nullptr, &out, nullptr, nullptr, &error);
  g_strfreev(env);
  if (!ran) {
    ADD_FAILURE() << "cannot run pw-dump: " << error->message;
    g_error_free(error);
    return {};
  }
  // Output that does not parse becomes a discarded value instead of an exception, and the array
  // check below turns it into an empty list.
  nlohmann::json objects = nlohmann::json::parse(out, nullptr, /*allow_exceptions=*/false);
  g_free(out);
  if (!objects.is_array()) return {};
  auto info_of = [](const nlohmann::json& object) { return object.value("info", nlohmann::json::object()); };
  std::vector<std::string> readers;
  for (const auto& link : objects) {
    if (link.value("type", "") != "PipeWire:Interface:Link") continue;
    nlohmann::json info = info_of(link);
    // A link runs from output to input, so the nodes reading the screen are on the input side.
    // Each matching link adds an entry, so a reader with two links is listed twice.
    if (info.value("output-node-id", 0u) != screen_node_) continue;
    unsigned reader = info.value("input-node-id", 0u);
    for (const auto& node : objects)
      if (node.value("id", 0u) == reader)
        readers.push_back(info_of(node).value("props", nlohmann::json::object()).value("media.class", ""));
  }
  return readers;
}

// The caller frees the result with g_strfreev. Each GLib call here may move the array, hence the
// reassignments.
gchar** PrivatePipeWire::environment() const {
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, "XDG_RUNTIME_DIR", folder_.c_str(), TRUE);
  // The session manager keeps what it learns of streams here, not in the home folder.
  env = g_environ_setenv(env, "XDG_STATE_HOME", (folder_ / "state").c_str(), TRUE);
  // Either variable, inherited from the desktop, could lead clients past the private folder to
  // another daemon.
  env = g_environ_unsetenv(env, "PIPEWIRE_RUNTIME_DIR");
  return g_environ_unsetenv(env, "PIPEWIRE_REMOTE");
}

bool PrivatePipeWire::start(const std::vector<std::string>& argv, int* stdout_pipe) {
  std::string name = fs::path(argv.front()).filename();
  gchar** env = environment();
  std::vector<std::string> args = argv;
  std::vector<gchar*> raw;
  raw.reserve(args.size() + 1);
  for (std::string& arg : args) raw.push_back(arg.data());
  raw.push_back(nullptr);

  int log = open((folder_ / (name + ".log")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Part part{name};
  GError* error = nullptr;
  // Standard output goes to the log or to the caller's pipe, never both; standard error goes to
  // the log either way.
  gboolean started = g_spawn_async_with_pipes_and_fds(
      nullptr, raw.data(), env, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
      nullptr, -1, stdout_pipe != nullptr ? -1 : log, log, nullptr, nullptr, 0, &part.pid, nullptr, stdout_pipe,
      nullptr, &error);
  if (log >= 0) close(log);
  g_strfreev(env);
  if (!started) {
    ADD_FAILURE() << "cannot start " << name << ": " << error->message;
    g_error_free(error);
    return false;
  }
  parts_.push_back(part);
  return true;
}

bool PrivatePipeWire::running(Part& part, const char* waiting_for) {
  int status = 0;
  // Zero means still running. Any other result ends the wait, and the pid is cleared so that the
  // destructor skips it.
  if (waitpid(part.pid, &status, WNOHANG) == 0) return true;
  ADD_FAILURE() << part.name << " ended before " << waiting_for << " was there:\n" << log_of(part.name);
  g_spawn_close_pid(part.pid);
  part.pid = 0;  // reaped
  return false;
}

std::string PrivatePipeWire::log_of(const std::string& name) const {
  std::ifstream in(folder_ / (name + ".log"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace mirvel::platform::gtk::testing
