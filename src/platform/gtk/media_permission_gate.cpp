#include "platform/gtk/media_permission_gate.h"

#include <string_view>
#include <utility>

namespace mirvel::platform::gtk {

namespace {

std::string origin_text(WebKitSecurityOrigin* origin) {
  if (origin == nullptr) return {};
  GText text(webkit_security_origin_to_string(origin));
  return text ? std::string(text.get()) : std::string();
}

std::string describe(bool audio, bool video) {
  if (audio && video) return "your microphone and camera";
  return audio ? "your microphone" : "your camera";
}

}  // namespace

std::string origin_of(const char* uri) {
  if (uri == nullptr) return {};
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  std::string text = origin_text(origin);
  if (origin != nullptr) webkit_security_origin_unref(origin);
  return text;
}

MediaPermissionGate::MediaPermissionGate(WebKitWebView* view, const std::string& service_url, std::string app_name)
    : view_(view), service_origin_(origin_of(service_url.c_str())), app_name_(std::move(app_name)) {
  request_signal_ = connect_signal(view_, "permission-request", &MediaPermissionGate::on_permission_request, this);
  query_signal_ = connect_signal(view_, "query-permission-state", &MediaPermissionGate::on_state_query, this);
}

MediaPermissionGate::~MediaPermissionGate() {
  request_signal_.disconnect();
  query_signal_.disconnect();
  if (dialog_ != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
    g_signal_handlers_disconnect_by_data(dialog_, this);
    gtk_widget_destroy(dialog_);
  }
  for (auto& request : waiting_) webkit_permission_request_deny(request.get());
}

bool MediaPermissionGate::from_service_origin() const {
  // The top document's origin: an embedded frame needs the page's own
  // permission policy to ask at all.
  return !service_origin_.empty() && origin_of(webkit_web_view_get_uri(view_)) == service_origin_;
}

MediaPermissionGate::Verdict MediaPermissionGate::verdict_for(Wanted wanted) const {
  if ((wanted.audio && audio_allowed_ == false) || (wanted.video && video_allowed_ == false)) return Verdict::Deny;
  bool audio_settled = !wanted.audio || audio_allowed_ == true;
  bool video_settled = !wanted.video || video_allowed_ == true;
  return audio_settled && video_settled ? Verdict::Allow : Verdict::Ask;
}

gboolean MediaPermissionGate::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer raw) {
  auto* self = static_cast<MediaPermissionGate*>(raw);
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) {
      // The user chose what to share in the desktop's picker just before.
      if (self->from_service_origin())
        webkit_permission_request_allow(request);
      else
        webkit_permission_request_deny(request);
      return TRUE;
    }
    bool capture = webkit_user_media_permission_is_for_audio_device(media) ||
                   webkit_user_media_permission_is_for_video_device(media);
    if (capture && self->from_service_origin()) {
      self->waiting_.push_back(share_ref(request));
      self->settle_waiting();
      return TRUE;
    }
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    // Device names may be listed once the user has let the service use a device.
    if (self->from_service_origin() && (self->audio_allowed_ == true || self->video_allowed_ == true)) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
  }
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean MediaPermissionGate::on_state_query(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer raw) {
  auto* self = static_cast<MediaPermissionGate*>(raw);
  std::string_view name = webkit_permission_state_query_get_name(query);
  bool own = !self->service_origin_.empty() &&
             origin_text(webkit_permission_state_query_get_security_origin(query)) == self->service_origin_;
  WebKitPermissionState state = WEBKIT_PERMISSION_STATE_DENIED;
  if (own && (name == "microphone" || name == "camera")) {
    const auto& decision = name == "microphone" ? self->audio_allowed_ : self->video_allowed_;
    state = !decision ? WEBKIT_PERMISSION_STATE_PROMPT
                      : (*decision ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
  }
  webkit_permission_state_query_finish(query, state);
  return TRUE;
}

void MediaPermissionGate::settle_waiting() {
  while (dialog_ == nullptr && !waiting_.empty()) {
    WebKitPermissionRequest* request = waiting_.front().get();
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    Wanted wanted{webkit_user_media_permission_is_for_audio_device(media) != FALSE,
                  webkit_user_media_permission_is_for_video_device(media) != FALSE};
    // The page may have moved elsewhere while the request waited.
    Verdict verdict = from_service_origin() ? verdict_for(wanted) : Verdict::Deny;
    if (verdict == Verdict::Ask) return ask(wanted);
    if (verdict == Verdict::Allow)
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    waiting_.pop_front();
  }
}

void MediaPermissionGate::ask(Wanted wanted) {
  asked_ = wanted;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  dialog_ = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                   GTK_MESSAGE_QUESTION,
                                   GTK_BUTTONS_NONE, "Allow %s to use %s?", app_name_.c_str(),
                                   describe(wanted.audio, wanted.video).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_),
                                           "%s asks for access. Your choice applies until the app is closed.",
                                           service_origin_.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog_), "_Deny", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_REJECT);
  gtk_window_set_title(GTK_WINDOW(dialog_), app_name_.c_str());
  g_signal_connect(dialog_, "response", G_CALLBACK(&MediaPermissionGate::on_dialog_response), this);
  // The dialog goes with its parent window; the pointer then clears itself.
  g_object_add_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
  gtk_widget_show(dialog_);
}

void MediaPermissionGate::on_dialog_response(GtkDialog* dialog, gint response, gpointer raw) {
  auto* self = static_cast<MediaPermissionGate*>(raw);
  g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&self->dialog_));
  g_signal_handlers_disconnect_by_data(dialog, self);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  self->dialog_ = nullptr;
  if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT) {
    bool allowed = response == GTK_RESPONSE_ACCEPT;
    if (self->asked_.audio) self->audio_allowed_ = allowed;
    if (self->asked_.video) self->video_allowed_ = allowed;
  } else if (!self->waiting_.empty()) {
    // Dismissed without an answer: this request is denied, nothing is kept.
    webkit_permission_request_deny(self->waiting_.front().get());
    self->waiting_.pop_front();
  }
  self->settle_waiting();
}

}  // namespace mirvel::platform::gtk
