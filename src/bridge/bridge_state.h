// What the bridge keeps between requests. Shared with answers that arrive
// later on other threads, hence held by shared pointer.
#pragma once

#include <memory>

#include "bridge/channel_data_queue.h"
#include "bridge/listener_table.h"
#include "bridge/resource_table.h"

namespace mirvel::bridge {

struct BridgeState {
  ListenerTable listeners;
  std::shared_ptr<ChannelDataQueue> channel_queue = std::make_shared<ChannelDataQueue>();
  ResourceTable resources;
};

}  // namespace mirvel::bridge
