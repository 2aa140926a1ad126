// The service address and application identifier this executable was built
// with (see mirvel_settings_library in cmake/MirvelSettings.cmake).
#include "config/app_config.h"

#ifndef MIRVEL_SERVICE_URL_TEXT
#error "MIRVEL_SERVICE_URL_TEXT must be defined by the build"
#endif
#ifndef MIRVEL_APP_IDENTIFIER_TEXT
#error "MIRVEL_APP_IDENTIFIER_TEXT must be defined by the build"
#endif

namespace mirvel::config {

std::string_view compiled_service_url() { return MIRVEL_SERVICE_URL_TEXT; }
std::string_view compiled_app_identifier() { return MIRVEL_APP_IDENTIFIER_TEXT; }

// Here rather than in mirvel_config so that a static link finds it after the
// code that calls it, whichever settings library the executable picked.
Result<AppConfig> create_app_config() { return create_app_config(compiled_service_url(), compiled_app_identifier()); }

}  // namespace mirvel::config
