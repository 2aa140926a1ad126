// The Linux desktop backend: GTK 3 on X11, WebKitGTK 4.1 web views, X key
// grabs for system-wide shortcuts (the desktop portal's in a Wayland
// session), the tray and notifications over D-Bus.
// Each facility lives in a file of its own; this class ties them to the
// Backend contract and owns them.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/gtk/desktop_notifier.h"
#include "platform/gtk/file_drag_watch.h"
#include "platform/gtk/glib_owners.h"
#include "platform/gtk/instance_name.h"
#include "platform/gtk/ipc_scheme_server.h"
#include "platform/gtk/loop_task_queue.h"
#include "platform/gtk/native_window.h"
#include "platform/gtk/page_view.h"
#include "platform/gtk/portal_hotkeys.h"
#include "platform/gtk/single_instance.h"
#include "platform/gtk/theme_watch.h"
#include "platform/gtk/tray_icon.h"
#include "platform/gtk/x11_hotkeys.h"

namespace mirvel::platform::gtk {

// Limits the client runs with; tests shorten them.
struct BackendTuning {
  PageLimits page;
  // How long the desktop portal may take to answer a shortcuts request.
  std::chrono::milliseconds portal_answer = PortalHotKeys::kDefaultAnswerWait;
};

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(BackendTuning tuning = {});
  ~GtkBackend() override;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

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
  // Hands a later start's request, or a notification click, to the shell;
  // returns its answer.
  Result<void> activate(const InstanceRequest& request, std::string startup_id);

  struct WindowEntry {
    std::unique_ptr<PageView> page;
    std::unique_ptr<NativeWindow> window;
    std::unique_ptr<FileDragWatch> drags;
  };

  static int on_ready(void* self);
  void on_window_event(const std::string& label, WindowEvent& event);
  void on_theme(Theme theme);
  WindowEntry* find_window(const std::string& label);
  std::string label_of(WebKitWebView* view) const;
  WebKitWebContext* profile_context(const std::string& profile_name);
  void deliver_hotkey(std::uint32_t id, KeyState state);
  void fall_back_to_x11_grabs();
  void say_shortcuts_need_focus(const std::vector<HotKey>& keys);
  void tear_down();

  BackendTuning tuning_;
  std::shared_ptr<LoopTaskQueue> queue_;
  BackendCallbacks callbacks_;
  std::atomic<bool> quit_requested_{false};
  std::atomic<int> exit_code_{0};

  // Declared in the order they may be built; torn down in reverse.
  std::unique_ptr<IpcSchemeServer> ipc_;
  std::map<std::string, GRef<WebKitWebContext>> contexts_;
  std::map<std::string, WindowEntry> windows_;
  std::unique_ptr<ThemeWatch> theme_;
  // X key grabs always; in a Wayland session the portal's shortcuts first,
  // with the grabs (working only while an XWayland window has focus) as the
  // fallback when the desktop offers or grants none.
  HotKeyOwner hotkey_owner_;
  std::unique_ptr<X11HotKeys> hotkeys_;
  std::unique_ptr<PortalHotKeys> portal_hotkeys_;
  // Owned from claim_instance() on; in a Wayland session the portal's
  // shortcuts go only to the owner.
  std::unique_ptr<InstanceName> instance_name_;
  std::unique_ptr<ApplicationInterface> application_;
  // The startup id or activation token of the activation being handled
  // (a later start, a notification click), for the window it shows.
  std::string activation_startup_id_;
  bool grabs_need_focus_ = false;
  bool said_shortcuts_need_focus_ = false;
  std::vector<std::unique_ptr<TrayIcon>> trays_;
  std::size_t trays_created_ = 0;
  std::unique_ptr<DesktopNotifier> notifier_;
};

}  // namespace mirvel::platform::gtk
