// The "app" namespace: the application's identity and its default window
// icon; and "resources": releasing what a page was handed by id.
#include <array>

#include "bridge/builtin_command.h"
#include "bridge/error_answer.h"
#include "bridge/command_args.h"

namespace mirvel::bridge {

namespace {

using shell::InvokeAnswer;

void name(const CommandContext& c) { c.answer(InvokeAnswer::ok(c.app.config().product_name)); }

// Only the three core numbers are sent: 1.2.3-beta+5 is answered as 1.2.3.
void version(const CommandContext& c) { c.answer(InvokeAnswer::ok(c.app.package_info().version.core_text())); }

void identifier(const CommandContext& c) { c.answer(InvokeAnswer::ok(c.app.config().identifier)); }

void default_window_icon(const CommandContext& c) {
  const auto& icon = c.app.default_window_icon();
  // Having no icon is not an error: the page gets null instead of an id.
  if (!icon) return c.answer(InvokeAnswer::ok(nullptr));
  // The page receives an id, not pixels. It is registered under the calling web view's label,
  // which close_resource passes along again when releasing it.
  c.answer(InvokeAnswer::ok(c.state.resources.add(c.invocation.webview_label, *icon)));
}

void close_resource(const CommandContext& c) {
  // A "rid" that cannot be read is answered with the reader's own message, before the resource
  // table is touched.
  auto id = CommandArgs(c.invocation).u32("rid");
  if (!id) return c.answer(error_answer(id.error().message));
  if (!c.state.resources.close(c.invocation.webview_label, *id))
    return c.answer(error_answer("resource id " + std::to_string(*id) + " is invalid"));
  c.answer(InvokeAnswer::ok(nullptr));
}

constexpr std::array<BuiltinCommand, 4> kAppCommands{{
    {"name", name},
    {"version", version},
    {"identifier", identifier},
    {"default_window_icon", default_window_icon},
}};

constexpr std::array<BuiltinCommand, 1> kResourcesCommands{{
    {"close", close_resource},
}};

}  // namespace

// The span points into a table with static storage, so it stays valid for the whole run.
std::span<const BuiltinCommand> app_commands() { return kAppCommands; }
std::span<const BuiltinCommand> resources_commands() { return kResourcesCommands; }

}  // namespace mirvel::bridge
