#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/json_text.h"

namespace mirvel::bridge {
namespace {

TEST(JsStringLiteral, EscapesWhatJsonAndScriptsNeedAndRepairsBadUtf8) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\b\f\n\r\t\x01\x1f", "\"\\b\\f\\n\\r\\t\\u0001\\u001f\""},
      {"caf\xC3\xA9 \xE4\xBC\x9A \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE4\xBC\x9A \xF0\x9F\x98\x80\""},
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9", "\"a\\u2028b\\u2029\""},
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

}  // namespace
}  // namespace mirvel::bridge
