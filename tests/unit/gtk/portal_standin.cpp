/*
 * Runs a portal script as a child process and talks to it with blocking D-Bus calls on the session
 * bus. The constructor spawns the script and waits for the portal's bus name; calls and signals
 * then go through one helper to the script's control interface, and the destructor ends the child
 * and waits for the name to go. The recorder at the end points file descriptor 2 at a temporary
 * file until it is destroyed.
 */
#include "portal_standin.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "backend_harness.h"

#ifndef MIRVEL_TEST_PORTALS_DIR
#error "MIRVEL_TEST_PORTALS_DIR must name the folder of the stand-in portals"
#endif

namespace mirvel::platform::gtk::testing {
namespace {

constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kControl = "io.mirvel.test.PortalStandIn";

GVariant* call_sync(const char* destination, const char* path, const char* interface_name, const char* method,
                    GVariant* parameters, GError** error) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Without auto-start the bus launches no service to answer, so a call reaches only what already
  // runs. On failure this returns null with error set; a reply belongs to the caller.
  GVariant* reply = g_dbus_connection_call_sync(bus, destination, path, interface_name, method, parameters, nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, error);
  g_object_unref(bus);
  return reply;
}

}  // namespace

bool bus_name_owned(const std::string& name) {
  GVariant* reply = call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                              g_variant_new("(s)", name.c_str()), nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned;
}

PortalProcess::PortalProcess(const std::string& script, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"/usr/bin/python3", std::string(MIRVEL_TEST_PORTALS_DIR) + "/" + script};
  argv.insert(argv.end(), options.begin(), options.end());
  std::vector<gchar*> raw;
  // raw points into the strings of argv, so argv must stay unchanged until the spawn.
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  GError* error = nullptr;
  // The child must be left unreaped, because the destructor's waitpid collects this very pid.
  if (!g_spawn_async(nullptr, raw.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr,
                     &pid_, &error)) {
    ADD_FAILURE() << "cannot start the stand-in portal " << script << ": " << error->message;
    g_error_free(error);
    return;
  }
  eventually([] { return bus_name_owned(kPortalBusName); });
}

PortalProcess::~PortalProcess() {
  // Zero means there is no child; kill with pid 0 would signal the test's whole process group.
  if (pid_ == 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  g_spawn_close_pid(pid_);
  // The bus frees the name when it notices the closed connection, which can be after the exit. A
  // portal started too soon could take the old owner for its own in the constructor's wait.
  eventually([] { return !bus_name_owned(kPortalBusName); });
}

PortalStandIn::PortalStandIn(const std::vector<std::string>& options)
    : process_("global_shortcuts_portal.py", options) {}

std::vector<std::string> PortalStandIn::calls() const {
  GError* error = nullptr;
  GVariant* reply = call_sync(kPortalBusName, kPortalPath, kControl, "Calls", nullptr, &error);
  std::vector<std::string> lines;
  if (reply == nullptr) {
    ADD_FAILURE() << "the stand-in portal does not answer: " << error->message;
    g_error_free(error);
    return lines;
  }
  GVariantIter* entries = nullptr;
  g_variant_get(reply, "(as)", &entries);
  const gchar* line = nullptr;
  while (g_variant_iter_loop(entries, "&s", &line)) lines.emplace_back(line);
  g_variant_iter_free(entries);
  g_variant_unref(reply);
  return lines;
}

// Fetches the whole list again on each try and takes the first match in it, so a line recorded
// before this call satisfies it too.
std::string PortalStandIn::wait_for_call(const std::string& prefix) const {
  std::string found;
  eventually([&] {
    for (const std::string& line : calls()) {
      if (line.rfind(prefix, 0) == 0) {
        found = line;
        return true;
      }
    }
    return false;
  });
  return found;
}

void PortalStandIn::emit(const std::string& member, const std::string& shortcut_id, const std::string& session) const {
  GError* error = nullptr;
  // The order sent is member, session, shortcut id, unlike this method's parameters.
  GVariant* reply = call_sync(kPortalBusName, kPortalPath, kControl, "Emit",
                              g_variant_new("(sss)", member.c_str(), session.c_str(), shortcut_id.c_str()), &error);
  if (reply == nullptr) {
    ADD_FAILURE() << "the stand-in portal does not answer: " << error->message;
    g_error_free(error);
    return;
  }
  g_variant_unref(reply);
}

StderrRecorder::StderrRecorder() {
  char name[] = "/tmp/mirvel-stderr-XXXXXX";
  const int file = mkstemp(name);
  if (file < 0) {
    ADD_FAILURE() << "cannot make a file for standard error";
    return;
  }
  path_ = name;
  // Text still buffered must reach the old target before the descriptor is switched.
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  close(file);
}

StderrRecorder::~StderrRecorder() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  unlink(path_.c_str());
}

std::string StderrRecorder::text() const {
  std::fflush(stderr);
  std::ifstream file(path_);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  // The search resumes after the end of each match, so overlaps are not counted: "aa" occurs twice
  // in "aaaa".
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

}  // namespace mirvel::platform::gtk::testing
