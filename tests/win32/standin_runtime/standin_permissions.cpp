#include "standin_permissions.h"

#include <cstdio>
#include <map>
#include <utility>

#include "standin_log.h"

namespace standin {

namespace {

constexpr wchar_t kSavedStatesFile[] = L"\\standin-saved-permissions.txt";

struct Kind {
  const char* name;
  COREWEBVIEW2_PERMISSION_KIND value;
};
constexpr Kind kKinds[] = {
    {"microphone", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE},
    {"camera", COREWEBVIEW2_PERMISSION_KIND_CAMERA},
    {"geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION},
    {"notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS},
    {"other-sensors", COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS},
    {"clipboard-read", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ},
    {"multiple-downloads", COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS},
    {"file-read-write", COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE},
    {"autoplay", COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY},
    {"local-fonts", COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS},
    {"midi-sysex", COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES},
    {"window-management", COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT},
};

COREWEBVIEW2_PERMISSION_KIND kind_named(const std::string& name) {
  for (const auto& kind : kKinds)
    if (name == kind.name) return kind.value;
  return COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
}

const char* state_name(COREWEBVIEW2_PERMISSION_STATE state) {
  switch (state) {
    case COREWEBVIEW2_PERMISSION_STATE_ALLOW:
      return "allow";
    case COREWEBVIEW2_PERMISSION_STATE_DENY:
      return "deny";
    default:
      return "default";
  }
}

// scheme://host[:port] of an address.
std::string origin_of(const std::string& uri) {
  auto scheme = uri.find("://");
  if (scheme == std::string::npos) return uri;
  auto end = uri.find_first_of("/?#", scheme + 3);
  return uri.substr(0, end);
}

// ---- the profile's saved states --------------------------------------------------

struct Profile {
  std::wstring file;  // "" while no profile folder is known
  std::map<std::pair<std::string, std::string>, COREWEBVIEW2_PERMISSION_STATE> saved;  // (kind, origin)
};
Profile& profile() {
  static Profile instance;
  return instance;
}

void load_saved_states() {
  auto& p = profile();
  p.saved.clear();
  std::FILE* file = p.file.empty() ? nullptr : _wfopen(p.file.c_str(), L"rb");
  if (file == nullptr) return;
  char line[4096];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    auto first = text.find(' ');
    auto second = first == std::string::npos ? std::string::npos : text.find(' ', first + 1);
    if (second == std::string::npos) continue;
    std::string state = text.substr(second + 1);
    p.saved[{text.substr(0, first), text.substr(first + 1, second - first - 1)}] =
        state == "allow" ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY;
  }
  std::fclose(file);
}

void save_state(const std::string& kind, const std::string& origin, COREWEBVIEW2_PERMISSION_STATE state) {
  auto& p = profile();
  p.saved[{kind, origin}] = state;
  if (p.file.empty()) return;
  if (std::FILE* file = _wfopen(p.file.c_str(), L"ab")) {
    std::fprintf(file, "%s %s %s\n", kind.c_str(), origin.c_str(), state_name(state));
    std::fclose(file);
  }
}

// ---- the event's arguments ----------------------------------------------------------

struct PermissionArgs : ObjectHead {
  COREWEBVIEW2_PERMISSION_KIND kind{};
  std::wstring uri;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2permissionrequestedeventargs3
  // "The permission state set from the PermissionRequested event is saved in
  // the profile by default"; FALSE keeps it to the current request.
  BOOL saves_in_profile = TRUE;
};

// The arguments are one object behind all three interfaces, each of which
// extends the one before.
HRESULT STDMETHODCALLTYPE permission_query(ObjectHead* self_, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2PermissionRequestedEventArgs) ||
      IsEqualIID(iid, IID_ICoreWebView2PermissionRequestedEventArgs2) ||
      IsEqualIID(iid, IID_ICoreWebView2PermissionRequestedEventArgs3)) {
    add_ref(self_);
    *out = self_;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

using Args = ICoreWebView2PermissionRequestedEventArgs3;

HRESULT STDMETHODCALLTYPE permission_uri(Args* args, LPWSTR* out) {
  *out = cotask_copy(self<PermissionArgs>(args)->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_kind(Args* args, COREWEBVIEW2_PERMISSION_KIND* kind) {
  *kind = self<PermissionArgs>(args)->kind;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_get_state(Args* args, COREWEBVIEW2_PERMISSION_STATE* state) {
  *state = self<PermissionArgs>(args)->state;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_put_state(Args* args, COREWEBVIEW2_PERMISSION_STATE state) {
  self<PermissionArgs>(args)->state = state;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_get_saves(Args* args, BOOL* saves) {
  *saves = self<PermissionArgs>(args)->saves_in_profile;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE permission_put_saves(Args* args, BOOL saves) {
  self<PermissionArgs>(args)->saves_in_profile = saves;
  return S_OK;
}

PermissionArgs* new_permission_args(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri) {
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2PermissionRequestedEventArgs3Vtbl>();
    v.QueryInterface = reinterpret_cast<decltype(v.QueryInterface)>(&permission_query);
    v.get_Uri = permission_uri;
    v.get_PermissionKind = permission_kind;
    v.get_State = permission_get_state;
    v.put_State = permission_put_state;
    v.get_SavesInProfile = permission_get_saves;
    v.put_SavesInProfile = permission_put_saves;
    return v;
  }();
  auto* args = new PermissionArgs;
  args->vtable = &vtable;
  args->iid = &IID_ICoreWebView2PermissionRequestedEventArgs;
  args->kind = kind;
  args->uri = std::move(uri);
  return args;
}

}  // namespace

void use_profile_folder(const std::wstring& folder) {
  profile().file = folder.empty() ? std::wstring() : folder + kSavedStatesFile;
  load_saved_states();
}

void request_permission(PermissionHandlers& handlers, ICoreWebView2* sender, const std::string& kind,
                        const std::string& uri) {
  std::string origin = origin_of(uri);
  // A saved state "becomes the new default behavior for future
  // PermissionRequested events" (the page cited above): the runtime answers
  // with it and the app is not asked again.
  auto& saved = profile().saved;
  if (auto found = saved.find({kind, origin}); found != saved.end())
    return record("permission-from-profile " + kind + " " + uri + " state=" + state_name(found->second));

  auto* args = new_permission_args(kind_named(kind), widen(uri));
  handlers.raise(sender, as<ICoreWebView2PermissionRequestedEventArgs>(args));
  record("permission " + kind + " " + uri + " state=" + state_name(args->state));
  if (args->state != COREWEBVIEW2_PERMISSION_STATE_DEFAULT && args->saves_in_profile) {
    save_state(kind, origin, args->state);
    record("permission-saved " + kind + " " + origin + " state=" + state_name(args->state));
  }
  release(args);
}

}  // namespace standin
