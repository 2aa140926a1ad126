// The four event commands with arbitrary arguments. Input: one byte choosing
// two commands run one after the other, then the arguments as JSON text. Scripts the commands write
// into the page are discarded by a backend that does nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/builtin_command.h"
#include "bridge/json_text.h"
#include "shell/app_handle.h"

namespace {

using namespace mirvel;

class DiscardingBackend final : public platform::Backend {
 public:
  int run(platform::BackendCallbacks) override { return 0; }
  bool post(std::function<void()> task) override {
    task();
    return true;
  }
  bool on_loop_thread() const override { return true; }
  void quit(int) override {}
  bool fill_random(std::span<std::uint8_t>) override { return true; }
  Result<void> create_window(const platform::WindowSpec&) override { return {}; }
  Result<void> show_window(const std::string&) override { return {}; }
  Result<void> hide_window(const std::string&) override { return {}; }
  Result<void> unminimize_window(const std::string&) override { return {}; }
  Result<void> focus_window(const std::string&) override { return {}; }
  Result<void> evaluate_script(const std::string&, const std::string& script) override {
    scripts_bytes += script.size();
    return {};
  }
  Result<void> create_tray(const platform::TraySpec&) override { return {}; }
  void remove_trays() override {}
  Result<void> init_hotkeys(const platform::HotKeyOwner&) override { return {}; }
  platform::HotKeyResult register_hotkey(const platform::HotKey&) override { return {}; }
  platform::HotKeyResult unregister_hotkey(const platform::HotKey&) override { return {}; }
  void show_notification(platform::NotificationPayload) override {}
  Result<void> navigate(const std::string&, const std::string&) override { return {}; }
  platform::InstanceClaim claim_instance(const std::string&, const platform::InstanceRequest&) override { return {}; }
  void show_startup_error(const std::string&) override {}
  std::size_t scripts_bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static DiscardingBackend backend;
  static shell::AppHandle app(backend, std::make_shared<shell::AppContext>(), "key", {}, nullptr);

  const auto commands = bridge::find_builtin_namespace("event")->commands;
  // The low bits choose the first command, the next ones the second.
  const bridge::BuiltinCommand* chosen[2] = {&commands[data[0] % commands.size()],
                                             &commands[(data[0] / commands.size()) % commands.size()]};
  auto args = bridge::parse_page_json(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!args) return 0;

  bridge::BridgeState state;  // fresh per input, so listeners do not pile up
  // Two calls on the same state: the second sees what the first registered.
  for (const auto* command_entry : chosen) {
    const auto& command = *command_entry;
    shell::Invocation invocation;
    invocation.full_name = "plugin:event|" + std::string(command.name);
    invocation.command = std::string(command.name);
    invocation.body = *args;
    invocation.webview_label = "main";
    invocation.window_label = "main";
    invocation.respond = [](shell::InvokeAnswer) {};
    command.run(bridge::CommandContext{app, state, invocation});
  }
  return 0;
}
