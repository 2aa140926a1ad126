#include "platform/gtk/screen_capture_switch.h"

#include <string_view>
#include <utility>

#include "platform/gtk/media_permission_gate.h"

namespace mirvel::platform::gtk {

namespace {

constexpr std::string_view kScreenCaptureFeature = "ScreenCapture";

WebKitFeature* find_feature(std::string_view identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  WebKitFeature* found = nullptr;
  for (gsize i = 0; features != nullptr && i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (identifier == webkit_feature_get_identifier(feature)) {
      found = webkit_feature_ref(feature);
      break;
    }
  }
  if (features != nullptr) webkit_feature_list_unref(features);
  return found;
}

}  // namespace

ScreenCaptureSwitch::ScreenCaptureSwitch(WebKitWebView* view, std::string service_origin)
    : view_(view), service_origin_(std::move(service_origin)), feature_(find_feature(kScreenCaptureFeature)) {
  if (feature_ == nullptr) return;
  // Off until a document of the service's origin is on its way.
  webkit_settings_set_feature_enabled(webkit_web_view_get_settings(view_), feature_, FALSE);
  uri_signal_ = connect_signal(view_, "notify::uri", &ScreenCaptureSwitch::on_uri_changed, this);
  policy_signal_ = connect_signal(view_, "decide-policy", &ScreenCaptureSwitch::on_decide_policy, this);
  // Loads the client starts report their address at once; the first one is
  // on its way when the view is handed over.
  follow(webkit_web_view_get_uri(view_), true);
}

ScreenCaptureSwitch::~ScreenCaptureSwitch() {
  uri_signal_.disconnect();
  policy_signal_.disconnect();
  if (feature_ != nullptr) webkit_feature_unref(feature_);
}

void ScreenCaptureSwitch::on_uri_changed(GObject*, GParamSpec*, gpointer self) {
  // Only ever switches off: the address also changes for a document that
  // is already made (a fragment, history.pushState), and one of another
  // origin must lose the picker however it got there.
  auto* me = static_cast<ScreenCaptureSwitch*>(self);
  me->follow(webkit_web_view_get_uri(me->view_), false);
}

gboolean ScreenCaptureSwitch::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                               WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
  // The response's address is where the redirects ended: the origin of the
  // document about to be made.
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  static_cast<ScreenCaptureSwitch*>(self)->follow(response != nullptr ? webkit_uri_response_get_uri(response) : nullptr,
                                                  true);
  return FALSE;  // the decision itself is someone else's
}

void ScreenCaptureSwitch::follow(const char* uri, bool may_enable) {
  // Should a page of another origin still get there first, the desktop's
  // picker shows, but the permission gate refuses the stream.
  bool wanted = !service_origin_.empty() && origin_of(uri) == service_origin_;
  if (wanted && !may_enable) return;
  if (wanted == enabled_) return;
  enabled_ = wanted;
  webkit_settings_set_feature_enabled(webkit_web_view_get_settings(view_), feature_, wanted ? TRUE : FALSE);
}

}  // namespace mirvel::platform::gtk
