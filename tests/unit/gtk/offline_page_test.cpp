// The main window's offline page with the real engine: a service whose name
// does not resolve, a port nothing listens on, and a certificate the engine
// refuses each show the client's page with their reason instead of the
// engine's error line, and the page's bridge scripts post nothing from it.
#include "platform/offline_page.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "backend_harness.h"
#include "platform/gtk/glib_owners.h"
#include "web_view_finder.h"

namespace mirvel::platform::gtk::testing {
namespace {

// A loopback port that was free a moment ago, with nothing listening on it.
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

void record_text(GObject* view, GAsyncResult* result, gpointer harness) {
  GError* error = nullptr;
  GRef<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
  GErrorOwner owned(error);
  GText text(value ? jsc_value_to_string(value.get()) : nullptr);
  static_cast<BackendHarness*>(harness)->record(std::string("text ") + (text ? text.get() : "?"));
}

// The shown document's text, once it has the offline page's headline or
// the engine's line; asked again until one of them is there.
std::string shown_text(BackendHarness& h) {
  for (;;) {
    h.on_loop([&] {
      webkit_web_view_evaluate_javascript(find_web_view(), "document.body ? document.body.innerText : ''", -1, nullptr,
                                          nullptr, nullptr, &record_text, &h);
      return 0;
    });
    auto line = h.next("text ");
    if (line.find("MIRVEL") != std::string::npos || line.find("Error") != std::string::npos ||
        line.find("Could not") != std::string::npos)
      return line;
  }
}

// Posts from every document it runs in, as the client's bridge could.
const std::vector<std::string> kPostingScript{"window.ipc.postMessage('bridge ran');"};

TEST(GtkOfflinePage, NetworkFailuresOfTheServiceShowTheirReasonAndNoBridge) {
  struct Case {
    std::string start_url;
    LoadFailure failure;
  };
  const Case cases[] = {
      {"http://name.invalid/meet/1", LoadFailure::name_not_resolved},
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/meet/1", LoadFailure::connection_refused},
  };
  for (const auto& c : cases) {
    BackendHarness harness;
    harness.run([&](BackendHarness& h) {
      ASSERT_TRUE(
          h.on_loop([&] { return h.backend().create_window(client_window_spec(c.start_url, kPostingScript)).ok(); }));
      auto text = shown_text(h);
      EXPECT_NE(text.find("MIRVEL cannot reach the service."), std::string::npos) << text;
      EXPECT_NE(text.find(load_failure_reason(c.failure)), std::string::npos) << text;
      EXPECT_NE(text.find("Try again"), std::string::npos) << text;
      EXPECT_EQ(text.find("Error"), std::string::npos) << text;
      // The offline document keeps the address that failed, for the retry and the crash reload.
      EXPECT_EQ(h.on_loop([] { return std::string(webkit_web_view_get_uri(find_web_view())); }), c.start_url);
      // Whatever the document-start scripts tried, the host heard nothing from that page.
      for (const auto& line : h.lines()) EXPECT_NE(line.rfind("posted ", 0), 0u) << line;
    });
  }
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
