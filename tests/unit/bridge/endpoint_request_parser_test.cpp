/*
 * Feeds hand-made requests straight to parse_endpoint_request, with no app or event loop, and
 * checks the parsed fields or the exact error text. Most tests start from the valid request of
 * endpoint_post and spoil or replace one part through with_header. Together they fix the order of
 * the parser's checks, the accepted range of callback ids, the decoding of the command from the
 * path, and how the media type decides whether a body is kept as JSON text, a ready value or raw
 * bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/endpoint_request_parser.h"
#include "bridge/json_text.h"
#include "bridge_test_app.h"

namespace mirvel::bridge {
namespace {

using testing::endpoint_post;

// Replaces a header, or removes it when value is nullopt. Names are compared exactly, so name must
// be spelled as in endpoint_post, or the old header stays beside the new one. The request is a
// copy; the caller's own is unchanged.
platform::EndpointRequest with_header(platform::EndpointRequest request, const std::string& name,
                                      const std::optional<std::string>& value) {
  std::erase_if(request.headers, [&](const auto& header) { return header.first == name; });
  if (value) request.headers.emplace_back(name, *value);
  return request;
}

// Gives a marker instead of an error text when parsing succeeds, so a comparison with an expected
// message fails readably.
std::string failure_of(platform::EndpointRequest request) {
  auto parsed = parse_endpoint_request(std::move(request));
  return parsed ? "<parsed>" : parsed.error().message;
}

TEST(EndpointRequestParser, EveryHeaderFailureHasItsText) {
  struct Case {
    std::string header;
    std::optional<std::string> value;  // nullopt: header absent
    std::string text;
  };
  // Each row spoils one header of a valid request. A value fails in one of three ways: it is
  // absent, it holds control or non-ASCII bytes and so is no string, or it is a string with the
  // wrong meaning, such as the origin "null". An absent Content-Type is not listed because it is
  // accepted; the body test below covers it.
  const std::vector<Case> cases = {
      {"Content-Type", "application", "unknown content type"},
      {"Content-Type", "application/json; charset", "unknown content type"},
      {"Content-Type", "a b/c", "unknown content type"},
      {"Bridge-Invoke-Key", std::nullopt, "missing Bridge-Invoke-Key header"},
      {"Bridge-Invoke-Key", "key\x01", "Bridge invoke key header value must be a string"},
      {"Bridge-Invoke-Key", "k\xC3\xA9y", "Bridge invoke key header value must be a string"},
      {"Origin", std::nullopt, "missing Origin header"},
      {"Origin", "https://app.mirvel.io\x7f", "Origin header value must be a string"},
      {"Origin", "null", "Origin header is not a valid URL"},
      {"Origin", "/relative", "Origin header is not a valid URL"},
      {"Bridge-Callback", std::nullopt, "missing Bridge-Callback header"},
      {"Bridge-Callback", "1\n", "Bridge callback header value must be a string"},
      {"Bridge-Callback", "abc", "Bridge callback header value must be a numeric string"},
      {"Bridge-Error", std::nullopt, "missing Bridge-Error header"},
      {"Bridge-Error", "\x80", "Bridge error header value must be a string"},
      {"Bridge-Error", "1.5", "Bridge error header value must be a numeric string"},
      {"Content-Type", "text/plain", "content type text/plain is not implemented"},
      {"Content-Type", "text/html; charset=utf-8", "content type text/html; charset=utf-8 is not implemented"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of(with_header(endpoint_post("k", "/cmd"), c.header, c.value)), c.text)
        << c.header << ": " << c.value.value_or("<absent>");
  }
}

TEST(EndpointRequestParser, CallbackIdsAreUnsigned32BitDecimals) {
  // 4294967295 is the largest unsigned 32-bit value, and leading zeros are harmless: "007" is 7.
  const std::vector<std::string> accepted = {"0", "4294967295", "007"};
  // Just past the range, signs, spaces, hexadecimal and the empty string are refused; the last
  // value would not fit in 64 bits either.
  const std::vector<std::string> refused = {"4294967296", "-1", "abc", "", "+1", " 1", "1 ", "0x10",
                                            "99999999999999999999"};
  for (const char* header : {"Bridge-Callback", "Bridge-Error"}) {
    const std::string prefix = std::string(header) == "Bridge-Callback" ? "Bridge callback" : "Bridge error";
    for (const auto& value : accepted) {
      auto parsed = parse_endpoint_request(with_header(endpoint_post("k", "/cmd"), header, value));
      // The streamed text is evaluated on failure alone, so error() is not called on a parsed
      // request.
      ASSERT_TRUE(parsed) << header << " " << value << ": " << parsed.error().message;
      const std::uint32_t id = std::string(header) == "Bridge-Callback" ? parsed->callback : parsed->error;
      EXPECT_EQ(id, std::stoull(value));
    }
    for (const auto& value : refused) {
      EXPECT_EQ(failure_of(with_header(endpoint_post("k", "/cmd"), header, value)),
                prefix + " header value must be a numeric string")
          << header << " '" << value << "'";
    }
  }
}

TEST(EndpointRequestParser, StopsAtTheFirstFailureInStepOrder) {
  // Several faults at once: a bad origin, callback and content type, no error header and no key.
  // They are mended one at a time, and each mend must uncover the next fault: key, origin,
  // callback, error header, then the unsupported type.
  auto request = endpoint_post("k", "/cmd", "null", "{", "text/plain");
  request = with_header(request, "Bridge-Callback", "x");
  request = with_header(request, "Bridge-Error", std::nullopt);
  request = with_header(request, "Bridge-Invoke-Key", std::nullopt);
  // Changes a copy, so request keeps text/plain. A malformed type is reported before all else, a
  // well-formed but unsupported one last.
  EXPECT_EQ(failure_of(with_header(request, "Content-Type", "bad")), "unknown content type");
  EXPECT_EQ(failure_of(request), "missing Bridge-Invoke-Key header");
  request = with_header(request, "Bridge-Invoke-Key", "k");
  EXPECT_EQ(failure_of(request), "Origin header is not a valid URL");
  request = with_header(request, "Origin", "https://a.example");
  EXPECT_EQ(failure_of(request), "Bridge callback header value must be a numeric string");
  request = with_header(request, "Bridge-Callback", "1");
  EXPECT_EQ(failure_of(request), "missing Bridge-Error header");
  request = with_header(request, "Bridge-Error", "2");
  // The body "{" is broken JSON, yet the type is what gets reported.
  EXPECT_EQ(failure_of(request), "content type text/plain is not implemented");
}

TEST(EndpointRequestParser, HeaderNamesAreCaseInsensitive) {
  platform::EndpointRequest request;
  request.method = "POST";
  request.path = "/plugin%3Aapp%7Cname";
  // Neither the spelling of a header name nor that of the media type may matter:
  // "Application/JSON" must still select the JSON path.
  request.headers = {{"content-type", "Application/JSON"}, {"BRIDGE-CALLBACK", "1"}, {"bridge-error", "2"},
                     {"bridge-invoke-key", "the-key"}, {"origin", "https://app.mirvel.io"}};
  request.body = {'[', '1', ']'};
  auto parsed = parse_endpoint_request(request);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->command, "plugin:app|name");
  EXPECT_EQ(parsed->invoke_key, "the-key");
  ASSERT_TRUE(parsed->json_text);
  EXPECT_EQ(bytes_text(*parsed->json_text), "[1]");
  // The url comes from the Origin header, not from the request path.
  EXPECT_EQ(parsed->url->host, "app.mirvel.io");
  EXPECT_EQ(parsed->headers.size(), 5u);
}

TEST(EndpointRequestParser, CommandIsThePercentDecodedPath) {
  // One leading slash is dropped, and hex digits may be in either case. %FF is not valid UTF-8 and
  // becomes U+FFFD, the bytes EF BF BD. The literal is split after \xBD because the b of "byte"
  // would otherwise be read as another hex digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/plugin%3Aevent%7Clisten", "plugin:event|listen"},
      {"/plugin:event|listen", "plugin:event|listen"},
      {"/plugin%3aevent%7cemit", "plugin:event|emit"},
      {"/caf%C3%A9", "caf\xC3\xA9"},
      {"/bad%FFbyte", "bad\xEF\xBF\xBD" "byte"},
      {"/", ""},
      {"", ""},
  };
  for (const auto& [path, command] : cases) {
    auto parsed = parse_endpoint_request(endpoint_post("k", path));
    ASSERT_TRUE(parsed) << path;
    EXPECT_EQ(parsed->command, command) << path;
  }
}

TEST(EndpointRequestParser, BodyFollowsTheMediaType) {
  // A JSON body is checked, not read: its text waits for the request to be
  // admitted. Only the usual empty arguments come as a value at once.
  auto json_body = [](const std::string& content_type, const std::string& body) -> std::string {
    auto parsed = parse_endpoint_request(endpoint_post("k", "/c", testing::kRemoteOrigin, body, content_type));
    // EXPECT with a return, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(parsed) << content_type << " " << body;
    if (!parsed) return "<failed>";
    // The prefix tells which form the parser chose: "text" for JSON that was checked but not
    // built, "value" for one that is ready.
    if (parsed->json_text) return "text " + std::string(bytes_text(*parsed->json_text));
    return "value " + std::get<shell::Json>(parsed->body).dump();
  };
  // An empty body counts as empty arguments, the same as "{}"; "null" below does not, and stays
  // text.
  EXPECT_EQ(json_body("application/json", ""), "value {}");
  EXPECT_EQ(json_body("application/json", "{}"), "value {}");
  EXPECT_EQ(json_body("application/json; charset=utf-8", "{\"a\":[1,\"x\"]}"), "text {\"a\":[1,\"x\"]}");
  EXPECT_EQ(json_body("application/json", "null"), "text null");
  // Both a keys survive because the text is kept as sent; a built object would hold one.
  EXPECT_EQ(json_body("application/json", "{\"a\":1,\"a\":2}"), "text {\"a\":1,\"a\":2}");

  // The length is given because the first byte is zero, which would end a plain C string at once:
  // two bytes and nine characters make 11.
  const std::string raw = std::string("\x00\xFF{not json", 11);
  // With no type, a binary type or a type that is not ASCII, the body is taken as raw bytes and
  // not checked as JSON, though it contains a brace.
  for (const std::optional<std::string>& content_type :
       {std::optional<std::string>{}, std::optional<std::string>{"application/octet-stream"},
        std::optional<std::string>{"caf\xC3\xA9/x"}}) {
    auto request = with_header(endpoint_post("k", "/c", testing::kRemoteOrigin, raw), "Content-Type", content_type);
    auto parsed = parse_endpoint_request(request);
    ASSERT_TRUE(parsed) << content_type.value_or("<absent>");
    EXPECT_EQ(std::get<shell::Bytes>(parsed->body), shell::Bytes(raw.begin(), raw.end()));
  }

  const std::string message = failure_of(endpoint_post("k", "/c", testing::kRemoteOrigin, "{\"a\":"));
  // Just the start is compared: 101 is the JSON library's id for a syntax error, and the rest is
  // its own wording.
  EXPECT_TRUE(message.starts_with("[json.exception.parse_error.101]")) << message;
  // 600 open brackets pass the depth limit of 512, and that is reported rather than the missing
  // closing brackets.
  EXPECT_EQ(failure_of(endpoint_post("k", "/c", testing::kRemoteOrigin, std::string(600, '['))),
            "JSON nesting is deeper than 512 levels");
}

TEST(EndpointRequestParser, MediaTypeEssence) {
  // The essence is the type and subtype in lower case, without outer spaces or parameters.
  EXPECT_EQ(media_type_essence("Application/JSON ; charset=\"utf-8\""), "application/json");
  EXPECT_EQ(media_type_essence(" text/plain "), "text/plain");
  EXPECT_EQ(media_type_essence("a/b;"), "a/b");
  // Parameters are left out of the result but still checked: an unclosed quote spoils the whole
  // value, while the bare semicolon above does not.
  EXPECT_EQ(media_type_essence("a/b; q=\"unterminated"), std::nullopt);
  EXPECT_EQ(media_type_essence("/b"), std::nullopt);
  EXPECT_EQ(media_type_essence("a/"), std::nullopt);
  EXPECT_EQ(media_type_essence("a/b c"), std::nullopt);
  EXPECT_EQ(media_type_essence(""), std::nullopt);
}

}  // namespace
}  // namespace mirvel::bridge
