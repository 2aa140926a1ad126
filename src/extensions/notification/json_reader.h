// Typed reading of members of a JSON object for the options decoder. The
// helpers throw DecodeFailure, which never leaves this extension: the
// decoder's entry points turn it into an error value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mirvel::notification::detail {

using Json = nlohmann::json;

struct DecodeFailure {
  std::string reason;
};

// "`schedule.at`" for path "schedule" and name "at".
std::string member_path(std::string_view path, std::string_view name);
// "null", "true", "1.5", "text \"abc\"", "a list", "an object".
std::string describe(const Json& value);
[[noreturn]] void fail(std::string_view path, std::string_view expected, const Json& found);

void expect_object(const Json& value, std::string_view path);
const Json* find_member(const Json& object, std::string_view name);
const Json& required_member(const Json& object, std::string_view name, std::string_view path);

// Absent or null: nothing. Otherwise it must be text.
std::optional<std::string> optional_text(const Json& object, std::string_view name, std::string_view path);
std::string required_text(const Json& object, std::string_view name, std::string_view path);
// Absent: when_absent. Null is refused.
bool boolean(const Json& object, std::string_view name, std::string_view path, bool when_absent);
// An integer from 0 to 255 (not a float, not null).
std::uint8_t small_count(const Json& value, std::string_view path);

}  // namespace mirvel::notification::detail
