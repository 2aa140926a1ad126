// Sends an event to the page listeners it reaches.
#pragma once

#include <optional>
#include <string>

#include "bridge/event_target.h"
#include "bridge/listener_table.h"
#include "platform/backend.h"
#include "shell/invocation.h"

namespace mirvel::bridge {

// No target: every listener of the event, in every web view. May be called
// from any thread.
void emit_event(platform::Backend& backend, const ListenerTable& listeners, const std::string& event,
                const shell::Json& payload, const std::optional<EventTarget>& target);

}  // namespace mirvel::bridge
