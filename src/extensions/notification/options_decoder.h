// Decodes notification options from the page. A member of the options
// object given twice is an error; anywhere else (inside "extra", in an
// attachment) the later one stays, as in any JSON reading. Since a parsed
// value no longer shows duplicates, they are found in the text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "extensions/notification/notification_options.h"
#include "util/result.h"

namespace mirvel::notification {

// The error is the reason only; the command puts it into its argument error.
// `json_text` is the options object itself.
Result<NotificationOptions> decode_notification_options(std::string_view json_text);
// For options that were parsed elsewhere: the same rules except duplicates,
// which duplicate_option() finds in what read_json_noting_duplicates() noted.
Result<NotificationOptions> decode_notification_options_value(const nlohmann::json& value);
// "duplicate member `<name>`" when the options object at `options_pointer`
// (a JSON pointer, "" for the top level) had a member given twice.
std::optional<Error> duplicate_option(const std::map<std::string, std::string>& duplicates,
                                      const std::string& options_pointer);

}  // namespace mirvel::notification
