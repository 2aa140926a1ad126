/*
 * Checks the "schedule" member and converts it into one of the three Schedule alternatives.
 * decode_schedule() picks the decoder by the name of the object's single member and passes down a
 * path that grows with each level, so that errors can point at the exact place. Dates are checked
 * by a small hand-written scanner and kept as text. Failures leave as DecodeFailure exceptions, so
 * a caller has to catch them.
 */
#include "extensions/notification/schedule_decoder.h"

#include <array>
#include <string>

namespace mirvel::notification::detail {

namespace {

struct PeriodName {
  std::string_view name;  // lower case
  EveryPeriod period;
};

// Names here must stay in lower case: decode_every() lowers the page's text before comparing, so a
// row with a capital letter would never match.
constexpr std::array kPeriods = std::to_array<PeriodName>({
    {"year", EveryPeriod::Year},
    {"month", EveryPeriod::Month},
    {"twoweeks", EveryPeriod::TwoWeeks},
    {"week", EveryPeriod::Week},
    {"day", EveryPeriod::Day},
    {"hour", EveryPeriod::Hour},
    {"minute", EveryPeriod::Minute},
    {"second", EveryPeriod::Second},
});

using IntervalField = std::optional<std::uint8_t> ScheduleInterval::*;
struct IntervalMember {
  std::string_view name;
  IntervalField field;
};

constexpr std::array kIntervalMembers = std::to_array<IntervalMember>({
    {"year", &ScheduleInterval::year},
    {"month", &ScheduleInterval::month},
    {"day", &ScheduleInterval::day},
    {"weekday", &ScheduleInterval::weekday},
    {"hour", &ScheduleInterval::hour},
    {"minute", &ScheduleInterval::minute},
    {"second", &ScheduleInterval::second},
});

// Reads exactly `count` digits at `pos` as a number.
bool digits(std::string_view text, std::size_t& pos, std::size_t count, int& out) {
  // On failure `pos` stays where it was, but `out` may already hold part of a number, so callers
  // use it only after success.
  if (pos + count > text.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += count;
  return true;
}

// Moves `pos` only on a match, which lets callers try alternatives in a row, such as 'T' and then
// 't'.
bool take(std::string_view text, std::size_t& pos, char expected) {
  if (pos >= text.size() || text[pos] != expected) return false;
  ++pos;
  return true;
}

// `month` must be 1 to 12, as it indexes the table. Leap years follow the Gregorian rule: February
// has 29 days in 2024 and 2000, but 28 in 1900.
int days_in_month(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

ScheduleAt decode_at(const Json& value, std::string_view path) {
  expect_object(value, path);
  ScheduleAt at;
  at.date = required_text(value, "date", path);
  if (!is_date_time_with_offset(at.date))
    fail(member_path(path, "date"), "an ISO 8601 date-time with offset", value["date"]);
  at.repeating = boolean(value, "repeating", path, false);
  at.allow_while_idle = boolean(value, "allowWhileIdle", path, false);
  return at;
}

// The name occurs twice in the page's JSON, as in {"interval": {"interval": {"hour": 9},
// "allowWhileIdle": true}}: `value` is the outer content, and the flag sits beside the inner
// object. An inner object with no members is accepted and leaves each field unset.
ScheduleOnInterval decode_interval(const Json& value, std::string_view path) {
  expect_object(value, path);
  ScheduleOnInterval on_interval;
  std::string interval_path = member_path(path, "interval");
  const Json& interval = required_member(value, "interval", path);
  expect_object(interval, interval_path);
  for (const auto& member : kIntervalMembers) {
    const Json* field = find_member(interval, member.name);
    // An explicit null counts as absent, so the field stays empty instead of becoming 0.
    if (!field || field->is_null()) continue;
    on_interval.interval.*member.field = small_count(*field, member_path(interval_path, member.name));
  }
  on_interval.allow_while_idle = boolean(value, "allowWhileIdle", path, false);
  return on_interval;
}

ScheduleEvery decode_every(const Json& value, std::string_view path) {
  expect_object(value, path);
  ScheduleEvery every;
  std::string kind = required_text(value, "interval", path);
  // The comparison uses a lowered copy, so "TwoWeeks" matches "twoweeks", while `kind` keeps the
  // page's spelling for the error text.
  std::string lower = kind;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  bool known = false;
  for (const auto& entry : kPeriods) {
    if (entry.name == lower) {
      every.interval = entry.period;
      known = true;
    }
  }
  if (!known) throw DecodeFailure{"unknown every kind '" + kind + "'"};
  every.count = small_count(required_member(value, "count", path), member_path(path, "count"));
  every.allow_while_idle = boolean(value, "allowWhileIdle", path, false);
  return every;
}

}  // namespace

bool is_date_time_with_offset(std::string_view text) {
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(text, pos, 4, year) || !take(text, pos, '-') || !digits(text, pos, 2, month) ||
      !take(text, pos, '-') || !digits(text, pos, 2, day))
    return false;
  // The month range is tested first because days_in_month() may only be called with a valid month;
  // the short-circuit keeps 13 away from its table.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  if (!take(text, pos, 'T') && !take(text, pos, 't')) return false;
  if (!digits(text, pos, 2, hour) || !take(text, pos, ':') || !digits(text, pos, 2, minute)) return false;
  if (take(text, pos, ':')) {
    if (!digits(text, pos, 2, second)) return false;
    if (take(text, pos, '.') || take(text, pos, ',')) {
      std::size_t start = pos;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
      // A point or comma needs at least one digit after it, so "10:00:00.Z" is refused.
      if (pos == start) return false;
    }
  }
  // A leap second is written as :60.
  if (hour > 23 || minute > 59 || second > 60) return false;
  if (take(text, pos, 'Z') || take(text, pos, 'z')) return pos == text.size();
  if (!take(text, pos, '+') && !take(text, pos, '-')) return false;
  int offset_hours = 0, offset_minutes = 0;
  if (!digits(text, pos, 2, offset_hours)) return false;
  // The offset may stop after the hours, and the colon is optional, which is why the result of
  // take() is ignored. "+02", "+0330" and "+03:30" pass; "+02:" fails because two digits must
  // follow.
  if (pos < text.size()) {
    take(text, pos, ':');
    if (!digits(text, pos, 2, offset_minutes)) return false;
  }
  return pos == text.size() && offset_hours <= 23 && offset_minutes <= 59;
}

std::optional<Schedule> decode_schedule(const Json& value, std::string_view path) {
  if (value.is_null()) return std::nullopt;
  expect_object(value, path);
  // This also guarantees that begin() below points at a member; an empty object has none.
  if (value.size() != 1) fail(path, "an object with exactly one of `at`, `interval` or `every`", value);
  auto only = value.begin();
  const std::string& form = only.key();
  const Json& content = only.value();
  if (form == "at") return decode_at(content, member_path(path, "at"));
  if (form == "interval") return decode_interval(content, member_path(path, "interval"));
  if (form == "every") return decode_every(content, member_path(path, "every"));
  throw DecodeFailure{"`" + std::string(path) + "`: unknown schedule form `" + form + "`, expected `at`, `interval` or `every`"};
}

}  // namespace mirvel::notification::detail
