// Where the main window goes when its page navigates: a link the user clicks
// to another origin opens in the default browser and the page stays; links
// within the service, server redirects through another origin and the page's
// own script navigations stay in the window; and the history and reload keys
// and mouse buttons, typed into the window, leave the page where it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend_harness.h"
#include "page_server.h"
#include "recording_browser.h"
#include "x11_observer.h"

namespace mirvel::platform::gtk::testing {
namespace {

// Reports its path when shown (also from the back-forward cache), and every
// key and mouse button that reaches it.
std::string reporting_page(const std::string& links = "") {
  return "<body style='margin:0;height:2000px'>" + links + R"(<script>
  function report(text) { window.ipc.postMessage(text); }
  window.addEventListener('pageshow', function () { report('shown ' + location.pathname); });
  document.addEventListener('keydown', function (e) { report('key ' + e.key); });
  document.addEventListener('mousedown', function (e) { report('mouse ' + e.which); });
</script></body>)";
}

void run_script(BackendHarness& h, const std::string& script) {
  EXPECT_TRUE(h.on_loop([&] { return h.backend().evaluate_script("main", script).ok(); }));
}

TEST(GtkNavigation, ClickedLinksToOtherOriginsOpenInTheBrowserWhileRedirectsAndScriptsStay) {
  const auto record = install_recording_browser();
  BackendHarness harness;
  harness.run([&](BackendHarness& h) {
    auto service = h.on_loop([] { return std::make_shared<PageServer>(); });
    auto other = h.on_loop([] { return std::make_shared<PageServer>(); });
    h.on_loop([&] {
      const std::string away = other->url("/landing");
      service->add_page("/app/", reporting_page("<a id=away href='" + away +
                                                "'>away</a><a id=near href='/app/near'>near</a>"
                                                "<a id=login href='/app/login'>login</a>"));
      service->add_page("/app/near", reporting_page());
      service->add_page("/app/back", reporting_page());
      service->add_page("/app/done", reporting_page());
      other->add_page("/landing", reporting_page());
      // A sign-in round trip: the identity provider's page sends the frame back by script ...
      other->add_page("/sso", "<script>location.replace('" + service->url("/app/back") + "');</script>");
      // ... or the servers redirect through it.
      service->add_resource("/app/login",
                            Resource{"text/plain", "", {{"Location", other->url("/authorize")}}, 302, std::nullopt});
      other->add_resource("/authorize",
                          Resource{"text/plain", "", {{"Location", service->url("/app/done")}}, 302, std::nullopt});
      return 0;
    });
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(service->url("/app/"))).ok(); }));
    h.next("posted main shown /app/ ");

    run_script(h, "document.getElementById('away').click();");
    eventually([&] { return !recorded(record).empty(); });
    EXPECT_EQ(recorded(record), std::vector<std::string>{h.on_loop([&] { return other->url("/landing"); })});
    run_script(h, "report('still ' + location.pathname);");
    h.next("posted main still /app/ ");

    run_script(h, "document.getElementById('near').click();");
    h.next("posted main shown /app/near ");
    run_script(h, "location.href = '" + h.on_loop([&] { return other->url("/sso"); }) + "';");
    h.next("posted main shown /app/back ");
    run_script(h, "location.href = '/app/';");
    h.next("posted main shown /app/ ");
    run_script(h, "document.getElementById('login').click();");
    h.next("posted main shown /app/done ");

    // Only the clicked link left, and the other origin never saw it.
    EXPECT_EQ(recorded(record).size(), 1u);
    auto other_requests = h.on_loop([&] { return other->requests(); });
    EXPECT_EQ(std::count(other_requests.begin(), other_requests.end(), "/landing"), 0) << other_requests.size();
    h.on_loop([&] {
      service.reset();
      other.reset();
      return 0;
    });
  });
}

TEST(GtkNavigation, HistoryAndReloadKeysAndButtonsLeaveThePage) {
  BackendHarness harness;
  harness.run([&](BackendHarness& h) {
    auto service = h.on_loop([] { return std::make_shared<PageServer>(); });
    h.on_loop([&] {
      for (const char* path : {"/app/one", "/app/two", "/app/three"}) service->add_page(path, reporting_page());
      return 0;
    });
    ASSERT_TRUE(
        h.on_loop([&] { return h.backend().create_window(client_window_spec(service->url("/app/one"))).ok(); }));
    h.next("posted main shown /app/one ");
    run_script(h, "location.href = '/app/two';");
    h.next("posted main shown /app/two ");
    run_script(h, "location.href = '/app/three';");
    h.next("posted main shown /app/three ");
    // In the middle of its history: there is a way back and a way forward.
    run_script(h, "history.back();");
    h.next("posted main shown /app/two ");
    const auto requests_before = h.on_loop([&] { return service->requests().size(); });

    X11Observer x;
    X11Observer::WindowId window = 0;
    eventually([&] { return (window = x.find_window("MIRVEL")) != 0 && x.active_window() == window; });
    const std::string id = std::to_string(window);
    xdotool("mousemove --window " + id + " 300 300");
    xdotool("click 1");
    h.next("posted main mouse 1");
    xdotool("key alt+Left alt+Right XF86Back XF86Forward F5 ctrl+r ctrl+shift+r shift+F5 BackSpace");
    xdotool("click 8");
    xdotool("click 9");
    // Typed last: once it arrives, so has everything before it.
    xdotool("key z");
    h.next("posted main key z");

    // Every key reached the page, and none of them moved or reloaded it.
    const auto lines = h.lines();
    auto count = [&](const std::string& prefix) {
      return std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.rfind(prefix, 0) == 0; });
    };
    for (const char* key : {"ArrowLeft", "ArrowRight", "BrowserBack", "BrowserForward", "F5", "Backspace"})
      EXPECT_GE(count(std::string("posted main key ") + key + " "), 1) << key;
    EXPECT_EQ(count("posted main shown /app/two "), 2);  // loaded, then back
    EXPECT_EQ(count("posted main shown /app/one "), 1);
    EXPECT_EQ(count("posted main shown /app/three "), 1);
    EXPECT_EQ(h.on_loop([&] { return service->requests().size(); }), requests_before);
    h.on_loop([&] {
      service.reset();
      return 0;
    });
  });
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
