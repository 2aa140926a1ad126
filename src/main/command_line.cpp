/*
 * Turns the arguments into one launch request in a single pass, stopping at the first one it
 * cannot accept. Links go through platform::service_address_for_link, and text echoed in an
 * unknown-argument error goes through quoted().
 */
#include "main/command_line.h"

#include <cstdio>

#include "platform/meeting_link.h"

namespace mirvel::app {

namespace {

// An argument shown back on standard error: printable ASCII only, and short.
std::string quoted(std::string_view argument) {
  constexpr std::size_t kShown = 64;
  std::string out = "\"";
  for (std::size_t i = 0; i < argument.size() && i < kShown; ++i) {
    auto c = static_cast<unsigned char>(argument[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      // Holds the longest escape, four characters and the terminating NUL: byte 0x0a becomes \x0a.
      // The 64 limit counts input bytes, so 64 escaped bytes print as 256 characters.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  if (argument.size() > kShown) out += "...";
  return out + "\"";
}

Error usage_error(const std::string& what) { return make_error("MIRVEL: " + what + "\n" + kUsageLine); }

}  // namespace

Result<LaunchRequest> parse_command_line(std::span<const std::string> arguments, std::string_view service_url) {
  LaunchRequest request;
  for (const auto& argument : arguments) {
    // Must precede the dash test, which would refuse this option too. Repeating it is harmless.
    if (argument == kBackgroundOption) {
      request.background = true;
    } else if (argument.starts_with("-")) {
      return usage_error("unknown argument " + quoted(argument));
    } else if (request.link) {
      return usage_error("more than one link given");
    } else {
      auto address = platform::service_address_for_link(argument, service_url);
      if (!address) return make_error("MIRVEL: refused the link: " + address.error().message);
      request.link = argument;
      request.address = std::move(address).value();
    }
  }
  return request;
}

}  // namespace mirvel::app
