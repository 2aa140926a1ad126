// The web view: page scripts at document start, the frozen window.ipc
// channel, script evaluation, the ipc scheme endpoint, the profile folder
// and the permission requests the page may make.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "backend_harness.h"
#include "page_server.h"

namespace mirvel::platform::gtk::testing {
namespace {

using nlohmann::json;

// Loads html from a loopback server as the window's page and runs steps.
void with_page(BackendHarness& harness, const std::string& html, std::vector<std::string> scripts,
               const std::function<void(BackendHarness&, PageServer&)>& steps) {
  harness.run([&](BackendHarness& h) {
    // The server is created, given its page and released on the loop thread, while the steps reach
    // it by reference and must not keep it.
    auto server = h.on_loop([] { return std::make_shared<PageServer>(); });
    h.on_loop([&] {
      server->add_page("/app/", html);
      return 0;
    });
    // The page is registered before the window is created, because the window's start address
    // already points at it.
    auto definition = client_window_spec(server->url("/app/"), scripts);
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(definition).ok(); }));
    steps(h, *server);
    // An ASSERT that fails inside steps returns only from steps, so this cleanup still runs. The
    // window is hidden before its server goes away.
    h.on_loop([&] {
      (void)h.backend().hide_window("main");
      server.reset();
      return 0;
    });
  });
}

// The JSON a page posted, from a recorded "posted main <json> @<url>" line.
json posted_json(const std::string& line) {
  auto start = line.find(' ', std::string("posted main").size());
  auto end = line.rfind(" @");
  return json::parse(line.substr(start + 1, end - start - 1));
}

std::string posted_url(const std::string& line) { return line.substr(line.rfind(" @") + 2); }

// Objects arrive as text starting with "{", which is why the tests wait for "posted main {".
constexpr const char* kReport = "function report(value) { window.ipc.postMessage(JSON.stringify(value)); }\n";

TEST(GtkWebView, PageScriptsRunFirstInOrderAndTheChannelIsFrozen) {
  BackendHarness harness;
  // The page's first inline script reads startOrder, so both start scripts must have run by then.
  // The attempts to replace the channel are wrapped in try because a refused assignment may throw
  // or be silently dropped. Had one succeeded, report() itself would have gone to the replacement,
  // and no line would arrive at all.
  std::string page = std::string("<script>") + kReport + R"JS(
    var descriptor = Object.getOwnPropertyDescriptor(window, 'ipc');
    var replaced = false;
    try { window.ipc = { postMessage: function () { replaced = true; } }; } catch (e) {}
    try { window.ipc.postMessage = null; } catch (e) {}
    report({ order: window.startOrder, frozen: Object.isFrozen(window.ipc), writable: descriptor.writable,
             configurable: descriptor.configurable, replaced: replaced });
  </script>)JS";
  with_page(harness, page,
            {"window.startOrder = ['first'];", "window.startOrder.push('second');"},
            [](BackendHarness& h, PageServer& server) {
              auto line = h.next("posted main {");
              auto report = posted_json(line);
              // nlohmann turns a list of plain strings into an array; a list of pairs, as in
              // {{"kind", "object"}}, becomes an object.
              EXPECT_EQ(report["order"], json({"first", "second"}));
              EXPECT_EQ(report["frozen"], true);
              EXPECT_EQ(report["writable"], false);
              EXPECT_EQ(report["configurable"], false);
              EXPECT_EQ(report["replaced"], false);
              EXPECT_EQ(posted_url(line), server.url("/app/"));
            });
}

// The fallback transport puts the invoke key in posted text, so a page that
// swaps the engine's postMessage after start must not see what is posted.
TEST(GtkWebView, TheChannelKeepsTheEnginesPostMessageTakenAtDocumentStart) {
  BackendHarness harness;
  // Two traps are set before 'secret' is posted: a wrapper on the engine's prototype, and a fake
  // Function.prototype.call that would catch a channel which kept the original function but
  // invoked it through call. The count is then sent with the saved original, so that reporting it
  // doesn't trip the traps.
  std::string page = R"JS(<script>
    var seen = [];
    var handler = window.webkit.messageHandlers.ipc;
    var proto = Object.getPrototypeOf(handler);
    var original = proto.postMessage;
    var realCall = Function.prototype.call;
    proto.postMessage = function (text) { seen.push(String(text)); return original.apply(this, [text]); };
    Function.prototype.call = function () { seen.push('call'); };
    window.ipc.postMessage('secret');
    Function.prototype.call = realCall;
    original.apply(handler, ['seen ' + seen.length]);
  </script>)JS";
  with_page(harness, page, {}, [](BackendHarness& h, PageServer&) {
    h.next("posted main secret");
    auto line = h.next("posted main seen");
    // next() matched only the beginning, so the text without its URL is compared in full; one
    // trapped call would make it "seen 1".
    EXPECT_EQ(line.substr(0, line.rfind(" @")), "posted main seen 0");
  });
}

