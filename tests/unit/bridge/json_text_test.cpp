#include "bridge/json_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/percent.h"

namespace mirvel::bridge {
namespace {

TEST(JsStringLiteral, EscapesWhatJsonAndScriptsNeedAndRepairsBadUtf8) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\b\f\n\r\t\x01\x1f", "\"\\b\\f\\n\\r\\t\\u0001\\u001f\""},
      {"caf\xC3\xA9 \xE4\xBC\x9A \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE4\xBC\x9A \xF0\x9F\x98\x80\""},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "\"a\\u2028b\\u2029\""},
      {"\xFF", "\"\\ufffd\""},
      {"\xC0\xAF", "\"\\ufffd\\ufffd\""},             // overlong
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // surrogate
      {"x\xE4\xBC", "\"x\\ufffd\\ufffd\""},           // truncated
      {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
  };
  for (const auto& [text, literal] : cases) {
    EXPECT_EQ(js_string_literal(text), literal);
    EXPECT_EQ(js_string_literal_length(text), literal.size()) << literal;
  }
}

TEST(JsStringLiteral, ValidTextReadsBackAsTheSameString) {
  std::string all_ascii;
  for (int c = 0; c < 0x80; ++c) all_ascii.push_back(static_cast<char>(c));
  for (const std::string& text : {all_ascii, std::string("\xCE\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF")}) {
    EXPECT_EQ(shell::Json::parse(js_string_literal(text)).get<std::string>(), text);
  }
}

// Commands build their answers from page input and system text; a piece of a
// character in there is written as U+FFFD instead of throwing.
TEST(InvokeAnswers, TextThatIsNotUtf8IsWrittenWithReplacement) {
  EXPECT_EQ(shell::InvokeAnswer::error_text("b\xC3 x").json, "\"b\xEF\xBF\xBD x\"");
  EXPECT_EQ(shell::InvokeAnswer::ok(shell::Json{{"k", "\xFF"}}).json, "{\"k\":\"\xEF\xBF\xBD\"}");
}

// The check that runs before a request is admitted and the reading that runs
// after must agree: what one refuses the other refuses with the same text,
// and the value read is the library's own.
TEST(PageJson, CheckAndReadingAgreeWithTheLibrary) {
  const std::vector<std::string> valid = {
      "null",
      "[1,-2,3.5,1e3,18446744073709551615,-9223372036854775808]",
      "{\"a\":{\"b\":[true,false,null,{\"c\":[]}]},\"d\":\"x\"}",
      "{\"a\":1,\"a\":[2]}",  // a member given twice keeps the later value
      "[[[\"deep\"]],[],{}]",
      "\"\\ud83d\\ude00 \\n \\u0000 \\\" caf\xC3\xA9\"",
      " \t\n[ 1 , 2 ]\r\n",
      "\xEF\xBB\xBF{\"bom\":1}",
      "{\"long\":\"" + std::string(100000, 'x') + "\"}",
      // Numbers the library reads as doubles, up to the largest.
      "[1E+2,0.5e-3,-0.0e-99999,123456789012345678901234567890,1e308,1.7976931348623157e308]",
      "\"\x7F\xF4\x8F\xBF\xBF\"",
      // Every escape, in values and member names, next to plain runs.
      "{\"k\\u00e9\\ud83d\\ude00\":\"a\\/b\\\\c\\bd\\fe\\nf\\rg\\th\\u0041\\u07ff\\uffff\\u0800\",\"\":\"\"}",
      "{\"a\":\"x\",\"b\":{},\"a\":\"y\"}",
      // Integers at the edge of 64 bits, and past it (doubles then).
      "[-0,0,-9223372036854775809,18446744073709551616,9223372036854775807,1.0,-1e-400,1e-320]",
  };
  for (const auto& text : valid) {
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_TRUE(check_page_json(text));
    auto value = parse_page_json(text);
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ(*value, shell::Json::parse(text));
    // Same number kinds (an integer and a double compare equal above).
    EXPECT_EQ(value->dump(), shell::Json::parse(text).dump());
  }

  const std::vector<std::string> invalid = {"",
                                            "{\"a\":",
                                            "{\"a\" 1}",
                                            "[1,]",
                                            "1 2",
                                            "tru",
                                            "\"\xFF\"",
                                            "\"\\ud800\"",
                                            "\"a\x01\"",
                                            "1e999",
                                            "[\"x\"]]",
                                            "{\"a\":1,}",
                                            "01",
                                            "1e309",
                                            "-1e400",
                                            "1" + std::string(400, '0'),
                                            "1.",
                                            ".5",
                                            "-",
                                            "\"\xF4\x90\x80\x80\"",
                                            "\"\\udc00\"",
                                            "\"\\x\"",
                                            "nul",
                                            "{1:2}",
                                            "[" + std::string(600, '[')};
  for (const auto& text : invalid) {
    SCOPED_TRACE(text.substr(0, 60));
    auto checked = check_page_json(text);
    auto value = parse_page_json(text);
    ASSERT_FALSE(checked);
    ASSERT_FALSE(value);
    EXPECT_EQ(checked.error().message, value.error().message);
    if (text.size() < 600) {
      try {
        [[maybe_unused]] const shell::Json parsed = shell::Json::parse(text);
        ADD_FAILURE() << "the library accepts it";
      } catch (const shell::Json::exception& failure) {
        EXPECT_EQ(value.error().message, percent::to_valid_utf8(failure.what()));
      }
    } else {
      EXPECT_EQ(value.error().message, "JSON nesting is deeper than 512 levels");
    }
  }
}

}  // namespace
}  // namespace mirvel::bridge
