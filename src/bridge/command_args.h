// Reading a command's named arguments. Failures carry the full
// invalid-arguments text: "invalid args `<arg>` for command `<command>`: <reason>".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/invocation.h"
#include "util/result.h"

namespace mirvel::bridge {

std::string invalid_args_text(std::string_view argument, std::string_view command, std::string_view reason);

class CommandArgs {
 public:
  explicit CommandArgs(const shell::Invocation& invocation);

  // The argument's value; a missing argument is an error.
  Result<const shell::Json*> required(std::string_view name) const;
  // The argument's value, or null when it is missing.
  const shell::Json& optional(std::string_view name) const;
  Result<std::uint32_t> u32(std::string_view name) const;
  Result<std::string> text(std::string_view name) const;

  Error invalid(std::string_view name, std::string_view reason) const;

 private:
  const shell::Json* args_;  // nullptr when the body is not a JSON object
  std::string_view command_;
};

}  // namespace mirvel::bridge
