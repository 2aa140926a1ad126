/*
 * Follows a bridge message that a page posts as one JSON text, from parsing to the script that
 * brings the answer back. The parser tests start from one complete message and edit copies of it.
 * The host tests post messages through the backend and then read the scripts evaluated in the
 * page, because that is the way answers return: runCallback with the success or the error id, or a
 * console line when the message could not be read. The rest checks how answers are written as
 * script text, where size and the state of the endpoint pick the form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/fallback_answers.h"
#include "bridge/fallback_message_parser.h"
#include "bridge/page_call_scripts.h"
#include "bridge_test_app.h"

namespace mirvel::bridge {
namespace {

using namespace testing;
using shell::InvokeAnswer;
using shell::Json;

// The base that tests copy and edit. Its callback and error ids differ, so a parser that swapped
// them would be noticed.
Json valid_message() {
  return Json{{"cmd", "plugin:app|name"},
              {"callback", 1},
              {"error", 2},
              {"payload", {{"a", 1}}},
              {"options", {{"headers", {{"X-One", "1"}}}, {"customProtocolIpcBlocked", true}}},
              {"__BRIDGE_INVOKE_KEY__", "key"}};
}

TEST(FallbackMessageParser, ReadsEveryField) {
  auto parsed = parse_fallback_message(valid_message().dump(), "https://app.mirvel.io/room/1");
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->command, "plugin:app|name");
  EXPECT_EQ(parsed->callback, 1u);
  EXPECT_EQ(parsed->error, 2u);
  EXPECT_EQ(std::get<Json>(parsed->body), (Json{{"a", 1}}));
  EXPECT_EQ(parsed->headers, (platform::HeaderList{{"X-One", "1"}}));
  EXPECT_TRUE(parsed->endpoint_failed);
  EXPECT_EQ(parsed->invoke_key, "key");
  ASSERT_TRUE(parsed->url);
  EXPECT_EQ(parsed->url->host, "app.mirvel.io");

  // The shortest accepted form: options may be absent, which means no headers and endpoint_failed
  // false, while payload has to be present even if null. 4294967295 is the largest 32-bit id. An
  // address that does not parse leaves url empty and does not fail the message.
  Json minimal = valid_message();
  minimal.erase("options");
  minimal["payload"] = nullptr;
  minimal["callback"] = 4294967295u;
  parsed = parse_fallback_message(minimal.dump(), "not a url");
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_FALSE(parsed->endpoint_failed);
  EXPECT_TRUE(parsed->headers.empty());
  EXPECT_EQ(parsed->callback, 4294967295u);
  EXPECT_FALSE(parsed->url);
}

TEST(FallbackMessageParser, MissingOrMistypedFieldsAreNamed) {
  struct Case {
    std::string field;  // "options.x" sets inside options
    Json value;         // discarded (null) means: remove the field
    bool remove;
    std::string text;
  };
  // The numeric rows include both sides of the accepted range: -1 below it and 4294967296 one
  // above the largest id. 1.5, "1" and true are refused rather than converted.
  const std::vector<Case> cases = {
      {"cmd", nullptr, true, "the bridge message has no field `cmd`"},
      {"cmd", 5, false, "the bridge message field `cmd` must be a string"},
      {"callback", nullptr, true, "the bridge message has no field `callback`"},
      {"callback", -1, false, "the bridge message field `callback` must be an unsigned 32-bit integer"},
      {"callback", 4294967296LL, false, "the bridge message field `callback` must be an unsigned 32-bit integer"},
      {"callback", 1.5, false, "the bridge message field `callback` must be an unsigned 32-bit integer"},
      {"callback", "1", false, "the bridge message field `callback` must be an unsigned 32-bit integer"},
      {"error", nullptr, true, "the bridge message has no field `error`"},
      {"error", true, false, "the bridge message field `error` must be an unsigned 32-bit integer"},
      {"payload", nullptr, true, "the bridge message has no field `payload`"},
      {"__BRIDGE_INVOKE_KEY__", nullptr, true, "the bridge message has no field `__BRIDGE_INVOKE_KEY__`"},
      {"__BRIDGE_INVOKE_KEY__", Json::array(), false, "the bridge message field `__BRIDGE_INVOKE_KEY__` must be a string"},
      {"options", "x", false, "the bridge message field `options` must be an object"},
      {"options.headers", "x", false, "the bridge message field `options.headers` must be an object of strings"},
      {"options.headers", {{"X", 1}}, false, "the bridge message field `options.headers` must be an object of strings"},
      {"options.customProtocolIpcBlocked", "yes", false,
       "the bridge message field `options.customProtocolIpcBlocked` must be a boolean"},
  };
  for (const auto& c : cases) {
    Json message = valid_message();
    // "options." has eight characters, so substr(8) turns options.headers into headers. The remove
    // flag is not consulted on this path.
    if (c.field.starts_with("options.")) {
      message["options"][c.field.substr(8)] = c.value;
    } else if (c.remove) {
      message.erase(c.field);
    } else {
      message[c.field] = c.value;
    }
    auto parsed = parse_fallback_message(message.dump(), "https://app.mirvel.io/");
    EXPECT_FALSE(parsed) << c.field;
    if (!parsed) {
      EXPECT_EQ(parsed.error().message, c.text);
    }
  }
  EXPECT_EQ(parse_fallback_message("[1]", "").error().message, "the bridge message must be a JSON object");
  EXPECT_TRUE(parse_fallback_message("{", "").error().message.starts_with("the bridge message is not valid JSON: "));
}

TEST(FallbackHost, UnreadableMessagesOnlyReachTheConsole) {
  BridgeTestApp app;
  app.run([&](shell::AppHandle&) {
    Json message = valid_message();
    message.erase("cmd");
    // The ids 1 and 2 are still in this message, yet the error goes to the console because parsing
    // failed as a whole.
    app.backend.deliver_posted_message("main", message.dump(), kLocalOrigin);
    app.backend.deliver_posted_message("main", "not json \xFF", kLocalOrigin);
    // A web view that no longer exists: dropped without a trace.
    app.backend.deliver_posted_message("gone", fallback_message(app.key(), "plugin:app|name"), kLocalOrigin);
  });
  const auto scripts = app.scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], "console.error(\"the bridge message has no field `cmd`\")");
  EXPECT_TRUE(scripts[1].starts_with("console.error(\"the bridge message is not valid JSON: ")) << scripts[1];
  EXPECT_TRUE(app.scripts("gone").empty());
}

TEST(FallbackHost, RemoteContentIsRefusedThroughTheErrorCallback) {
  BridgeTestApp app;
  app.run([&](shell::AppHandle&) {
    app.backend.deliver_posted_message("main", fallback_message(app.key(), "plugin:event|listen"),
                                       "https://app.mirvel.io/meeting");
    app.backend.deliver_posted_message("main", fallback_message(app.key(), "whoami"), "https://app.mirvel.io/");
  });
  // Id 22 is the error callback that fallback_message puts in the message; 11, seen further down,
  // is the success one. Both messages carry the right key; a wrong one would give no script at
  // all.
  EXPECT_EQ(app.scripts(), (std::vector<std::string>{
                               "window.__BRIDGE_INTERNALS__.runCallback(22, "
                               "\"Command plugin:event|listen not allowed by ACL\")",
                               "window.__BRIDGE_INTERNALS__.runCallback(22, \"Command whoami not allowed by ACL\")",
                           }));
}

TEST(FallbackHost, AWrongKeyGetsNoAnswerAtAll) {
  BridgeTestApp app;
  ::testing::internal::CaptureStderr();
  app.run([&](shell::AppHandle&) {
    app.backend.deliver_posted_message("main", fallback_message(app.key() + "x", "plugin:app|name"), kLocalOrigin);
  });
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(app.scripts().empty());
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
  // The posted key begins with the real one, so a log line quoting either of them fails here.
  EXPECT_EQ(printed.find(app.key()), std::string::npos);
}

TEST(FallbackHost, LocalAnswersRunTheSuccessCallback) {
  BridgeTestApp app;
  app.run([&](shell::AppHandle&) {
    app.backend.deliver_posted_message("main", fallback_message(app.key(), "plugin:app|version"), kLocalOrigin);
    app.backend.deliver_posted_message("main", fallback_message(app.key(), "plugin:app|bundle_type"), kLocalOrigin);
  });
  // A command that is not found runs the error callback, so a local page still hears back.
  EXPECT_EQ(app.scripts(), (std::vector<std::string>{
                               "window.__BRIDGE_INTERNALS__.runCallback(11, \"1.0.0\")",
                               "window.__BRIDGE_INTERNALS__.runCallback(22, \"Command bundle_type not found\")",
                           }));
}

TEST(FallbackAnswers, LongJsonContainersGoThroughJsonParse) {
  // A JSON array of exactly n characters: ["xx...x"].
  auto array_of = [](std::size_t n) { return "[\"" + std::string(n - 4, 'x') + "\"]"; };
  // 10240 characters is the last length written as a plain literal; one more and the text is
  // wrapped. Of the 10241 characters four are brackets and quotes, leaving 10237 times x.
  EXPECT_EQ(json_argument(array_of(10240)), array_of(10240));
  EXPECT_EQ(json_argument(array_of(10241)), "JSON.parse(\"[\\\"" + std::string(10237, 'x') + "\\\"]\")");
  const std::string object = "{\"k\":\"" + std::string(10300, 'y') + "\"}";
  EXPECT_TRUE(json_argument(object).starts_with("JSON.parse(\"{\\\"k\\\""));
  // Long texts that are not objects or arrays stay literal.
  const std::string text = "\"" + std::string(20000, 'z') + "\"";
  EXPECT_EQ(json_argument(text), text);

  // A JSON.parse call that would reach the engine's string limit is not made.
  const std::string big = array_of(10241);
  // The second argument is a limit the finished call has to stay below. The call here is 10257
  // characters long, so a limit of 10258 keeps it and a limit of 10257 falls back to the plain
  // literal.
  const std::size_t call_length = json_argument(big).size();
  EXPECT_EQ(json_argument(big, call_length + 1), json_argument(big));
  EXPECT_EQ(json_argument(big, call_length), big);

  EXPECT_EQ(fallback_answer_script(1, 2, InvokeAnswer::ok_bytes({0, 7, 255})),
            "window.__BRIDGE_INTERNALS__.runCallback(1, [0,7,255])");
  EXPECT_EQ(fallback_answer_script(1, 2, InvokeAnswer::error(Json{{"code", 3}})),
            "window.__BRIDGE_INTERNALS__.runCallback(2, {\"code\":3})");
}

TEST(FallbackAnswers, ParseCallKeepsLineSeparatorsOutOfTheLiteral) {
  // The 10300 letters push the text past 10240, so the JSON.parse form is used. The U+2028 is raw
  // while the newline is already a JSON escape.
  const std::string json = "[\"" + std::string(10300, 'a') + "\xE2\x80\xA8\\n\"]";
  const std::string argument = json_argument(json);
  EXPECT_EQ(argument.find("\xE2\x80\xA8"), std::string::npos);
  // The engine turns this escape back into the character before JSON.parse sees it, and JSON
  // accepts it inside a string.
  EXPECT_NE(argument.find("\\u2028"), std::string::npos);
}

TEST(FallbackAnswers, WhileTheEndpointWorksObjectsTravelThroughAChannel) {
  BridgeTestApp app;
  app.run([&](shell::AppHandle& handle) {
    HostRequest request;
    request.command = "plugin:x|y";
    request.callback = 5;
    request.error = 6;
    request.endpoint_failed = false;
    // These answers are short and go straight into runCallback; ids 5 and 6 tell success from
    // error. Bytes arrive as an ArrayBuffer built in the script.
    auto respond = fallback_responder(handle.backend(), std::make_shared<ChannelDataQueue>(), "main", request);
    respond(InvokeAnswer::ok(Json{{"a", 1}}));
    respond(InvokeAnswer::ok("text"));
    respond(InvokeAnswer::ok_bytes({1, 2}));
    respond(InvokeAnswer::error_text("no"));

    // With the endpoint marked as failed the same two bytes arrive as a plain number array.
    request.endpoint_failed = true;
    respond = fallback_responder(handle.backend(), std::make_shared<ChannelDataQueue>(), "main", request);
    respond(InvokeAnswer::ok_bytes({1, 2}));
  });
  EXPECT_EQ(app.scripts(), (std::vector<std::string>{
                               "window.__BRIDGE_INTERNALS__.runCallback(5, {\"a\":1})",
                               "window.__BRIDGE_INTERNALS__.runCallback(5, \"text\")",
                               "window.__BRIDGE_INTERNALS__.runCallback(5, new Uint8Array([1,2]).buffer)",
                               "window.__BRIDGE_INTERNALS__.runCallback(6, \"no\")",
                               "window.__BRIDGE_INTERNALS__.runCallback(5, [1,2])",
                           }));
}

}  // namespace
}  // namespace mirvel::bridge
