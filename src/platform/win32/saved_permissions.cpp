/*
 * Resets the permission answers stored in the view's profile that the shared page rules do not
 * keep, and calls back when that is over. The profile lists its non-default settings
 * asynchronously, reset_unkept() asks for a reset of each readable setting that is not kept, and a
 * shared counter runs the callback after the last answer. A call that fails at once counts as
 * answered, so the callback does not wait for it.
 */
#include "platform/win32/saved_permissions.h"

#include <wrl/client.h>

#include <memory>
#include <utility>

#include "platform/page_rules.h"
#include "platform/win32/com_handler.h"
#include "platform/win32/cotask_text.h"
#include "platform/win32/permission_requests.h"

namespace mirvel::platform::win32 {

using Microsoft::WRL::ComPtr;

namespace {

// Calls done once, when the last of the resets it counts has answered.
struct Resets {
  std::function<void()> done;
  unsigned waiting = 1;  // the listing itself until every reset is asked
  // With two resets, waiting goes 1, 2, 3, then 2 when the listing ends, and 1 and 0 as the
  // answers come; done runs at 0. It is moved out before the call, so it cannot run twice.
  void finish_one() {
    if (--waiting == 0 && done) std::exchange(done, nullptr)();
  }
};

void reset_unkept(ICoreWebView2Profile4* profile, ICoreWebView2PermissionSettingCollectionView* settings,
                  const std::string& service_url, const std::shared_ptr<Resets>& resets) {
  UINT32 count = 0;
  // A failed listing is treated as an empty one: only the listing's own count is dropped, and done
  // runs.
  if (settings == nullptr || FAILED(settings->get_Count(&count))) count = 0;
  for (UINT32 index = 0; index < count; ++index) {
    ComPtr<ICoreWebView2PermissionSetting> setting;
    COREWEBVIEW2_PERMISSION_KIND kind{};
    COREWEBVIEW2_PERMISSION_STATE state{};
    LPWSTR origin = nullptr;
    if (FAILED(settings->GetValueAtIndex(index, &setting)) || !setting || FAILED(setting->get_PermissionKind(&kind)) ||
        FAILED(setting->get_PermissionState(&state)) || FAILED(setting->get_PermissionOrigin(&origin)))
      continue;
    // Copied before take_text is given the pointer, because SetPermissionState needs the wide
    // text.
    std::wstring wide_origin = origin != nullptr ? origin : L"";
    bool from_service = same_origin(take_text(origin), service_url);
    if (keeps_saved_permission(permission_kind_of(kind), from_service, state == COREWEBVIEW2_PERMISSION_STATE_ALLOW))
      continue;
    // Counted before asking, so that an answer given during the call cannot use up the listing's
    // own count.
    ++resets->waiting;
    auto answered = make_handler<ICoreWebView2SetPermissionStateCompletedHandler>(
        IID_ICoreWebView2SetPermissionStateCompletedHandler, [resets](HRESULT) {
          resets->finish_one();
          return S_OK;
        });
    // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2profile4#setpermissionstate
    // The default state erases what the profile saved and restores the
    // default behaviour: the event is raised again.
    if (FAILED(profile->SetPermissionState(kind, wide_origin.c_str(), COREWEBVIEW2_PERMISSION_STATE_DEFAULT,
                                           answered.Get())))
      resets->finish_one();
  }
  resets->finish_one();
}

}  // namespace

// done must be callable: where the runtime lacks one of these interfaces it is called directly,
// before this function returns, and nothing is reset.
void forget_unkept_permissions(ICoreWebView2* view, const std::string& service_url, std::function<void()> done) {
  // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2_13#get_profile
  ComPtr<ICoreWebView2_13> with_profile;
  ComPtr<ICoreWebView2Profile> profile;
  ComPtr<ICoreWebView2Profile4> permissions;
  if (view == nullptr ||
      FAILED(view->QueryInterface(IID_ICoreWebView2_13, reinterpret_cast<void**>(with_profile.GetAddressOf()))) ||
      !with_profile || FAILED(with_profile->get_Profile(&profile)) || !profile ||
      FAILED(
          profile->QueryInterface(IID_ICoreWebView2Profile4, reinterpret_cast<void**>(permissions.GetAddressOf()))) ||
      !permissions)
    return done();

  auto resets = std::make_shared<Resets>();
  resets->done = std::move(done);
  auto listed = make_handler<ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler>(
      IID_ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler,
      [permissions, service_url, resets](HRESULT result, ICoreWebView2PermissionSettingCollectionView* settings) {
        // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2profile4#getnondefaultpermissionsettings
        // The states set in this and earlier sessions.
        reset_unkept(permissions.Get(), SUCCEEDED(result) ? settings : nullptr, service_url, resets);
        return S_OK;
      });
  // No listing will answer then, so its count is given back here and done runs at once.
  if (FAILED(permissions->GetNonDefaultPermissionSettings(listed.Get()))) resets->finish_one();
}

}  // namespace mirvel::platform::win32
