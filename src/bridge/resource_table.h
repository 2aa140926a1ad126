// Host resources handed to a page by id (for now: copies of the default
// window icon). Each web view has its own table; a page can only close ids
// of its own, and a lost document releases them all.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "util/image.h"

namespace mirvel::bridge {

class ResourceTable {
 public:
  // Resource ids come from one process-wide counter.
  std::uint32_t add(const std::string& webview_label, Image image);
  // False when the web view holds no resource with that id.
  bool close(const std::string& webview_label, std::uint32_t id);
  void forget_webview(const std::string& webview_label);
  std::size_t count(const std::string& webview_label) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::uint32_t, Image>> by_webview_;
};

}  // namespace mirvel::bridge
