// Decodes notification options from the page. The text form is the one to
// use for page input: it refuses a member given twice anywhere in the text,
// which an already-parsed value can no longer show.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "extensions/notification/notification_options.h"
#include "util/result.h"

namespace mirvel::notification {

// The error is the reason only; the command puts it into its argument error.
Result<NotificationOptions> decode_notification_options(std::string_view json_text);
// For options that were parsed elsewhere: the same rules except duplicates.
Result<NotificationOptions> decode_notification_options_value(const nlohmann::json& value);

}  // namespace mirvel::notification
