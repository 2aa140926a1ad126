// The Windows desktop backend: the thread's message loop, Win32 windows with
// WebView2 page views, hot keys, a notification-area icon and toasts. Each
// facility lives in a file of its own; this class ties them to the Backend
// contract and owns them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/win32/hotkeys.h"
#include "platform/win32/message_loop.h"
#include "platform/win32/native_window.h"
#include "platform/win32/page_view.h"
#include "platform/win32/single_instance.h"
#include "platform/win32/toast_notifier.h"
#include "platform/win32/tray_icon.h"
#include "platform/win32/win32_owners.h"

namespace mirvel::platform::win32 {

class Win32Backend final : public Backend {
 public:
  Win32Backend();
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  int run(BackendCallbacks callbacks) override;
  bool post(std::function<void()> task) override;
  bool on_loop_thread() const override;
  void quit(int code) override;
  bool fill_random(std::span<std::uint8_t> out) override;
  Result<void> create_window(const WindowSpec& definition) override;
  Result<void> show_window(const std::string& label) override;
  Result<void> hide_window(const std::string& label) override;
  Result<void> unminimize_window(const std::string& label) override;
  Result<void> focus_window(const std::string& label) override;
  Result<void> evaluate_script(const std::string& webview_label, const std::string& script) override;
  Result<void> create_tray(const TraySpec& definition) override;
  void remove_trays() override;
  Result<void> init_hotkeys(const HotKeyOwner& owner) override;
  HotKeyResult register_hotkey(const HotKey& key) override;
  HotKeyResult unregister_hotkey(const HotKey& key) override;
  void show_notification(NotificationPayload payload) override;
  Result<void> navigate(const std::string& webview_label, const std::string& url) override;
  InstanceClaim claim_instance(const std::string& app_identifier, const InstanceRequest& request) override;
  void show_startup_error(const std::string& message) override;

 private:
  struct WindowEntry {
    std::unique_ptr<PageView> page;
    std::unique_ptr<NativeWindow> window;
  };

  PageView::Hooks page_hooks(const std::string& label);
  void on_window_event(const std::string& label, WindowEvent& event);
  void fail_start(const std::string& message);
  // The backend's own fatal start-up failures: standard error, and the box
  // where that reaches nobody.
  void report_fatal(const std::string& message);
  WindowEntry* find_window(const std::string& label);
  void tear_down();

  // COM first and last: the page views and toasts need it on this thread.
  ComApartment com_;
  std::unique_ptr<MessageLoop> loop_;
  std::optional<std::string> loop_error_;
  BackendCallbacks callbacks_;
  bool loop_running_ = false;
  // A start-up failure to show once the loop has ended (see show_startup_error).
  std::optional<std::string> pending_startup_error_;
  // After the loop: the receiver hands later starts to it.
  std::unique_ptr<SingleInstance> instance_;

  // Declared in the order they may be built; torn down in reverse.
  std::map<std::string, WindowEntry> windows_;
  std::unique_ptr<HotKeys> hotkeys_;
  std::vector<std::unique_ptr<TrayIcon>> trays_;
  std::size_t trays_created_ = 0;
  std::unique_ptr<ToastNotifier> notifier_;
};

}  // namespace mirvel::platform::win32
