// When the web process dies the page is reloaded once by itself, and again
// on a later death only after a load has finished in between, so a page that
// kills its process while loading does not loop. Each death tells the host
// that the document is gone. A web process that stops answering is ended
// after a while and recovered the same way.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "backend_harness.h"
#include "page_server.h"
#include "platform/gtk/gtk_backend.h"
#include "web_view_finder.h"

namespace mirvel::platform::gtk::testing {
namespace {

// Live web processes started by this test process.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (name == "WebKitWebProces" && parent == getpid() && state != 'Z')
      found.push_back(std::stoi(entry.path().filename()));
  }
  return found;
}

std::size_t count_requests(PageServer& server, const std::string& path, BackendHarness& h) {
  auto requests = h.on_loop([&] { return server.requests(); });
  return static_cast<std::size_t>(std::count(requests.begin(), requests.end(), path));
}

TEST(GtkCrashRecovery, ReloadsOnceAndAgainOnlyAfterASuccessfulLoad) {
  BackendHarness harness;
  harness.run([](BackendHarness& h) {
    auto server = h.on_loop([] { return std::make_shared<PageServer>(); });
    // The image is held back by the server, so a load finishes only when the
    // test lets it.
    h.on_loop([&] {
      server->add_page("/app/",
                       "<img src='/held/image'><script>window.ipc.postMessage('page scripts ran');"
                       // A turn after the load event, when the engine has
                       // reported the finished load to the host.
                       "window.addEventListener('load', function () {"
                       "  setTimeout(function () { window.ipc.postMessage('page loaded'); }, 0); });"
                       "</script>");
      return 0;
    });
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(server->url("/app/"))).ok(); }));

    auto load_to_the_end = [&](std::size_t loads) {
      h.next("posted main page scripts ran");
      eventually([&] { return count_requests(*server, "/held/image", h) == loads; });
      h.on_loop([&] {
        server->release_held();
        return 0;
      });
      h.next("posted main page loaded");
    };
    std::vector<pid_t> killed;
    // Web processes other than those killed (which may still be exiting).
    auto fresh_web_processes = [&] {
      auto running = web_processes();
      std::erase_if(running, [&](pid_t pid) { return std::find(killed.begin(), killed.end(), pid) != killed.end(); });
      return running;
    };
    // Returns whether a new web process was started while the death was handled.
    auto kill_the_web_process = [&] {
      auto running = fresh_web_processes();
      EXPECT_EQ(running.size(), 1u);
      for (pid_t pid : running) {
        kill(pid, SIGKILL);
        killed.push_back(pid);
      }
      h.next("document-lost main");
      h.on_loop([] { return 0; });  // the death has been handled
      return !fresh_web_processes().empty();
    };

    load_to_the_end(1);
    // A death after a finished load: the page comes back by itself, twice in
    // a row as long as each reload finishes.
    EXPECT_TRUE(kill_the_web_process());
    load_to_the_end(2);
    EXPECT_TRUE(kill_the_web_process());
    h.next("posted main page scripts ran");
    eventually([&] { return count_requests(*server, "/held/image", h) == 3; });

    // A death while that reload is still loading: no further load.
    EXPECT_FALSE(kill_the_web_process());
    EXPECT_EQ(count_requests(*server, "/app/", h), 3u);

    h.on_loop([&] {
      server.reset();
      return 0;
    });
  });
}

// A key press as the user's typing delivers it: the engine waits for the
// web process to take it, and so notices when it does not.
void press_a_key_in_the_page() {
  WebKitWebView* view = find_web_view();
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
  event->key.keyval = GDK_KEY_a;
  event->key.time = GDK_CURRENT_TIME;
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(GTK_WIDGET(view), event);
  gdk_event_free(event);
}

TEST(GtkCrashRecovery, APageThatStopsAnsweringIsEndedAndReloaded) {
  BackendTuning tuning;
  tuning.page.unresponsive = std::chrono::seconds(1);
  BackendHarness harness(tuning);
  harness.run([](BackendHarness& h) {
    auto server = h.on_loop([] { return std::make_shared<PageServer>(); });
    h.on_loop([&] {
      server->add_page("/app/", "<script>window.ipc.postMessage('ready');</script>");
      return 0;
    });
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(server->url("/app/"))).ok(); }));
    h.next("posted main ready");
    auto hung = web_processes();
    ASSERT_EQ(hung.size(), 1u);

    h.on_loop([&] {
      return h.backend()
          .evaluate_script("main", "setTimeout(function () { window.ipc.postMessage('looping'); while (true) {} }, 0);")
          .ok();
    });
    h.next("posted main looping");
    h.on_loop([] {
      press_a_key_in_the_page();
      return 0;
    });
    h.next("document-lost main");
    h.next("posted main ready");
    EXPECT_EQ(count_requests(*server, "/app/", h), 2u);
    // The looping process is gone, not left behind spinning.
    eventually([&] {
      auto running = web_processes();
      return std::find(running.begin(), running.end(), hung.front()) == running.end();
    });
    h.on_loop([&] {
      server.reset();
      return 0;
    });
  });
}

TEST(GtkCrashRecovery, AnswersForADeadDocumentAreHarmless) {
  BackendHarness harness;
  std::vector<EndpointResponder> kept;  // loop thread only
  harness.endpoint = [&](EndpointRequest request, EndpointResponder respond) {
    if (request.path == "/kept") return kept.push_back(std::move(respond));
    respond(describe_request(request));
  };
  harness.run([&](BackendHarness& h) {
    auto server = h.on_loop([] { return std::make_shared<PageServer>(); });
    h.on_loop([&] {
      server->add_page("/app/",
                       "<script>fetch('ipc://localhost/kept', { method: 'POST', body: 'x' });"
                       "fetch('ipc://localhost/answered', { method: 'POST', body: 'y' })"
                       "  .then(function (r) { return r.json(); })"
                       "  .then(function (a) { window.ipc.postMessage('answered ' + a.path); });</script>");
      return 0;
    });
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(server->url("/app/"))).ok(); }));
    h.next("posted main answered /answered");
    h.seen("endpoint POST /kept");
    for (pid_t pid : web_processes()) kill(pid, SIGKILL);
    h.next("document-lost main");
    // The reloaded page works while the old document's request is still open.
    h.next("posted main answered /answered");
    auto responders = h.on_loop([&] { return kept; });
    ASSERT_EQ(responders.size(), 2u);
    std::thread([&] {
      for (auto& respond : responders) respond(EndpointResponse{200, {}, {}});
    }).join();
    // Answering both the dead document's request and the live one is fine,
    // and the page keeps working afterwards.
    h.on_loop([&] {
      kept.clear();
      return h.backend().evaluate_script("main", "window.ipc.postMessage('still alive');").ok();
    });
    h.next("posted main still alive");
    h.on_loop([&] {
      server.reset();
      return 0;
    });
  });
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
