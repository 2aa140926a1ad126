/*
 * Looks up a command's arguments by name in its JSON body and converts them to the type the caller
 * asks for. The typed readers go through the required lookup first, so a missing argument and one
 * of the wrong type fail with the same message form. The reader holds a pointer into the
 * invocation and a view of its command name, so the invocation must outlive it.
 */
#include "bridge/command_args.h"

#include "bridge/json_text.h"

namespace mirvel::bridge {

namespace {

// optional() returns a reference, so the null for a missing argument needs an object that outlives
// the call.
const shell::Json kNull = nullptr;

// The value as the page sent it, shortened to keep the message readable.
std::string found_text(const shell::Json& value) {
  constexpr std::size_t kMaxShown = 64;
  std::string text = json_text(value);
  if (text.size() > kMaxShown) {
    // text[cut] is the first byte dropped. With a two-byte character at bytes 63 and 64, byte 64
    // is a continuation byte, so the cut moves back to 63.
    std::size_t cut = kMaxShown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // keep whole characters
    text = text.substr(0, cut) + "...";
  }
  return ", found " + text;
}

}  // namespace

std::string invalid_args_text(std::string_view argument, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(argument) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

CommandArgs::CommandArgs(const shell::Invocation& invocation)
    : args_(invocation.args()), command_(invocation.command) {}

Error CommandArgs::invalid(std::string_view name, std::string_view reason) const {
  return make_error(invalid_args_text(name, command_, reason));
}

Result<const shell::Json*> CommandArgs::required(std::string_view name) const {
  if (args_) {
    if (auto found = args_->find(name); found != args_->end()) return &*found;
  }
  return invalid(name, args_ ? "the argument is missing" : "the arguments are not a JSON object");
}

const shell::Json& CommandArgs::optional(std::string_view name) const {
  if (args_) {
    if (auto found = args_->find(name); found != args_->end()) return *found;
  }
  return kNull;
}

Result<std::uint32_t> CommandArgs::u32(std::string_view name) const {
  auto value = required(name);
  if (!value) return value.error();
  const shell::Json& json = **value;
  if (json.is_number_unsigned() && json.get<std::uint64_t>() <= UINT32_MAX)
    return static_cast<std::uint32_t>(json.get<std::uint64_t>());
  // Accepts non-negative values stored as signed integers. 4294967296 and -1 fail both tests, and
  // so does 1.0, which is held as a float.
  if (json.is_number_integer() && json.get<std::int64_t>() >= 0 && json.get<std::int64_t>() <= UINT32_MAX)
    return static_cast<std::uint32_t>(json.get<std::int64_t>());
  return invalid(name, "expected an unsigned 32-bit integer" + found_text(json));
}

Result<std::string> CommandArgs::text(std::string_view name) const {
  auto value = required(name);
  if (!value) return value.error();
  if (!(*value)->is_string()) return invalid(name, "expected a string" + found_text(**value));
  return (*value)->get<std::string>();
}

}  // namespace mirvel::bridge
