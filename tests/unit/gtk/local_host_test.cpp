// The client's own host names never reach the network: the engine sends
// every "*.localhost" name to loopback, so a second loopback server plays the
// program that could listen there. Every way the service's page can send a
// window there (its script, a clicked link, a server's redirect, a frame, a
// form, new windows, a pop-up's own navigation) is refused with one line on
// standard error while the page stays; every sub-resource load (fetch, through
// a redirect, an image, a socket) fails in the page, also in the first
// document and after a web-process crash; a request that reached the other
// server is recorded there before its answer settles the page's promise. The other server sees none of it,
// and nothing goes to the default browser.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backend_harness.h"
#include "page_server.h"
#include "portal_standin.h"
#include "recording_browser.h"
#include "web_view_finder.h"

namespace mirvel::platform::gtk::testing {
namespace {

constexpr const char* kRefused = "MIRVEL: refused a page's request for ";

struct Servers {
  std::shared_ptr<PageServer> service, other;
  std::string other_base;  // "http://mirvel.localhost:<the other server's port>/"
};

std::string port_of(const std::string& url) { return url.substr(url.rfind(':') + 1); }

// `settle(name, promise)` reports "<name> reached" or "<name> refused".
// first_fetch: the page fetches from the other server as it loads.
std::string service_page(const std::string& other_base, bool first_fetch) {
  return "<body><a id=link href='" + other_base + "clicked'>link</a><a id=blank target=_blank href='" + other_base +
         "blank'>blank</a><form id=form method=post action='" + other_base + R"(form'></form><script>
  function report(text) { window.ipc.postMessage(text); }
  function settle(name, promise) { promise.then(() => report(name + ' reached'), () => report(name + ' refused')); }
  report('shown ' + location.pathname);
  // At once, from the first document: the filter is in force before it loads.
  if ()" +
         (first_fetch ? "true" : "false") + R"() settle('first-fetch', fetch(')" + other_base +
         R"(first', {mode: 'no-cors'}));
</script></body>)";
}

Servers serve(BackendHarness& h, bool first_fetch) {
  return h.on_loop([first_fetch] {
    Servers s{std::make_shared<PageServer>(), std::make_shared<PageServer>(), {}};
    s.other_base = "http://mirvel.localhost:" + port_of(s.other->url("")) + "/";
    s.service->add_page("/app/", service_page(s.other_base, first_fetch));
    s.service->add_page("/app/popup",
                        "<title>Pop-up</title><script>location.href = '" + s.other_base + "from-popup';</script>");
    s.service->add_resource("/app/to-other",
                            Resource{"text/plain", "", {{"Location", s.other_base + "redirected"}}, 302, std::nullopt});
    s.other->add_page("/", "<script>window.ipc.postMessage('loaded on the other server');</script>");
    return s;
  });
}

void run_script(BackendHarness& h, const std::string& script) {
  EXPECT_TRUE(h.on_loop([&] { return h.backend().evaluate_script("main", script).ok(); }));
}

TEST(GtkLocalHostNames, NoWindowOfThePageGoesThere) {
  const auto record = install_recording_browser();
  StderrRecorder said;
  BackendHarness harness;
  harness.run([&](BackendHarness& h) {
    auto servers = serve(h, false);
    const std::string other = servers.other_base;
    const std::string other_port = port_of(other.substr(0, other.size() - 1));
    ASSERT_TRUE(
        h.on_loop([&] { return h.backend().create_window(client_window_spec(servers.service->url("/app/"))).ok(); }));
    h.next("posted main shown /app/ ");

    // Each is refused with the line, or (window.open, whose address the
    // engine's content filter refuses before any window is made) with null.
    struct Case {
      const char* what;
      std::string script;
      const char* host;  // the name the line gives; null: no line, window.open answered null
    };
    const Case cases[] = {
        {"the page's script", "location.href = '" + other + "script';", "mirvel.localhost"},
        {"a link the user clicks", "document.getElementById('link').click();", "mirvel.localhost"},
        {"the service's redirect", "location.href = '/app/to-other';", "mirvel.localhost"},
        {"a frame",
         "var f = document.createElement('iframe'); f.src = '" + other + "frame'; document.body.appendChild(f);",
         "mirvel.localhost"},
        {"a form", "document.getElementById('form').submit();", "mirvel.localhost"},
        {"the endpoint's host name", "location.href = 'http://ipc.localhost:" + other_port + "/';", "ipc.localhost"},
        {"the name with a final dot", "location.href = 'http://mirvel.localhost.:" + other_port + "/dot';",
         "mirvel.localhost"},
        {"a link to a new window", "document.getElementById('blank').click();", "mirvel.localhost"},
        {"an in-app pop-up's own navigation", "window.open('/app/popup', '', 'width=300,height=200');",
         "mirvel.localhost"},
        {"a sized window", "report('opened ' + window.open('" + other + "sized', '', 'width=300,height=200'));",
         nullptr},
        {"a window", "report('opened ' + window.open('" + other + "unsized'));", nullptr},
    };
    std::size_t lines = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const std::string naming = std::string(kRefused) + (c.host != nullptr ? c.host : "") + ": ";
      const std::size_t named = occurrences(said.text(), naming);
      run_script(h, c.script);
      if (c.host != nullptr) {
        // Until the refusal is said, or the other server or the browser got it.
        eventually([&] {
          return occurrences(said.text(), kRefused) > lines ||
                 !h.on_loop([&] { return servers.other->requests(); }).empty() || !recorded(record).empty();
        });
        EXPECT_EQ(occurrences(said.text(), kRefused), ++lines);
        EXPECT_EQ(occurrences(said.text(), naming), named + 1);
      } else {
        EXPECT_EQ(h.next("posted main opened "),
                  "posted main opened null @" + h.on_loop([&] { return servers.service->url("/app/"); }));
      }
      // Before the page's next step: a page sent elsewhere would not answer it.
      ASSERT_EQ(h.on_loop([&] { return servers.other->requests(); }), std::vector<std::string>{});
      ASSERT_EQ(recorded(record), std::vector<std::string>{});
      // The page is where it was.
      run_script(h, "report('still ' + location.pathname);");
      h.next("posted main still /app/ ");
    }
    // Sent last: had any of the loads above gone out, it would have arrived first.
    run_script(h, "fetch('/app/popup').then(() => report('own fetched'));");
    h.next("posted main own fetched ");
    EXPECT_EQ(h.on_loop([&] { return servers.other->requests(); }), std::vector<std::string>{});
    h.on_loop([&] {
      servers = {};
      return 0;
    });
  });
}

