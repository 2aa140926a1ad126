/*
 * Builds the JavaScript texts that store, unregister and call page listeners. Each script is a
 * function called at once, so its variables stay out of the page's globals. Event names and
 * targets pass through an escaping or JSON helper first, while numeric ids are written as plain
 * decimals.
 */
#include "bridge/event_scripts.h"

#include <cstdio>

#include "bridge/json_text.h"

namespace mirvel::bridge {

namespace {

// Ids 3 and 7 give "[3,7]"; no ids give "[]".
std::string id_array(const std::vector<std::uint32_t>& ids) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text += ",";
    text += std::to_string(ids[i]);
  }
  return text + "]";
}

}  // namespace

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const std::string_view rest = text.substr(i);
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // An escape takes four characters and the terminator, so eight bytes suffice; a newline
      // becomes \x0a.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += escaped;
    } else if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
      // The two separators differ only in their third byte. Older JavaScript engines take them for
      // line ends, which would break a quoted literal.
      out += rest[2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Skips two of the three bytes; the loop's own step skips the last.
      i += 2;
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Objects without a prototype keep an event called "constructor" from finding an inherited member.
// The outer property is defined once and is not writable, so a plain assignment cannot replace it.
// Each record is configurable, so it can be deleted or defined again under the same id.
std::string store_listener_script(const PageListener& listener) {
  const std::string record = "{target: " + json_text(event_target_json(listener.target)) +
                             ", handlerId: " + std::to_string(listener.handler) + "}";
  return "(function () {\n"
         "  var name = '" + std::string(kListenersObject) + "';\n"
         "  if (!Object.prototype.hasOwnProperty.call(window, name)) {\n"
         "    Object.defineProperty(window, name, {value: Object.create(null)});\n"
         "  }\n"
         "  var listeners = window[name];\n"
         "  var event = " + js_string_literal(listener.event) + ";\n"
         "  if (!listeners[event]) listeners[event] = Object.create(null);\n"
         "  Object.defineProperty(listeners[event], " + std::to_string(listener.event_id) +
         ", {value: " + record + ", configurable: true, enumerable: true});\n"
         "})()";
}

// Each level is tested before the next is read, so the script does nothing when the object, the
// event or the id is absent.
std::string unregister_listener_script(const std::string& event, std::uint32_t event_id) {
  const std::string id = std::to_string(event_id);
  const std::string name = js_string_literal(event);
  return "(function () {\n"
         "  var listeners = window." + std::string(kListenersObject) + ";\n"
         "  if (listeners && listeners[" + name + "] && listeners[" + name + "][" + id + "]) {\n"
         "    window.__BRIDGE_EVENT_PLUGIN_INTERNALS__.unregisterListener(" + name + ", " + id + ");\n"
         "  }\n"
         "})()";
}

// The payload goes into the script unquoted, so it must already be JSON text.
std::string deliver_event_script(const std::string& event, const std::string& payload_json,
                                 const std::vector<std::uint32_t>& event_ids) {
  const std::string function = "window." + std::string(kListenersFunction);
  return "(function () {\n"
         "  if (typeof " + function + " !== 'function') return;\n"
         "  " + function + "({event: " + single_quoted(event) + ", payload: " + payload_json + "}, " +
         id_array(event_ids) + ");\n"
         "})()";
}

}  // namespace mirvel::bridge
