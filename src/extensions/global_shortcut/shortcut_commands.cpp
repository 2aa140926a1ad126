// The page commands of the global-shortcut extension. Any other command name,
// "register_all" among them, is left to the bridge's "not found" answer.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "extensions/global_shortcut/global_shortcut_extension.h"
#include "shell/app_handle.h"
#include "shell/page_channel.h"

namespace mirvel::global_shortcut {

namespace {

using shell::InvokeAnswer;
using shell::Json;

// A missing list gives, for example, "invalid args `shortcuts` for command `register`: the
// argument is missing".
Error argument_error(std::string_view argument, std::string_view command, std::string_view reason) {
  return make_error("invalid args `" + std::string(argument) + "` for command `" + std::string(command) +
                    "`: " + std::string(reason));
}

// On success the pointer refers into the invocation's own arguments, so it must not be used after
// they are gone.
Result<const Json*> argument(const shell::Invocation& invocation, std::string_view name) {
  const Json* args = invocation.args();
  if (!args) return argument_error(name, invocation.command, "the arguments are not a JSON object");
  auto found = args->find(name);
  if (found == args->end()) return argument_error(name, invocation.command, "the argument is missing");
  return &*found;
}

// Argument errors name the argument and command; an error from parse_shortcut is passed on with
// the parser's wording alone.
Result<Shortcut> read_shortcut(const shell::Invocation& invocation, std::string_view name) {
  auto value = argument(invocation, name);
  if (!value) return value.error();
  // This check has to come first, because get_ref throws when the value is not a string.
  if (!(*value)->is_string()) return argument_error(name, invocation.command, "expected a shortcut text");
  return parse_shortcut((*value)->get_ref<const std::string&>());
}

// Every text must parse before anything is registered or removed.
Result<std::vector<Shortcut>> read_shortcut_list(const shell::Invocation& invocation, std::string_view name) {
  auto value = argument(invocation, name);
  if (!value) return value.error();
  const Json& list = **value;
  if (!list.is_array()) return argument_error(name, invocation.command, "expected a list of shortcut texts");
  // The kinds of all items are checked before any text is parsed, so a list holding an unreadable
  // text and a number is reported as a wrong list, not as a parse error. An empty list passes and
  // yields no shortcuts.
  for (const auto& item : list) {
    if (!item.is_string()) return argument_error(name, invocation.command, "expected a list of shortcut texts");
  }
  std::vector<Shortcut> shortcuts;
  for (const auto& item : list) {
    auto parsed = parse_shortcut(item.get_ref<const std::string&>());
    // The first text that fails ends the reading, so the caller gets the whole list or an error
    // and never a part of it.
    if (!parsed) return parsed.error();
    shortcuts.push_back(*parsed);
  }
  return shortcuts;
}

Result<std::shared_ptr<shell::PageChannel>> read_channel(const shell::Invocation& invocation, std::string_view name) {
  auto value = argument(invocation, name);
  if (!value) return value.error();
  // The opener may be unset, so it is tested before the call.
  if (!invocation.open_channel) return argument_error(name, invocation.command, "no page channel can be opened here");
  auto channel = invocation.open_channel(**value);
  if (!channel) return argument_error(name, invocation.command, channel.error().message);
  // A successful result can still hold a null pointer. It is refused here because the handler made
  // for "register" uses the channel without testing it.
  if (!*channel) return argument_error(name, invocation.command, "no page channel was opened");
  return std::move(*channel);
}

// Member order matters to the page: shortcut, id, state.
std::string event_json(const Shortcut& shortcut, const ShortcutEvent& event) {
  // The ordered type keeps the order of insertion. Plain nlohmann::json sorts its keys and would
  // put id before shortcut.
  nlohmann::ordered_json object;
  object["shortcut"] = shortcut.canonical_text();
  object["id"] = event.id;
  object["state"] = state_name(event.state);
  // Compact output on one line; bytes that are not valid UTF-8 are replaced, where the default
  // handler would throw in the middle of an event.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Success carries no data, so the page receives null; a failure passes its message on unchanged.
InvokeAnswer answer(const Result<void>& result) {
  if (!result) return InvokeAnswer::error_text(result.error().message);
  return InvokeAnswer::ok(nullptr);
}

// An empty optional means that the command name is unknown here. A known command that fails still
// yields an answer, one that holds the error text, and its arguments are read in full before the
// extension is asked to change anything.
std::optional<InvokeAnswer> answer_command(GlobalShortcutExtension& extension, shell::AppHandle& app,
                                          const shell::Invocation& invocation) {
  const std::string& command = invocation.command;
  if (command == "register") {
    auto shortcuts = read_shortcut_list(invocation, "shortcuts");
    if (!shortcuts) return InvokeAnswer::error_text(shortcuts.error().message);
    // Read after the shortcuts, so a list that fails to parse opens no channel.
    auto channel = read_channel(invocation, "handler");
    if (!channel) return InvokeAnswer::error_text(channel.error().message);
    // The closure owns a share of the channel, which therefore lives as long as any copy of the
    // handler. One handler serves the whole list; the page tells the shortcuts apart by the
    // members of the event.
    ShortcutHandler to_page = [channel = *channel](shell::AppHandle&, const Shortcut& shortcut,
                                                   const ShortcutEvent& event) {
      channel->send_json_text(event_json(shortcut, event));
    };
    return answer(extension.register_shortcuts(app, *shortcuts, to_page));
  }
  if (command == "unregister") {
    auto shortcuts = read_shortcut_list(invocation, "shortcuts");
    if (!shortcuts) return InvokeAnswer::error_text(shortcuts.error().message);
    return answer(extension.unregister_shortcuts(app, *shortcuts));
  }
  // Takes no arguments, so none are read or checked.
  if (command == "unregister_all") return answer(extension.unregister_all(app));
  if (command == "is_registered") {
    auto shortcut = read_shortcut(invocation, "shortcut");
    if (!shortcut) return InvokeAnswer::error_text(shortcut.error().message);
    return InvokeAnswer::ok(extension.is_registered(*shortcut));
  }
  return std::nullopt;
}

}  // namespace

// False leaves the command unanswered for the caller to deal with; respond is not called in that
// case. True means the command was handled here, even when the answer is an error.
bool GlobalShortcutExtension::handle_command(shell::AppHandle& app, shell::Invocation& invocation) {
  auto answered = answer_command(*this, app, invocation);
  if (!answered) return false;
  // Without a responder the answer is dropped, but the command has already taken effect.
  if (invocation.respond) invocation.respond(std::move(*answered));
  return true;
}

}  // namespace mirvel::global_shortcut
