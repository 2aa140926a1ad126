// Chromium's network errors as the runtime's WebErrorStatus.
#pragma once

#include <string>

#include "standin_com.h"

namespace chromium_double {

// errorText as Chromium's DevTools reports it ("net::ERR_NAME_NOT_RESOLVED").
COREWEBVIEW2_WEB_ERROR_STATUS web_error_status_of(const std::string& error_text, bool download);

}  // namespace chromium_double
