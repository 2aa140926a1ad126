// The commands the bridge implements itself, grouped by namespace
// ("plugin:<namespace>|<command>").
#pragma once

#include <span>
#include <string_view>

#include "bridge/bridge_state.h"
#include "shell/app_handle.h"
#include "shell/invocation.h"

namespace mirvel::bridge {

struct CommandContext {
  shell::AppHandle& app;
  BridgeState& state;
  shell::Invocation& invocation;

  void answer(shell::InvokeAnswer answer) const { invocation.respond(std::move(answer)); }
};

struct BuiltinCommand {
  std::string_view name;
  void (*run)(const CommandContext&);
};

struct BuiltinNamespace {
  std::string_view name;
  std::span<const BuiltinCommand> commands;
};

// Each namespace's table, defined next to its commands.
std::span<const BuiltinCommand> app_commands();
std::span<const BuiltinCommand> resources_commands();
std::span<const BuiltinCommand> window_commands();
std::span<const BuiltinCommand> event_commands();
std::span<const BuiltinCommand> channel_commands();

// The namespace table, or nullptr when no built-in namespace has that name.
const BuiltinNamespace* find_builtin_namespace(std::string_view name);

}  // namespace mirvel::bridge
