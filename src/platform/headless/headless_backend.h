// An in-process backend without a desktop. It runs a real event loop on the
// thread that calls run(), records every request it receives in order, and
// lets tests deliver the events a desktop would (close requests, menu
// selections, hot-key presses, page requests) or make creation steps fail.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"

namespace mirvel::platform {

struct HeadlessWindowState {
  WindowSpec definition;
  bool visible = true;
  bool minimized = false;
};

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();

  // ---- Backend ----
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

  // ---- what a test sets up before run() ----
  void fail_window_creation(std::string message) { window_failure_ = std::move(message); }
  void fail_tray_creation(std::string message) { tray_failure_ = std::move(message); }
  void fail_hotkey_facility(std::string message) { hotkey_facility_failure_ = std::move(message); }
  void fail_random_source() { random_fails_ = true; }
  // What claim_instance() answers, as if another instance ran (or not).
  void answer_instance_claim(InstanceClaim claim) { instance_claim_ = std::move(claim); }
  // Another program holds this combination: registering it is refused as taken.
  void occupy_hotkey(std::uint32_t modifiers, std::string key_code);
  void fail_hotkey_registration(std::string system_error) { hotkey_failure_ = std::move(system_error); }

  // ---- events a test delivers; call them on the loop thread (e.g. from post()) ----
  bool deliver_close_request(const std::string& label);  // true when vetoed
  void deliver_minimize(const std::string& label);
  // Any other window event as the desktop reports it, payload included (a
  // resize, a move, a file drop, ...). Returns the event as the handlers left it.
  WindowEvent deliver_window_event(const std::string& label, WindowEvent event);
  void deliver_menu_selection(const std::string& item_id);
  void deliver_hotkey(std::uint32_t id, KeyState state);
  void deliver_endpoint_request(EndpointRequest request, EndpointResponder respond);
  void deliver_posted_message(const std::string& label, std::string text, std::string document_url);
  void deliver_document_lost(const std::string& label);
  // What the activation callback answered (ok when there is none).
  Result<void> deliver_activation(const InstanceRequest& request);

  // ---- what a test reads afterwards ----
  // Every request in order, e.g. "window.create main", "window.show main",
  // "tray.create", "hotkey.register 34078756", "notification".
  std::vector<std::string> requests() const;
  std::optional<HeadlessWindowState> window(const std::string& label) const;
  std::optional<std::string> active_window() const;
  std::vector<TraySpec> trays() const;
  std::set<std::uint32_t> registered_hotkeys() const;
  // Whom init_hotkeys() was told holds the shortcuts.
  HotKeyOwner hotkey_owner() const;
  std::vector<std::pair<std::string, std::string>> evaluated_scripts() const;  // (web view label, script)
  std::vector<NotificationPayload> notifications() const;
  // (web view label, address) of every navigate() call.
  std::vector<std::pair<std::string, std::string>> navigations() const;
  // The request claim_instance() was asked to hand over, if it was called.
  std::optional<InstanceRequest> claimed_with() const;
  std::vector<std::string> startup_errors() const;

 private:
  void record(std::string entry);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool accepting_ = true;
  bool quitting_ = false;
  int exit_code_ = 0;
  std::thread::id loop_thread_;
  BackendCallbacks callbacks_;

  std::vector<std::string> requests_;
  std::map<std::string, HeadlessWindowState> windows_;
  std::optional<std::string> active_;
  std::vector<TraySpec> trays_;
  std::size_t trays_created_ = 0;
  std::map<std::uint32_t, HotKey> hotkeys_;
  std::set<std::pair<std::uint32_t, std::string>> occupied_;
  bool hotkeys_ready_ = false;
  HotKeyOwner hotkey_owner_;
  std::vector<std::pair<std::string, std::string>> scripts_;
  std::vector<NotificationPayload> notifications_;
  std::vector<std::pair<std::string, std::string>> navigations_;
  InstanceClaim instance_claim_;
  std::optional<InstanceRequest> claimed_with_;
  std::vector<std::string> startup_errors_;

  std::optional<std::string> window_failure_, tray_failure_, hotkey_facility_failure_, hotkey_failure_;
  bool random_fails_ = false;
};

}  // namespace mirvel::platform
