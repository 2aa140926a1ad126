/*
 * Checks how the bridge endpoint answers requests from a page, from the method check through the
 * invoke key and the access rules to the built-in commands. Each endpoint test starts its own app
 * and works inside app.run, where endpoint_post builds a request and send returns the answer, or
 * nothing if none was given. A refused command still has status 200 and is marked by the
 * Bridge-Response header, while requests that fail before a command is reached get a 405 or 500 in
 * plain text. The last test calls the key comparison directly, without an app.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/invoke_key.h"
#include "bridge_test_app.h"
#include "util/percent.h"

namespace mirvel::bridge {
namespace {

using namespace testing;

// Checked on failures too: without these headers a page could not read the answer, nor tell from
// Bridge-Response whether the command succeeded.
void expect_cors(const platform::EndpointResponse& response) {
  EXPECT_EQ(header_of(response, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header_of(response, "Access-Control-Expose-Headers"), "Bridge-Response");
}

TEST(BridgeEndpoint, PreflightAndOtherMethodsAreAnsweredBeforeAnythingElse) {
  BridgeTestApp app;
  app.run([&](shell::AppHandle&) {
    // The key is wrong as well as the web view, so the 200 below shows that a preflight is
    // answered before either is looked at.
    auto preflight = endpoint_post("wrong", "/x");
    preflight.method = "OPTIONS";
    preflight.webview_label = "gone";  // the method decides before the web view does
    auto response = send(app, preflight);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_TRUE(response->body.empty());
    EXPECT_EQ(header_of(*response, "Access-Control-Allow-Headers"), "*");
    EXPECT_EQ(header_of(*response, "Access-Control-Allow-Private-Network"), "<absent>");
    expect_cors(*response);

    // A public page's engine asks before it reaches a local address.
    struct PrivateNetworkCase {
      std::vector<std::pair<std::string, std::string>> headers;
      const char* allowed;
    };
    // The second case shows that both the header's name and its value match without regard to
    // case. The next two have the header but not "true", and the last asks for something else;
    // none of these gets the permission.
    const PrivateNetworkCase private_network_cases[] = {
        {{{"Access-Control-Request-Private-Network", "true"}}, "true"},
        {{{"access-control-request-private-network", "TRUE"}}, "true"},
        {{{"Access-Control-Request-Private-Network", "false"}}, "<absent>"},
        {{{"Access-Control-Request-Private-Network", ""}}, "<absent>"},
        {{{"Access-Control-Request-Headers", "bridge-invoke-key"}}, "<absent>"},
    };
    for (const auto& c : private_network_cases) {
      // A fresh copy for each case, so that headers from an earlier case don't pile up.
      auto asked = preflight;
      for (const auto& header : c.headers) asked.headers.push_back(header);
      response = send(app, asked);
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, 200);
      EXPECT_EQ(header_of(*response, "Access-Control-Allow-Private-Network"), c.allowed) << c.headers[0].second;
      EXPECT_EQ(header_of(*response, "Access-Control-Allow-Headers"), "*");
      expect_cors(*response);
    }

    // The lower-case "post" is refused as well: methods are compared exactly. The key and command
    // are valid here, so the method alone causes the 405.
    for (const char* method : {"GET", "PUT", "post", ""}) {
      auto request = endpoint_post(app.key(), "/plugin%3Aapp%7Cname");
      request.method = method;
      response = send(app, request);
      ASSERT_TRUE(response) << method;
      EXPECT_EQ(response->status, 405) << method;
      EXPECT_EQ(header_of(*response, "Content-Type"), "text/plain");
      EXPECT_EQ(body_of(*response), "only POST and OPTIONS are allowed");
      expect_cors(*response);
    }
  });
}

TEST(BridgeEndpoint, ParseFailuresAndLostWebViewsAre500TextAnswers) {
  BridgeTestApp app;
  app.run([&](shell::AppHandle&) {
    // The key is valid, so the missing web view is the one thing wrong with this request.
    auto gone = endpoint_post(app.key(), "/plugin%3Aapp%7Cname");
    gone.webview_label = "gone";
    auto response = send(app, gone);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 500);
    EXPECT_EQ(body_of(*response), "failed to acquire webview reference");

    // The body is sent as text/plain, which the endpoint does not parse. The failure comes before
    // any command runs, which is why the answer has no Bridge-Response header.
    response = send(app, endpoint_post(app.key(), "/plugin%3Aapp%7Cname", kLocalOrigin, "x", "text/plain"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 500);
    EXPECT_EQ(header_of(*response, "Content-Type"), "text/plain");
    EXPECT_EQ(header_of(*response, "Bridge-Response"), "<absent>");
    EXPECT_EQ(body_of(*response), "content type text/plain is not implemented");
    expect_cors(*response);
  });
}

TEST(BridgeEndpoint, RemoteContentIsRefusedEveryCommand) {
  BridgeTestApp app;
  app.run([&](shell::AppHandle&) {
    // No origin is passed to endpoint_post, unlike in the tests of local content. The list mixes
    // built-in plugin commands, a name without a plugin and a plugin without a command, and all
    // get the same refusal.
    for (const std::string command :
         {"plugin:event|listen", "plugin:app|name", "plugin:notification|notify", "my_command", "plugin:window"}) {
      auto response = send(app, endpoint_post(app.key(), "/" + percent::encode_component(command)));
      ASSERT_TRUE(response) << command;
      EXPECT_EQ(response->status, 200);
      EXPECT_EQ(header_of(*response, "Bridge-Response"), "error");
      EXPECT_EQ(header_of(*response, "Content-Type"), "application/json");
      // Building the expected text through Json adds the quotes and escapes that the body has as a
      // JSON string.
      EXPECT_EQ(body_of(*response), shell::Json("Command " + command + " not allowed by ACL").dump());
      expect_cors(*response);
    }
  });
  // The refused plugin:event|listen must not have led to a script being run in the page.
  EXPECT_TRUE(app.scripts().empty());
}

TEST(BridgeEndpoint, LocalContentReachesTheBuiltInCommands) {
  BridgeTestApp app;
  std::vector<std::pair<std::string, std::string>> answers;
  app.run([&](shell::AppHandle&) {
    // Joins the outcome and the body into one string, so that each expectation below checks both:
    // "ok null" is a success without a value.
    auto call = [&](const std::string& command, const std::string& body = "{}") {
      auto response = send(app, endpoint_post(app.key(), "/" + percent::encode_component(command), kLocalOrigin, body));
      if (!response) return std::string("<no answer>");
      return header_of(*response, "Bridge-Response") + " " + body_of(*response);
    };
    EXPECT_EQ(call("plugin:app|name"), "ok \"MIRVEL\"");
    EXPECT_EQ(call("plugin:app|version"), "ok \"1.0.0\"");
    EXPECT_EQ(call("plugin:app|identifier"), "ok \"io.mirvel.app\"");
    // Admitted, but nothing in this client implements them.
    EXPECT_EQ(call("plugin:app|bundle_type"), "error \"Command bundle_type not found\"");
    EXPECT_EQ(call("plugin:menu|new"), "error \"Command new not found\"");
    EXPECT_EQ(call("plugin:path|join"), "error \"Command join not found\"");
    // These four also leave requests in the backend, which are compared in order after the run.
    EXPECT_EQ(call("plugin:window|hide"), "ok null");
    EXPECT_EQ(call("plugin:window|show"), "ok null");
    EXPECT_EQ(call("plugin:window|unminimize"), "ok null");
    EXPECT_EQ(call("plugin:window|set_focus"), "ok null");
    // From local content a name without "plugin:" skips the check and finds no handler.
    EXPECT_EQ(call("my_command"), "error \"Command my_command not found\"");
    // Not granted even to local content.
    EXPECT_EQ(call("plugin:window|close"), "error \"Command plugin:window|close not allowed by ACL\"");
  });
  std::vector<std::string> window_requests;
  for (const auto& request : app.backend.requests()) {
    // Creating the window is part of start-up and not caused by a command, so it is filtered out.
    if (request.starts_with("window.") && !request.starts_with("window.create")) window_requests.push_back(request);
  }
  // An exact list, so it also proves that the refused plugin:window|close never reached the
  // backend.
  EXPECT_EQ(window_requests, (std::vector<std::string>{"window.hide main", "window.show main", "window.unminimize main",
                                                       "window.focus main"}));
}

TEST(BridgeEndpoint, DefaultWindowIconIsHandedOutAsAResourceOfTheWebView) {
  BridgeTestApp app;
  app.run([&](shell::AppHandle&) {
    auto response = send(app, endpoint_post(app.key(), "/plugin%3Aapp%7Cdefault_window_icon", kLocalOrigin));
    ASSERT_TRUE(response);
    // The id is read from the answer and not assumed, so the test doesn't depend on how ids are
    // numbered.
    const auto rid = shell::Json::parse(body_of(*response));
    ASSERT_TRUE(rid.is_number_unsigned()) << body_of(*response);
    // Resources are kept under the label of the web view that asked for them.
    EXPECT_EQ(app.bridge->state().resources.count("main"), 1u);

    const std::string close_body = shell::Json{{"rid", rid}}.dump();
    response = send(app, endpoint_post(app.key(), "/plugin%3Aresources%7Cclose", kLocalOrigin, close_body));
    EXPECT_EQ(body_of(*response), "null");
    // Closing the last resource removes the web view's entry altogether, rather than leaving an
    // empty one.
    EXPECT_EQ(app.bridge->state().resources.count("main"), 0u);
    // The same id a second time is an error, so a page can't close one resource twice unnoticed.
    response = send(app, endpoint_post(app.key(), "/plugin%3Aresources%7Cclose", kLocalOrigin, close_body));
    EXPECT_EQ(header_of(*response, "Bridge-Response"), "error");
    EXPECT_EQ(body_of(*response), shell::Json("resource id " + rid.dump() + " is invalid").dump());
  });
}

TEST(BridgeEndpoint, NoDefaultWindowIconAnswersNull) {
  // Without an icon the command still succeeds, with null in place of a resource id.
  BridgeTestApp app({}, /*with_icon=*/false);
  app.run([&](shell::AppHandle&) {
    auto response = send(app, endpoint_post(app.key(), "/plugin%3Aapp%7Cdefault_window_icon", kLocalOrigin));
    EXPECT_EQ(body_of(*response), "null");
  });
}

