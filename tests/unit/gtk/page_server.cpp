/*
 * Serves registered resources over loopback HTTP and records the path of each request. The
 * constructor listens and installs a handler, which libsoup calls from the main loop and which
 * forwards to on_request(). That method looks the path up in pages_ and either fills in a normal
 * response, hands the message to send_cut_off(), or parks it in held_. Parked messages stay paused
 * until release_held() answers them, which the destructor also does.
 */
#include "page_server.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <stdexcept>

namespace mirvel::platform::gtk::testing {

namespace {
// The last argument is the PageServer given to soup_server_add_handler(), so the object must stay
// at one address while the server runs.
void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
  static_cast<PageServer*>(self)->on_request(message, path);
}

// Takes the connection from the server and writes the response by hand, so
// it can end before the length it announced.
void send_cut_off(SoupServerMessage* message, const Resource& resource) {
  // Either the whole length up front, or (when the resource asks for chunks)
  // one chunk announced whole.
  bool chunked = false;
  for (const auto& [name, value] : resource.headers) chunked = chunked || name == "Transfer-Encoding";
  char chunk_size[32];
  // A chunk starts with its size in hex: a 300-byte body gives "12c\r\n", however few bytes
  // follow.
  std::snprintf(chunk_size, sizeof chunk_size, "%zx\r\n", resource.body.size());
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + resource.content_type + "\r\nConnection: close\r\n";
  if (!chunked) head += "Content-Length: " + std::to_string(resource.body.size()) + "\r\n";
  for (const auto& [name, value] : resource.headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  if (chunked) head += chunk_size;
  // append() stops at the end of the body, so a cut_after beyond its size sends all of it. The
  // caller must have checked that cut_after is set.
  head.append(resource.body, 0, *resource.cut_after);
  // Stealing passes ownership of the stream to this function, hence the close and unref below.
  GIOStream* connection = soup_server_message_steal_connection(message);
  if (connection == nullptr) return;
  GOutputStream* out = g_io_stream_get_output_stream(connection);
  g_output_stream_write_all(out, head.data(), head.size(), nullptr, nullptr, nullptr);
  g_io_stream_close(connection, nullptr, nullptr);
  g_object_unref(connection);
}
}  // namespace

PageServer::PageServer() : server_(soup_server_new(nullptr, nullptr)) {
  auto* server = static_cast<SoupServer*>(server_);
  GError* error = nullptr;
  // Port 0 lets the system pick a free port, so servers can run side by side; the real one is read
  // back from the listening URI.
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot listen: " + message);
  }
  GSList* uris = soup_server_get_uris(server);
  port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  soup_server_add_handler(server, nullptr, handle, this, nullptr);
}

PageServer::~PageServer() {
  release_held();
  auto* server = static_cast<SoupServer*>(server_);
  soup_server_disconnect(server);
  g_object_unref(server);
}

void PageServer::add_page(const std::string& path, std::string html) {
  Resource page;
  page.body = std::move(html);
  add_resource(path, std::move(page));
}

void PageServer::add_resource(const std::string& path, Resource resource) { pages_[path] = std::move(resource); }

std::string PageServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> PageServer::requests() const { return requests_; }

void PageServer::on_request(void* raw_message, const char* path) {
  auto* self = this;
  auto* message = static_cast<SoupServerMessage*>(raw_message);
  self->requests_.emplace_back(path);
  soup_message_headers_append(soup_server_message_get_response_headers(message), "Cache-Control", "no-store");
  // A prefix test that comes before the lookup, so a resource registered under "/held/" is not
  // served.
  if (std::string(path).rfind("/held/", 0) == 0) {
    // The message must outlive this handler; release_held() drops the reference.
    g_object_ref(message);
    soup_server_message_pause(message);
    self->held_.push_back(message);
    return;
  }
  auto found = self->pages_.find(path);
  if (found == self->pages_.end()) {
    soup_server_message_set_status(message, 404, nullptr);
    return;
  }
  const Resource& resource = found->second;
  if (resource.cut_after) return send_cut_off(message, resource);
  auto* headers = soup_server_message_get_response_headers(message);
  for (const auto& [name, value] : resource.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  soup_server_message_set_status(message, resource.status, nullptr);
  // Copied, since add_resource() may replace the body before it is sent.
  soup_server_message_set_response(message, resource.content_type.c_str(), SOUP_MEMORY_COPY, resource.body.data(),
                                   resource.body.size());
}

void PageServer::release_held() {
  for (void* raw : held_) {
    auto* message = static_cast<SoupServerMessage*>(raw);
    static const char kImage[] = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";
    soup_server_message_set_status(message, 200, nullptr);
    // The size leaves out the literal's terminating NUL.
    soup_server_message_set_response(message, "image/svg+xml", SOUP_MEMORY_STATIC, kImage, sizeof kImage - 1);
    soup_server_message_unpause(message);
    g_object_unref(message);
  }
  // Emptied so that a second call, such as the destructor's, doesn't touch released messages.
  held_.clear();
}

}  // namespace mirvel::platform::gtk::testing
