// The main window's offline page with the real engine: a service whose name
// does not resolve, a port nothing listens on, and a certificate the engine
// refuses each show the client's page with their reason instead of the
// engine's error line, and the page's bridge scripts post nothing from it.
#include "platform/offline_page.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "backend_harness.h"
#include "platform/gtk/glib_owners.h"
#include "platform/gtk/offline_recovery.h"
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

// A self-signed certificate and its key, made for these tests only: no
// system trusts it, so the engine refuses the connection.
constexpr const char* kUntrustedCertificateAndKey = R"PEM(-----BEGIN CERTIFICATE-----
MIIBjzCCATagAwIBAgIUK6mv639NztLC/X2j7Zxj9n8dFFswCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNzIwNDU0NloYDzIxMjYxMTIz
MjA0NTQ2WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAARbes1EDpsj2iMvhxNbAGnoM2N4fXfxG9Ns+XTv6Y7CbL9P7YKlAdDL
nLE0pZkoKu4YF3Jok5f4u0FxDSK80qgRo2QwYjAdBgNVHQ4EFgQUtcMtZ3nGzrWX
MxJkRn1qVQ/B3+owHwYDVR0jBBgwFoAUtcMtZ3nGzrWXMxJkRn1qVQ/B3+owDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0cAMEQC
ID5o8A1QWKKRNSeSBZ8qU7VvwCqHBpx7fUzkuPwJTbvIAiBGrqi4umW9eyQdMuZq
iAzULt6bcLDpaN4A/Lzv8K6raw==
-----END CERTIFICATE-----
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgc7IZwBWbxeGihFlA
rwrRvoBFbnVWC8O/N7wcFP4c/J6hRANCAARbes1EDpsj2iMvhxNbAGnoM2N4fXfx
G9Ns+XTv6Y7CbL9P7YKlAdDLnLE0pZkoKu4YF3Jok5f4u0FxDSK80qgR
-----END PRIVATE KEY-----
)PEM";

// An https server on loopback with that certificate; the handshake fails
// before any request, so it answers nothing.
struct UntrustedServer {
  GRef<SoupServer> server;
  int port = 0;
  UntrustedServer() {
    GError* error = nullptr;
    GRef<GTlsCertificate> certificate(g_tls_certificate_new_from_pem(kUntrustedCertificateAndKey, -1, &error));
    GErrorOwner owned(error);
    if (!certificate) throw std::runtime_error(error->message);
    server.reset(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "tls-certificate", certificate.get(), nullptr)));
    if (!soup_server_listen_local(
            server.get(), 0,
            static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY | SOUP_SERVER_LISTEN_HTTPS), &error))
      throw std::runtime_error(error->message);
    GSList* uris = soup_server_get_uris(server.get());
    port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
};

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

TEST(GtkOfflinePage, AnUntrustedCertificateSaysNotSecureAndOffersNoWayAround) {
  BackendHarness harness;
  harness.run([](BackendHarness& h) {
    auto server = h.on_loop([] { return std::make_shared<UntrustedServer>(); });
    const std::string address = "https://127.0.0.1:" + std::to_string(server->port) + "/meet/1";
    ASSERT_TRUE(h.on_loop([&] { return h.backend().create_window(client_window_spec(address)).ok(); }));
    auto text = shown_text(h);
    EXPECT_NE(text.find("the connection to the service is not secure"), std::string::npos) << text;
    EXPECT_EQ(text.find("tries again by itself"), std::string::npos) << text;
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
    // "Try again" is a plain link to the address: the engine checks the certificate again.
    h.on_loop([&] {
      webkit_web_view_evaluate_javascript(find_web_view(), "document.querySelector('a').getAttribute('href')", -1,
                                          nullptr, nullptr, nullptr, &record_text, &h);
      return 0;
    });
    EXPECT_EQ(h.next("text "), "text " + address);
    h.on_loop([&] {
      (void)h.backend().hide_window("main");
      server.reset();
      return 0;
    });
  });
}

// The system's word that the network is back is the retry's cue: it does
// not wait for the back-off, and a report that the network is gone is not.
TEST(GtkOfflinePage, TheNetworkComingBackRetriesAtOnce) {
  BackendHarness harness;
  harness.run([](BackendHarness& h) {
    h.on_loop([] {
      const std::string address = "http://127.0.0.1:" + std::to_string(closed_port()) + "/meet/1";
      GRef<WebKitWebView> view(WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new())));
      OfflineRecovery recovery(view.get(), address, "MIRVEL");
      GError* refused = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "Connection refused");
      GErrorOwner owned(refused);
      EXPECT_TRUE(recovery.take_load_failure(address.c_str(), refused));
      EXPECT_TRUE(recovery.retry_pending());
      g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", FALSE);
      EXPECT_TRUE(recovery.retry_pending());
      g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
      EXPECT_FALSE(recovery.retry_pending());
      webkit_web_view_stop_loading(view.get());
      return 0;
    });
  });
}

}  // namespace
}  // namespace mirvel::platform::gtk::testing
