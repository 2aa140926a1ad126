// The service's pop-ups: a sign-in window it opens by script (sized, or to
// its own origin) opens in the app, hears back from its opener's page through
// window.opener, carries none of the client's page scripts, and is destroyed
// when its page or the user closes it; anything else either goes to the
// default browser on the user's gesture or opens nothing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "backend_harness.h"
#include "page_server.h"
#include "platform/gtk/popup_window.h"
#include "recording_browser.h"
#include "x11_observer.h"

namespace mirvel::platform::gtk::testing {
namespace {

constexpr const char* kOpener = R"(<body>
<a id=child target=_blank href='/app/child'>child</a>
<script>
  function report(text) { window.ipc.postMessage(text); }
  var popup = null;
  window.addEventListener('message', function (e) { report('heard ' + e.data); });
  function openWindow(url, features) {
    popup = window.open(url, '', features);
    report('opened ' + (popup ? 'window' : 'null'));
    if (popup) var poll = setInterval(function () { if (popup.closed) { clearInterval(poll); report('closed ' + url); } }, 50);
  }
  report('ready ' + typeof window.__marker);
</script></body>)";

// What a page in the pop-up sees of the client, told to its opener.
constexpr const char* kSignIn = R"(<title>Sign in</title><body><script>
  var seen = { ipc: typeof window.ipc, marker: typeof window.__marker, internals: typeof window.__BRIDGE_INTERNALS__ };
  window.opener.postMessage('signed in ' + JSON.stringify(seen), '*');
  window.addEventListener('message', function (e) { if (e.data === 'close') window.close(); });
</script></body>)";

int toplevel_count() {
  GList* windows = gtk_window_list_toplevels();
  int count = static_cast<int>(g_list_length(windows));
  g_list_free(windows);
  return count;
}

struct Servers {
  std::shared_ptr<PageServer> service, other;
};

Servers serve(BackendHarness& h) {
  return h.on_loop([] {
    Servers s{std::make_shared<PageServer>(), std::make_shared<PageServer>()};
    s.service->add_page("/app/", kOpener);
    s.service->add_page("/app/child", "<title>Child</title><body>child</body>");
    s.other->add_page("/signin", kSignIn);
    s.other->add_page("/elsewhere", "<title>Elsewhere</title>");
    // Opened by the service's page at load, without a gesture: neither the
    // sized one nor the other opens anything (a page cannot open windows
    // from a timer).
    s.other->add_page("/nested", std::string("<title>Nested</title><script>window.open('") +
                                     s.service->url("/app/child") + "', '', 'width=200,height=200');</script>");
    s.service->add_page("/app/auto", std::string("<body><script>") +
                                         "function report(text) { window.ipc.postMessage(text); }" + R"(
      var unsized = window.open(')" + s.other->url("/elsewhere") +
                                         R"(');
      var sized = window.open(')" + s.other->url("/nested") +
                                         R"(', '', 'width=420,height=300');
      var poll = setInterval(function () {
        if (unsized && !unsized.closed) return;
        clearInterval(poll); report('auto ' + (sized ? 'window' : 'null'));
      }, 50);
    </script></body>)");
    return s;
  });
}

void run_script(BackendHarness& h, const std::string& script) {
  EXPECT_TRUE(h.on_loop([&] { return h.backend().evaluate_script("main", script).ok(); }));
}

TEST(GtkPopups, SignInPopupStaysInTheAppReachesItsOpenerAndCloses) {
  const auto record = install_recording_browser();
  BackendHarness harness;
  harness.run([&](BackendHarness& h) {
    auto servers = serve(h);
    auto definition =
        client_window_spec(h.on_loop([&] { return servers.service->url("/app/"); }), {"window.__marker = 1;"});
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(definition).ok(); }));
    // The client's scripts still run in the main window.
    h.next("posted main ready number");
    const int windows = h.on_loop([] { return toplevel_count(); });

    // Another origin, with a size: the usual sign-in pop-up.
    run_script(
        h, "openWindow('" + h.on_loop([&] { return servers.other->url("/signin"); }) + "', 'width=500,height=420');");
    h.next("posted main opened window");
    EXPECT_NE(h.next("posted main heard signed in ")
                  .find(R"({"ipc":"undefined","marker":"undefined","internals":"undefined"})"),
              std::string::npos);
    X11Observer x;
    X11Observer::WindowId popup = 0;
    eventually([&] { return (popup = x.find_window("Sign in \u2014 127.0.0.1")) != 0 && x.mapped(popup); });
    EXPECT_EQ(x.size(popup), std::make_pair(500, 420));
    run_script(h, "popup.postMessage('close', '*');");
    h.next("posted main closed ");
    eventually([&] { return x.find_window("Sign in \u2014 127.0.0.1") == 0; });
    EXPECT_EQ(h.on_loop([] { return toplevel_count(); }), windows);

    // Its own origin needs no size; the user's close destroys it as well.
    run_script(h, "document.getElementById('child').click();");
    X11Observer::WindowId child = 0;
    eventually([&] { return (child = x.find_window("Child \u2014 127.0.0.1")) != 0 && x.mapped(child); });
    x.request_close(child);
    eventually([&] { return x.find_window("Child \u2014 127.0.0.1") == 0; });
    eventually([&] { return h.on_loop([] { return toplevel_count(); }) == windows; });
    EXPECT_TRUE(recorded(record).empty());
    h.on_loop([&] {
      servers = {};
      return 0;
    });
  });
}

TEST(GtkPopups, OtherRequestsGoToTheBrowserOnlyOnAGesture) {
  const auto record = install_recording_browser();
  BackendHarness harness;
  harness.run([&](BackendHarness& h) {
    auto servers = serve(h);
    ASSERT_TRUE(
        h.on_loop([&] { return h.backend().create_window(client_window_spec(servers.service->url("/app/"))).ok(); }));
    h.next("posted main ready ");
    const int windows = h.on_loop([] { return toplevel_count(); });
    const std::string elsewhere = h.on_loop([&] { return servers.other->url("/elsewhere"); });

    // The user's click, another origin, no size: the browser, and no window stays.
    run_script(h, "openWindow('" + elsewhere + "', '');");
    eventually([&] { return recorded(record).size() == 1; });
    EXPECT_EQ(recorded(record), std::vector<std::string>{elsewhere});

    // Without a gesture: the sized one and the unsized one open nothing; the
    // page's window.open gets null for the sized one.
    run_script(h, "location.href = '/app/auto';");
    h.next("posted main auto null");
    X11Observer x;
    EXPECT_EQ(x.find_window("Nested \u2014 127.0.0.1"), 0u);
    EXPECT_EQ(x.find_window("Elsewhere \u2014 127.0.0.1"), 0u);
    EXPECT_EQ(h.on_loop([] { return toplevel_count(); }), windows);
    EXPECT_EQ(recorded(record).size(), 1u);
    h.on_loop([&] {
      servers = {};
      return 0;
    });
  });
}

TEST(GtkPopups, TitleNamesTheDocumentAndTheHost) {
  constexpr const char* opener = "https://app.mirvel.io/";
  EXPECT_EQ(popup_title("Sign in", "https://accounts.example.com/login?x=1", opener),
            "Sign in \u2014 accounts.example.com");
  EXPECT_EQ(popup_title("", "https://accounts.example.com/", opener), "accounts.example.com");
  EXPECT_EQ(popup_title("Blank", "about:blank", opener), "Blank \u2014 app.mirvel.io");
  EXPECT_EQ(popup_title("", "", ""), "");
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
