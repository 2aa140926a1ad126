// A loopback HTTP server for the pages the web view tests load. Create,
// use and destroy it on the loop thread. Requests to paths under "/held/"
// get no answer until release_held() is called, so a test can keep a page
// from finishing its load.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mirvel::platform::gtk::testing {

class PageServer {
 public:
  PageServer();
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  void add_page(const std::string& path, std::string html);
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
  std::map<std::string, std::string> pages_;
  std::vector<std::string> requests_;
  std::vector<void*> held_;
};

}  // namespace mirvel::platform::gtk::testing
