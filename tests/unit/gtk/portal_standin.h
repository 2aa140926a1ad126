// The stand-in desktop portal (tests/portals/global_shortcuts_portal.py) in a process of
// its own on the test's private session bus, driven from the test's thread
// with blocking calls, so the backend's loop keeps running meanwhile.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

namespace mirvel::platform::gtk::testing {

inline constexpr const char* kPortalBusName = "org.freedesktop.portal.Desktop";

// A stand-in portal script of tests/portals in a process of its own. Returns
// once it owns the portal's bus name; destroying it ends the process and
// waits until the name is gone.
class PortalProcess {
 public:
  PortalProcess(const std::string& script, const std::vector<std::string>& options);
  ~PortalProcess();
  PortalProcess(const PortalProcess&) = delete;
  PortalProcess& operator=(const PortalProcess&) = delete;

 private:
  GPid pid_ = 0;
};

class PortalStandIn {
 public:
  // Options as the script takes them ("--bind-response", "1", ...). Returns
  // once the portal's name is owned.
  explicit PortalStandIn(const std::vector<std::string>& options = {});

  // Every call the portal received so far, one line each: "Register <id>",
  // "version <interface>", "CreateSession", "BindShortcuts <session>
  // <id>|<description>|<trigger> ...", "SessionClose <session>".
  std::vector<std::string> calls() const;
  // Waits until a call line starting with `prefix` has come; returns it.
  std::string wait_for_call(const std::string& prefix) const;
  // Sends Activated or Deactivated for the shortcut id in `session` (empty:
  // the latest session) and returns once the signal has left.
  void emit(const std::string& member, const std::string& shortcut_id, const std::string& session = "") const;

 private:
  PortalProcess process_;
};

// Whether the session bus has an owner for `name`, asked from the test's thread.
bool bus_name_owned(const std::string& name);

// Redirects the process's standard error into a file for the life of the
// object; text() reads what has been written so far.
class StderrRecorder {
 public:
  StderrRecorder();
  ~StderrRecorder();
  StderrRecorder(const StderrRecorder&) = delete;
  StderrRecorder& operator=(const StderrRecorder&) = delete;
  std::string text() const;

 private:
  int saved_ = -1;
  std::string path_;
};

// How often `needle` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& needle);

}  // namespace mirvel::platform::gtk::testing
