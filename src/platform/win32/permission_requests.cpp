#include "platform/win32/permission_requests.h"

#include <wrl/client.h>

#include "platform/win32/cotask_text.h"

namespace mirvel::platform::win32 {

PermissionKind permission_kind_of(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
      return PermissionKind::microphone;
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
      return PermissionKind::camera;
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
      return PermissionKind::notifications;
    default:
      return PermissionKind::other;
  }
}

void answer_permission_request(ICoreWebView2PermissionRequestedEventArgs* args, const std::string& service_url) {
  COREWEBVIEW2_PERMISSION_KIND kind{};
  if (FAILED(args->get_PermissionKind(&kind))) return;
  LPWSTR uri = nullptr;
  std::string asker = SUCCEEDED(args->get_Uri(&uri)) ? take_text(uri) : std::string();
  PermissionDecision decision = decide_permission(permission_kind_of(kind), same_origin(asker, service_url));
  // Left alone, the engine asks the user and keeps the user's own answer.
  if (decision.answer == PermissionAnswer::ask) return;

  // A state set here is kept in the profile unless told otherwise, and the
  // engine would then answer that kind and origin by itself for good.
  // Runtimes before 1.0.1661 cannot be told; a refusal there is still given,
  // since leaving it to the user would offer a foreign page the question.
  Microsoft::WRL::ComPtr<ICoreWebView2PermissionRequestedEventArgs3> unsaved;
  if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs3,
                                     reinterpret_cast<void**>(unsaved.GetAddressOf()))) &&
      unsaved)
    unsaved->put_SavesInProfile(decision.remember_allow && decision.answer == PermissionAnswer::allow ? TRUE : FALSE);
  args->put_State(decision.answer == PermissionAnswer::allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                             : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

}  // namespace mirvel::platform::win32
