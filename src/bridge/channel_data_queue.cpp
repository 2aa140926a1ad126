/*
 * Holds channel data under a numeric id until its web view takes it, the limits push it out, or
 * the web view is dropped. Changes to entries_ and bytes_ are made together under mutex_.
 */
#include "bridge/channel_data_queue.h"

#include <atomic>

namespace mirvel::bridge {

std::uint32_t next_channel_data_id() {
  static std::atomic<std::uint32_t> counter{0};
  // fetch_add returns the old value, so the first id is 1. The counter is shared by all queues in
  // the process.
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::size_t ChannelDataQueue::size_of(const ChannelData& data) {
  return std::visit([](const auto& value) { return value.size(); }, data);
}

std::uint32_t ChannelDataQueue::push(std::string webview_label, ChannelData data) {
  const std::uint32_t id = next_channel_data_id();
  const std::size_t size = size_of(data);
  std::lock_guard lock(mutex_);
  // Makes room before inserting: with a limit of 100 bytes and 30 arriving, entries go until at
  // most 70 bytes remain. Data larger than the limit empties the queue and is still stored.
  while (!entries_.empty() && (entries_.size() + 1 > limits_.max_entries || bytes_ + size > limits_.max_bytes)) {
    bytes_ -= size_of(entries_.begin()->second.data);
    entries_.erase(entries_.begin());
  }
  bytes_ += size;
  entries_.insert_or_assign(id, Entry{std::move(webview_label), std::move(data)});
  return id;
}

std::optional<ChannelData> ChannelDataQueue::take(std::uint32_t id, std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end() || found->second.webview_label != webview_label) return std::nullopt;
  ChannelData data = std::move(found->second.data);
  // Measured on the local data, since the entry has been moved from.
  bytes_ -= size_of(data);
  entries_.erase(found);
  return data;
}

void ChannelDataQueue::drop_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.webview_label == webview_label) {
      bytes_ -= size_of(it->second.data);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t ChannelDataQueue::entry_count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t ChannelDataQueue::byte_count() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace mirvel::bridge
