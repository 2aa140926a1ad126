// Sends an event to the page listeners it reaches.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/event_target.h"
#include "bridge/listener_table.h"
#include "platform/backend.h"
#include "shell/invocation.h"

namespace mirvel::bridge {

// No target: every listener of the event, in every web view. May be called
// from any thread.
void emit_event(platform::Backend& backend, const ListenerTable& listeners, const std::string& event,
                const shell::Json& payload, const std::optional<EventTarget>& target);

// The same for deliveries already looked up, so that a caller can skip
// building the payload when nobody listens.
void deliver_event(platform::Backend& backend, const std::vector<ListenerTable::Delivery>& deliveries,
                   const std::string& event, const shell::Json& payload);

}  // namespace mirvel::bridge
