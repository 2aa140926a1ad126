// A page's requests for new windows that do not stay in the app: http and
// https addresses go to the user's default browser, exactly as the page
// wrote them, and nothing else opens anywhere. The default browser here is a
// stand-in registered in the test's XDG folders that writes down each address
// it is given (recording_browser.h).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "backend_harness.h"
#include "page_server.h"
#include "recording_browser.h"

namespace mirvel::platform::gtk::testing {
namespace {

namespace fs = std::filesystem;

int toplevel_count() {
  GList* windows = gtk_window_list_toplevels();
  int count = static_cast<int>(g_list_length(windows));
  g_list_free(windows);
  return count;
}

// Opens address the way the page would, as a script with a user gesture.
constexpr const char* kHelpers = R"JS(<script>
  function report(value) { window.ipc.postMessage(JSON.stringify(value)); }
  function viaOpen(address) { return window.open(address) === null ? 'null' : 'window'; }
  function viaLink(address) {
    var link = document.createElement('a');
    link.href = address; link.target = '_blank'; link.textContent = 'x';
    document.body.appendChild(link);
    link.click();
    link.remove();
    return 'clicked';
  }
  window.ipc.postMessage('ready');
</script>)JS";

TEST(GtkNewWindows, HttpAddressesOpenInTheDefaultBrowserAndNothingElseOpens) {
  const fs::path record = install_recording_browser();
  BackendHarness harness;
  harness.run([&](BackendHarness& h) {
    auto server = h.on_loop([] { return std::make_shared<PageServer>(); });
    h.on_loop([&] {
      server->add_page("/app/", std::string("<body>") + kHelpers + "</body>");
      return 0;
    });
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(server->url("/app/"))).ok(); }));
    h.next("posted main ready");
    const int windows = h.on_loop([] { return toplevel_count(); });

    // Refused first: had any of them reached the browser, it would be in
    // the record before the addresses below.
    auto run = [&](const std::string& call) {
      EXPECT_TRUE(h.on_loop([&] { return h.backend().evaluate_script("main", "report(" + call + ");").ok(); }));
      return h.next("posted main ");
    };
    for (const char* refused : {"javascript:window.ipc.postMessage(\"script ran\")", "file:///etc/passwd",
                                "data:text/html,<p>hi</p>", "ipc://localhost/plain"}) {
      std::string quoted = "'" + std::string(refused) + "'";
      EXPECT_NE(run("viaOpen(" + quoted + ")").find("\"null\""), std::string::npos) << refused;
      run("viaLink(" + quoted + ")");
    }

    // The page may get a window for a moment: whether it stays in the app
    // depends on the size it asks for, known only once WebKit made it.
    const std::string by_open = "https://example.com/opened?from=open&x=%20y#part";
    run("viaOpen('" + by_open + "')");
    eventually([&] { return recorded(record).size() >= 1; });
    const std::string by_link = "http://example.org/linked/page?q=1";
    run("viaLink('" + by_link + "')");
    eventually([&] { return recorded(record).size() >= 2; });

    EXPECT_EQ(recorded(record), (std::vector<std::string>{by_open, by_link}));
    EXPECT_EQ(h.on_loop([] { return toplevel_count(); }), windows);
    // The page itself stayed where it was and no refused script ran.
    auto line = run("location.href");
    EXPECT_NE(line.find(server->url("/app/")), std::string::npos) << line;
    for (const auto& seen : h.lines()) EXPECT_EQ(seen.find("script ran"), std::string::npos) << seen;

    h.on_loop([&] {
      (void)h.backend().hide_window("main");
      server.reset();
      return 0;
    });
  });
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
