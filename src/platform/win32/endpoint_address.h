// Which web requests are the bridge endpoint's, and the command path they
// carry. Pure text work, so it runs in the unit tests and under the fuzzer
// without Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirvel::platform::win32 {

// "http://ipc.localhost/plugin%3Aevent%7Clisten?x" -> "/plugin%3Aevent%7Clisten"
// (still percent-encoded, query and fragment left out). Nothing for an
// address of any other scheme, host or port: the web view's request filter is
// a wildcard over the address text and lets such addresses through.
std::optional<std::string> endpoint_path(std::string_view uri);

}  // namespace mirvel::platform::win32
