// Runs one Win32 facility of the client under test (Wine here) and reports
// what it did on stdout, one line, so that the test can judge it from Linux.
//   random                 two 32-byte draws: "random <source> <hex> <hex>"
//   profile-folder <name>  "folder <path>" or "error <message>" (exit 1)
//   toast <identity>       "toast 0x<HRESULT of showing one toast now>"
//   toast-async <identity> hands two toasts to the notifier and ends at once;
//                          nothing may be written and the exit code stays 0
//   toast-click            the click handler invoked as Windows does, from a
//                          thread of its own, while a message loop runs:
//                          "invoke 0x<HRESULT>", "activation on-loop <0|1>
//                          clicked-elsewhere <0|1>", then again once the toasts
//                          are closed: "invoke-after-close 0x<HRESULT>",
//                          and "activations <count>"
//   toast-keep             how many kept toasts go when: "kept <n> released
//                          <n>" after 25 toasts, after close, after one more
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/message_loop.h"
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
  return ToastXml{
      .app_identity = std::move(identity),
      .xml =
          "<toast duration=\"short\" launch=\"open\"><visual><binding template=\"ToastGeneric\"><text>A</text>"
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

int toast_click() {
  auto loop = win32::MessageLoop::create();
  if (!loop) {
    std::printf("error %s\n", loop.error().message.c_str());
    return 1;
  }
  win32::MessageLoop& on = **loop;
  std::atomic<int> activations{0};
  std::shared_ptr<win32::ShownToasts> shown;
  // What the backend does with a click: post, and act on the loop.
  shown = std::make_shared<win32::ShownToasts>([&] {
    bool elsewhere = !on.on_loop_thread();
    on.post([&, elsewhere] {
      ++activations;
      std::printf("activation on-loop %d clicked-elsewhere %d\n", on.on_loop_thread() ? 1 : 0, elsewhere ? 1 : 0);
      shown->close();
      std::printf("invoke-after-close 0x%08lx\n",
                  static_cast<unsigned long>(win32::invoke_click_handler_as_windows_does(shown)));
      // Anything the second click posted would run before this.
      on.post([&] { on.quit(0); });
    });
  });
  on.post([&] {
    std::printf("invoke 0x%08lx\n", static_cast<unsigned long>(win32::invoke_click_handler_as_windows_does(shown)));
  });
  int code = on.run();
  std::printf("activations %d\n", activations.load());
  return code;
}

int toast_keep() {
  win32::ShownToasts shown([] {});
  int released = 0;
  auto keep_one = [&] { shown.keep([&] { ++released; }); };
  for (int i = 0; i < 25; ++i) keep_one();
  std::printf("kept %zu released %d\n", shown.kept_count(), released);
  shown.close();
  std::printf("kept %zu released %d\n", shown.kept_count(), released);
  keep_one();
  std::printf("kept %zu released %d\n", shown.kept_count(), released);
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
  if (args.size() == 1 && args[0] == "toast-click") return toast_click();
  if (args.size() == 1 && args[0] == "toast-keep") return toast_keep();
  std::fprintf(stderr,
               "usage: facility_probe random | profile-folder <name> | toast[-async] <identity> | toast-click | "
               "toast-keep\n");
  return 2;
}
