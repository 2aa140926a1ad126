// The engine's WebRTC, asked of the real WebKitGTK the tests run with: this
// one is built without it, so RTCPeerConnection is missing whatever a page
// claims, and a service page's load says so on standard error and in the
// profile's note.
#include "platform/gtk/webrtc_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "page_server.h"
#include "platform/gtk/page_view.h"
#include "platform/gtk/web_profile.h"
#include "platform/gtk/webrtc_notice.h"
#include "platform/gtk/x11_session.h"

namespace mirvel::platform::gtk::testing {
namespace {

void spin_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// A page that defines its own RTCPeerConnection, as one could to fake it.
constexpr const char* kFakingPage =
    "<script>window.RTCPeerConnection = function RTCPeerConnection() {};</script><p>service</p>";

WindowSpec service_window(const std::string& url, const std::string& profile) {
  WindowSpec definition;
  definition.label = "main";
  definition.start_url = url;
  definition.profile_name = profile;
  return definition;
}

void wait_loaded(WebKitWebView* view) {
  spin_until([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) != nullptr; });
}

std::string evaluated_in_page(WebKitWebView* view, const char* script) {
  std::optional<std::string> answer;
  webkit_web_view_evaluate_javascript(
      view, script, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GRef<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        GText text(value ? jsc_value_to_string(value.get()) : nullptr);
        *static_cast<std::optional<std::string>*>(data) = text ? text.get() : "";
      },
      &answer);
  spin_until([&] { return answer.has_value(); });
  return *answer;
}

TEST(GtkWebRtcCheck, TheEngineHereLacksItAndAPageCannotPretendOtherwise) {
  ASSERT_TRUE(start_gtk_on_x11().ok());
  auto server = std::make_unique<PageServer>();
  server->add_page("/app/", kFakingPage);
  auto context = create_profile_context("");
  // A bare view: the client's own page view would check by itself, once per run.
  GRef<WebKitWebView> view(WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(context.get()))));
  webkit_web_view_load_uri(view.get(), server->url("/app/").c_str());
  wait_loaded(view.get());
  // The page's own world sees its stand-in.
  EXPECT_EQ(evaluated_in_page(view.get(), "typeof RTCPeerConnection"), "function");
  std::optional<bool> available;
  probe_webrtc(view.get(), [&](bool answer) { available = answer; });
  spin_until([&] { return available.has_value(); });
  EXPECT_FALSE(*available) << "WebKitGTK " << engine_version();
  view.reset();
  server.reset();
}

TEST(GtkWebRtcCheck, AServicePageLoadSaysSoOnceAndNotesTheVersionInTheProfile) {
  ASSERT_TRUE(start_gtk_on_x11().ok());
  const std::string profile = "io.mirvel.webrtc-check-test";
  const std::string note = webrtc_notice_file(profile_folders(profile).data);
  auto server = std::make_unique<PageServer>();
  server->add_page("/app/", kFakingPage);
  server->add_page("/app/next", "<p>next</p>");
  auto context = create_profile_context(profile);
  ::testing::internal::CaptureStderr();
  auto page = PageView::create(context.get(), service_window(server->url("/app/"), profile), {});
  spin_until([&] { return std::filesystem::exists(note); });
  // A later page of the service is not asked again.
  page->navigate(server->url("/app/next"));
  wait_loaded(page->web_view());
  (void)evaluated_in_page(page->web_view(), "1");
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string line =
      "MIRVEL: calls need a WebKitGTK built with WebRTC; this one (" + engine_version() + ") has none. ";
  ASSERT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(said.find(line), said.rfind(line)) << "said once: " << said;
  std::ifstream in(note);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), engine_version() + "\n");
  EXPECT_FALSE(webrtc_notice_due(note, engine_version()));
  page.reset();
  server.reset();
}

TEST(GtkWebRtcCheck, TheNotificationNamesTheEngineAndTheWayOut) {
  const FreedesktopNotify notify = missing_webrtc_notification("2.50.6", "io.mirvel.app");
  EXPECT_EQ(notify.app_name, "MIRVEL");
  EXPECT_EQ(notify.summary, "Calls need a WebKitGTK built with WebRTC");
  EXPECT_NE(notify.body.find("(2.50.6)"), std::string::npos) << notify.body;
  EXPECT_NE(notify.body.find("ENABLE_WEB_RTC"), std::string::npos) << notify.body;
  EXPECT_EQ(notify.actions, (std::vector<std::string>{"default", "Open MIRVEL"}));
  EXPECT_EQ(notify.hints, (decltype(notify.hints){{"desktop-entry", std::string("io.mirvel.app")}}));
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
