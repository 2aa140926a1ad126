// The options of a notify request, as decoded from the page's JSON. Most
// members only need to be valid: this desktop shows title, body, sound and
// icon, and ignores the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirvel::notification {

struct Attachment {
  std::string id;
  std::string url;  // an absolute URL
};

struct ScheduleAt {
  std::string date;  // ISO 8601 date-time with offset
  bool repeating = false;
  bool allow_while_idle = false;
};

struct ScheduleInterval {
  std::optional<std::uint8_t> year, month, day, weekday, hour, minute, second;
};

struct ScheduleOnInterval {
  ScheduleInterval interval;
  bool allow_while_idle = false;
};

enum class EveryPeriod { Year, Month, TwoWeeks, Week, Day, Hour, Minute, Second };

struct ScheduleEvery {
  EveryPeriod interval = EveryPeriod::Day;
  std::uint8_t count = 0;
  bool allow_while_idle = false;
};

using Schedule = std::variant<ScheduleAt, ScheduleOnInterval, ScheduleEvery>;

struct NotificationOptions {
  std::optional<std::int32_t> id;  // absent: the extension draws a random one
  std::optional<std::string> channel_id;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<Schedule> schedule;
  std::optional<std::string> large_body;
  std::optional<std::string> summary;
  std::optional<std::string> action_type_id;
  std::optional<std::string> group;
  bool group_summary = false;
  std::optional<std::string> sound;
  std::vector<std::string> inbox_lines;
  std::optional<std::string> icon;
  std::optional<std::string> large_icon;
  std::optional<std::string> icon_color;
  std::vector<Attachment> attachments;
  nlohmann::json extra = nlohmann::json::object();
  bool ongoing = false;
  bool auto_cancel = false;
  bool silent = false;
};

}  // namespace mirvel::notification
