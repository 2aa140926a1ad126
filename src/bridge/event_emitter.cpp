/*
 * Sends an event by asking the listener table which web views it reaches and evaluating one script
 * in each.
 */
#include "bridge/event_emitter.h"

#include "bridge/event_scripts.h"
#include "bridge/json_text.h"
#include "bridge/page_evaluation.h"

namespace mirvel::bridge {

void emit_event(platform::Backend& backend, const ListenerTable& listeners, const std::string& event,
                const shell::Json& payload, const std::optional<EventTarget>& target) {
  deliver_event(backend, listeners.reached(event, target), event, payload);
}

void deliver_event(platform::Backend& backend, const std::vector<ListenerTable::Delivery>& deliveries,
                   const std::string& event, const shell::Json& payload) {
  if (deliveries.empty()) return;
  // Serialised once, after the empty check, because every script carries the same payload text and
  // differs only in its listener ids.
  const std::string payload_json = json_text(payload);
  for (const auto& delivery : deliveries) {
    evaluate_in_page(backend, delivery.webview_label, deliver_event_script(event, payload_json, delivery.event_ids));
  }
}

}  // namespace mirvel::bridge
