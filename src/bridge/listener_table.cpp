/*
 * Records which page listeners exist and works out which of them an emission reaches. Listeners
 * are filed under web view label and then event name, and the table's methods hold its one mutex
 * while they read or change that map. A lookup returns copied labels and event ids, so its caller
 * can go on after the lock is released.
 */
#include "bridge/listener_table.h"

#include <algorithm>
#include <atomic>

namespace mirvel::bridge {

// fetch_add returns the value before the addition, so the first id is 1, distinct from the 0 of an
// unset PageListener. Relaxed order is enough because the counter publishes no other data.
std::uint32_t next_event_id() {
  static std::atomic<std::uint32_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

void ListenerTable::add(const std::string& webview_label, const std::string& window_label, PageListener listener) {
  std::lock_guard lock(mutex_);
  auto& webview = webviews_[webview_label];
  // Written on each add, so the latest window label also applies to listeners this web view
  // registered earlier.
  webview.window_label = window_label;
  // The map lookup is finished before push_back moves the listener, so its event name is still
  // intact as the key.
  webview.by_event[listener.event].push_back(std::move(listener));
}

bool ListenerTable::remove(const std::string& webview_label, const std::string& event, std::uint32_t event_id) {
  std::lock_guard lock(mutex_);
  auto webview = webviews_.find(webview_label);
  if (webview == webviews_.end()) return false;
  auto listeners = webview->second.by_event.find(event);
  if (listeners == webview->second.by_event.end()) return false;
  auto& list = listeners->second;
  const auto erased = std::erase_if(list, [&](const PageListener& l) { return l.event_id == event_id; });
  // Emptied levels are dropped from the inside out, since the second check needs the event entry
  // to be gone already.
  if (list.empty()) webview->second.by_event.erase(listeners);
  if (webview->second.by_event.empty()) webviews_.erase(webview);
  return erased > 0;
}

void ListenerTable::forget_webview(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  webviews_.erase(webview_label);
}

std::vector<ListenerTable::Delivery> ListenerTable::reached(const std::string& event,
                                                             const std::optional<EventTarget>& target) const {
  std::vector<Delivery> deliveries;
  std::lock_guard lock(mutex_);
  for (const auto& [label, webview] : webviews_) {
    const auto listeners = webview.by_event.find(event);
    if (listeners == webview.by_event.end()) continue;
    Delivery delivery{label, {}};
    for (const auto& listener : listeners->second) {
      if (!target || emission_reaches(*target, listener.target, label, webview.window_label))
        delivery.event_ids.push_back(listener.event_id);
    }
    if (!delivery.event_ids.empty()) deliveries.push_back(std::move(delivery));
  }
  return deliveries;
}

std::size_t ListenerTable::listener_count(const std::string& webview_label) const {
  std::lock_guard lock(mutex_);
  const auto webview = webviews_.find(webview_label);
  if (webview == webviews_.end()) return 0;
  std::size_t count = 0;
  for (const auto& [event, list] : webview->second.by_event) count += list.size();
  return count;
}

}  // namespace mirvel::bridge
