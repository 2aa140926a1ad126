#include "platform/win32/win32_backend.h"

#include <cstdio>
#include <utility>

#include "platform/win32/dpi_awareness.h"
#include "platform/win32/random_source.h"
#include "platform/win32/startup_error_box.h"
#include "platform/win32/user_folders.h"

namespace mirvel::platform::win32 {

namespace {
constexpr int kStartFailureExitCode = 101;
constexpr const char* kSetupFailedPrefix = "Failed to setup app: ";

Error no_window(const std::string& label) { return make_error("no window labelled \"" + label + "\""); }
}  // namespace

Win32Backend::Win32Backend() {
  // Before the first window: sizes are logical pixels on every monitor.
  become_dpi_aware();
  auto loop = MessageLoop::create();
  if (loop)
    loop_ = std::move(loop).value();
  else
    loop_error_ = loop.error().message;
}

Win32Backend::~Win32Backend() { tear_down(); }

// ---- event loop -------------------------------------------------------------

int Win32Backend::run(BackendCallbacks callbacks) {
  if (!loop_) {
    report_fatal("error while running MIRVEL: " + loop_error_.value_or("no event loop"));
    return kStartFailureExitCode;
  }
  if (FAILED(com_.result()) && com_.result() != RPC_E_CHANGED_MODE) {
    report_fatal("error while running MIRVEL: COM could not be initialised on the main thread");
    return kStartFailureExitCode;
  }
  callbacks_ = std::move(callbacks);
  loop_->post([this] {
    if (callbacks_.ready) callbacks_.ready();
  });
  loop_running_ = true;
  int code = loop_->run();
  loop_running_ = false;
  tear_down();
  if (pending_startup_error_) show_startup_error_box(*pending_startup_error_);
  return code;
}

bool Win32Backend::post(std::function<void()> task) { return loop_ && loop_->post(std::move(task)); }

bool Win32Backend::on_loop_thread() const { return loop_ && loop_->on_loop_thread(); }

void Win32Backend::quit(int code) {
  if (loop_) loop_->quit(code);
}

void Win32Backend::tear_down() {
  hotkeys_.reset();
  remove_trays();
  notifier_.reset();
  // Pages before their windows: a page view's controller belongs to its window.
  for (auto& [label, entry] : windows_) entry.page.reset();
  windows_.clear();
}

bool Win32Backend::fill_random(std::span<std::uint8_t> out) { return fill_random_bytes(out); }

// ---- windows ------------------------------------------------------------------

PageView::Hooks Win32Backend::page_hooks(const std::string& label) {
  PageView::Hooks hooks;
  hooks.endpoint_request = [this, label](EndpointRequest request, EndpointResponder respond) {
    request.webview_label = label;
    if (callbacks_.endpoint_request) callbacks_.endpoint_request(std::move(request), std::move(respond));
  };
  hooks.posted_message = [this, label](std::string text, std::string url) {
    if (callbacks_.posted_message) callbacks_.posted_message(label, std::move(text), std::move(url));
  };
  hooks.document_lost = [this, label] {
    if (callbacks_.document_lost) callbacks_.document_lost(label);
  };
  // The web view is set up after create_window has returned; when that
  // fails there is no page to show, which ends start-up like a window that
  // could not be built.
  hooks.fatal = [this](std::string message) { fail_start(kSetupFailedPrefix + message); };
  hooks.post = [this](std::function<void()> task) { return post(std::move(task)); };
  return hooks;
}

void Win32Backend::fail_start(const std::string& message) {
  if (loop_ && loop_->quitting()) return;
  report_fatal(message);
  remove_trays();
  quit(kStartFailureExitCode);
}

Win32Backend::WindowEntry* Win32Backend::find_window(const std::string& label) {
  auto found = windows_.find(label);
  if (found == windows_.end() || !found->second.window || found->second.window->destroyed()) return nullptr;
  return &found->second;
}

Result<void> Win32Backend::create_window(const WindowSpec& definition) {
  if (windows_.contains(definition.label))
    return make_error("a window labelled \"" + definition.label + "\" exists already");
  auto folder = profile_folder(definition.profile_name);
  if (!folder) return folder.error();

  auto window = NativeWindow::create(
      definition, [this, label = definition.label](WindowEvent& event) { on_window_event(label, event); });
  if (!window) return window.error();
  auto page = PageView::create((*window)->handle(), definition, *folder, page_hooks(definition.label));
  if (!page) return page.error();

  PageView* view = page->get();
  (*window)->set_layout_sink([view](const RECT& client) { view->resize(client); });
  (*window)->set_focus_sink([view] { view->focus(); });
  (*window)->set_move_sink([view] { view->parent_moved(); });
  (*window)->set_visibility_sink([view](bool visible) { view->set_visible(visible); });
  (*window)->present();
  windows_.emplace(definition.label, WindowEntry{std::move(page).value(), std::move(window).value()});
  // Told once create_window has returned, so the shell knows the window by then.
  post([this, label = definition.label] {
    if (find_window(label) == nullptr) return;
    WindowEvent event{WindowEventKind::WebviewCreated, WebviewCreation{label}};
    on_window_event(label, event);
  });
  return {};
}

void Win32Backend::on_window_event(const std::string& label, WindowEvent& event) {
  if (event.kind == WindowEventKind::Destroyed) {
    // The system is still inside the window's destruction: forget it a turn later.
    post([this, label] {
      auto found = windows_.find(label);
      if (found != windows_.end() && found->second.window && found->second.window->destroyed()) {
        found->second.page.reset();
        windows_.erase(found);
      }
    });
  }
  if (callbacks_.window_event) callbacks_.window_event(label, event);
}

Result<void> Win32Backend::show_window(const std::string& label) {
  auto* entry = find_window(label);
  if (entry == nullptr) return no_window(label);
  entry->window->show();
  return {};
}

Result<void> Win32Backend::hide_window(const std::string& label) {
  auto* entry = find_window(label);
  if (entry == nullptr) return no_window(label);
  entry->window->hide();
  return {};
}

Result<void> Win32Backend::unminimize_window(const std::string& label) {
  auto* entry = find_window(label);
  if (entry == nullptr) return no_window(label);
  entry->window->unminimize();
  return {};
}

Result<void> Win32Backend::focus_window(const std::string& label) {
  auto* entry = find_window(label);
  if (entry == nullptr) return no_window(label);
  entry->window->focus();
  return {};
}

Result<void> Win32Backend::evaluate_script(const std::string& webview_label, const std::string& script) {
  auto* entry = find_window(webview_label);
  if (entry == nullptr) return make_error("no web view labelled \"" + webview_label + "\"");
  entry->page->evaluate(script);
  return {};
}

Result<void> Win32Backend::navigate(const std::string& webview_label, const std::string& url) {
  auto* entry = find_window(webview_label);
  if (entry == nullptr) return make_error("no web view labelled \"" + webview_label + "\"");
  entry->page->navigate(url);
  return {};
}

// ---- one instance and start-up errors ------------------------------------------

InstanceClaim Win32Backend::claim_instance(const std::string& app_identifier, const InstanceRequest& request) {
  // The receiver answers inside WM_COPYDATA; the request is handled a turn later.
  auto outcome = SingleInstance::claim(app_identifier, request, [this](InstanceRequest handed) {
    // The later start has its answer already; a refusal is said by the handler.
    return post([this, handed = std::move(handed)] {
      if (callbacks_.activation) (void)callbacks_.activation(handed);
    });
  });
  instance_ = std::move(outcome.held);
  return outcome.claim;
}

void Win32Backend::report_fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  show_startup_error(message);
}

