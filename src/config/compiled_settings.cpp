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

}  // namespace mirvel::config
