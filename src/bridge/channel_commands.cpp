// The channel-data fetch command: the page collects data that was too large
// to travel inside an evaluated script.
#include <array>

#include "bridge/builtin_command.h"
#include "bridge/error_answer.h"
#include "bridge/command_name.h"
#include "config/access_policy.h"
#include "bridge/endpoint_request_parser.h"
#include "bridge/http_fields.h"

namespace mirvel::bridge {

namespace {

using shell::InvokeAnswer;

void fetch(const CommandContext& c) {
  const std::string* header = find_header(c.invocation.headers, kChannelIdHeader);
  // A missing header and one that is not a decimal 32-bit number end in the same refusal.
  const auto id = header ? parse_decimal_u32(*header) : std::nullopt;
  if (!id) return c.answer(error_answer("missing channel id header"));
  // Taking removes the entry, so a second fetch of the same id finds nothing. An id queued for
  // another web view gets the same answer and stays queued.
  auto data = c.state.channel_queue->take(*id, c.invocation.webview_label);
  if (!data) return c.answer(error_answer("data not found"));
  if (auto* bytes = std::get_if<shell::Bytes>(&*data)) return c.answer(InvokeAnswer::ok_bytes(std::move(*bytes)));
  // The text alternative is passed on as ready JSON, not encoded again as a JSON string.
  c.answer(InvokeAnswer{InvokeAnswer::Kind::OkJson, std::move(std::get<std::string>(*data)), {}});
}

constexpr std::array<BuiltinCommand, 1> kChannelCommands{{
    {split_command_name(policy::kChannelFetchCommand).command, fetch},
}};

}  // namespace

std::span<const BuiltinCommand> channel_commands() { return kChannelCommands; }

}  // namespace mirvel::bridge
