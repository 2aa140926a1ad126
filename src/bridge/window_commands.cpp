// The "window" namespace: the requests a page may make of its own window.
#include <array>

#include "bridge/builtin_command.h"
#include "bridge/error_answer.h"

namespace mirvel::bridge {

namespace {

using shell::InvokeAnswer;
using WindowRequest = Result<void> (shell::Window::*)() const;

// Runs one request on the window whose label the invocation carries. Each path answers exactly
// once: with an error when the window is not found or the request fails, with a null result on
// success.
void carry_out(const CommandContext& c, WindowRequest request) {
  auto window = c.app.get_window(c.invocation.window_label);
  if (!window) return c.answer(error_answer("window not found"));
  auto done = ((*window).*request)();
  if (!done) return c.answer(error_answer(done.error().message));
  c.answer(InvokeAnswer::ok(nullptr));
}

// Another request without arguments needs only a row here and a larger array size.
constexpr std::array<BuiltinCommand, 4> kWindowCommands{{
    {"show", [](const CommandContext& c) { carry_out(c, &shell::Window::show); }},
    {"hide", [](const CommandContext& c) { carry_out(c, &shell::Window::hide); }},
    {"set_focus", [](const CommandContext& c) { carry_out(c, &shell::Window::set_focus); }},
    {"unminimize", [](const CommandContext& c) { carry_out(c, &shell::Window::unminimize); }},
}};

}  // namespace

// The span refers to an array with static storage, so it stays valid for the whole run.
std::span<const BuiltinCommand> window_commands() { return kWindowCommands; }

}  // namespace mirvel::bridge
