// The host's table of page listeners, by web view and event name. Requests
// arrive on the loop thread, but host code may emit from any thread, so the
// table has its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/event_target.h"

namespace mirvel::bridge {

struct PageListener {
  std::string event;
  EventTarget target;
  std::uint32_t handler = 0;  // the page's callback id
  std::uint32_t event_id = 0;
};

// Event ids come from one process-wide counter that only increases.
std::uint32_t next_event_id();

class ListenerTable {
 public:
  // `window_label` is the window that holds the web view.
  void add(const std::string& webview_label, const std::string& window_label, PageListener listener);
  // True when the web view had that listener.
  bool remove(const std::string& webview_label, const std::string& event, std::uint32_t event_id);
  void forget_webview(const std::string& webview_label);

  struct Delivery {
    std::string webview_label;
    std::vector<std::uint32_t> event_ids;
  };
  // For every web view with listeners that the emission reaches, their event
  // ids in registration order. No target: the emission reaches every listener.
  std::vector<Delivery> reached(const std::string& event, const std::optional<EventTarget>& target) const;

  std::size_t listener_count(const std::string& webview_label) const;

 private:
  struct WebviewListeners {
    std::string window_label;
    std::map<std::string, std::vector<PageListener>> by_event;
  };
  mutable std::mutex mutex_;
  std::map<std::string, WebviewListeners> webviews_;
};

}  // namespace mirvel::bridge
