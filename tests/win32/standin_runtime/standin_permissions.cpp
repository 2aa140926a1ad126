/*
 * Plays permission requests against a set of saved states, and answers the client's calls that
 * list or change those states. A request is first looked up by kind name and origin; only when
 * nothing is saved are event arguments built, raised to the handlers and read back for what they
 * decided. Requests and the management calls share the one Profile, whose map is rewritten to its
 * file after each change once a folder is known. The folder therefore has to be set before the
 * first request, or earlier sessions' answers are not found. Completion handlers are queued
 * through the function passed to view_profile, never called from inside the client's own call.
 */
#include "standin_permissions.h"

#include <cstdio>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "standin_log.h"

namespace standin {

namespace {

// The leading separator is part of the name because the folder is joined to it as plain text.
constexpr wchar_t kSavedStatesFile[] = L"\\standin-saved-permissions.txt";

struct Kind {
  const char* name;
  COREWEBVIEW2_PERMISSION_KIND value;
};
// These names are the words used in the steps and also the first field of each saved line.
// Renaming one would leave states already saved under the old name unmatched.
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

// A name outside the table still produces a request, raised with the unknown kind.
// request_permission keeps using the step's own word for the lookup and for saving.
COREWEBVIEW2_PERMISSION_KIND kind_named(const std::string& name) {
  for (const auto& kind : kKinds)
    if (name == kind.name) return kind.value;
  return COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
}

// Kinds missing from the table all become "unknown", so in the saved states they share one entry
// per origin.
std::string name_of(COREWEBVIEW2_PERMISSION_KIND value) {
  for (const auto& kind : kKinds)
    if (value == kind.value) return kind.name;
  return "unknown";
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
  // Being ordered, the map gives the file and the settings list the same order: by kind name, then
  // by origin.
  std::map<std::pair<std::string, std::string>, COREWEBVIEW2_PERMISSION_STATE> saved;  // (kind, origin)
};
// One instance for the whole process, built on first use. A rebuilt environment therefore works on
// the same object until use_profile_folder reloads it.
Profile& profile() {
  static Profile instance;
  return instance;
}

void load_saved_states() {
  auto& p = profile();
  // Cleared before the file is tried, so states of a folder used earlier do not leak into the next
  // one, even when the new folder has no file yet.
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
    // Anything but the exact word "allow" is read as a denial. A default state is not expected
    // here, since save_state erases such entries instead of writing them.
    p.saved[{text.substr(0, first), text.substr(first + 1, second - first - 1)}] =
        state == "allow" ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY;
  }
  std::fclose(file);
}

// The default state is no saved state: it erases the kind and origin's.
void save_state(const std::string& kind, const std::string& origin, COREWEBVIEW2_PERMISSION_STATE state) {
  auto& p = profile();
  if (state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT)
    p.saved.erase({kind, origin});
  else
    p.saved[{kind, origin}] = state;
  // Without a folder the change still holds in memory for the rest of the process.
  if (p.file.empty()) return;
  // The file is written anew from the whole map, because an erased entry has to vanish from it
  // too. If it can't be opened, the map keeps the change and only the persistence is lost.
  if (std::FILE* file = _wfopen(p.file.c_str(), L"wb")) {
    for (const auto& [key, kept] : p.saved)
      std::fprintf(file, "%s %s %s\n", key.first.c_str(), key.second.c_str(), state_name(kept));
    std::fclose(file);
  }
}

// ---- the event's arguments ----------------------------------------------------------

struct PermissionArgs : ObjectHead {
  COREWEBVIEW2_PERMISSION_KIND kind{};
  std::wstring uri;
  // Still the default after the handlers have run means that none of them decided, which is what
  // sends the request on to the prompt.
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
    // The reference belongs to the caller, who releases it. The same pointer serves each accepted
    // interface because the vtable of the third begins with the slots of the earlier ones.
    add_ref(self_);
    *out = self_;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

using Args = ICoreWebView2PermissionRequestedEventArgs3;

// The string is a copy, which the caller frees with CoTaskMemFree as usual for COM strings handed
// out.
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
  // Takes effect only if set while the event is being raised: request_permission reads the state
  // as soon as raise returns.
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

// The vtable is built once and shared by all argument objects, so it must stay static. Slots not
// assigned here keep what base_vtable put there. The caller owns the new object and releases it.
PermissionArgs* new_permission_args(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri) {
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2PermissionRequestedEventArgs3Vtbl>();
    // The cast is needed because permission_query takes the common object head, while the slot is
    // typed for this interface.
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

// ---- the profile's permission management calls ------------------------------------
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2profile4

struct Setting : ObjectHead {
  // Kind, origin and state are copied from one entry of the saved map, so a setting the client
  // holds on to doesn't follow later changes.
  COREWEBVIEW2_PERMISSION_KIND kind{};
  std::wstring origin;
  COREWEBVIEW2_PERMISSION_STATE state{};
};

HRESULT STDMETHODCALLTYPE setting_kind(ICoreWebView2PermissionSetting* object, COREWEBVIEW2_PERMISSION_KIND* kind) {
  *kind = self<Setting>(object)->kind;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE setting_origin(ICoreWebView2PermissionSetting* object, LPWSTR* origin) {
  *origin = cotask_copy(self<Setting>(object)->origin);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE setting_state(ICoreWebView2PermissionSetting* object, COREWEBVIEW2_PERMISSION_STATE* state) {
  *state = self<Setting>(object)->state;
  return S_OK;
}

struct SettingList : ObjectHead {
  std::vector<Setting*> settings;
};

HRESULT STDMETHODCALLTYPE list_count(ICoreWebView2PermissionSettingCollectionView* object, UINT32* count) {
  *count = static_cast<UINT32>(self<SettingList>(object)->settings.size());
  return S_OK;
}
HRESULT STDMETHODCALLTYPE list_at(ICoreWebView2PermissionSettingCollectionView* object, UINT32 index,
                                  ICoreWebView2PermissionSetting** out) {
  auto& settings = self<SettingList>(object)->settings;
  // With two settings the valid indexes are 0 and 1; 2 is refused and out is left untouched.
  if (index >= settings.size()) return E_INVALIDARG;
  // This reference is the caller's own, so releasing the setting doesn't take it away from the
  // list.
  add_ref(settings[index]);
  *out = as<ICoreWebView2PermissionSetting>(settings[index]);
  return S_OK;
}

// What the profile holds now, as the runtime lists it: "the permission state
// set in the current and previous sessions" (GetNonDefaultPermissionSettings).
SettingList* new_setting_list() {
  // The result is a snapshot of the map at the time of the call. Both vtables are static because
  // objects handed to the client go on pointing at them.
  static auto setting_vtable = [] {
    auto v = base_vtable<ICoreWebView2PermissionSettingVtbl>();
    v.get_PermissionKind = setting_kind;
    v.get_PermissionOrigin = setting_origin;
    v.get_PermissionState = setting_state;
    return v;
  }();
  static auto list_vtable = [] {
    auto v = base_vtable<ICoreWebView2PermissionSettingCollectionViewVtbl>();
    v.get_Count = list_count;
    v.GetValueAtIndex = list_at;
    return v;
  }();
  auto* list = new SettingList;
  list->vtable = &list_vtable;
  list->iid = &IID_ICoreWebView2PermissionSettingCollectionView;
  for (const auto& [key, state] : profile().saved) {
    auto* setting = new Setting;
    setting->vtable = &setting_vtable;
    setting->iid = &IID_ICoreWebView2PermissionSetting;
    // The map holds names, so the kind is turned back into its value. A name that is not in the
    // table is listed as the unknown kind.
    setting->kind = kind_named(key.first);
    setting->origin = widen(key.second);
    setting->state = state;
    list->settings.push_back(setting);
  }
  return list;
}

struct ProfileObject : ObjectHead {
  // Queues a completion to run after the current call has returned. view_profile replaces it on
  // each call.
  std::function<void(std::function<void()>)> later;
};

// One object behind ICoreWebView2Profile and the continuations up to the
// fourth, each of which extends the one before.
HRESULT STDMETHODCALLTYPE profile_query(ObjectHead* self_, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  for (const IID* known : {&IID_IUnknown, &IID_ICoreWebView2Profile, &IID_ICoreWebView2Profile2,
                           &IID_ICoreWebView2Profile3, &IID_ICoreWebView2Profile4}) {
    if (!IsEqualIID(iid, *known)) continue;
    add_ref(self_);
    *out = self_;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// SetPermissionState: "The origin should have a valid scheme and host (e.g.
// "https://www.example.com"), otherwise the method fails with E_INVALIDARG.
// Additional URI parts like path and fragment are ignored." The change is
// saved in the profile; "Setting the state to
// COREWEBVIEW2_PERMISSION_STATE_DEFAULT will erase any state saved in the
// profile and restore the default behavior."
HRESULT STDMETHODCALLTYPE profile_set_state(ICoreWebView2Profile4* object, COREWEBVIEW2_PERMISSION_KIND kind,
                                            LPCWSTR origin, COREWEBVIEW2_PERMISSION_STATE state,
                                            ICoreWebView2SetPermissionStateCompletedHandler* done) {
  std::string text = origin != nullptr ? narrow(origin) : "";
  auto scheme = text.find("://");
  if (scheme == std::string::npos || scheme == 0 || scheme + 3 >= text.size() || text[scheme + 3] == '/')
    return E_INVALIDARG;
  std::string kind_text = name_of(kind), kept = origin_of(text);
  record("set-permission " + kind_text + " " + kept + " state=" + state_name(state));
  // Saved before the completion is queued, so a request played in between is already answered with
  // the new state.
  save_state(kind_text, kept, state);
  // The handler is optional here, unlike in profile_list. The extra reference keeps it alive until
  // the queued task has invoked it, as the client may drop its own once this call returns.
  if (done != nullptr) {
    done->lpVtbl->AddRef(done);
    self<ProfileObject>(object)->later([done] {
      done->lpVtbl->Invoke(done, S_OK);
      done->lpVtbl->Release(done);
    });
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE profile_list(ICoreWebView2Profile4* object,
                                       ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler* done) {
  if (done == nullptr) return E_POINTER;
  // The count is taken now but the list is built in the queued task, so a change made in between
  // shows in the list and not in this line.
  record("permission-settings " + std::to_string(profile().saved.size()));
  done->lpVtbl->AddRef(done);
  self<ProfileObject>(object)->later([done] {
    auto* list = new_setting_list();
    done->lpVtbl->Invoke(done, S_OK, as<ICoreWebView2PermissionSettingCollectionView>(list));
    done->lpVtbl->Release(done);
  });
  return S_OK;
}

}  // namespace

ICoreWebView2Profile* view_profile(std::function<void(std::function<void()>)> later) {
  // Made once and handed out on each call, so all callers see the same object. The states
  // themselves are in profile(), not in it.
  static ProfileObject* object = [] {
    static auto vtable = [] {
      auto v = base_vtable<ICoreWebView2Profile4Vtbl>();
      v.QueryInterface = reinterpret_cast<decltype(v.QueryInterface)>(&profile_query);
      v.SetPermissionState = profile_set_state;
      v.GetNonDefaultPermissionSettings = profile_list;
      return v;
    }();
    auto* made = new ProfileObject;
    made->vtable = &vtable;
    made->iid = &IID_ICoreWebView2Profile;
    return made;
  }();
  object->later = std::move(later);
  // Counts the reference the caller receives; the static pointer goes on being used for the next
  // call.
  add_ref(object);
  return as<ICoreWebView2Profile>(object);
}

void use_profile_folder(const std::wstring& folder) {
  // An empty folder leaves the file name empty, and the load that follows then only clears the
  // map.
  profile().file = folder.empty() ? std::wstring() : folder + kSavedStatesFile;
  load_saved_states();
}

void request_permission(PermissionHandlers& handlers, ICoreWebView2* sender, const std::string& tag,
                        const std::string& words) {
  std::istringstream parts(words);
  std::string kind, uri, word, prompt;
  parts >> kind >> uri;
  // Other words are ignored and the last prompt= wins. The prefix has 7 characters, so
  // "prompt=deny" yields "deny".
  while (parts >> word)
    if (word.rfind("prompt=", 0) == 0) prompt = word.substr(7);
  std::string origin = origin_of(uri);
  // A saved state "becomes the new default behavior for future
  // PermissionRequested events" (the page cited above): the runtime answers
  // with it and the app is not asked again.
  auto& saved = profile().saved;
  // The lookup uses the origin, so an answer given for one page of a site also serves its other
  // pages.
  if (auto found = saved.find({kind, origin}); found != saved.end())
    return record(tag + "permission-from-profile " + kind + " " + uri + " state=" + state_name(found->second));

  auto* args = new_permission_args(kind_named(kind), widen(uri));
  handlers.raise(sender, as<ICoreWebView2PermissionRequestedEventArgs>(args));
  record(tag + "permission " + kind + " " + uri + " state=" + state_name(args->state));
  // Default here means there is nothing to keep: either no handler decided, or one did and turned
  // saving off. An allow with SavesInProfile FALSE is recorded as allow above but never reaches
  // the map.
  COREWEBVIEW2_PERMISSION_STATE kept = args->saves_in_profile ? args->state : COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  // https://github.com/MicrosoftEdge/WebView2Feedback/blob/main/specs/PermissionManagement.md
  // "By default, state set from the PermissionRequested event handler and
  // default permission UI is saved across sessions": left at the default,
  // the request goes to the runtime's prompt, and the user's answer there is
  // kept like a state the app set.
  if (args->state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT && (prompt == "allow" || prompt == "deny")) {
    record(tag + "permission-prompt " + kind + " " + uri + " answer=" + prompt);
    kept = prompt == "allow" ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY;
  }
  // The check also keeps save_state from being called with the default, which would erase rather
  // than save.
  if (kept != COREWEBVIEW2_PERMISSION_STATE_DEFAULT) {
    save_state(kind, origin, kept);
    record(tag + "permission-saved " + kind + " " + origin + " state=" + state_name(kept));
  }
  // Released last, because the state and the saving flag are read from the arguments after the
  // handlers have finished.
  release(args);
}

}  // namespace standin
