/*
 * Answers a web view's permission requests from fixed rules, the user's earlier answers and, where
 * neither settles it, a dialog. Capture requests from the service origin go into a queue that
 * settle_waiting works through from the front; it stops when a question is needed and goes on once
 * on_dialog_response has stored the answer. Both paths share the two optional answers, where unset
 * means not yet asked. An allowance is also written to a file, which the constructor reads in a
 * later run. State queries are answered from the same two values without asking anyone.
 */
#include "platform/gtk/media_permission_gate.h"

#include <glib/gstdio.h>
#include <sys/stat.h>

#include <string_view>
#include <utility>

#include "platform/page_rules.h"

namespace mirvel::platform::gtk {

namespace {

// Frees the string the engine hands over. A missing origin, or one without a text form, gives an
// empty string, which callers treat as no match.
std::string origin_text(WebKitSecurityOrigin* origin) {
  if (origin == nullptr) return {};
  GText text(webkit_security_origin_to_string(origin));
  return text ? std::string(text.get()) : std::string();
}

// The kept list, or an empty one when the file is missing, too large or unreadable.
MediaAllowList read_allow_list(const std::string& path) {
  GStatBuf info;
  // Only a regular file is opened, so a folder or a pipe under this name is not read, and the size
  // is checked before the contents are loaded.
  if (path.empty() || g_stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) > kMaxAllowListBytes)
    return {};
  gchar* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &raw, &length, nullptr)) return {};
  GText text(raw);
  // The length is passed on, so a zero byte in a damaged file does not cut the text short.
  return parse_media_allow_list(std::string_view(text.get(), length));
}

// Combines the rules for the devices a request names. If the microphone's answer is ask (1) and
// the camera's is deny (2), a request for both gets the camera's deny; a request for the
// microphone alone still gets ask.
PermissionDecision media_decision(bool audio, bool video, bool from_service) {
  // Both devices follow one rule today; a request for both takes the stricter.
  PermissionDecision microphone = decide_permission(PermissionKind::microphone, from_service);
  PermissionDecision camera = decide_permission(PermissionKind::camera, from_service);
  if (!audio) return camera;
  if (!video) return microphone;
  auto strictness = [](PermissionAnswer answer) {
    return answer == PermissionAnswer::deny ? 2 : answer == PermissionAnswer::ask ? 1 : 0;
  };
  PermissionDecision both = strictness(microphone.answer) >= strictness(camera.answer) ? microphone : camera;
  // A joint allowance may be kept only if the rules let both single ones be kept, whichever
  // decision was taken above.
  both.remember_allow = microphone.remember_allow && camera.remember_allow;
  return both;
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

// An empty folder gives an empty path, which read_allow_list and keep_allowed take to mean that
// nothing is kept.
std::string media_allow_file(const std::string& profile_data_folder) {
  if (profile_data_folder.empty()) return {};
  GText path(g_build_filename(profile_data_folder.c_str(), "media-permissions", nullptr));
  return path.get();
}

MediaPermissionGate::MediaPermissionGate(WebKitWebView* view, const std::string& service_url, std::string app_name,
                                         std::string allow_file)
    : view_(view),
      service_origin_(origin_of(service_url.c_str())),
      app_name_(std::move(app_name)),
      allow_file_(std::move(allow_file)) {
  // What the user allowed in an earlier run holds without a question.
  if (!service_origin_.empty()) {
    // Only allowances are ever loaded. A device without one stays unset rather than false, so the
    // user is still asked about it.
    MediaAllowList kept = read_allow_list(allow_file_);
    // Only while the rules still let that answer outlive the run.
    if (kept.allows(MediaDevice::microphone, service_origin_) &&
        decide_permission(PermissionKind::microphone, true).remember_allow)
      audio_allowed_ = true;
    if (kept.allows(MediaDevice::camera, service_origin_) &&
        decide_permission(PermissionKind::camera, true).remember_allow)
      video_allowed_ = true;
  }
  request_signal_ = connect_signal(view_, "permission-request", &MediaPermissionGate::on_permission_request, this);
  query_signal_ = connect_signal(view_, "query-permission-state", &MediaPermissionGate::on_state_query, this);
}

// The signals go first, so no new request can join the queue. The dialog then loses its weak
// pointer and its handlers before it is destroyed, so that destroying it cannot call back into
// this object.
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

// An empty service origin matches nothing. Without that test it would equal the equally empty
// origin of a view that has no address.
bool MediaPermissionGate::from_service_origin() const {
  // The top document's origin: an embedded frame needs the page's own
  // permission policy to ask at all.
  return !service_origin_.empty() && origin_of(webkit_web_view_get_uri(view_)) == service_origin_;
}

// The rule comes first, and the user's answers count only where it says ask. One refused device
// refuses the whole request. With the microphone allowed and the camera unset, a request for both
// gives Ask, since only one of the two is settled.
MediaPermissionGate::Verdict MediaPermissionGate::verdict_for(Wanted wanted) const {
  PermissionAnswer rule = media_decision(wanted.audio, wanted.video, from_service_origin()).answer;
  if (rule == PermissionAnswer::deny) return Verdict::Deny;
  if (rule == PermissionAnswer::allow) return Verdict::Allow;
  // Comparing with false is deliberate: an unset optional is not equal to false, so a device not
  // yet asked about does not deny here.
  if ((wanted.audio && audio_allowed_ == false) || (wanted.video && video_allowed_ == false)) return Verdict::Deny;
  bool audio_settled = !wanted.audio || audio_allowed_ == true;
  bool video_settled = !wanted.video || video_allowed_ == true;
  return audio_settled && video_settled ? Verdict::Allow : Verdict::Ask;
}

// Each path returns TRUE, which tells WebKit that the request is handled here. Whatever is not
// granted or queued falls through to the deny at the end, including capture requests from other
// origins.
gboolean MediaPermissionGate::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer raw) {
  auto* self = static_cast<MediaPermissionGate*>(raw);
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) {
      // The user chose what to share in the desktop's picker just before.
      if (decide_permission(PermissionKind::display_capture, self->from_service_origin()).answer ==
          PermissionAnswer::allow)
        webkit_permission_request_allow(request);
      else
        webkit_permission_request_deny(request);
      return TRUE;
    }
    bool capture = webkit_user_media_permission_is_for_audio_device(media) ||
                   webkit_user_media_permission_is_for_video_device(media);
    if (capture && self->from_service_origin()) {
      // The answer may come long after this handler returns, so the queue holds its own reference.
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
  // Compares the origin named in the query, not the view's address as from_service_origin does.
  bool own = !self->service_origin_.empty() &&
             origin_text(webkit_permission_state_query_get_security_origin(query)) == self->service_origin_;
  // Stays denied for other origins and for other permission names.
  WebKitPermissionState state = WEBKIT_PERMISSION_STATE_DENIED;
  if (own && (name == "microphone" || name == "camera")) {
    const auto& decision = name == "microphone" ? self->audio_allowed_ : self->video_allowed_;
    state = !decision ? WEBKIT_PERMISSION_STATE_PROMPT
                      : (*decision ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
  }
  webkit_permission_state_query_finish(query, state);
  return TRUE;
}

// Answers requests in the order they came until the queue is empty or a dialog is open. Each is
// judged anew, so one answer can settle several waiting requests.
void MediaPermissionGate::settle_waiting() {
  while (dialog_ == nullptr && !waiting_.empty()) {
    WebKitPermissionRequest* request = waiting_.front().get();
    // The cast holds because on_permission_request queues only user media requests.
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    Wanted wanted{webkit_user_media_permission_is_for_audio_device(media) != FALSE,
                  webkit_user_media_permission_is_for_video_device(media) != FALSE};
    // The page may have moved elsewhere while the request waited.
    Verdict verdict = verdict_for(wanted);
    // The request stays at the front while the dialog is open, and is answered on the next pass.
    if (verdict == Verdict::Ask) return ask(wanted);
    if (verdict == Verdict::Allow)
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    waiting_.pop_front();
  }
}

// Shows the dialog without blocking; the choice arrives in on_dialog_response. Until then dialog_
// is set, which keeps settle_waiting from opening a second one.
void MediaPermissionGate::ask(Wanted wanted) {
  // Remembered because the response signal does not say which devices the question was about.
  asked_ = wanted;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  dialog_ = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, "Allow %s to use %s?", app_name_.c_str(), describe(wanted.audio, wanted.video).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_),
                                           "%s asks for access. If you allow it, it is not asked again; if you "
                                           "deny it, until the app is closed.",
                                           service_origin_.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog_), "_Deny", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT, nullptr);
  // Pressing Enter straight away refuses, so access is not granted by a stray key.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_REJECT);
  gtk_window_set_title(GTK_WINDOW(dialog_), app_name_.c_str());
  g_signal_connect(dialog_, "response", G_CALLBACK(&MediaPermissionGate::on_dialog_response), this);
  // The dialog goes with its parent window; the pointer then clears itself.
  g_object_add_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
  gtk_widget_show(dialog_);
}

