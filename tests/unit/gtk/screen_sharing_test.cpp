// Screen sharing: the engine asks the desktop's ScreenCast portal (its
// picker) only for a page of the service's origin, and the stream the user
// picked is granted to that page alone. The portal is a stand-in on the
// test's private session bus that writes down every call.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backend_harness.h"
#include "page_server.h"
#include "portal_standin.h"
#include "private_pipewire.h"
#include "web_view_finder.h"

namespace mirvel::platform::gtk::testing {
namespace {

namespace fs = std::filesystem;

// The stand-in ScreenCast portal; the methods called, in order.
class StandInScreenCastPortal {
 public:
  // pipewire: a daemon and node Start hands out; none by default.
  explicit StandInScreenCastPortal(int start_code, const PrivatePipeWire* pipewire = nullptr) {
    fs::path base = fs::path(std::getenv("XDG_DATA_HOME")).parent_path();
    log_ = base / "screencast-calls";
    fs::remove(log_);
    std::vector<std::string> options = {"--log", log_.string(), "--start-code", std::to_string(start_code)};
    if (pipewire != nullptr)
      options.insert(options.end(), {"--pipewire-node", std::to_string(pipewire->screen_node()), "--pipewire-socket",
                                     pipewire->socket().string()});
    process_ = std::make_unique<PortalProcess>("screencast_portal.py", options);
  }
  StandInScreenCastPortal(const StandInScreenCastPortal&) = delete;
  StandInScreenCastPortal& operator=(const StandInScreenCastPortal&) = delete;

  std::vector<std::string> methods() const {
    std::vector<std::string> names;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) names.push_back(line.substr(0, line.find(' ')));
    return names;
  }

 private:
  fs::path log_;
  std::unique_ptr<PortalProcess> process_;
};

constexpr const char* kPage = R"(<script>
  function report(value) { window.ipc.postMessage(JSON.stringify(value)); }
  function share() {
    if (!navigator.mediaDevices || !navigator.mediaDevices.getDisplayMedia) return report('unavailable');
    navigator.mediaDevices.getDisplayMedia({ video: true }).then(
      function (stream) {
        report('shared ' + stream.getTracks().map(function (t) { return t.kind + ' ' + t.readyState; }).join(', '));
      },
      function (error) { report('refused ' + error.name); });
  }
  window.ipc.postMessage('ready');
</script>)";

// The page's answer to a share request made as a user's click would make it.
std::string share(BackendHarness& h) {
  EXPECT_TRUE(h.on_loop([&] { return h.backend().evaluate_script("main", "share();").ok(); }));
  std::string line = h.next("posted main \"");
  return line.substr(line.find('"') + 1, line.find('"', line.find('"') + 1) - line.find('"') - 1);
}

// The engine gives each portal call only a few milliseconds to return; on a
// loaded machine the stand-in portal is sometimes later, the engine gives up
// in the middle and the page is refused. Such a request is made again (up to
// three times in all) until the portal saw one whole round of calls.
struct PortalRound {
  std::string answer;
  std::vector<std::string> calls;  // what the portal saw of the last request
};
PortalRound share_through_portal(BackendHarness& h, const StandInScreenCastPortal& portal,
                                 const std::vector<std::string>& round) {
  PortalRound last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto before = static_cast<std::ptrdiff_t>(portal.methods().size());
    last.answer = share(h);
    std::vector<std::string> methods = portal.methods();
    last.calls.assign(methods.begin() + before, methods.end());
    if (last.calls == round) break;
  }
  return last;
}

void go_to(BackendHarness& h, const std::string& address) {
  EXPECT_TRUE(
      h.on_loop([&] { return h.backend().evaluate_script("main", "location.href = '" + address + "';").ok(); }));
  h.next("posted main ready @" + address);
}

// The service's page, and the same page from another origin of the same server.
void with_pages(
    const std::function<void(BackendHarness&, const std::string& service, const std::string& other)>& steps,
    const std::function<void()>& before_window = [] {}) {
  BackendHarness harness;
  harness.run([&](BackendHarness& h) {
    auto server = h.on_loop([] { return std::make_shared<PageServer>(); });
    h.on_loop([&] {
      server->add_page("/app/", kPage);
      return 0;
    });
    std::string service = server->url("/app/");
    std::string other = service;
    other.replace(other.find("127.0.0.1"), 9, "localhost");
    before_window();
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(service)).ok(); }));
    h.next("posted main ready");
    steps(h, service, other);
    h.on_loop([&] {
      (void)h.backend().hide_window("main");
      server.reset();
      return 0;
    });
  });
}

TEST(GtkScreenSharing, OnlyTheServicesPageReachesTheDesktopsPicker) {
  StandInScreenCastPortal portal(/*start_code=*/1);  // the user cancels the picker
  with_pages([&](BackendHarness& h, const std::string& service, const std::string& other) {
    const std::vector<std::string> asked = {"CreateSession", "SelectSources", "Start"};
    PortalRound first = share_through_portal(h, portal, asked);
    EXPECT_EQ(first.calls, asked);
    EXPECT_EQ(first.answer.rfind("refused ", 0), 0u);

    go_to(h, other);
    const auto calls_so_far = portal.methods().size();
    EXPECT_EQ(share(h), "unavailable");
    EXPECT_EQ(portal.methods().size(), calls_so_far);

    // Back on the service's page, the picker is offered again.
    go_to(h, service);
    PortalRound again = share_through_portal(h, portal, asked);
    EXPECT_EQ(again.calls, asked);
    EXPECT_EQ(again.answer.rfind("refused ", 0), 0u);
  });
}

