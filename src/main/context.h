// Creation of the compiled-in application context.
#pragma once

#include "shell/app_context.h"

namespace mirvel::app {

// Configuration, package information, permission policy and default window
// icon, in that order. Fails only if a compiled-in value does not parse.
Result<shell::AppContext> build_app_context();

}  // namespace mirvel::app