void MediaPermissionGate::on_dialog_response(GtkDialog* dialog, gint response, gpointer raw) {
  auto* self = static_cast<MediaPermissionGate*>(raw);
  // Undone by hand before the destroy, and dialog_ is cleared below, so that settle_waiting can
  // open the next question.
  g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&self->dialog_));
  g_signal_handlers_disconnect_by_data(dialog, self);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  self->dialog_ = nullptr;
  // Closing the dialog without a choice counts as "Deny": the question is
  // not put again in this run.
  bool allowed = response == GTK_RESPONSE_ACCEPT;
  // Only the devices in the question change. A refusal of both also replaces an earlier microphone
  // allowance for this run, but the kept file is left as it is.
  if (self->asked_.audio) self->audio_allowed_ = allowed;
  if (self->asked_.video) self->video_allowed_ = allowed;
  if (allowed && media_decision(self->asked_.audio, self->asked_.video, true).remember_allow)
    self->keep_allowed(self->asked_);
  // The request behind this question is still at the front of the queue and gets its answer here,
  // along with later ones the new answer settles.
  self->settle_waiting();
}

void MediaPermissionGate::keep_allowed(Wanted allowed) {
  if (allow_file_.empty()) return;
  // Read again rather than built from the members, so that allowances kept for other origins and
  // for the other device survive the rewrite.
  MediaAllowList list = read_allow_list(allow_file_);
  if (allowed.audio) list.allow(MediaDevice::microphone, service_origin_);
  if (allowed.video) list.allow(MediaDevice::camera, service_origin_);
  GText folder(g_path_get_dirname(allow_file_.c_str()));
  // A newly made folder is open to the user only. If it cannot be made, the allowance still holds
  // for this run.
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) return;
  // Written whole under another name and then renamed over the old file, so
  // a crash midway leaves the old list or the new one, never half of one.
  std::string text = format_media_allow_list(list);
  (void)g_file_set_contents_full(allow_file_.c_str(), text.data(), static_cast<gssize>(text.size()),
                                 G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

}  // namespace mirvel::platform::gtk
