// Page commands through the whole client: endpoint, policy, dispatch and the
// extensions, on the headless backend.
#include <optional>

#include "client_harness.h"

namespace mirvel {
namespace {

using platform::HeadlessBackend;
using testing::run_client_with;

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
  request.headers = {{"Content-Type", "application/json"}, {"Bridge-Callback", "1"}, {"Bridge-Error", "2"},
                     {"Bridge-Invoke-Key", key},           {"Origin", origin}};
  request.body.assign(body.begin(), body.end());
  request.webview_label = "main";
  std::optional<Answer> answer;
  backend.deliver_endpoint_request(std::move(request), [&](platform::EndpointResponse response) {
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
  const auto main = backend.window("main");
  for (const auto& script : main->definition.document_start_scripts) {
    auto at = script.find(marker);
    if (at != std::string::npos) return script.substr(at + marker.size(), 20);
  }
  return "";
}

TEST(PageCommands, LocalNotifyShowsAndRefusesAMemberGivenTwice) {
  HeadlessBackend backend;
  std::vector<std::optional<Answer>> answers;
  run_client_with(backend, [&] {
    const std::string key = key_of(backend);
    ASSERT_EQ(key.size(), 20u);
    const std::string local = "http://mirvel.localhost";
    answers.push_back(post(backend, key, "/plugin%3Anotification%7Cnotify", local,
                           R"({"options":{"title":"A","body":"B"}})"));
    answers.push_back(post(backend, key, "/plugin%3Anotification%7Cnotify", local,
                           R"({"options":{"title":"A","title":"B"}})"));
    answers.push_back(post(backend, key, "/plugin%3Anotification%7Cnotify", "https://app.mirvel.io",
                           R"({"options":{"title":"A"}})"));
    backend.quit(0);
  });
  ASSERT_EQ(answers.size(), 3u);
  ASSERT_TRUE(answers[0] && answers[1] && answers[2]);
  EXPECT_EQ(answers[0]->bridge_response, "ok");
  EXPECT_EQ(answers[0]->body, "null");
  EXPECT_EQ(answers[1]->bridge_response, "error");
  EXPECT_EQ(answers[1]->body, "\"invalid args `options` for command `notify`: duplicate member `title`\"");
  EXPECT_EQ(answers[2]->body, "\"Command plugin:notification|notify not allowed by ACL\"");
  ASSERT_EQ(backend.notifications().size(), 1u);
  EXPECT_EQ(std::get<platform::FreedesktopNotify>(backend.notifications()[0]).summary, "A");
}

}  // namespace
}  // namespace mirvel