TEST(BridgeEndpoint, AWrongInvokeKeyGetsNoAnswerAndOneLineThatShowsNeitherKey) {
  BridgeTestApp app;
  std::string wrong;
  std::optional<platform::EndpointResponse> response;
  ::testing::internal::CaptureStderr();
  app.run([&](shell::AppHandle&) {
    wrong = app.key();
    // Changes just the last character, so the length and everything before it still match. The
    // choice between "a" and "b" makes sure that the character really differs.
    wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
    response = send(app, endpoint_post(wrong, "/plugin%3Aapp%7Cname", kLocalOrigin));
  });
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // Empty means that the responder was not called, as opposed to an answer with an error status.
  EXPECT_FALSE(response);
  // Counting newlines shows that exactly one line was printed for the refused request.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  EXPECT_NE(printed.find("wrong invoke key"), std::string::npos) << printed;
  // Neither the real key nor the one sent may show up in what is printed, as the two differ in a
  // single character.
  EXPECT_EQ(printed.find(app.key()), std::string::npos);
  EXPECT_EQ(printed.find(wrong), std::string::npos);
}

TEST(BridgeEndpoint, InvokeKeysMatchOnlyByteForByte) {
  EXPECT_TRUE(invoke_keys_match("abcDEF0123456789:+=^", "abcDEF0123456789:+=^"));
  // The pairs differ in turn at the last character, at the first, by one character too few, by one
  // too many, by being empty and by letter case. A comparison that stopped at the shorter length
  // would wrongly accept the third and fourth.
  EXPECT_FALSE(invoke_keys_match("abcDEF0123456789:+=!", "abcDEF0123456789:+=^"));
  EXPECT_FALSE(invoke_keys_match("bbcDEF0123456789:+=^", "abcDEF0123456789:+=^"));
  EXPECT_FALSE(invoke_keys_match("abcDEF0123456789:+=", "abcDEF0123456789:+=^"));
  EXPECT_FALSE(invoke_keys_match("abcDEF0123456789:+=^^", "abcDEF0123456789:+=^"));
  EXPECT_FALSE(invoke_keys_match("", "abcDEF0123456789:+=^"));
  EXPECT_FALSE(invoke_keys_match("ABCDEF0123456789:+=^", "abcDEF0123456789:+=^"));
}

}  // namespace
}  // namespace mirvel::bridge