void Win32Backend::show_startup_error(const std::string& message) {
  if (has_standard_error()) return;
  // A modal box inside the loop would run posted work from within the
  // failing handler: it waits until the loop has ended, still before exit.
  if (loop_running_) {
    if (!pending_startup_error_) pending_startup_error_ = message;
    return;
  }
  show_startup_error_box(message);
}

// ---- tray and notifications ---------------------------------------------------

Result<void> Win32Backend::create_tray(const TraySpec& definition) {
  TraySpec named = definition;
  if (named.id.empty()) named.id = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++trays_created_);
  // A selection is handed on a turn later, so a handler that ends the app
  // never removes the icon from inside the icon's own menu.
  auto tray = TrayIcon::create(named, [this](const std::string& item_id) {
    post([this, item_id] {
      if (callbacks_.menu_selection) callbacks_.menu_selection(item_id);
    });
  });
  if (!tray) return tray.error();
  trays_.push_back(std::move(tray).value());
  return {};
}

void Win32Backend::remove_trays() { trays_.clear(); }

void Win32Backend::show_notification(NotificationPayload payload) {
  // Only the toast form means anything on this desktop.
  auto* toast = std::get_if<ToastXml>(&payload);
  if (toast == nullptr) return;
  if (!on_loop_thread()) {
    post([this, toast = std::move(*toast)] { show_notification(toast); });
    return;
  }
  if (!notifier_) {
    // A click arrives on a thread of the notification platform: hand it to the
    // loop, where it brings the main window forward like a later start would.
    notifier_ = std::make_unique<ToastNotifier>([this] {
      post([this] {
        if (callbacks_.activation) (void)callbacks_.activation(InstanceRequest{});
      });
    });
  }
  notifier_->show(*toast);
}

// ---- system-wide shortcuts ------------------------------------------------------

// Windows hot keys belong to the desktop session, not to an application.
Result<void> Win32Backend::init_hotkeys(const HotKeyOwner& /*owner*/) {
  if (hotkeys_) return {};
  // Presses arrive on the loop thread, releases on a watcher thread; both
  // reach the handlers through the loop, one at a time.
  auto facility = HotKeys::create([this](std::uint32_t id, KeyState state) {
    post([this, id, state] {
      if (callbacks_.hotkey) callbacks_.hotkey(id, state);
    });
  });
  if (!facility) return facility.error();
  hotkeys_ = std::move(facility).value();
  return {};
}

HotKeyResult Win32Backend::register_hotkey(const HotKey& key) {
  if (!hotkeys_) return {HotKeyStatus::Failed, "the shortcut facility is not set up"};
  return hotkeys_->register_key(key);
}

HotKeyResult Win32Backend::unregister_hotkey(const HotKey& key) {
  if (!hotkeys_) return {HotKeyStatus::Failed, "the shortcut facility is not set up"};
  return hotkeys_->unregister_key(key);
}

}  // namespace mirvel::platform::win32
