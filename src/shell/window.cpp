/*
 * Turns each window request into a backend call on the event-loop thread: directly when already
 * there, otherwise as a posted task. The result of a posted call is dropped, so off the loop
 * thread success means only that the request was queued.
 */
#include "shell/window.h"

#include "platform/backend.h"
#include "shell/contained.h"

namespace mirvel::shell {

namespace {
using Request = Result<void> (platform::Backend::*)(const std::string&);

Result<void> carry_out(platform::Backend& backend, const std::string& label, Request request) {
  if (backend.on_loop_thread()) return (backend.*request)(label);
  // The label is copied, since the caller's string may be gone when the task runs; the backend is
  // captured by reference and must outlive the task.
  bool queued = post_contained(backend, [&backend, label, request] { (void)(backend.*request)(label); });
  if (!queued) return make_error("the event loop no longer takes window requests");
  return {};
}
}  // namespace

Result<void> Window::show() const { return carry_out(*backend_, label_, &platform::Backend::show_window); }
Result<void> Window::hide() const { return carry_out(*backend_, label_, &platform::Backend::hide_window); }
Result<void> Window::unminimize() const { return carry_out(*backend_, label_, &platform::Backend::unminimize_window); }
Result<void> Window::set_focus() const { return carry_out(*backend_, label_, &platform::Backend::focus_window); }
Result<void> Window::navigate(const std::string& url) const {
  if (backend_->on_loop_thread()) return backend_->navigate(label_, url);
  // Captures the backend pointer and not `this`, as the Window may be destroyed before the task
  // runs.
  bool queued =
      post_contained(*backend_, [backend = backend_, label = label_, url] { (void)backend->navigate(label, url); });
  if (!queued) return make_error("the event loop no longer takes window requests");
  return {};
}

}  // namespace mirvel::shell
