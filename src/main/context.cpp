/*
 * Collects the compiled-in values one after another and hands back the first error unchanged, so a
 * context exists only once configuration, package information and policy have all been created.
 */
#include "main/context.h"

#include "icons/default_window_icon.h"

namespace mirvel::app {

Result<shell::AppContext> build_app_context() {
  auto config = config::create_app_config();
  if (!config) return config.error();
  auto package = config::create_package_info();
  if (!package) return package.error();
  auto policy = policy::create_access_policy();
  if (!policy) return policy.error();
  // Each value() is moved out only after its own check above.
  return shell::AppContext{
      .config = std::move(config).value(),
      .package_info = std::move(package).value(),
      .access_policy = std::move(policy).value(),
      .default_window_icon = icons::default_window_icon(),
      .assets = {},
  };
}

}  // namespace mirvel::app
