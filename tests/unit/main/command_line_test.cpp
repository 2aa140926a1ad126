/*
 * Runs parse_command_line over a table of argument lists and compares either the parsed options or
 * the start of the refusal message. Accepted rows check the background flag, the resolved address
 * and the link; refused rows check only the message.
 */
#include "main/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvel::app {
namespace {

constexpr const char* kService = "https://app.mirvel.io/";

struct CommandLineCase {
  std::vector<std::string> arguments;
  bool ok;
  bool background;
  const char* address;        // when ok
  const char* message_start;  // when refused
};

TEST(CommandLine, BackgroundAndOneLinkOrARefusalWithUsage) {
  // The row with an escape byte expects it spelled out as the four characters \x1b, so the message
  // carries no raw control byte.
  const std::vector<CommandLineCase> cases = {
      {{}, true, false, nullptr, nullptr},
      {{"--background"}, true, true, nullptr, nullptr},
      {{"mirvel:meet/abc"}, true, false, "https://app.mirvel.io/meet/abc", nullptr},
      {{"--background", "mirvel:meet/abc"}, true, true, "https://app.mirvel.io/meet/abc", nullptr},
      {{"--bakground"}, false, false, nullptr, "MIRVEL: unknown argument \"--bakground\"\nusage: mirvel"},
      {{"-x\x1b[2J"}, false, false, nullptr, "MIRVEL: unknown argument \"-x\\x1b[2J\"\nusage: mirvel"},
      {{"mirvel:a", "mirvel:b"}, false, false, nullptr, "MIRVEL: more than one link given\nusage: mirvel"},
      {{"https://evil.example/"}, false, false, nullptr, "MIRVEL: refused the link: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    auto parsed = parse_command_line(c.arguments, kService);
    ASSERT_EQ(parsed.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(parsed.error().message.rfind(c.message_start, 0), 0u) << parsed.error().message;
      continue;
    }
    EXPECT_EQ(parsed->background, c.background);
    EXPECT_EQ(parsed->address.has_value(), c.address != nullptr);
    if (c.address) {
      EXPECT_EQ(*parsed->address, c.address);
      // The link stays as typed while the address is resolved against the service; back() finds it
      // because accepted rows put the link last.
      EXPECT_EQ(*parsed->link, c.arguments.back());
    }
  }
}

}  // namespace
}  // namespace mirvel::app
