// Command names: "plugin:" + extension + "|" + command for an extension's
// command; any other name belongs to the application's own handler.
#pragma once

#include <string_view>

namespace mirvel::bridge {

inline constexpr std::string_view kPluginPrefix = "plugin:";

struct CommandName {
  bool is_plugin = false;
  std::string_view extension;  // plugin only
  std::string_view command;    // plugin: after the first "|" (empty without one); otherwise the whole name
};

constexpr CommandName split_command_name(std::string_view name) {
  if (!name.starts_with(kPluginPrefix)) return {false, {}, name};
  const std::string_view rest = name.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return {true, rest, {}};
  return {true, rest.substr(0, bar), rest.substr(bar + 1)};
}

}  // namespace mirvel::bridge
