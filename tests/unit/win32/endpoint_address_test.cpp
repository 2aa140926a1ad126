/*
 * Checks that a path is returned only for addresses whose parsed scheme, host and port match the
 * local endpoint.
 */
#include "platform/win32/endpoint_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mirvel::platform::win32 {
namespace {

// An empty path means that the address must not be taken for the endpoint.
struct AddressCase {
  const char* uri;
  std::optional<std::string> path;
};

TEST(EndpointAddress, TakesThePathOfTheEndpointOnlyAndKeepsItsEncoding) {
  // Query and fragment are cut off, but escapes such as %3A stay encoded. The refused addresses
  // resemble the endpoint as text yet differ in host, port or scheme; in the one with user@, the
  // host begins after the @.
  const AddressCase cases[] = {
      {"http://ipc.localhost/plugin%3Aevent%7Clisten", "/plugin%3Aevent%7Clisten"},
      {"http://ipc.localhost/", "/"},
      {"http://ipc.localhost", "/"},
      {"http://IPC.LOCALHOST/plugin%3Aapp%7Cname", "/plugin%3Aapp%7Cname"},
      {"http://ipc.localhost:80/x", "/x"},  // the default port is the same address
      {"http://ipc.localhost/plugin%3Aapp%7Cname?x=1#top", "/plugin%3Aapp%7Cname"},
      // Addresses a wildcard filter over the text would let through.
      {"http://ipc.localhost.example/plugin", std::nullopt},
      {"http://ipc.localhost:8080/plugin", std::nullopt},
      {"https://ipc.localhost/plugin", std::nullopt},
      {"http://user@ipc.localhost.example.org/", std::nullopt},
      {"not an address", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(endpoint_path(c.uri), c.path) << c.uri;
}

}  // namespace
}  // namespace mirvel::platform::win32
