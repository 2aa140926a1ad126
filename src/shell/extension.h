// An extension adds page scripts and a namespace of page commands to the
// application ("plugin:<name>|<command>").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/invocation.h"
#include "util/result.h"

namespace mirvel::shell {

class AppHandle;

class Extension {
 public:
  virtual ~Extension() = default;
  virtual std::string_view name() const = 0;
  // Runs while the application is built, before the event loop; a failure is fatal.
  virtual Result<void> initialize(AppHandle& app) {
    (void)app;
    return {};
  }
  // Scripts this extension adds to every document, after the bridge's own.
  virtual std::vector<std::string> page_scripts(AppHandle& app) const {
    (void)app;
    return {};
  }
  // Returns false when the command is not one of this extension's; the bridge
  // then answers "Command <command> not found". When it returns true the
  // extension has called, or will call, invocation.respond exactly once.
  virtual bool handle_command(AppHandle& app, Invocation& invocation) {
    (void)app;
    (void)invocation;
    return false;
  }
};

}  // namespace mirvel::shell
