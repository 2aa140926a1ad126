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
  follow(webkit_web_view_get_uri(view_));
}

ScreenCaptureSwitch::~ScreenCaptureSwitch() {
  uri_signal_.disconnect();
  if (feature_ != nullptr) webkit_feature_unref(feature_);
}

void ScreenCaptureSwitch::on_uri_changed(GObject*, GParamSpec*, gpointer self) {
  auto* me = static_cast<ScreenCaptureSwitch*>(self);
  me->follow(webkit_web_view_get_uri(me->view_));
}

void ScreenCaptureSwitch::follow(const char* uri) {
  // The top document's address changes when a load starts, on each redirect
  // and when the new document commits, so the engine hears of it while the
  // new document is still on its way. Should a page of another origin still
  // get there first, the desktop's picker shows, but the permission gate
  // refuses the stream.
  bool wanted = !service_origin_.empty() && origin_of(uri) == service_origin_;
  if (wanted == enabled_) return;
  enabled_ = wanted;
  webkit_settings_set_feature_enabled(webkit_web_view_get_settings(view_), feature_, wanted ? TRUE : FALSE);
}

}  // namespace mirvel::platform::gtk
