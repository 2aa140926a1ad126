// The compiled-in data handed to the application at start-up: configuration,
// package information, permission policy, default window icon and the (empty)
// asset store. Immutable once created.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "config/access_policy.h"
#include "config/app_config.h"
#include "util/image.h"
#include "util/result.h"

namespace mirvel::shell {

// Frontend files served by the shell itself. This client embeds none.
struct AssetStore {
  std::map<std::string, std::string> files;
};

struct AppContext {
  config::AppConfig config;
  config::PackageInfo package_info;
  std::shared_ptr<const policy::AccessPolicy> access_policy;
  std::optional<Image> default_window_icon;
  AssetStore assets;
};

inline constexpr std::size_t kContextThreadStack = 8u * 1024u * 1024u;
inline constexpr const char* kContextThreadName = "create-app-ctx";

// Runs `make` on its own thread with an 8 MiB stack while the caller waits.
// Errors: "unable to create thread with 8MiB stack: <system error>" when the
// thread cannot start; otherwise whatever `make` reports.
Result<std::shared_ptr<const AppContext>> create_context_on_dedicated_thread(
    const std::function<Result<AppContext>()>& make, std::size_t stack_bytes = kContextThreadStack);

}  // namespace mirvel::shell
