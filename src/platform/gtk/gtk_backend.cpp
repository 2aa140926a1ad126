#include "platform/gtk/gtk_backend.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "platform/gtk/random_source.h"
#include "platform/gtk/shortcut_texts.h"
#include "platform/gtk/startup_error_dialog.h"
#include "platform/gtk/web_profile.h"
#include "platform/gtk/webrtc_check.h"
#include "platform/gtk/x11_session.h"

namespace mirvel::platform::gtk {

namespace {
constexpr int kStartFailureExitCode = 101;

Error no_window(const std::string& label) { return make_error("no window labelled \"" + label + "\""); }
}  // namespace

GtkBackend::GtkBackend(BackendTuning tuning) : tuning_(tuning), queue_(LoopTaskQueue::create()) {
  // The thread that creates the backend is the one that will run the loop.
  queue_->bind_loop_thread();
}

GtkBackend::~GtkBackend() {
  queue_->close();
  tear_down();
}

// ---- event loop -------------------------------------------------------------

int GtkBackend::run(BackendCallbacks callbacks) {
  queue_->bind_loop_thread();
  if (auto started = start_gtk_on_x11(); !started) {
    // Nothing can be shown without a display; there is no other way to say so.
    std::fprintf(stderr, "%s\n", started.error().message.c_str());
    std::fflush(stderr);
    queue_->close();
    return kStartFailureExitCode;
  }
  callbacks_ = std::move(callbacks);
  set_webrtc_notice_sink([this](const FreedesktopNotify& notice) { show_notification(notice); });
  if (!quit_requested_) {
    // Runs first once the loop turns, ahead of any posted work.
    g_idle_add_full(G_PRIORITY_HIGH, &GtkBackend::on_ready, this, nullptr);
    gtk_main();
  }
  queue_->close();
  tear_down();
  return exit_code_;
}

int GtkBackend::on_ready(void* raw) {
  auto* self = static_cast<GtkBackend*>(raw);
  if (!self->quit_requested_ && self->callbacks_.ready) self->callbacks_.ready();
  return G_SOURCE_REMOVE;
}

bool GtkBackend::post(std::function<void()> task) { return queue_->post(std::move(task)); }

bool GtkBackend::on_loop_thread() const { return queue_->on_loop_thread(); }

void GtkBackend::quit(int code) {
  if (quit_requested_.exchange(true)) return;
  exit_code_ = code;
  queue_->close();
  if (on_loop_thread()) {
    if (gtk_main_level() > 0) gtk_main_quit();
    return;
  }
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        if (gtk_main_level() > 0) gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

void GtkBackend::tear_down() {
  set_webrtc_notice_sink({});
  portal_hotkeys_.reset();
  hotkeys_.reset();
  application_.reset();
  instance_name_.reset();
  remove_trays();
  notifier_.reset();
  // Pages before their windows, windows before the contexts they use, and
  // the scheme server last, once no web view can ask it anything.
  theme_.reset();
  for (auto& [label, entry] : windows_) {
    entry.drags.reset();
    entry.page.reset();
  }
  windows_.clear();
  contexts_.clear();
  ipc_.reset();
  if (GdkDisplay* display = gdk_display_get_default(); display != nullptr) gdk_display_flush(display);
}

bool GtkBackend::fill_random(std::span<std::uint8_t> out) { return fill_from_kernel_random(out); }

// ---- windows ------------------------------------------------------------------

WebKitWebContext* GtkBackend::profile_context(const std::string& profile_name) {
  auto found = contexts_.find(profile_name);
  if (found != contexts_.end()) return found->second.get();
  if (!ipc_) {
    ipc_ = std::make_unique<IpcSchemeServer>(
        queue_, [this](WebKitWebView* view) { return label_of(view); },
        [this](EndpointRequest request, EndpointResponder respond) {
          if (callbacks_.endpoint_request) callbacks_.endpoint_request(std::move(request), std::move(respond));
        });
  }
  auto context = create_profile_context(profile_name);
  ipc_->serve_on(context.get());
  return contexts_.emplace(profile_name, std::move(context)).first->second.get();
}

std::string GtkBackend::label_of(WebKitWebView* view) const {
  for (const auto& [label, entry] : windows_)
    if (entry.page && entry.page->web_view() == view) return label;
  return {};
}

GtkBackend::WindowEntry* GtkBackend::find_window(const std::string& label) {
  auto found = windows_.find(label);
  if (found == windows_.end() || !found->second.window || found->second.window->destroyed()) return nullptr;
  return &found->second;
}

Result<void> GtkBackend::create_window(const WindowSpec& definition) {
  if (auto started = start_gtk_on_x11(); !started) return started.error();
  if (windows_.contains(definition.label))
    return make_error("a window labelled \"" + definition.label + "\" exists already");

  PageView::Hooks hooks;
  hooks.posted_message = [this, label = definition.label](std::string text, std::string url) {
    if (callbacks_.posted_message) callbacks_.posted_message(label, std::move(text), std::move(url));
  };
  hooks.document_lost = [this, label = definition.label] {
    if (callbacks_.document_lost) callbacks_.document_lost(label);
  };
  auto page = PageView::create(profile_context(definition.profile_name), definition, std::move(hooks), tuning_.page);
  auto window = NativeWindow::create(definition, page->widget(), [this, label = definition.label](WindowEvent& event) {
    on_window_event(label, event);
  });
  if (!window) return window.error();
  auto drags = std::make_unique<FileDragWatch>(page->widget(),
                                               [this, label = definition.label](WindowEventKind kind, FileDrag drag) {
                                                 WindowEvent event{kind};
                                                 if (kind != WindowEventKind::FileDragLeft)
                                                   event.payload = std::move(drag);
                                                 on_window_event(label, event);
                                               });
  windows_.emplace(definition.label, WindowEntry{std::move(page), std::move(window).value(), std::move(drags)});
  if (!theme_) theme_ = std::make_unique<ThemeWatch>([this](Theme theme) { on_theme(theme); });
  // Told a turn later, once the caller has taken note of the new window.
  queue_->post([this, label = definition.label] {
    if (find_window(label) == nullptr) return;
    WindowEvent event{WindowEventKind::WebviewCreated, WebviewCreation{label}};
    on_window_event(label, event);
  });
  return {};
}

void GtkBackend::on_theme(Theme theme) {
  std::vector<std::string> labels;
  for (const auto& [label, entry] : windows_) labels.push_back(label);
  for (const auto& label : labels) {
    if (find_window(label) == nullptr) continue;
    WindowEvent event{WindowEventKind::ThemeChanged, theme};
    on_window_event(label, event);
  }
}

void GtkBackend::on_window_event(const std::string& label, WindowEvent& event) {
  if (event.kind == WindowEventKind::Destroyed) {
    // GTK is still inside the window's destruction: forget it a turn later.
    queue_->post([this, label] {
      auto found = windows_.find(label);
      if (found != windows_.end() && found->second.window && found->second.window->destroyed()) windows_.erase(found);
    });
  }
  if (callbacks_.window_event) callbacks_.window_event(label, event);
}

Result<void> GtkBackend::show_window(const std::string& label) {
  auto* entry = find_window(label);
  if (entry == nullptr) return no_window(label);
  entry->window->show();
  return {};
}

Result<void> GtkBackend::hide_window(const std::string& label) {
  auto* entry = find_window(label);
  if (entry == nullptr) return no_window(label);
  entry->window->hide();
  return {};
}

Result<void> GtkBackend::unminimize_window(const std::string& label) {
  auto* entry = find_window(label);
  if (entry == nullptr) return no_window(label);
  entry->window->unminimize();
  return {};
}

Result<void> GtkBackend::focus_window(const std::string& label) {
  auto* entry = find_window(label);
  if (entry == nullptr) return no_window(label);
  // Given to the window once it is shown (the activation's show comes
  // first): GTK then sets it on the X window and ends that start's feedback.
  if (!activation_startup_id_.empty()) entry->window->set_startup_id(std::exchange(activation_startup_id_, {}));
  entry->window->focus();
  return {};
}

Result<void> GtkBackend::evaluate_script(const std::string& webview_label, const std::string& script) {
  auto* entry = find_window(webview_label);
  if (entry == nullptr) return make_error("no web view labelled \"" + webview_label + "\"");
  entry->page->evaluate(script);
  return {};
}

Result<void> GtkBackend::navigate(const std::string& webview_label, const std::string& url) {
  auto* entry = find_window(webview_label);
  if (entry == nullptr) return make_error("no web view labelled \"" + webview_label + "\"");
  entry->page->navigate(url);
  return {};
}

// ---- one instance and start-up errors ------------------------------------------

InstanceClaim GtkBackend::claim_instance(const std::string& app_identifier, const InstanceRequest& request) {
  if (instance_name_) return {};
  auto claim = claim_single_instance(
      app_identifier, request,
      [this](const InstanceRequest& handed, const std::string& startup_id) { return activate(handed, startup_id); },
      instance_name_, application_);
  if (claim.role == InstanceRole::Primary && !claim.error.empty()) {
    std::fprintf(stderr, "MIRVEL: later starts cannot reach this one: %s\n", claim.error.c_str());
    std::fflush(stderr);
  }
  return claim;
}

Result<void> GtkBackend::activate(const InstanceRequest& request, std::string startup_id) {
  // Taken by the window's focusing that the activation asks for; an
  // activation that brings nothing forward leaves none behind for a later one.
  activation_startup_id_ = std::move(startup_id);
  Result<void> answer = callbacks_.activation ? callbacks_.activation(request) : Result<void>{};
  activation_startup_id_.clear();
  return answer;
}

void GtkBackend::show_startup_error(const std::string& message) {
  // The client is ending: only the reason stays on screen.
  for (auto& [label, entry] : windows_)
    if (entry.window && !entry.window->destroyed()) entry.window->hide();
  show_startup_error_dialog(message);
}

// ---- tray and notifications ---------------------------------------------------

Result<void> GtkBackend::create_tray(const TraySpec& definition) {
  TraySpec named = definition;
  if (named.id.empty()) named.id = std::to_string(getpid()) + "-" + std::to_string(++trays_created_);
  // A selection is handed on a turn later, so a handler that ends the app
  // never removes the icon from inside the icon's own callback.
  auto tray = TrayIcon::create(named, [this](const std::string& item_id) {
    queue_->post([this, item_id] {
      if (callbacks_.menu_selection) callbacks_.menu_selection(item_id);
    });
  });
  if (!tray) return tray.error();
  trays_.push_back(std::move(tray).value());
  return {};
}

void GtkBackend::remove_trays() { trays_.clear(); }

void GtkBackend::show_notification(NotificationPayload payload) {
  // Only the freedesktop form means anything on this desktop.
  auto* notify = std::get_if<FreedesktopNotify>(&payload);
  if (notify == nullptr) return;
  if (!on_loop_thread()) {
    queue_->post([this, notify = std::move(*notify)] { show_notification(notify); });
    return;
  }
  if (!notifier_) {
    // A click opens the client as a later start would, a turn later so the
    // notifier is never destroyed from inside its own signal.
    notifier_ = std::make_unique<DesktopNotifier>([this](const std::string& token) {
      queue_->post([this, token] { (void)activate(InstanceRequest{}, token); });
    });
  }
  notifier_->show(*notify);
}

// ---- system-wide shortcuts ------------------------------------------------------

Result<void> GtkBackend::init_hotkeys(const HotKeyOwner& owner) {
  if (hotkeys_) return {};
  if (auto started = start_gtk_on_x11(); !started) return started.error();
  auto facility = X11HotKeys::create([this](std::uint32_t id, KeyState state) { deliver_hotkey(id, state); });
  if (!facility) return facility.error();
  hotkeys_ = std::move(facility).value();
  hotkey_owner_ = owner;
  if (!wayland_session()) return {};
  auto portal = PortalHotKeys::connect(
      owner, [this](std::uint32_t id, KeyState state) { deliver_hotkey(id, state); },
      // A turn later, so the portal facility is never destroyed from inside its own callback.
      [this](const std::string&) { queue_->post([this] { fall_back_to_x11_grabs(); }); }, tuning_.portal_answer);
  if (portal) {
    portal_hotkeys_ = std::move(portal).value();
  } else {
    grabs_need_focus_ = true;
  }
  return {};
}

void GtkBackend::deliver_hotkey(std::uint32_t id, KeyState state) {
  queue_->post([this, id, state] {
    if (callbacks_.hotkey) callbacks_.hotkey(id, state);
  });
}

HotKeyResult GtkBackend::register_hotkey(const HotKey& key) {
  if (!hotkeys_) return {HotKeyStatus::Failed, "the shortcut facility is not set up"};
  if (portal_hotkeys_) {
    // The portal binds per application, so it would give a second instance
    // the same shortcut; the instance that owns the application's name has it.
    // Owned since claim_instance(), unless that found no bus or an owner that
    // did not answer: then it is asked for here.
    if (!instance_name_) {
      auto name = std::make_unique<InstanceName>();
      auto claim = name->claim(hotkey_owner_.app_identifier);
      if (!claim) return {HotKeyStatus::Failed, claim.error().message};
      if (*claim == InstanceName::Claim::HeldElsewhere) return {HotKeyStatus::AlreadyRegistered, {}};
      instance_name_ = std::move(name);
    }
    return portal_hotkeys_->register_key(key);
  }
  HotKeyResult result = hotkeys_->register_key(key);
  if (result.status == HotKeyStatus::Ok && grabs_need_focus_) say_shortcuts_need_focus({key});
  return result;
}

HotKeyResult GtkBackend::unregister_hotkey(const HotKey& key) {
  if (!hotkeys_) return {HotKeyStatus::Failed, "the shortcut facility is not set up"};
  if (portal_hotkeys_) return portal_hotkeys_->unregister_key(key);
  return hotkeys_->unregister_key(key);
}

void GtkBackend::fall_back_to_x11_grabs() {
  if (!portal_hotkeys_ || !hotkeys_) return;
  const std::vector<HotKey> keys = portal_hotkeys_->keys();
  portal_hotkeys_.reset();
  grabs_need_focus_ = true;
  // A combination another X client holds stays registered but silent, as
  // after a keyboard map change.
  for (const HotKey& key : keys) (void)hotkeys_->register_key(key);
  if (!keys.empty()) say_shortcuts_need_focus(keys);
}

void GtkBackend::say_shortcuts_need_focus(const std::vector<HotKey>& keys) {
  if (said_shortcuts_need_focus_) return;
  said_shortcuts_need_focus_ = true;
  std::fprintf(stderr, "%s\n", focus_only_notice(hotkey_owner_.product_name, keys).c_str());
  std::fflush(stderr);
}

}  // namespace mirvel::platform::gtk