TEST(GtkScreenSharing, WithoutAPortalThePageIsAnsweredAtOnce) {
  ASSERT_FALSE(bus_name_owned(kPortalBusName));
  with_pages([](BackendHarness& h, const std::string&, const std::string&) {
    EXPECT_EQ(share(h).rfind("refused ", 0), 0u);
    // The page and the client carry on.
    EXPECT_EQ(share(h).rfind("refused ", 0), 0u);
  });
}

// What the page itself sees of screen sharing at once, when its script runs.
constexpr const char* kProbePage =
    "<script>window.ipc.postMessage('getDisplayMedia is ' + typeof navigator.mediaDevices.getDisplayMedia);</script>";

Resource redirect_to(const std::string& address) {
  Resource resource;
  resource.status = 302;
  resource.headers = {{"Location", address}};
  return resource;
}

// A document takes screen sharing as it is when the document is made, and
// the page's own navigations (links, location, redirects) report their
// address only once the new document is there.
TEST(GtkScreenSharing, ThePagesOwnNavigationsAndRedirectsSwitchItBeforeTheDocumentIsMade) {
  BackendHarness harness;
  harness.run([&](BackendHarness& h) {
    auto server = h.on_loop([] { return std::make_shared<PageServer>(); });
    const std::string service = server->url("/probe/");
    std::string other = service;
    other.replace(other.find("127.0.0.1"), 9, "localhost");
    const std::string service_root = service.substr(0, service.find("/probe/"));
    const std::string other_root = other.substr(0, other.find("/probe/"));
    h.on_loop([&] {
      server->add_page("/probe/", kProbePage);
      server->add_resource("/to-other", redirect_to(other));
      server->add_resource("/to-service", redirect_to(service));
      return 0;
    });
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(service)).ok(); }));
    EXPECT_EQ(h.next("posted main "), "posted main getDisplayMedia is function @" + service);

    struct Step {
      const char* what;
      std::string script;
      std::string lands_on;
      const char* seen;
    };
    auto follow_link = [](const std::string& address) {
      return "var a = document.createElement('a'); a.href = '" + address +
             "'; document.documentElement.appendChild(a); a.click();";
    };
    // A link clicked on the service's page to another origin goes to the
    // default browser; a form the page sends there stays in the window.
    auto send_form = [](const std::string& address) {
      return "var f = document.createElement('form'); f.method = 'POST'; f.action = '" + address +
             "'; document.documentElement.appendChild(f); f.submit();";
    };
    const std::vector<Step> steps = {
        {"a form sent to another origin", send_form(other), other, "undefined"},
        {"a link back", follow_link(service), service, "function"},
        {"location to another origin", "location.href = '" + other + "';", other, "undefined"},
        {"location back", "location.href = '" + service + "';", service, "function"},
        {"the service's address redirecting away", follow_link(service_root + "/to-other"), other, "undefined"},
        {"another origin's address redirecting to the service", follow_link(other_root + "/to-service"), service,
         "function"},
        {"the same twice", "location.href = '" + other_root + "/to-service';", service, "function"},
    };
    for (const Step& step : steps) {
      ASSERT_TRUE(h.on_loop([&] { return h.backend().evaluate_script("main", step.script).ok(); }));
      EXPECT_EQ(h.next("posted main "),
                std::string("posted main getDisplayMedia is ") + step.seen + " @" + step.lands_on)
          << step.what;
    }
    h.on_loop([&] {
      (void)h.backend().hide_window("main");
      server.reset();
      return 0;
    });
  });
}

// The engine's stand-in capture devices take the place of the desktop's
// picker and PipeWire, so the decision on the stream itself can be seen.
TEST(GtkScreenSharing, TheStreamIsGrantedToTheServicesPageOnly) {
  with_pages([](BackendHarness& h, const std::string& service, const std::string& other) {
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
    EXPECT_EQ(share(h), "shared video live");
    go_to(h, other);
    EXPECT_EQ(share(h), "unavailable");
    go_to(h, service);
    EXPECT_EQ(share(h), "shared video live");
  });
}

// The whole way with a real PipeWire: the picker's answer names the test
// screen's node, the engine opens the daemon through the portal and the page
// holds a live video track read from that node. No frame reaches the page
// here: the engine takes screen frames as DMA-BUF only, and the software EGL
// of a machine without a GPU imports none.
TEST(GtkScreenSharingPipeWire, TheServicesPageGetsALiveTrackOfThePickedScreen) {
  PrivatePipeWire pipewire;
  ASSERT_TRUE(pipewire.ready());
  StandInScreenCastPortal portal(/*start_code=*/0, &pipewire);
  with_pages([&](BackendHarness& h, const std::string&, const std::string&) {
    const std::vector<std::string> asked = {"CreateSession", "SelectSources", "Start", "OpenPipeWireRemote"};
    PortalRound round = share_through_portal(h, portal, asked);
    EXPECT_EQ(round.calls, asked);
    EXPECT_EQ(round.answer, "shared video live");
    // The track reads the node the picker's answer named: the daemon links it to a video stream of the engine's.
    eventually([&] { return !pipewire.screen_readers().empty(); });
    EXPECT_EQ(pipewire.screen_readers(), std::vector<std::string>{"Stream/Input/Video"});
  });
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
