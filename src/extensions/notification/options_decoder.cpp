/*
 * Turns a notify request's JSON into NotificationOptions, or into an error whose text gives the
 * reason. The text entry point parses first, refuses a repeated top-level member, then hands the
 * value to the entry point for parsed JSON, which bounds the depth and calls decode(). The helpers
 * below report a bad member by throwing DecodeFailure, and the first one ends the decoding, so no
 * half-filled options come back. The value entry point turns these exceptions into a Result.
 * Member names that no step looks up are passed over without an error.
 */
#include "extensions/notification/options_decoder.h"

#include <array>
#include <limits>
#include <string>

#include "extensions/notification/json_reader.h"
#include "extensions/notification/schedule_decoder.h"
#include "extensions/notification/strict_json.h"
#include "util/url.h"

namespace mirvel::notification {

namespace {

using namespace detail;

// Members whose value is text or null, and where each goes.
using TextField = std::optional<std::string> NotificationOptions::*;
struct TextMember {
  std::string_view name;
  TextField field;
};

// decode() walks this table in order, so a further text option needs only its field and a row
// here. When several members are wrong, the earliest row is the one reported.
constexpr std::array kTextMembers = std::to_array<TextMember>({
    {"channelId", &NotificationOptions::channel_id},
    {"title", &NotificationOptions::title},
    {"body", &NotificationOptions::body},
    {"largeBody", &NotificationOptions::large_body},
    {"summary", &NotificationOptions::summary},
    {"actionTypeId", &NotificationOptions::action_type_id},
    {"group", &NotificationOptions::group},
    {"sound", &NotificationOptions::sound},
    {"icon", &NotificationOptions::icon},
    {"largeIcon", &NotificationOptions::large_icon},
    {"iconColor", &NotificationOptions::icon_color},
});

using FlagField = bool NotificationOptions::*;
struct FlagMember {
  std::string_view name;
  FlagField field;
};

constexpr std::array kFlagMembers = std::to_array<FlagMember>({
    {"groupSummary", &NotificationOptions::group_summary},
    {"ongoing", &NotificationOptions::ongoing},
    {"autoCancel", &NotificationOptions::auto_cancel},
    {"silent", &NotificationOptions::silent},
});

// The range is tested in the number's own kind before narrowing: 2147483647 is accepted, while
// 2147483648 fails the first test, is kept out of the second and reaches fail(). A fraction, even
// 1.0, is stored as a float and is refused too.
std::int32_t decode_id(const Json& value) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(kMax))
    return static_cast<std::int32_t>(value.get<std::uint64_t>());
  // The JSON library counts unsigned numbers as integers as well, so they are shut out here.
  // Otherwise 18446744073709551615 would convert to -1 and pass as an id.
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() >= kMin &&
      value.get<std::int64_t>() <= kMax)
    return static_cast<std::int32_t>(value.get<std::int64_t>());
  fail("id", "an integer that fits a signed 32-bit value", value);
}

// One element that is not text refuses the whole list, and the error names it by position, as in
// "inboxLines[2]".
std::vector<std::string> decode_text_list(const Json& value, std::string_view path) {
  if (!value.is_array()) fail(path, "a list of texts", value);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!value[i].is_string()) fail(std::string(path) + "[" + std::to_string(i) + "]", "text", value[i]);
    lines.push_back(value[i].get<std::string>());
  }
  return lines;
}

std::vector<Attachment> decode_attachments(const Json& value, std::string_view path) {
  if (!value.is_array()) fail(path, "a list of attachment objects", value);
  std::vector<Attachment> attachments;
  for (std::size_t i = 0; i < value.size(); ++i) {
    std::string item_path = std::string(path) + "[" + std::to_string(i) + "]";
    const Json& item = value[i];
    expect_object(item, item_path);
    Attachment attachment;
    attachment.id = required_text(item, "id", item_path);
    attachment.url = required_text(item, "url", item_path);
    // The parsed URL serves only as a check; the attachment keeps the text exactly as the page
    // wrote it.
    if (auto url = parse_url(attachment.url); !url)
      throw DecodeFailure{"`" + member_path(item_path, "url") + "`: not an absolute URL: " + url.error().message};
    attachments.push_back(std::move(attachment));
  }
  return attachments;
}

NotificationOptions decode(const Json& value) {
  if (!value.is_object()) throw DecodeFailure{"expected an object, found " + describe(value)};
  NotificationOptions options;
  if (const Json* id = find_member(value, "id")) options.id = decode_id(*id);
  for (const auto& member : kTextMembers) options.*member.field = optional_text(value, member.name, "");
  for (const auto& member : kFlagMembers) options.*member.field = boolean(value, member.name, "", false);
  if (const Json* schedule = find_member(value, "schedule")) options.schedule = decode_schedule(*schedule, "schedule");
  if (const Json* lines = find_member(value, "inboxLines")) options.inbox_lines = decode_text_list(*lines, "inboxLines");
  if (const Json* attachments = find_member(value, "attachments"))
    options.attachments = decode_attachments(*attachments, "attachments");
  // Without this member, options.extra stays the empty object it starts as.
  if (const Json* extra = find_member(value, "extra")) {
    expect_object(*extra, "extra");
    options.extra = *extra;
  }
  return options;
}

}  // namespace

Result<NotificationOptions> decode_notification_options_value(const nlohmann::json& value) {
  // This must come before decode(), because copying "extra" recurses as deep as the value goes.
  // The options object itself counts as the first level, so 128 nested containers pass and a 129th
  // is refused.
  if (nested_deeper_than(value, kMaxJsonDepth))
    return make_error("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  try {
    return decode(value);
  } catch (const DecodeFailure& failure) {
    return make_error(failure.reason);
  } catch (const std::exception& ex) {
    return make_error(std::string("the options could not be read: ") + ex.what());
  }
}

Result<NotificationOptions> decode_notification_options(std::string_view json_text) {
  auto reading = read_json_noting_duplicates(json_text);
  if (!reading) return reading.error();
  // Only the top level "" is asked about, so a repeat noted inside "extra" goes through. A
  // repeated member is reported ahead of any wrong type, since decoding has not started yet.
  if (auto duplicate = duplicate_option(reading->duplicates, "")) return *duplicate;
  return decode_notification_options_value(reading->value);
}

// The pointer must match exactly: asking for "/options" does not find a repeat noted under
// "/options/extra".
std::optional<Error> duplicate_option(const std::map<std::string, std::string>& duplicates,
                                      const std::string& options_pointer) {
  auto found = duplicates.find(options_pointer);
  if (found == duplicates.end()) return std::nullopt;
  return make_error("duplicate member `" + found->second + "`");
}

}  // namespace mirvel::notification
