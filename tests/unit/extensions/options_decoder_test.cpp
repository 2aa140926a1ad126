/*
 * Feeds JSON to the notification options decoder and checks the decoded fields or the refusal
 * message. The two big tables drive one loop each: a case goes through
 * decode_notification_options, and then either its check reads the result or its reason is
 * compared with the error text in full. Later tests cover the limit of 128 nested containers,
 * which holds for text and for an already parsed value alike, and what happens to a member given
 * twice. The last tests call the lower layers directly: the JSON reader that notes duplicates, and
 * the date-time check. The cases share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "extensions/notification/options_decoder.h"
#include "extensions/notification/schedule_decoder.h"
#include "extensions/notification/strict_json.h"

namespace mirvel::notification {
namespace {

// One accepted input. The check runs only after decoding has succeeded, so it may read the options
// without testing for an error.
struct Accepted {
  std::string json;
  std::function<void(const NotificationOptions&)> check;
};

TEST(NotificationOptionsDecoder, AcceptsEveryMemberInItsAllowedForms) {
  // Both ends of the signed 32-bit range are valid ids. The lowest one is written as -2147483647 -
  // 1 because the literal 2147483648 does not fit a 32-bit int, so a minus sign in front of it
  // would apply to a wider type.
  const Accepted cases[] = {
      {R"({})",
       [](const NotificationOptions& o) {
         // An empty object is valid: optional members stay unset, flags are false and the
         // containers are empty.
         EXPECT_FALSE(o.id);
         EXPECT_FALSE(o.title);
         EXPECT_FALSE(o.schedule);
         EXPECT_FALSE(o.group_summary || o.ongoing || o.auto_cancel || o.silent);
         EXPECT_TRUE(o.inbox_lines.empty() && o.attachments.empty() && o.extra.empty());
       }},
      {R"({"title":"A","body":"B","sound":"Mail","icon":"bell"})",
       [](const NotificationOptions& o) {
         EXPECT_EQ(o.title, "A");
         EXPECT_EQ(o.body, "B");
         EXPECT_EQ(o.sound, "Mail");
         EXPECT_EQ(o.icon, "bell");
       }},
      {R"({"id":2147483647})", [](const NotificationOptions& o) { EXPECT_EQ(o.id, 2147483647); }},
      {R"({"id":-2147483648})", [](const NotificationOptions& o) { EXPECT_EQ(o.id, -2147483647 - 1); }},
      {R"({"id":0})", [](const NotificationOptions& o) { EXPECT_EQ(o.id, 0); }},
      {R"({"channelId":null,"title":null,"body":null,"schedule":null,"largeBody":null,"summary":null,
           "actionTypeId":null,"group":null,"sound":null,"icon":null,"largeIcon":null,"iconColor":null})",
       [](const NotificationOptions& o) {
         // For these twelve members null means the same as leaving the member out. That is not a
         // general rule: the table of refusals below has null rejected for the id, the flags, the
         // lists and "extra".
         EXPECT_FALSE(o.channel_id || o.title || o.body || o.schedule || o.large_body || o.summary ||
                      o.action_type_id || o.group || o.sound || o.icon || o.large_icon || o.icon_color);
       }},
      {R"({"channelId":"c","largeBody":"lb","summary":"s","actionTypeId":"a","group":"g","largeIcon":"li",
           "iconColor":"#fff"})",
       [](const NotificationOptions& o) {
         EXPECT_EQ(o.channel_id, "c");
         EXPECT_EQ(o.large_body, "lb");
         EXPECT_EQ(o.summary, "s");
         EXPECT_EQ(o.action_type_id, "a");
         EXPECT_EQ(o.group, "g");
         EXPECT_EQ(o.large_icon, "li");
         EXPECT_EQ(o.icon_color, "#fff");
       }},
      {R"({"groupSummary":true,"ongoing":true,"autoCancel":true,"silent":true})",
       [](const NotificationOptions& o) { EXPECT_TRUE(o.group_summary && o.ongoing && o.auto_cancel && o.silent); }},
      {R"({"inboxLines":["a","b"],"extra":{"k":[1,{"n":null}]}})",
       [](const NotificationOptions& o) {
         EXPECT_EQ(o.inbox_lines, (std::vector<std::string>{"a", "b"}));
         // Values inside "extra" pass through untouched, including a nested null, although null
         // for "extra" itself is refused. Comparing the compact dump checks the whole tree at
         // once.
         EXPECT_EQ(o.extra.dump(), R"({"k":[1,{"n":null}]})");
       }},
      {R"({"attachments":[{"id":"a","url":"https://example.com/x.png","extra":1},{"id":"b","url":"file:///tmp/y"}]})",
       [](const NotificationOptions& o) {
         // The size must be asserted before the elements are indexed. A failed ASSERT leaves just
         // this lambda, so the loop goes on with the next case. The unknown "extra" in the first
         // attachment is ignored, and a file URL counts as absolute.
         ASSERT_EQ(o.attachments.size(), 2u);
         EXPECT_EQ(o.attachments[0].id, "a");
         EXPECT_EQ(o.attachments[1].url, "file:///tmp/y");
       }},
      // Unknown members are ignored; names are case-sensitive.
      {R"({"Title":5,"unknown":[{}],"ID":"x"})",
       [](const NotificationOptions& o) {
         // If names were matched without regard to case, "Title":5 and "ID":"x" would be type
         // errors and decoding would fail before this point.
         EXPECT_FALSE(o.title);
         EXPECT_FALSE(o.id);
       }},
      {R"({"schedule":{"every":{"interval":"TwoWeeks","count":3}}})",
       [](const NotificationOptions& o) {
         ASSERT_TRUE(o.schedule);
         // The schedule is an optional holding a variant, and get_if wants a pointer to the
         // variant, hence &*. It gives null when another schedule form is held, which the next
         // line turns into a readable failure.
         auto* every = std::get_if<ScheduleEvery>(&*o.schedule);
         ASSERT_NE(every, nullptr);
         EXPECT_EQ(every->interval, EveryPeriod::TwoWeeks);
         EXPECT_EQ(every->count, 3);
         // A flag left out of a schedule form reads as false.
         EXPECT_FALSE(every->allow_while_idle);
       }},
      {R"({"schedule":{"every":{"interval":"SECOND","count":0,"allowWhileIdle":true}}})",
       [](const NotificationOptions& o) {
         auto& every = std::get<ScheduleEvery>(*o.schedule);
         // The kind is accepted in capitals as well as in mixed case. The count of 0 in this input
         // is the lowest one allowed.
         EXPECT_EQ(every.interval, EveryPeriod::Second);
         EXPECT_TRUE(every.allow_while_idle);
       }},
      {R"({"schedule":{"at":{"date":"2024-05-01T10:00:00+02:00","repeating":true}}})",
       [](const NotificationOptions& o) {
         auto& at = std::get<ScheduleAt>(*o.schedule);
         // The date is kept as the text that was given, offset included, and is not converted to
         // another time zone.
         EXPECT_EQ(at.date, "2024-05-01T10:00:00+02:00");
         EXPECT_TRUE(at.repeating);
         EXPECT_FALSE(at.allow_while_idle);
       }},
      {R"({"schedule":{"interval":{"interval":{"hour":8,"minute":null,"second":255},"allowWhileIdle":true}}})",
       [](const NotificationOptions& o) {
         // "interval" appears twice in the input: the outer one picks the schedule form, the inner
         // one holds the calendar fields.
         auto& on = std::get<ScheduleOnInterval>(*o.schedule);
         EXPECT_EQ(on.interval.hour, 8);
         // A field that is null and one that is absent, like the year below, both stay unset. That
         // keeps them apart from 0, which is a valid value.
         EXPECT_FALSE(on.interval.minute);
         // 255 is the top of the allowed range of 0 to 255.
         EXPECT_EQ(on.interval.second, 255);
         EXPECT_FALSE(on.interval.year);
         EXPECT_TRUE(on.allow_while_idle);
       }},
  };
  for (const auto& c : cases) {
    // Adds the input to each failure message in this pass, including those raised inside the check
    // lambda, which would otherwise not show which case failed.
    SCOPED_TRACE(c.json);
    auto decoded = decode_notification_options(c.json);
    // Has to be an ASSERT: the next line dereferences the result, which holds no options after an
    // error.
    ASSERT_TRUE(decoded) << decoded.error().message;
    c.check(*decoded);
  }
}

// One refused input with the complete error message it must produce.
struct Refused {
  std::string json;
  std::string reason;
};

TEST(NotificationOptionsDecoder, RefusesWrongTypesLimitsAndDuplicatesWithAReason) {
  // Messages start with the path to the offending member in backquotes, such as
  // `attachments[0].id` or `inboxLines[1]`, with list positions counted from 0. Exceptions are an
  // unknown every kind, a repeated member and a top level that is not an object. Numbers and texts
  // are quoted as found, while containers are just called a list or an object. 1.0 is refused as
  // an id although it is whole, because it is read as a float. A schedule with no form and one
  // with two forms get the same message, but an unknown form has its own.
  const Refused cases[] = {
      {R"({"id":1.5})", "`id`: expected an integer that fits a signed 32-bit value, found 1.5"},
      {R"({"id":2147483648})", "`id`: expected an integer that fits a signed 32-bit value, found 2147483648"},
      {R"({"id":-2147483649})", "`id`: expected an integer that fits a signed 32-bit value, found -2147483649"},
      {R"({"id":1.0})", "`id`: expected an integer that fits a signed 32-bit value, found 1.0"},
      {R"({"id":"1"})", "`id`: expected an integer that fits a signed 32-bit value, found text \"1\""},
      {R"({"id":null})", "`id`: expected an integer that fits a signed 32-bit value, found null"},
      {R"({"groupSummary":null})", "`groupSummary`: expected true or false, found null"},
      {R"({"ongoing":"yes"})", "`ongoing`: expected true or false, found text \"yes\""},
      {R"({"autoCancel":0})", "`autoCancel`: expected true or false, found 0"},
      {R"({"silent":{}})", "`silent`: expected true or false, found an object"},
      {R"({"title":5})", "`title`: expected text or null, found 5"},
      {R"({"iconColor":[]})", "`iconColor`: expected text or null, found a list"},
      {R"({"inboxLines":null})", "`inboxLines`: expected a list of texts, found null"},
      {R"({"inboxLines":["a",1]})", "`inboxLines[1]`: expected text, found 1"},
      {R"({"extra":null})", "`extra`: expected an object, found null"},
      {R"({"extra":[1]})", "`extra`: expected an object, found a list"},
      {R"({"attachments":null})", "`attachments`: expected a list of attachment objects, found null"},
      {R"({"attachments":["a"]})", "`attachments[0]`: expected an object, found text \"a\""},
      {R"({"attachments":[{"url":"https://x.io/"}]})", "`attachments[0].id`: missing"},
      {R"({"attachments":[{"id":"a"}]})", "`attachments[0].url`: missing"},
      {R"({"attachments":[{"id":7,"url":"https://x.io/"}]})", "`attachments[0].id`: expected text, found 7"},
      {R"({"schedule":{"every":{"interval":"fortnight","count":3}}})", "unknown every kind 'fortnight'"},
      {R"({"schedule":{"every":{"interval":"Two Weeks","count":3}}})", "unknown every kind 'Two Weeks'"},
      {R"({"schedule":{"every":{"interval":"day","count":256}}})",
       "`schedule.every.count`: expected an integer from 0 to 255, found 256"},
      {R"({"schedule":{"every":{"interval":"day","count":-1}}})",
       "`schedule.every.count`: expected an integer from 0 to 255, found -1"},
      {R"({"schedule":{"every":{"interval":"day"}}})", "`schedule.every.count`: missing"},
      {R"({"schedule":{"every":{"count":1}}})", "`schedule.every.interval`: missing"},
      {R"({"schedule":{"every":{"interval":"day","count":1,"allowWhileIdle":null}}})",
       "`schedule.every.allowWhileIdle`: expected true or false, found null"},
      {R"({"schedule":{}})", "`schedule`: expected an object with exactly one of `at`, `interval` or `every`, found an object"},
      {R"({"schedule":{"at":{"date":"2024-05-01T10:00:00Z"},"every":{"interval":"day","count":1}}})",
       "`schedule`: expected an object with exactly one of `at`, `interval` or `every`, found an object"},
      {R"({"schedule":{"daily":{}}})", "`schedule`: unknown schedule form `daily`, expected `at`, `interval` or `every`"},
      {R"({"schedule":"tomorrow"})", "`schedule`: expected an object, found text \"tomorrow\""},
      {R"({"schedule":{"at":{}}})", "`schedule.at.date`: missing"},
      {R"({"schedule":{"at":{"date":"2024-05-01T10:00:00"}}})",
       "`schedule.at.date`: expected an ISO 8601 date-time with offset, found text \"2024-05-01T10:00:00\""},
      {R"({"schedule":{"interval":{"interval":{"hour":-1}}}})",
       "`schedule.interval.interval.hour`: expected an integer from 0 to 255, found -1"},
      {R"({"schedule":{"interval":{"interval":{"weekday":1.5}}}})",
       "`schedule.interval.interval.weekday`: expected an integer from 0 to 255, found 1.5"},
      {R"({"schedule":{"interval":{}}})", "`schedule.interval.interval`: missing"},
      {R"({"title":"a","title":"b"})", "duplicate member `title`"},
      {R"({"extra":{},"title":"a","body":"b","extra":{}})", "duplicate member `extra`"},
      {R"([])", "expected an object, found a list"},
      {R"(null)", "expected an object, found null"},
      {R"("options")", "expected an object, found text \"options\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto decoded = decode_notification_options(c.json);
    ASSERT_FALSE(decoded);
    // Compared in full, so changing the wording or the path format in the decoder means changing
    // this table too.
    EXPECT_EQ(decoded.error().message, c.reason);
  }
}

TEST(NotificationOptionsDecoder, AttachmentUrlsMustBeAbsolute) {
  // Two relative paths, a text with spaces and the empty text: none has a scheme, so none is
  // absolute.
  for (const char* url : {"not a url", "/relative/x.png", "x.png", ""}) {
    // The URL is pasted in without escaping, which works as long as the samples hold no quote or
    // backslash.
    std::string json = R"({"attachments":[{"id":"a","url":")" + std::string(url) + R"("}]})";
    auto decoded = decode_notification_options(json);
    ASSERT_FALSE(decoded) << url;
    // rfind with position 0 can match only at the start, so this tests for a prefix. The rest of
    // the message may vary.
    EXPECT_EQ(decoded.error().message.rfind("`attachments[0].url`: not an absolute URL", 0), 0u)
        << decoded.error().message;
  }
}

TEST(NotificationOptionsDecoder, RefusesTextThatIsNotJsonOrTooDeep) {
  // In order: empty text, an unclosed object, a trailing comma, extra text after the value, and
  // single quotes.
  for (const char* text : {"", "{", R"({"title":"a",})", R"({"title":"a"} x)", "{'title':'a'}"}) {
    auto decoded = decode_notification_options(text);
    ASSERT_FALSE(decoded) << text;
    // Just the presence of a message is required here, not its wording.
    EXPECT_FALSE(decoded.error().message.empty());
  }
  // 200 lists inside the options object make 201 containers. "extra" is also of the wrong type
  // here, yet the depth is what gets reported, so the depth check comes before the members are
  // looked at.
  std::string deep = R"({"extra":)" + std::string(200, '[') + std::string(200, ']') + "}";
  auto decoded = decode_notification_options(deep);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().message, "nesting deeper than 128 levels");
}

// Options whose "extra" holds nested lists, `levels` containers deep in all.
nlohmann::json nested_options(std::size_t levels) {
  // Starts from a plain number and wraps it levels - 1 times. nested_options(3) gives
  // {"extra":{"x":[[1]]}}, two lists inside two objects, so the whole value is levels + 1
  // containers deep.
  nlohmann::json inner = 1;
  for (std::size_t i = 1; i < levels; ++i) {
    nlohmann::json list = nlohmann::json::array();
    // Moving keeps each pass cheap. A copy would duplicate the whole nest built so far, which
    // matters for the 200000 levels used below.
    list.push_back(std::move(inner));
    inner = std::move(list);
  }
  nlohmann::json options = nlohmann::json::object();
  options["extra"] = nlohmann::json::object();
  options["extra"]["x"] = std::move(inner);
  return options;
}

TEST(NotificationOptionsDecoder, TextAndParsedValueShareTheDepthBound) {
  // The options object and "extra" count as two containers, so 126 lists reach exactly 128 and 127
  // lists make 129.
  std::string at_limit = R"({"extra":{"x":)" + std::string(126, '[') + std::string(126, ']') + "}}";
  std::string over_limit = R"({"extra":{"x":)" + std::string(127, '[') + std::string(127, ']') + "}}";
  EXPECT_TRUE(decode_notification_options(at_limit));
  EXPECT_FALSE(decode_notification_options(over_limit));
  // nested_options(n) has n - 1 lists below "extra": 128 and 129 containers in all.
  EXPECT_TRUE(decode_notification_options_value(nested_options(127)));
  // A value that is already parsed never went through the text reader, so this entry point must
  // enforce the bound itself, with the same message.
  auto over = decode_notification_options_value(nested_options(128));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "nesting deeper than 128 levels");
  // Far deeper values are refused without recursing through them.
  EXPECT_FALSE(decode_notification_options_value(nested_options(200000)));
}

// Only the options object's own members may not repeat; "extra" holds any
// JSON values, and an attachment is read like any JSON object.
TEST(NotificationOptionsDecoder, MembersGivenTwiceElsewhereKeepTheLaterOne) {
  auto decoded = decode_notification_options(
      R"({"extra":{"a":1,"b":{"a":1,"a":3},"a":2},"attachments":[{"id":"a","id":"b","url":"https://x.io/"}]})");
  ASSERT_TRUE(decoded) << decoded.error().message;
  // In both objects the later "a" wins: 2 outside, 3 inside "b". Object keys are dumped in sorted
  // order, so "a" comes before "b".
  EXPECT_EQ(decoded->extra.dump(), R"({"a":2,"b":{"a":3}})");
  ASSERT_EQ(decoded->attachments.size(), 1u);
  EXPECT_EQ(decoded->attachments[0].id, "b");
}

// The reader must keep the number kinds apart, since the decoder refuses 1.0 where it wants an
// integer. 1e2 is a float too, although its value is whole.
TEST(JsonReading, KeepsIntegersApartFromFloats) {
  auto read = read_json_noting_duplicates(R"({"a":1,"b":1.0,"c":-1,"d":18446744073709551615,"e":1e2})");
  ASSERT_TRUE(read) << read.error().message;
  const auto& value = read->value;
  EXPECT_TRUE(value["a"].is_number_unsigned());
  EXPECT_TRUE(value["b"].is_number_float());
  EXPECT_TRUE(value["c"].is_number_integer());
  // 18446744073709551615 is the largest unsigned 64-bit value. It must stay an exact integer and
  // not fall back to a float.
  EXPECT_TRUE(value["d"].is_number_unsigned());
  EXPECT_TRUE(value["e"].is_number_float());
}

TEST(JsonReading, NotesWhichObjectsKeptAMemberGivenTwice) {
  struct Case {
    std::string json;
    // Maps the JSON Pointer of an object, "" being the root, to the name of a member it was given
    // twice. There is one name per object: when "t" and then "u" repeat in "/o", "t" is noted.
    std::map<std::string, std::string> duplicates;
  };
  // In a pointer "/" within a name is written ~1 and "~" is written ~0, so "a/b~" becomes
  // "/a~1b~0". When "o" is given again, notes at "/o" and below it, such as "/o/in", are dropped,
  // because those objects are no longer in the result. This also holds when the new value is a
  // plain 5. Duplicates within the replacement are noted afresh.
  const Case cases[] = {
      // Equal names in different objects are not duplicates.
      {R"({"a":{"a":{"a":1}},"b":[{"a":1},{"a":2}]})", {}},
      {R"({"x":1,"x":2,"o":{"t":1,"u":1,"t":2,"u":2}})", {{"", "x"}, {"/o", "t"}}},
      {R"([{"a":1},{"b":1,"b":2}])", {{"/1", "b"}}},
      {R"({"a/b~":{"c":1,"c":1}})", {{"/a~1b~0", "c"}}},
      // A member given again replaces the first value, and what was noted in it.
      {R"({"o":{"t":1,"t":2,"in":{"k":1,"k":1}},"o":{"t":1}})", {{"", "o"}}},
      {R"({"o":{"t":1},"o":{"t":1,"t":2}})", {{"", "o"}, {"/o", "t"}}},
      {R"({"o":{"t":1,"t":1},"o!":{},"o":5})", {{"", "o"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = read_json_noting_duplicates(c.json);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->duplicates, c.duplicates);
    // Noting duplicates must not change the value: it equals what the library's own parser gives,
    // where the later member wins.
    EXPECT_EQ(read->value, nlohmann::json::parse(c.json));
  }
}

TEST(ScheduleDates, DateTimeWithOffset) {
  // The accepted forms include a lower-case t and z, missing seconds, a fraction after a point or
  // a comma, second 60, and offsets written as +0000 or just +05. 29 February is valid here
  // because 2024 is a leap year.
  for (const char* valid : {"2024-05-01T10:00:00+02:00", "2024-05-01T10:00:00Z", "2024-05-01t10:00z",
                            "2024-05-01T10:00:00.123456-03:30", "2024-02-29T23:59:60+0000", "2024-05-01T10:00:00,5+05"}) {
    EXPECT_TRUE(detail::is_date_time_with_offset(valid)) << valid;
  }
  // Refused are a missing offset, days and months that do not exist, a space in place of the T,
  // hour 24, minute 60, an offset of 24 hours, a point without digits, trailing space, and fields
  // with too few digits.
  for (const char* invalid : {"2024-05-01T10:00:00", "2024-05-01", "2023-02-29T10:00:00Z", "2024-13-01T10:00:00Z",
                              "2024-05-01 10:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T10:60:00Z",
                              "2024-05-01T10:00:00+24:00", "2024-05-01T10:00:00.Z", "2024-05-01T10:00:00Z ",
                              "24-05-01T10:00:00Z", "2024-5-01T10:00:00Z", "2024-05-01T10:00:00+2", ""}) {
    EXPECT_FALSE(detail::is_date_time_with_offset(invalid)) << invalid;
  }
}

}  // namespace
}  // namespace mirvel::notification
