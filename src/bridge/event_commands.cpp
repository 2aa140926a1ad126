// The "event" namespace: page listeners and emissions.
#include <array>

#include "bridge/builtin_command.h"
#include "bridge/error_answer.h"
#include "bridge/command_args.h"
#include "bridge/event_emitter.h"
#include "bridge/event_name.h"
#include "bridge/event_scripts.h"
#include "bridge/page_evaluation.h"

namespace mirvel::bridge {

namespace {

using shell::InvokeAnswer;

// A missing or non-string name is reported by text(); a string that breaks the naming rule is
// reported here, in the same message form.
Result<std::string> read_event_name(const CommandArgs& args) {
  auto name = args.text("event");
  if (!name) return name.error();
  if (!is_valid_event_name(*name)) return args.invalid("event", kInvalidEventNameReason);
  return name;
}

Result<EventTarget> read_target(const CommandArgs& args) {
  auto value = args.required("target");
  if (!value) return value.error();
  auto target = parse_event_target(**value);
  // The target parser knows neither the argument nor the command, so its message becomes the
  // reason inside the full invalid-arguments text.
  if (!target) return args.invalid("target", target.error().message);
  return target;
}

void fail(const CommandContext& c, const Error& error) { c.answer(error_answer(error.message)); }

// Every argument is read before anything changes, so a bad one leaves no listener in the page or
// the table. The answer is the id that the page later passes to unlisten as "eventId".
void listen(const CommandContext& c) {
  const CommandArgs args(c.invocation);
  auto event = read_event_name(args);
  if (!event) return fail(c, event.error());
  auto target = read_target(args);
  if (!target) return fail(c, target.error());
  auto handler = args.u32("handler");
  if (!handler) return fail(c, handler.error());

  PageListener listener{std::move(*event), std::move(*target), *handler, next_event_id()};
  // Copied now because the listener is moved into the table before the answer is sent.
  const std::uint32_t event_id = listener.event_id;
  // The page is handed its listener script before the table learns of the listener. The other way
  // round, an emission on another thread could find the entry and submit its delivery first.
  evaluate_in_page(c.app.backend(), c.invocation.webview_label, store_listener_script(listener));
  c.state.listeners.add(c.invocation.webview_label, c.invocation.window_label, std::move(listener));
  c.answer(InvokeAnswer::ok(event_id));
}

void unlisten(const CommandContext& c) {
  const CommandArgs args(c.invocation);
  auto event = read_event_name(args);
  if (!event) return fail(c, event.error());
  auto event_id = args.u32("eventId");
  if (!event_id) return fail(c, event_id.error());

  // The reverse of listen: the table entry goes first, so later lookups no longer find it. The
  // result is not examined, so an unknown id is answered with null as well.
  c.state.listeners.remove(c.invocation.webview_label, *event, *event_id);
  evaluate_in_page(c.app.backend(), c.invocation.webview_label, unregister_listener_script(*event, *event_id));
  c.answer(InvokeAnswer::ok(nullptr));
}

void emit(const CommandContext& c) {
  const CommandArgs args(c.invocation);
  auto event = read_event_name(args);
  if (!event) return fail(c, event.error());
  // Without a target the event goes to its listeners in every web view. A missing payload is
  // delivered as JSON null.
  emit_event(c.app.backend(), c.state.listeners, *event, args.optional("payload"), std::nullopt);
  c.answer(InvokeAnswer::ok(nullptr));
}

void emit_to(const CommandContext& c) {
  const CommandArgs args(c.invocation);
  // The target is read before the event name, so when both are bad the page hears about the
  // target.
  auto target = read_target(args);
  if (!target) return fail(c, target.error());
  auto event = read_event_name(args);
  if (!event) return fail(c, event.error());
  emit_event(c.app.backend(), c.state.listeners, *event, args.optional("payload"), *target);
  c.answer(InvokeAnswer::ok(nullptr));
}

// The dispatch compares these names exactly with the part after the "|", as in
// "plugin:event|emit_to".
constexpr std::array<BuiltinCommand, 4> kEventCommands{{
    {"listen", listen},
    {"unlisten", unlisten},
    {"emit", emit},
    {"emit_to", emit_to},
}};

}  // namespace

std::span<const BuiltinCommand> event_commands() { return kEventCommands; }

}  // namespace mirvel::bridge
