// Runs one Win32 facility of the client under test (Wine here) and reports
// what it did on stdout, one line, so that the test can judge it from Linux.
//   random                 two 32-byte draws: "random <source> <hex> <hex>"
//   profile-folder <name>  "folder <path>" or "error <message>" (exit 1)
//   toast <identity>       "toast 0x<HRESULT of showing one toast now>"
//   toast-async <identity> hands two toasts to the notifier and ends at once;
//                          nothing may be written and the exit code stays 0
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/random_source.h"
#include "platform/win32/text_encoding.h"
#include "platform/win32/toast_notifier.h"
#include "platform/win32/user_folders.h"
#include "platform/win32/winrt_toast.h"

namespace {

using namespace mirvel::platform;

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char digits[3];
  for (std::uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    out += digits;
  }
  return out;
}

ToastXml sample_toast(std::string identity) {
  return ToastXml{.app_identity = std::move(identity),
                  .xml =
                      "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\"><text>A</text>"
                      "<text>B</text></binding></visual><audio silent=\"true\"/></toast>"};
}

int random_draws() {
  std::vector<std::uint8_t> first(32), second(32);
  if (!win32::fill_random_bytes(first) || !win32::fill_random_bytes(second)) {
    std::printf("error random source failed\n");
    return 1;
  }
  std::printf("random %s %s %s\n", win32::random_source_name(), hex(first).c_str(), hex(second).c_str());
  return 0;
}

int profile_folder(const std::string& name) {
  auto folder = win32::profile_folder(name);
  if (!folder) {
    std::printf("error %s\n", folder.error().message.c_str());
    return 1;
  }
  std::printf("folder %s\n", win32::narrow(*folder).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "random") return random_draws();
  if (args.size() == 2 && args[0] == "profile-folder") return profile_folder(std::string(args[1]));
  if (args.size() == 2 && args[0] == "toast") {
    std::printf("toast 0x%08lx\n",
                static_cast<unsigned long>(win32::show_toast_now(sample_toast(std::string(args[1])))));
    return 0;
  }
  if (args.size() == 2 && args[0] == "toast-async") {
    win32::ToastNotifier notifier;
    notifier.show(sample_toast(std::string(args[1])));
    notifier.show(sample_toast(std::string(args[1])));
    return 0;
  }
  std::fprintf(stderr, "usage: facility_probe random | profile-folder <name> | toast[-async] <identity>\n");
  return 2;
}
