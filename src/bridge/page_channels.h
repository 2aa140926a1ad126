// Channels from the host to one page callback.
//
// A send evaluates small data directly in the page; larger data waits in the
// channel-data queue and the page fetches it through the bridge endpoint, so
// that large data never travels inside an evaluated script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/channel_data_queue.h"
#include "platform/backend.h"
#include "shell/page_channel.h"
#include "util/result.h"

namespace mirvel::bridge {

inline constexpr std::size_t kMaxEvaluatedJsonBytes = 8191;
inline constexpr std::size_t kMaxEvaluatedRawBytes = 1023;
inline constexpr std::string_view kPageChannelPrefix = "__CHANNEL__:";

struct ChannelTarget {
  platform::Backend* backend;
  std::shared_ptr<ChannelDataQueue> queue;
  std::string webview_label;
  std::uint32_t callback;
};

// One send. With an index the page receives {message: <data>, index: <index>}.
void send_channel_data(const ChannelTarget& target, ChannelData data, std::optional<std::uint32_t> index = {});

// A channel straight to a callback: the page receives the data itself.
class CallbackChannel final : public shell::PageChannel {
 public:
  explicit CallbackChannel(ChannelTarget target) : target_(std::move(target)) {}
  void send(const shell::Json& value) override;
  void send_bytes(shell::Bytes bytes) override;
  void send_json_text(const std::string& json_text) override;
  void close() override {}

 private:
  ChannelTarget target_;
};

// A channel that the page created and passed as "__CHANNEL__:<callback id>":
// messages are numbered in sending order, and closing sends {end: true,
// index: <next index>}. Later sends after close are ignored.
class PageCreatedChannel final : public shell::PageChannel {
 public:
  explicit PageCreatedChannel(ChannelTarget target) : target_(std::move(target)) {}
  void send(const shell::Json& value) override;
  void send_bytes(shell::Bytes bytes) override;
  void send_json_text(const std::string& json_text) override;
  void close() override;

 private:
  std::optional<std::uint32_t> next_index();
  ChannelTarget target_;
  std::mutex mutex_;  // sends and close may come from different threads
  std::uint32_t next_ = 0;
  bool closed_ = false;
};

// The callback id that a "__CHANNEL__:<id>" argument names.
Result<std::uint32_t> parse_page_channel_reference(const shell::Json& argument);

}  // namespace mirvel::bridge
