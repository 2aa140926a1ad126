/*
 * Follows a command from the page through the policy to an extension and its answer back, over
 * both transports: the endpoint, which returns a response, and the posted message, whose answer is
 * a script calling callback 11 or error callback 22. PathStandIn plays the extension and ends each
 * command in a different way, while StandInApp keeps it reachable after the app has taken it over.
 * What the extension recorded is compared after the run, which shows which requests got past the
 * policy and in what form.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dispatch.h"
#include "shell/page_channel.h"
#include "bridge_test_app.h"

namespace mirvel::bridge {
namespace {

using namespace testing;
using shell::InvokeAnswer;
using shell::Json;

// Stands in for an extension in a namespace that the policy admits to local
// content ("path") but that no extension of this client owns.
class PathStandIn final : public shell::Extension {
 public:
  // One line for each call that reached the extension; a request refused by the policy leaves
  // none.
  std::vector<std::string> seen;
  std::vector<shell::Invocation> kept;  // copies of what "join" was given
  // Started by "resolve". It must be joined before the extension goes away, because destroying a
  // joinable std::thread terminates the process.
  std::thread worker;

  std::string_view name() const override { return "path"; }
  // The command name picks how the request ends: an answer at once, an answer later, an exception,
  // or messages on a channel. True means the command is taken, even if its answer is still to
  // come; false leads to the "not found" error.
  bool handle_command(shell::AppHandle& app, shell::Invocation& invocation) override {
    seen.push_back(invocation.full_name + " " + invocation.command + " " + invocation.window_label);
    if (invocation.command == "join") {
      kept.push_back(invocation);
      // Echoes the arguments, so a test can read in the answer what value the command was given.
      invocation.respond(InvokeAnswer::ok(*invocation.args()));
      invocation.respond(InvokeAnswer::ok("second answer is ignored"));
      return true;
    }
    if (invocation.command == "resolve") {
      // Answers later, from another thread, then ends the run.
      worker = std::thread([respond = invocation.respond, &app] {
        // The answer goes before the exit, since the test expects its script to have been
        // evaluated when the run ends.
        respond(InvokeAnswer::ok("late"));
        app.exit(0);
      });
      return true;
    }
    // \xC3 opens a two-byte UTF-8 sequence that is never completed, so the text is not valid in
    // JSON as it stands; the answer carries U+FFFD in its place.
    if (invocation.command == "dirname") throw std::runtime_error("no dir \xC3");
    if (invocation.command == "extname") {
      // The request is already answered when the exception leaves, so the page gets ".txt" and no
      // error.
      invocation.respond(InvokeAnswer::ok(".txt"));
      throw std::runtime_error("after the answer");
    }
    if (invocation.command == "normalize") {
      // A missing "channel" key makes at throw; a value that is not a channel reference comes back
      // as a failed result and is answered below.
      auto channel = invocation.open_channel(invocation.args()->at("channel"));
      if (!channel) {
        invocation.respond(InvokeAnswer::error_text(channel.error().message));
        return true;
      }
      (*channel)->send(Json("one"));
      (*channel)->close();
      invocation.respond(InvokeAnswer::ok(nullptr));
      return true;
    }
    return false;
  }
};

// Builds the app around one PathStandIn. The app owns the extension; the raw pointer is for
// reading its records and is valid no longer than app.
struct StandInApp {
  PathStandIn* extension;
  std::unique_ptr<BridgeTestApp> app;
  StandInApp() {
    auto owned = std::make_unique<PathStandIn>();
    extension = owned.get();
    std::vector<std::unique_ptr<shell::Extension>> extensions;
    extensions.push_back(std::move(owned));
    app = std::make_unique<BridgeTestApp>(std::move(extensions));
  }
  ~StandInApp() {
    // Runs before the members are destroyed, while the app handle used by the thread and the
    // thread object itself still exist.
    if (extension->worker.joinable()) extension->worker.join();
  }
};

TEST(Dispatch, ExtensionCommandsGetTheirOwnNameAndAnswerOnce) {
  StandInApp s;
  auto& app = *s.app;
  std::vector<std::string> answers;
  app.run([&](shell::AppHandle&) {
    // Three outcomes: "join" is answered, "basename" reaches the extension but is not taken, and
    // "plugin:path", which names no command, is refused by the policy and so is missing from seen.
    for (const std::string command : {"plugin:path|join", "plugin:path|basename", "plugin:path"}) {
      auto response = send(app, endpoint_post(app.key(), "/" + command, kLocalOrigin, "{\"a\":[1]}"));
      answers.push_back(response ? header_of(*response, "Bridge-Response") + " " + body_of(*response) : "<none>");
    }
  });
  EXPECT_EQ(answers, (std::vector<std::string>{"ok {\"a\":[1]}", "error \"Command basename not found\"",
                                               "error \"Command plugin:path not allowed by ACL\""}));
  EXPECT_EQ(s.extension->seen,
            (std::vector<std::string>{"plugin:path|join join main", "plugin:path|basename basename main"}));
}

// Takes the expected text from the JSON library itself, so the cases below need not spell out its
// wording.
std::string syntax_error_of(const std::string& text) {
  try {
    [[maybe_unused]] const Json value = Json::parse(text);
  } catch (const Json::exception& failure) {
    return failure.what();
  }
  return "<accepted>";
}

// A request's JSON is checked when it is read but built only once the request
// is admitted: a syntax error is still answered before any refusal, and an
// admitted command gets the value and the text as sent, which stays with every
// copy of its invocation after the request is gone.
TEST(Dispatch, JsonIsCheckedBeforeTheRefusalAndBuiltForTheAdmitted) {
  struct Case {
    std::string command;
    std::string origin;
    std::string body;
    std::string answer;  // "<status> <text>" or "<Bridge-Response> <body>"
  };
  // Key a appears twice. The built value keeps the last one, "two", while json_text must still
  // hold both.
  const std::string duplicated = "{\"a\":1,\"b\":[{\"c\":\"x\"}],\"a\":\"two\"}";
  // The first three rows send a command the policy refuses to the remote origin: broken or too
  // deeply nested JSON gets a 500, and the refusal shows just for the well-formed body. The next
  // two show the same order for a refused and an unknown command from the local origin.
  const std::vector<Case> cases = {
      {"plugin:path|join", kRemoteOrigin, "{\"a\":", "500 " + syntax_error_of("{\"a\":")},
      {"plugin:path|join", kRemoteOrigin, std::string(600, '['), "500 JSON nesting is deeper than 512 levels"},
      {"plugin:path|join", kRemoteOrigin, "{\"a\":1}", "error \"Command plugin:path|join not allowed by ACL\""},
      {"plugin:path", kLocalOrigin, "[1,]", "500 " + syntax_error_of("[1,]")},
      {"plugin:path|basename", kLocalOrigin, "tru", "500 " + syntax_error_of("tru")},
      {"plugin:path|basename", kLocalOrigin, "[1]", "error \"Command basename not found\""},
      {"plugin:path|join", kLocalOrigin, duplicated, "ok {\"a\":\"two\",\"b\":[{\"c\":\"x\"}]}"},
      {"plugin:path|join", kLocalOrigin, "{}", "ok {}"},
  };
  StandInApp s;
  auto& app = *s.app;
  app.run([&](shell::AppHandle&) {
    for (const auto& c : cases) {
      auto response = send(app, endpoint_post(app.key(), "/" + c.command, c.origin, c.body));
      ASSERT_TRUE(response) << c.body;
      // Status 200 covers refusals and command errors too, told apart by Bridge-Response; other
      // statuses carry plain text.
      const std::string answer = response->status == 200
                                     ? header_of(*response, "Bridge-Response") + " " + body_of(*response)
                                     : std::to_string(response->status) + " " + body_of(*response);
      EXPECT_EQ(answer, c.answer) << c.command << " " << c.origin << " " << c.body.substr(0, 40);
    }
  });
  // Of all the rows, the last two are the ones that reach "join".
  ASSERT_EQ(s.extension->kept.size(), 2u);
  EXPECT_EQ(s.extension->kept[0].json_text, duplicated);
  EXPECT_EQ(*s.extension->kept[0].args(), Json::parse(duplicated));
  // A body of "{}" arrives as a ready value, so there is no text to keep, and args() still gives
  // an empty object.
  EXPECT_TRUE(s.extension->kept[1].json_text.empty());
  EXPECT_EQ(*s.extension->kept[1].args(), Json::object());
}

// A command that throws fails its own request, on either transport, and the
// client keeps answering.
TEST(Dispatch, ACommandThatThrowsIsAnsweredWithAnError) {
  StandInApp s;
  auto& app = *s.app;
  std::vector<std::string> answers;
  app.run([&](shell::AppHandle&) {
    // "dirname" throws before it answers, "extname" after; "join" then shows that requests are
    // still served.
    for (const std::string command : {"dirname", "extname", "join"}) {
      auto response = send(app, endpoint_post(app.key(), "/plugin%3Apath%7C" + command, kLocalOrigin, "{}"));
      answers.push_back(response ? header_of(*response, "Bridge-Response") + " " + body_of(*response) : "<none>");
    }
    // The posted message has no response to return, so the failure comes back as a script that
    // calls error callback 22.
    app.backend.deliver_posted_message("main", fallback_message(app.key(), "plugin:path|dirname"), kLocalOrigin);
  });
  EXPECT_EQ(answers, (std::vector<std::string>{"error \"Command dirname failed: no dir \\ufffd\"", "ok \".txt\"",
                                               "ok {}"}));
  EXPECT_EQ(app.scripts(), (std::vector<std::string>{
                               "window.__BRIDGE_INTERNALS__.runCallback(22, \"Command dirname failed: no dir \\ufffd\")"}));
}

TEST(Dispatch, AnswersFromOtherThreadsAreEvaluatedOnTheLoop) {
  StandInApp s;
  auto& app = *s.app;
  // run would ask for the exit as soon as the body returns, perhaps before the worker has
  // answered; here the worker ends the loop.
  app.run_until_exit([&](shell::AppHandle&) {
    app.backend.deliver_posted_message("main", fallback_message(app.key(), "plugin:path|resolve"), kLocalOrigin);
  });
  EXPECT_EQ(app.scripts(), (std::vector<std::string>{"window.__BRIDGE_INTERNALS__.runCallback(11, \"late\")"}));
}

TEST(Dispatch, CommandsOpenThePageChannelsTheirArgumentsName) {
  StandInApp s;
  auto& app = *s.app;
  std::string refused;
  app.run([&](shell::AppHandle&) {
    // The response is not looked at; this request is judged by the two scripts its channel leaves
    // behind.
    send(app, endpoint_post(app.key(), "/plugin%3Apath%7Cnormalize", kLocalOrigin, "{\"channel\":\"__CHANNEL__:5\"}"));
    auto response =
        send(app, endpoint_post(app.key(), "/plugin%3Apath%7Cnormalize", kLocalOrigin, "{\"channel\":\"x\"}"));
    refused = body_of(*response);
  });
  // The end message takes the next index, 1. The second request adds no script, since "x" opens no
  // channel.
  EXPECT_EQ(app.scripts(), (std::vector<std::string>{
                               "window.__BRIDGE_INTERNALS__.runCallback(5, {message: \"one\", index: 0})",
                               "window.__BRIDGE_INTERNALS__.runCallback(5, {\"end\":true,\"index\":1})",
                           }));
  EXPECT_EQ(refused, "\"expected a string of the form __CHANNEL__:<callback id>\"");
}

}  // namespace
}  // namespace mirvel::bridge
