// Channel data too large to travel inside an evaluated script waits here
// until the page fetches it through the bridge endpoint.
//
// Bounds: data that a page never fetches (it navigated away, or its script
// failed) must not pile up. Entries of a web view are dropped when its
// document is lost, and the queue keeps at most `max_entries` entries and
// `max_bytes` bytes: when a new entry exceeds either, the oldest entries are
// dropped first (the page then gets "data not found" for them). The newest
// entry is always kept, even when it alone exceeds `max_bytes`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/invocation.h"

namespace mirvel::bridge {

// JSON text, or raw bytes.
using ChannelData = std::variant<std::string, shell::Bytes>;

// Ids come from one process-wide counter that only increases.
std::uint32_t next_channel_data_id();

class ChannelDataQueue {
 public:
  struct Limits {
    std::size_t max_entries = 1024;
    std::size_t max_bytes = std::size_t{256} * 1024 * 1024;
  };

  ChannelDataQueue() = default;
  explicit ChannelDataQueue(Limits limits) : limits_(limits) {}

  // Stores the data for the web view and returns its id.
  std::uint32_t push(std::string webview_label, ChannelData data);
  // Removes and returns the entry, if it exists and belongs to that web view.
  std::optional<ChannelData> take(std::uint32_t id, std::string_view webview_label);
  void drop_webview(std::string_view webview_label);

  std::size_t entry_count() const;
  std::size_t byte_count() const;

 private:
  struct Entry {
    std::string webview_label;
    ChannelData data;
  };
  static std::size_t size_of(const ChannelData& data);

  Limits limits_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Entry> entries_;  // by id, so oldest first
  std::size_t bytes_ = 0;
};

}  // namespace mirvel::bridge
