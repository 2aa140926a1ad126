// Microphone and camera on the GTK backend: the service's page is asked
// about once a run in the client's dialog; an "Allow" is kept in the profile
// and holds after a restart, a "Deny" holds for the run only; any other
// origin is refused without a question. The engine's stand-in capture
// devices stand in for real ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "backend_harness.h"
#include "page_server.h"
#include "web_view_finder.h"

namespace mirvel::platform::gtk::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPage = R"(<script>
  function ask(what) {
    var wanted = { microphone: { audio: true }, camera: { video: true }, both: { audio: true, video: true } }[what];
    navigator.mediaDevices.getUserMedia(wanted).then(
      function (stream) {
        window.ipc.postMessage(what + ' granted ' + stream.getTracks().map(function (t) { return t.kind; }).sort().join('+'));
        stream.getTracks().forEach(function (t) { t.stop(); });
      },
      function (error) { window.ipc.postMessage(what + ' refused ' + error.name); });
  }
  window.ipc.postMessage('ready');
</script>)";

// The profile folder of the harness's window (client_window_spec's profile).
fs::path allow_file() { return fs::path(std::getenv("XDG_DATA_HOME")) / "io.mirvel.test" / "media-permissions"; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void use_stand_in_devices(BackendHarness& h) {
  h.on_loop([] {
    WebKitSettings* settings = webkit_web_view_get_settings(find_web_view());
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* feature = webkit_feature_list_get(features, i);
      if (std::string(webkit_feature_get_identifier(feature)) == "MockCaptureDevices")
        webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
    webkit_feature_list_unref(features);
    return 0;
  });
}

// The question of the client's open dialog, or "" when none is open; the
// dialog is answered with `response` when there is one.
std::string answer_dialog(int response) {
  GList* windows = gtk_window_list_toplevels();
  std::string question;
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WIDGET(item->data);
    if (!GTK_IS_MESSAGE_DIALOG(window) || !gtk_widget_get_visible(window)) continue;
    gchar* text = nullptr;
    g_object_get(window, "text", &text, nullptr);
    question = text != nullptr ? text : "?";
    g_free(text);
    gtk_dialog_response(GTK_DIALOG(window), response);
    break;
  }
  g_list_free(windows);
  return question;
}

struct Outcome {
  std::vector<std::string> questions;  // what the dialogs asked
  std::string answer;                  // what the page got
};

