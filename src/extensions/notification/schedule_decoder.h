// The "schedule" member of notification options: an object with exactly one
// member, "at", "interval" or "every". Schedules are validated only; this
// desktop shows every notification at once.
#pragma once

#include <optional>
#include <string_view>

#include "extensions/notification/json_reader.h"
#include "extensions/notification/notification_options.h"

namespace mirvel::notification::detail {

// Null means no schedule. Throws DecodeFailure.
std::optional<Schedule> decode_schedule(const Json& value, std::string_view path);

// "2024-05-01T10:00:00+02:00", "2024-05-01t10:00Z", "2024-05-01T10:00:00.5-0330":
// a calendar date, "T", hours and minutes with optional seconds and fraction,
// then "Z" or a numeric offset.
bool is_date_time_with_offset(std::string_view text);

}  // namespace mirvel::notification::detail