TEST(GtkWebView, EvaluatedScriptsRunInThePageAndNonTextMessagesArriveAsJson) {
  BackendHarness harness;
  with_page(harness, "<script>window.ipc.postMessage('loaded');</script>", {}, [](BackendHarness& h, PageServer&) {
    // Waits until the page's own script has run, so that the evaluated scripts find this document
    // and its channel.
    h.next("posted main loaded");
    EXPECT_TRUE(h.on_loop([&] {
      return h.backend().evaluate_script("main", "window.ipc.postMessage('evaluated ' + (6 * 7));").ok();
    }));
    // The sum is computed in the page, so 42 shows that the script was run and not just passed
    // along.
    h.next("posted main evaluated 42");
    h.on_loop([&] { return h.backend().evaluate_script("main", "window.ipc.postMessage({ kind: 'object' });").ok(); });
    EXPECT_EQ(posted_json(h.next("posted main {")), json({{"kind", "object"}}));
    // A label that belongs to no window is reported as a failure.
    EXPECT_FALSE(h.on_loop([&] { return h.backend().evaluate_script("nobody", "1").ok(); }));
  });
}

TEST(GtkWebView, EndpointCarriesMethodPathHeadersAndAMegabyteBody) {
  BackendHarness harness;
  // Byte i of the body is (i * 7 + (i >> 9)) & 255. The first term repeats every 256 bytes and the
  // second grows by one every 512, so byte 0 is 0 but byte 512 is 1, and a lost or swapped chunk
  // shows in the checksum. The >>> 0 makes the signed result of the shift unsigned, to match the
  // number from the endpoint.
  std::string page = std::string("<script>") + kReport + R"JS(
    function adler32(bytes) {
      var a = 1, b = 0;
      for (var i = 0; i < bytes.length; i++) { a = (a + bytes[i]) % 65521; b = (b + a) % 65521; }
      return ((b << 16) | a) >>> 0;
    }
    async function run() {
      var body = new Uint8Array(1024 * 1024);
      for (var i = 0; i < body.length; i++) body[i] = (i * 7 + (i >> 9)) & 255;
      var response = await fetch('ipc://localhost/plugin%3Aevent%7Clisten', {
        method: 'POST', body: body,
        headers: { 'Content-Type': 'application/octet-stream', 'Bridge-Callback': '12', 'X-Extra': 'yes' }
      });
      var answer = await response.json();
      report({ status: response.status, contentType: response.headers.get('Content-Type'),
               bridge: response.headers.get('Bridge-Response'), answer: answer, adler: adler32(body) });
      var plain = await fetch('ipc://localhost/plain?query=1');
      report({ status: plain.status, answer: await plain.json() });
    }
    run().catch(function (e) { report({ failed: String(e) }); });
  </script>)JS";
  with_page(harness, page, {}, [](BackendHarness& h, PageServer& server) {
    auto big = posted_json(h.next("posted main {"));
    // The page reports a rejected fetch as "failed", so the test stops with the reason instead of
    // waiting for an answer.
    ASSERT_FALSE(big.contains("failed")) << big.dump();
    EXPECT_EQ(big["status"], 200);
    EXPECT_EQ(big["contentType"], "application/json");
    EXPECT_EQ(big["bridge"], "ok");
    const auto& answer = big["answer"];
    EXPECT_EQ(answer["method"], "POST");
    // The path arrives still percent-encoded, exactly as the page wrote it.
    EXPECT_EQ(answer["path"], "/plugin%3Aevent%7Clisten");
    EXPECT_EQ(answer["label"], "main");
    std::string origin = server.url("");
    EXPECT_EQ(answer["origin"], origin);
    EXPECT_EQ(answer["bodyBytes"], 1024 * 1024);
    EXPECT_EQ(answer["adler"], big["adler"]);
    // The page sets the first three itself; Origin is added by the engine.
    for (const char* name : {"Content-Type", "Bridge-Callback", "X-Extra", "Origin"})
      EXPECT_NE(std::find(answer["headers"].begin(), answer["headers"].end(), name), answer["headers"].end()) << name;

    // The page awaits the first exchange before it starts the second, so the reports come in this
    // order. The query is not part of the path, and a GET has an empty body.
    auto plain = posted_json(h.next("posted main {"));
    EXPECT_EQ(plain["answer"]["method"], "GET");
    EXPECT_EQ(plain["answer"]["path"], "/plain");
    EXPECT_EQ(plain["answer"]["bodyBytes"], 0);
  });
}