// The page asks for `what`; every dialog that shows meanwhile is answered with `response`.
Outcome request(BackendHarness& h, const std::string& what, int response = GTK_RESPONSE_ACCEPT) {
  const std::string prefix = "posted main " + what + " ";
  const std::size_t before = h.lines().size();
  auto answered = [&] {
    auto lines = h.lines();
    for (std::size_t i = before; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(h.on_loop([&] { return h.backend().evaluate_script("main", "ask('" + what + "');").ok(); }));
  Outcome outcome;
  eventually([&] {
    std::string question = h.on_loop([&] { return answer_dialog(response); });
    if (!question.empty()) outcome.questions.push_back(question);
    return answered();
  });
  std::string line = h.next(prefix);
  outcome.answer = line.substr(prefix.size(), line.rfind(" @") - prefix.size());
  return outcome;
}

using Questions = std::vector<std::string>;

TEST(GtkMediaPermissions, AnAllowOutlivesTheRunADenyLastsForItAndNothingIsAskedTwice) {
  fs::remove(allow_file());
  std::shared_ptr<PageServer> server;  // the same origin in both runs
  std::string service;

  BackendHarness first_run;
  first_run.run([&](BackendHarness& h) {
    server = h.on_loop([] { return std::make_shared<PageServer>(); });
    h.on_loop([&] {
      server->add_page("/app/", kPage);
      return 0;
    });
    service = server->url("/app/");
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(service)).ok(); }));
    h.next("posted main ready");
    use_stand_in_devices(h);

    Outcome microphone = request(h, "microphone", GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(microphone.questions, Questions{"Allow MIRVEL to use your microphone?"});
    EXPECT_EQ(microphone.answer, "granted audio");
    Outcome camera = request(h, "camera", GTK_RESPONSE_REJECT);
    EXPECT_EQ(camera.questions, Questions{"Allow MIRVEL to use your camera?"});
    EXPECT_EQ(camera.answer, "refused NotAllowedError");
    h.on_loop([&] { return h.backend().evaluate_script("main", "location.reload();").ok(); });
    h.next("posted main ready");
    // Both answers hold for the run, whichever way they went.
    for (const char* what : {"microphone", "camera", "both"}) {
      Outcome again = request(h, what);
      EXPECT_EQ(again.questions, Questions{}) << what;
      EXPECT_EQ(again.answer, std::string(what) == "microphone" ? "granted audio" : "refused NotAllowedError") << what;
    }
    h.on_loop([&] { return h.backend().hide_window("main").ok(); });
  });
  EXPECT_EQ(read_file(allow_file()), "microphone " + service.substr(0, service.find("/app/")) + "\n");

  BackendHarness second_run;
  second_run.run([&](BackendHarness& h) {
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(service)).ok(); }));
    h.next("posted main ready");
    use_stand_in_devices(h);
    Outcome microphone = request(h, "microphone", GTK_RESPONSE_REJECT);
    EXPECT_EQ(microphone.questions, Questions{}) << "kept from the first run";
    EXPECT_EQ(microphone.answer, "granted audio");
    // The refusal did not outlive the first run.
    Outcome both = request(h, "both", GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(both.questions, Questions{"Allow MIRVEL to use your microphone and camera?"});
    EXPECT_EQ(both.answer, "granted audio+video");
    h.on_loop([&] { return h.backend().hide_window("main").ok(); });
  });
  EXPECT_EQ(read_file(allow_file()), "microphone " + service.substr(0, service.find("/app/")) + "\ncamera " +
                                         service.substr(0, service.find("/app/")) + "\n");

  BackendHarness third_run;
  third_run.run([&](BackendHarness& h) {
    // Another origin in the window: refused without a question, kept allowances or not.
    std::string other = service;
    other.replace(other.find("127.0.0.1"), 9, "localhost");
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(service)).ok(); }));
    h.next("posted main ready");
    use_stand_in_devices(h);
    h.on_loop([&] { return h.backend().evaluate_script("main", "location.href = '" + other + "';").ok(); });
    h.next("posted main ready @" + other);
    for (const char* what : {"microphone", "camera"}) {
      Outcome foreign = request(h, what, GTK_RESPONSE_ACCEPT);
      EXPECT_EQ(foreign.questions, Questions{}) << what;
      EXPECT_EQ(foreign.answer, "refused NotAllowedError") << what;
    }
    h.on_loop([&] {
      (void)h.backend().hide_window("main");
      server.reset();
      return 0;
    });
  });
}

TEST(GtkMediaPermissions, AKeptListThatIsDamagedAsksAgainAndIsWrittenWhole) {
  fs::create_directories(allow_file().parent_path());
  BackendHarness harness;
  harness.run([&](BackendHarness& h) {
    auto server = h.on_loop([] { return std::make_shared<PageServer>(); });
    h.on_loop([&] {
      server->add_page("/app/", kPage);
      return 0;
    });
    const std::string service = server->url("/app/");
    const std::string origin = service.substr(0, service.find("/app/"));
    {
      std::ofstream damaged(allow_file(), std::ios::binary | std::ios::trunc);
      damaged << "camera https://kept.example:443\nmicrophone " << origin << " \n\xff\xfe" << std::string(3, '\0')
              << "microphone";
    }
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(service)).ok(); }));
    h.next("posted main ready");
    use_stand_in_devices(h);
    Outcome microphone = request(h, "microphone", GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(microphone.questions, Questions{"Allow MIRVEL to use your microphone?"});
    EXPECT_EQ(microphone.answer, "granted audio");
    // The readable line is kept, the rest is gone.
    EXPECT_EQ(read_file(allow_file()), "microphone " + origin + "\ncamera https://kept.example:443\n");
    h.on_loop([&] {
      (void)h.backend().hide_window("main");
      server.reset();
      return 0;
    });
  });
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
