/*
 * Finds a built-in namespace's command table by a linear search on its name. The table is a local
 * static, initialised once even when threads race, so returned pointers stay valid. The channel
 * namespace's name is cut from kChannelFetchCommand and follows that constant.
 */
#include <algorithm>
#include <array>

#include "bridge/builtin_command.h"
#include "bridge/command_name.h"
#include "config/access_policy.h"

namespace mirvel::bridge {

const BuiltinNamespace* find_builtin_namespace(std::string_view name) {
  // Built on first use: the command tables live in their own files.
  static const std::array<BuiltinNamespace, 5> kNamespaces{{
      {"app", app_commands()},
      {"resources", resources_commands()},
      {"window", window_commands()},
      {"event", event_commands()},
      {split_command_name(policy::kChannelFetchCommand).extension, channel_commands()},
  }};
  const auto found =
      std::find_if(kNamespaces.begin(), kNamespaces.end(), [&](const BuiltinNamespace& ns) { return ns.name == name; });
  return found == kNamespaces.end() ? nullptr : &*found;
}

}  // namespace mirvel::bridge
