// Scripts through which the host keeps the page's listener records and
// delivers events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/listener_table.h"

namespace mirvel::bridge {

inline constexpr std::string_view kListenersObject = "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kListenersFunction = "__internal_unstable_listeners_function_id__";

// Stores {target, handlerId} in the listeners object under the event name and
// the event id, creating the levels that are missing.
std::string store_listener_script(const PageListener& listener);
// Unregisters the listener's handler when the listeners object holds it.
std::string unregister_listener_script(const std::string& event, std::uint32_t event_id);
// Calls the listeners function, when it exists, for the given event ids.
std::string deliver_event_script(const std::string& event, const std::string& payload_json,
                                 const std::vector<std::uint32_t>& event_ids);

// A single-quoted script string literal.
std::string single_quoted(std::string_view text);

}  // namespace mirvel::bridge
