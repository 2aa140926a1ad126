/*
 * Looks up members of a JSON object and checks their kind, throwing a DecodeFailure that names the
 * member by its dotted path. Lookups go through find_member, and a value of the wrong kind goes to
 * fail, which adds a short description of what was found. Callers pass the path of the enclosing
 * object, and the member's own path is joined only when an error is raised.
 */
#include "extensions/notification/json_reader.h"

namespace mirvel::notification::detail {

namespace {
// Counted in bytes, not characters.
constexpr std::size_t kShownTextLimit = 40;
}

// At the top level the path is empty and the name stands alone, without a leading dot.
std::string member_path(std::string_view path, std::string_view name) {
  std::string joined(path);
  if (!joined.empty()) joined += '.';
  joined += name;
  return joined;
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return value.dump();
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      // Longer texts are given by size only, so 41 bytes read "a text of 41 bytes" and messages
      // stay short. Replacing invalid UTF-8 keeps dump from throwing its own exception in place of
      // the DecodeFailure.
      if (text.size() <= kShownTextLimit) return "text " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return "a text of " + std::to_string(text.size()) + " bytes";
    }
    case Json::value_t::array:
      return "a list";
    case Json::value_t::object:
      return "an object";
    // Binary and discarded values end here.
    default:
      return "a value of another kind";
  }
}

void fail(std::string_view path, std::string_view expected, const Json& found) {
  // For path "schedule.at", expected "text" and the value 5, the reason reads "`schedule.at`:
  // expected text, found 5".
  throw DecodeFailure{"`" + std::string(path) + "`: expected " + std::string(expected) + ", found " + describe(found)};
}

void expect_object(const Json& value, std::string_view path) {
  if (!value.is_object()) fail(path, "an object", value);
}

// On a value that is not an object, find returns end(), so a wrong kind would look like an absent
// member. Call expect_object first.
const Json* find_member(const Json& object, std::string_view name) {
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// A null member counts as present; its kind is for the caller to check. The reference points into
// the given object.
const Json& required_member(const Json& object, std::string_view name, std::string_view path) {
  const Json* member = find_member(object, name);
  if (!member) throw DecodeFailure{"`" + member_path(path, name) + "`: missing"};
  return *member;
}

std::optional<std::string> optional_text(const Json& object, std::string_view name, std::string_view path) {
  const Json* member = find_member(object, name);
  if (!member || member->is_null()) return std::nullopt;
  if (!member->is_string()) fail(member_path(path, name), "text or null", *member);
  return member->get<std::string>();
}

std::string required_text(const Json& object, std::string_view name, std::string_view path) {
  const Json& member = required_member(object, name, path);
  if (!member.is_string()) fail(member_path(path, name), "text", member);
  return member.get<std::string>();
}

// Only absence selects the default.
bool boolean(const Json& object, std::string_view name, std::string_view path, bool when_absent) {
  const Json* member = find_member(object, name);
  if (!member) return when_absent;
  if (!member->is_boolean()) fail(member_path(path, name), "true or false", *member);
  return member->get<bool>();
}

std::uint8_t small_count(const Json& value, std::string_view path) {
  // The range is checked before the cast, which would otherwise turn 256 into 0. The library keeps
  // parsed non-negative integers as unsigned, while a value built from a C++ int is signed and
  // takes the next branch.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 255)
    return static_cast<std::uint8_t>(value.get<std::uint64_t>());
  // is_number_integer is true for unsigned values as well, so 300 is tested again here and fails
  // again. An unsigned value too large for int64_t turns negative and is stopped by the lower
  // bound.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 255)
    return static_cast<std::uint8_t>(value.get<std::int64_t>());
  fail(path, "an integer from 0 to 255", value);
}

}  // namespace mirvel::notification::detail
