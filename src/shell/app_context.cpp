/*
 * Builds the application context on a separate thread and hands it back as shared, read-only data.
 */
#include "shell/app_context.h"

#include "platform/backend.h"

namespace mirvel::shell {

Result<std::shared_ptr<const AppContext>> create_context_on_dedicated_thread(
    const std::function<Result<AppContext>()>& make, std::size_t stack_bytes) {
  std::optional<Result<AppContext>> made;
  auto started = platform::run_on_dedicated_thread(kContextThreadName, stack_bytes, [&] { made.emplace(make()); });
  if (!started) return make_error("unable to create thread with 8MiB stack: " + started.error().message);
  // Reached only when the thread started; otherwise `made` would still be empty and must not be
  // dereferenced.
  if (!made->ok()) return made->error();
  return std::shared_ptr<const AppContext>(std::make_shared<AppContext>(std::move(*made).value()));
}

}  // namespace mirvel::shell
