#include "platform/gtk/page_view.h"

#include <string>
#include <utility>

#include "platform/gtk/popup_window.h"
#include "platform/gtk/web_profile.h"
#include "platform/gtk/webrtc_check.h"

namespace mirvel::platform::gtk {

namespace {

// Defined before the other page scripts. The handler and its postMessage are
// taken now and bound, so a page that later replaces window.webkit, the
// handler's prototype or Function.prototype.call never sees posted text (the
// fallback transport posts the invoke key).
constexpr const char* kBootstrapScript = R"JS((function () {
  var handler = window.webkit.messageHandlers.ipc;
  var post = Function.prototype.call.bind(handler.postMessage, handler);
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({ postMessage: function (text) { post(text); } }),
    writable: false, configurable: false, enumerable: false
  });
})();)JS";

void add_document_start_script(WebKitUserContentManager* manager, const char* source) {
  // In-app pop-ups share this manager (see kClientScriptsCheck).
  const std::string guarded = std::string("if (") + kClientScriptsCheck + ") {\n" + source + "\n}";
  WebKitUserScript* script = webkit_user_script_new(guarded.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

GRef<WebKitSettings> page_settings() {
  GRef<WebKitSettings> settings(webkit_settings_new());
  // What a meetings service needs from the engine.
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  webkit_settings_set_enable_webrtc(settings.get(), TRUE);
  webkit_settings_set_enable_mediasource(settings.get(), TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
  // Pop-ups are decided by NewWindowRequests, with or without a gesture.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
  return settings;
}

std::string message_text(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Only text is expected; anything else is passed on as its JSON form so
  // the host can answer it as unreadable.
  GText text(jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0));
  return text ? std::string(text.get()) : std::string();
}

}  // namespace

const char* posted_message_bootstrap_script() { return kBootstrapScript; }

std::unique_ptr<PageView> PageView::create(WebKitWebContext* context, const WindowSpec& definition, Hooks hooks,
                                           const PageLimits& limits) {
  GRef<WebKitUserContentManager> scripts(webkit_user_content_manager_new());
  add_document_start_script(scripts.get(), kBootstrapScript);
  for (const auto& source : definition.document_start_scripts) add_document_start_script(scripts.get(), source.c_str());

  auto settings = page_settings();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            scripts.get(), "settings", settings.get(), nullptr));
  std::unique_ptr<PageView> page(
      new PageView(sink_ref(view), std::move(scripts), definition, std::move(hooks), limits));
  // Not before: the first document's own requests must meet the filter too.
  page->local_hosts_.when_ready(
      [raw = page.get()] { webkit_web_view_load_uri(raw->view_.get(), raw->start_url_.c_str()); });
  return page;
}

PageView::PageView(GRef<WebKitWebView> view, GRef<WebKitUserContentManager> scripts, const WindowSpec& definition,
                   Hooks hooks, const PageLimits& limits)
    : view_(std::move(view)),
      scripts_(std::move(scripts)),
      local_hosts_(scripts_.get(), definition.local_host_names),
      start_url_(definition.start_url),
      hooks_(std::move(hooks)),
      permissions_(view_.get(), definition.start_url, definition.title,
                   // A profile that keeps nothing on disk keeps no allowances either.
                   definition.profile_name.empty() ? std::string()
                                                   : media_allow_file(profile_folders(definition.profile_name).data)),
      screen_capture_(view_.get(), origin_of(definition.start_url.c_str())),
      navigation_(view_.get(), definition.start_url, definition.local_host_names, true),
      new_windows_(view_.get(), definition.start_url, definition.local_host_names, true),
      downloads_(view_.get(), definition.start_url, limits.download_bytes),
      hang_watch_(view_.get(), limits.unresponsive),
      offline_(view_.get(), definition.start_url, definition.title) {
  // Connected before the name is registered, so no message is missed.
  message_signal_ = connect_signal(scripts_.get(), "script-message-received::ipc", &PageView::on_script_message, this);
  webkit_user_content_manager_register_script_message_handler(scripts_.get(), kPostedMessageHandler);
  load_signal_ = connect_signal(view_.get(), "load-changed", &PageView::on_load_changed, this);
  failed_signal_ = connect_signal(view_.get(), "load-failed", &PageView::on_load_failed, this);
  terminated_signal_ = connect_signal(view_.get(), "web-process-terminated", &PageView::on_process_terminated, this);
  check_webrtc_when_loaded(view_.get(), definition);
}

PageView::~PageView() {
  message_signal_.disconnect();
  load_signal_.disconnect();
  failed_signal_.disconnect();
  terminated_signal_.disconnect();
  webkit_user_content_manager_unregister_script_message_handler(scripts_.get(), kPostedMessageHandler);
}

void PageView::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void PageView::navigate(const std::string& url) {
  start_url_ = url;
  // Otherwise the first load, still waiting for the filter, takes this address.
  if (local_hosts_.ready()) webkit_web_view_load_uri(view_.get(), url.c_str());
}

void PageView::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer raw) {
  auto* self = static_cast<PageView*>(raw);
  // The offline page runs no script of its own; nothing there speaks for the service.
  if (!self->hooks_.posted_message || self->offline_.showing()) return;
  const char* uri = webkit_web_view_get_uri(self->view_.get());
  self->hooks_.posted_message(message_text(result), uri != nullptr ? uri : "");
}

void PageView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer raw) {
  auto* self = static_cast<PageView*>(raw);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->load_failed_ = false;
      break;
    case WEBKIT_LOAD_COMMITTED:
      // A new document replaces the old one: the host forgets the old one's
      // listeners and waiting channel data.
      if (self->hooks_.document_lost) self->hooks_.document_lost();
      break;
    case WEBKIT_LOAD_FINISHED:
      // Only a load that worked earns another automatic reload after a crash.
      if (!self->load_failed_ && !self->offline_.showing()) self->may_reload_after_crash_ = true;
      break;
    default:
      break;
  }
}

gboolean PageView::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer raw) {
  auto* self = static_cast<PageView*>(raw);
  self->load_failed_ = true;
  // Otherwise WebKit shows its own error page.
  return self->offline_.take_load_failure(uri, error) ? TRUE : FALSE;
}

void PageView::on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer raw) {
  auto* self = static_cast<PageView*>(raw);
  if (self->hooks_.document_lost) self->hooks_.document_lost();
  if (!self->may_reload_after_crash_) return;
  self->may_reload_after_crash_ = false;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri != nullptr && *uri != '\0')
    webkit_web_view_reload(view);
  else
    webkit_web_view_load_uri(view, self->start_url_.c_str());
}

}  // namespace mirvel::platform::gtk
