// A window known by its label. Requests made on the event-loop thread take
// effect before they return; from another thread they are queued to the loop
// and fail only if the loop no longer takes work.
#pragma once

#include <string>

#include "util/result.h"

namespace mirvel::platform {
class Backend;
}

namespace mirvel::shell {

class Window {
 public:
  Window(platform::Backend& backend, std::string label) : backend_(&backend), label_(std::move(label)) {}
  const std::string& label() const { return label_; }
  Result<void> show() const;
  Result<void> hide() const;
  Result<void> unminimize() const;
  Result<void> set_focus() const;
  // Loads the address in the window's web view as a new navigation.
  Result<void> navigate(const std::string& url) const;

 private:
  platform::Backend* backend_;
  std::string label_;
};

}  // namespace mirvel::shell
