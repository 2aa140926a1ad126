// A PipeWire of the test's own: the daemon, its session manager (without
// one nothing links a consumer to the node it asks for) and the test screen,
// a video source node standing in for the screen the user picked. Only they
// see the private runtime folder; the client under test reaches the daemon
// through the socket the stand-in portal hands it, as with a desktop's
// portal. Everything is stopped by pid and the folder removed on destruction.
#pragma once

#include <glib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mirvel::platform::gtk::testing {

class PrivatePipeWire {
 public:
  // Returns once the test screen's node is registered with the daemon. A
  // part that cannot start or ends early is a test failure (with its output).
  PrivatePipeWire();
  ~PrivatePipeWire();
  PrivatePipeWire(const PrivatePipeWire&) = delete;
  PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

  // Whether every part started; the rest is meaningless otherwise.
  bool ready() const { return screen_node_ != 0; }
  // The daemon's socket and the id of the test screen's node.
  std::filesystem::path socket() const { return folder_ / "pipewire-0"; }
  unsigned screen_node() const { return screen_node_; }
  // The media class of each node the test screen's node is linked to, as the
  // daemon lists them now.
  std::vector<std::string> screen_readers() const;

 private:
  struct Part {
    std::string name;
    GPid pid = 0;
  };
  // This environment with the private runtime folder.
  gchar** environment() const;
  // Starts argv with the private environment, its output into a log file of
  // the folder; stdout_pipe (if given) receives the read end of its stdout.
  bool start(const std::vector<std::string>& argv, int* stdout_pipe = nullptr);
  bool running(Part& part, const char* waiting_for);
  std::string log_of(const std::string& name) const;

  std::filesystem::path folder_;
  std::vector<Part> parts_;  // in start order; stopped in reverse
  unsigned screen_node_ = 0;
};

}  // namespace mirvel::platform::gtk::testing