TEST(GtkLocalHostNames, NoLoadOfThePageGoesThere) {
  BackendHarness harness;
  harness.run([&](BackendHarness& h) {
    auto servers = serve(h, true);
    const std::string other = servers.other_base;
    ASSERT_TRUE(
        h.on_loop([&] { return h.backend().create_window(client_window_spec(servers.service->url("/app/"))).ok(); }));
    h.next("posted main shown /app/ ");
    EXPECT_EQ(h.next("posted main first-fetch "),
              "posted main first-fetch refused @" + h.on_loop([&] { return servers.service->url("/app/"); }));

    struct Case {
      const char* name;
      std::string promise;
    };
    const Case cases[] = {
        {"fetch", "fetch('" + other + "fetch', {mode: 'no-cors'})"},
        {"fetch-cors", "fetch('" + other + "fetch-cors')"},
        {"fetch-redirected", "fetch('/app/to-other', {mode: 'no-cors'})"},
        {"image", "new Promise((ok, no) => { var i = new Image(); i.onload = ok; i.onerror = no; i.src = '" + other +
                      "image'; })"},
        {"socket", "new Promise((ok, no) => { var w = new WebSocket('ws://mirvel.localhost:" +
                       port_of(other.substr(0, other.size() - 1)) + "/socket'); w.onopen = ok; w.onerror = no; })"},
    };
    for (const auto& c : cases) {
      run_script(h, std::string("settle('") + c.name + "', " + c.promise + ");");
      EXPECT_EQ(h.next(std::string("posted main ") + c.name + " "),
                std::string("posted main ") + c.name + " refused @" +
                    h.on_loop([&] { return servers.service->url("/app/"); }));
    }

    // The engine keeps the rules for the web process that takes over.
    h.on_loop([] {
      webkit_web_view_terminate_web_process(find_web_view());
      return 0;
    });
    h.next("posted main shown /app/ ");
    EXPECT_EQ(h.next("posted main first-fetch "),
              "posted main first-fetch refused @" + h.on_loop([&] { return servers.service->url("/app/"); }));
    // A later one to the service, sent last: once it has arrived, so would have the others.
    run_script(h, "settle('own', fetch('/app/popup'));");
    h.next("posted main own reached ");
    EXPECT_EQ(h.on_loop([&] { return servers.other->requests(); }), std::vector<std::string>{});
    h.on_loop([&] {
      servers = {};
      return 0;
    });
  });
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