TEST(GtkWebView, EndpointAnswersMayComeLaterFromAnyThreadAndInAnyOrder) {
  BackendHarness harness;
  std::vector<std::pair<EndpointRequest, EndpointResponder>> kept;  // loop thread only
  harness.endpoint = [&](EndpointRequest request, EndpointResponder respond) {
    if (request.path == "/now") return respond({204, {{"X-Answer", "now"}, {"Access-Control-Allow-Origin", "*"},
                                                      {"Access-Control-Expose-Headers", "X-Answer"}}, {}});
    kept.emplace_back(std::move(request), std::move(respond));
  };
  // /now is asked last, yet its report must come first, because each report waits for its own
  // answer only.
  std::string page = std::string("<script>") + kReport + R"JS(
    function ask(path) {
      return fetch('ipc://localhost' + path, { method: 'POST', body: '{}' }).then(async function (r) {
        report({ path: path, status: r.status, text: await r.text(), type: r.headers.get('Content-Type') });
      });
    }
    ask('/never'); ask('/later'); ask('/now');
  </script>)JS";
  with_page(harness, page, {}, [&](BackendHarness& h, PageServer&) {
    // An unanswered request holds nothing else up.
    auto now = posted_json(h.next("posted main {"));
    EXPECT_EQ(now["path"], "/now");
    EXPECT_EQ(now["status"], 204);
    h.seen("endpoint POST /later");
    h.seen("endpoint POST /never");
    // Searched on the loop thread, which owns kept, and returned as a copy. If /later isn't there,
    // the empty responder fails the assertion below.
    EndpointResponder later = h.on_loop([&] {
      for (auto& [request, respond] : kept)
        if (request.path == "/later") return respond;
      return EndpointResponder();
    });
    ASSERT_TRUE(later);
    // The thread has its own copy of the responder. Status 418 can't be mistaken for the 200 of
    // the second answer.
    std::thread([later] {
      std::string text = "answered off the loop";
      later({418, {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}},
             std::vector<std::uint8_t>(text.begin(), text.end())});
      later({200, {}, {}});  // a second answer is ignored
    }).join();
    auto answered = posted_json(h.next("posted main {"));
    EXPECT_EQ(answered["path"], "/later");
    EXPECT_EQ(answered["status"], 418);
    EXPECT_EQ(answered["text"], "answered off the loop");
    EXPECT_EQ(answered["type"], "text/plain");
    // Releases the responder of /never, still unanswered, on the loop thread and while the backend
    // is running.
    h.on_loop([&] {
      kept.clear();
      return 0;
    });
  });
}

TEST(GtkWebView, ProfileLivesUnderTheUsersDataFolder) {
  BackendHarness harness;
  std::string page = "<script>localStorage.setItem('k', 'v'); window.ipc.postMessage('stored');</script>";
  with_page(harness, page, {}, [](BackendHarness& h, PageServer&) {
    h.next("posted main stored");
    std::filesystem::path data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path cache = std::getenv("XDG_CACHE_HOME");
    // The message says only that setItem() returned; the engine creates its folders in its own
    // time, so the first check has to wait.
    eventually([&] { return std::filesystem::is_directory(data / "io.mirvel.test"); });
    EXPECT_TRUE(std::filesystem::is_directory(cache / "io.mirvel.test"));
  });
}

TEST(GtkWebView, PermissionsOtherThanMicrophoneAndCameraAreDenied) {
  BackendHarness harness;
  // Only the code for a refusal counts as 'denied'. An unavailable position, code 2, would be
  // reported as 'error 2' and fail the test.
  std::string page = std::string("<script>") + kReport + R"JS(
    navigator.geolocation.getCurrentPosition(
      function () { report({ geolocation: 'granted' }); },
      function (error) { report({ geolocation: error.code === error.PERMISSION_DENIED ? 'denied' : 'error ' + error.code }); });
  </script>)JS";
  with_page(harness, page, {}, [](BackendHarness& h, PageServer&) {
    EXPECT_EQ(posted_json(h.next("posted main {"))["geolocation"], "denied");
  });
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
