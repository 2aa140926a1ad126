// Page commands through the whole client: endpoint, policy, dispatch and the
// extensions, on the headless backend.
#include <optional>
#include <string>
#include <vector>

#include "client_harness.h"

namespace mirvel {
namespace {

using platform::HeadlessBackend;
using testing::run_client_with;

// What the page would get back: the HTTP status, the Bridge-Response header that tells ok from
// error, and the body as text.
struct Answer {
  int status = 0;
  std::string bridge_response;
  std::string body;
};

// Posts one command to the endpoint as the page's transport would.
std::optional<Answer> post(HeadlessBackend& backend, const std::string& key, const std::string& path,
                           const std::string& origin, const std::string& body) {
  platform::EndpointRequest request;
  request.method = "POST";
  request.path = path;
  request.headers = {{"Content-Type", "application/json"},
                     {"Bridge-Callback", "1"},
                     {"Bridge-Error", "2"},
                     {"Bridge-Invoke-Key", key},
                     {"Origin", origin}};
  // The endpoint takes the body as bytes, so malformed or non-ASCII JSON reaches the client
  // exactly as the test wrote it.
  request.body.assign(body.begin(), body.end());
  request.webview_label = "main";
  // The callback writes to this local, so it has to run before deliver_endpoint_request returns.
  // Without an answer the optional stays empty, which the tests check before reading it.
  std::optional<Answer> answer;
  backend.deliver_endpoint_request(std::move(request), [&](platform::EndpointResponse response) {
    // The placeholder keeps a missing Bridge-Response header apart from one that is present but
    // empty.
    Answer got{response.status, "<absent>", std::string(response.body.begin(), response.body.end())};
    for (const auto& [name, value] : response.headers)
      if (name == "Bridge-Response") got.bridge_response = value;
    answer = got;
  });
  return answer;
}

// The invoke key is the one the page scripts were filled in with.
std::string key_of(const HeadlessBackend& backend) {
  const std::string marker = "var invokeKey = \"";
  // Dereferenced without a check below, so key_of may be called only once the main window exists,
  // that is, from steps on the loop.
  const auto main = backend.window("main");
  for (const auto& script : main->definition.document_start_scripts) {
    auto at = script.find(marker);
    // Takes the 20 characters after the opening quote, the key length that the startup tests also
    // expect from the builder.
    if (at != std::string::npos) return script.substr(at + marker.size(), 20);
  }
  return "";
}

// Sends three requests with the same valid key: a good one, one with a repeated title, and one
// from the service's own origin. The last is refused by the access rules, so holding the key is
// not enough for a remote page.
TEST(PageCommands, LocalNotifyShowsAndRefusesAMemberGivenTwice) {
  HeadlessBackend backend;
  std::vector<std::optional<Answer>> answers;
  run_client_with(backend, [&] {
    const std::string key = key_of(backend);
    ASSERT_EQ(key.size(), 20u);
    const std::string local = "http://mirvel.localhost";
    // In the path %3A is a colon and %7C a vertical bar, giving plugin:notification|notify, the
    // name that the refusal below quotes.
    answers.push_back(
        post(backend, key, "/plugin%3Anotification%7Cnotify", local, R"({"options":{"title":"A","body":"B"}})"));
    answers.push_back(
        post(backend, key, "/plugin%3Anotification%7Cnotify", local, R"({"options":{"title":"A","title":"B"}})"));
    answers.push_back(
        post(backend, key, "/plugin%3Anotification%7Cnotify", "https://app.mirvel.io", R"({"options":{"title":"A"}})"));
    backend.quit(0);
  });
  ASSERT_EQ(answers.size(), 3u);
  ASSERT_TRUE(answers[0] && answers[1] && answers[2]);
  EXPECT_EQ(answers[0]->bridge_response, "ok");
  EXPECT_EQ(answers[0]->body, "null");
  EXPECT_EQ(answers[1]->bridge_response, "error");
  EXPECT_EQ(answers[1]->body, "\"invalid args `options` for command `notify`: duplicate member `title`\"");
  EXPECT_EQ(answers[2]->body, "\"Command plugin:notification|notify not allowed by ACL\"");
  // Only the first request may reach the desktop; both refused ones must leave no notification
  // behind.
  ASSERT_EQ(backend.notifications().size(), 1u);
  EXPECT_EQ(std::get<platform::FreedesktopNotify>(backend.notifications()[0]).summary, "A");
}

// Sends each body as local notify requests through the whole client.
std::vector<std::optional<Answer>> notify_all(HeadlessBackend& backend, const std::vector<std::string>& bodies) {
  std::vector<std::optional<Answer>> answers;
  // All bodies go through one client run, so a body that ended the client would leave the later
  // ones without an answer. Answers keep the order of the bodies.
  run_client_with(backend, [&] {
    for (const auto& body : bodies)
      answers.push_back(
          post(backend, key_of(backend), "/plugin%3Anotification%7Cnotify", "http://mirvel.localhost", body));
    backend.quit(0);
  });
  return answers;
}

// Attachment addresses a page may send: what a browser accepts is accepted,
// and a refusal is an answer in valid JSON, never the end of the client.
TEST(PageCommands, NotifyReadsAttachmentAddressesAsABrowserDoes) {
  HeadlessBackend backend;
  // The same host is sent once with a JSON escape and once as raw UTF-8. The raw literal is split
  // after \xBC because the c that follows would be read as another hex digit. A space is accepted
  // in the path but refused in the host.
  const auto answers =
      notify_all(backend, {R"({"options":{"attachments":[{"id":"a","url":"https://b\u00fccher.de/x.png"}]}})",
                           "{\"options\":{\"attachments\":[{\"id\":\"a\",\"url\":\"https://b\xC3\xBC"
                           "cher.de/x.png\"}]}}",
                           R"({"options":{"attachments":[{"id":"a","url":"https://h/a b.png"}]}})",
                           "{\"options\":{\"attachments\":[{\"id\":\"a\",\"url\":\"https://b\xC3\xBC cher.de/\"}]}}",
                           R"({"options":{"title":"still here"}})"});
  ASSERT_EQ(answers.size(), 5u);
  // Index 3 is left out: it is the address with a space in its host, checked separately below.
  for (std::size_t i : {0u, 1u, 2u, 4u}) {
    ASSERT_TRUE(answers[i]) << i;
    EXPECT_EQ(answers[i]->bridge_response + " " + answers[i]->body, "ok null") << i;
  }
  ASSERT_TRUE(answers[3]);
  EXPECT_EQ(answers[3]->bridge_response, "error");
  // Parsing the body before comparing also proves that it is a valid JSON string, which a plain
  // text comparison would not show.
  EXPECT_EQ(shell::Json::parse(answers[3]->body).get<std::string>(),
            "invalid args `options` for command `notify`: `attachments[0].url`: not an absolute URL: character U+0020 "
            "not allowed in host");
  // Five bodies less the refused one; the last of them was sent after the refusal, so the client
  // was still serving.
  EXPECT_EQ(backend.notifications().size(), 4u);
}

// A member given twice is an error among the options' own members only.
TEST(PageCommands, NotifyRefusesAMemberGivenTwiceOnlyAmongTheOptions) {
  struct Case {
    std::string body;
    std::string answer;
  };
  // The last two rows hold the same two options objects in opposite order. With the clean one last
  // the request passes, because the earlier object is dropped with its repeated title; with the
  // faulty one last it is refused. Repeats nested inside extra do not count.
  const std::vector<Case> cases = {
      {R"({"options":{"title":"A","body":"B","title":"C"}})",
       R"(error "invalid args `options` for command `notify`: duplicate member `title`")"},
      {R"({"options":{"title":"A","extra":{"k":1,"k":{"k":2,"k":3}}}})", "ok null"},
      // At the top level the arguments are read as usual: the later member stays.
      {R"({"x":1,"x":2,"options":{"title":"A"}})", "ok null"},
      {R"({"options":{"title":"A","title":"B"},"options":{"title":"A"}})", "ok null"},
      {R"({"options":{"title":"A"},"options":{"title":"A","title":"B"}})",
       R"(error "invalid args `options` for command `notify`: duplicate member `title`")"},
  };
  HeadlessBackend backend;
  std::vector<std::string> bodies;
  for (const auto& c : cases) bodies.push_back(c.body);
  const auto answers = notify_all(backend, bodies);
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(answers[i]) << cases[i].body;
    EXPECT_EQ(answers[i]->bridge_response + " " + answers[i]->body, cases[i].answer) << cases[i].body;
  }
  // Three of the five rows are answered ok, and each of those must show its notification.
  EXPECT_EQ(backend.notifications().size(), 3u);
  for (const auto& shown : backend.notifications())
    EXPECT_EQ(std::get<platform::FreedesktopNotify>(shown).summary, "A");
}

}  // namespace
}  // namespace mirvel
