// Nothing thrown below a backend callback may reach the backend's event loop:
// unwinding through the system's C callbacks ends the process. Each way in
// from the backend (its callbacks and the tasks posted to it) runs its work
// through contained(), which stops any exception there.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/backend.h"

namespace mirvel::shell {

// Runs work; when it throws, returns what it threw as text (possibly not
// valid UTF-8) instead of letting it travel further. The texts of its own are
// short enough to need no allocation.
template <class Work>
std::optional<std::string> contained(Work&& work) noexcept {
  try {
    std::forward<Work>(work)();
    return std::nullopt;
  } catch (const std::exception& failure) {
    try {
      return std::string(failure.what());
    } catch (...) {
      return std::string("out of memory");
    }
  } catch (...) {
    return std::string("unknown error");
  }
}

// Posts a task whose exceptions stay inside it. What it threw is dropped: a
// posted task has nobody left to answer.
inline bool post_contained(platform::Backend& backend, std::function<void()> task) {
  return backend.post([task = std::move(task)] { (void)contained(task); });
}

}  // namespace mirvel::shell
