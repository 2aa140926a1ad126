// A loopback HTTP server for the pages the web view tests load. Create,
// use and destroy it on the loop thread. Requests to paths under "/held/"
// get no answer until release_held() is called, so a test can keep a page
// from finishing its load. A resource may be cut off: the server then
// announces its whole length, sends only the start and drops the connection.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvel::platform::gtk::testing {

struct Resource {
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  unsigned status = 200;  // 302 with a Location header redirects
  // Bytes of the body sent before the connection is dropped.
  std::optional<std::size_t> cut_after;
};

class PageServer {
 public:
  PageServer();
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  void add_page(const std::string& path, std::string html);
  void add_resource(const std::string& path, Resource resource);
  // "http://127.0.0.1:<port>" + path
  std::string url(const std::string& path) const;
  // Every path requested so far, in order.
  std::vector<std::string> requests() const;
  void release_held();

  // Called by the server for each request (a SoupServerMessage).
  void on_request(void* message, const char* path);

 private:
  void* server_;
  int port_ = 0;
  std::map<std::string, Resource> pages_;
  std::vector<std::string> requests_;
  std::vector<void*> held_;
};

}  // namespace mirvel::platform::gtk::testing
