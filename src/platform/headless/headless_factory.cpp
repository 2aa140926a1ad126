#include "platform/headless/headless_backend.h"

namespace mirvel::platform {

// A headless build has no desktop to show a window on.
std::unique_ptr<Backend> create_backend() { return nullptr; }

}  // namespace mirvel::platform
