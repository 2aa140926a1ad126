/*
 * Builds the argument objects for a starting navigation and for an accelerator key, and translates
 * navigation kinds and web error statuses to and from the words used in steps and transcript. The
 * code that raises an event makes the object from plain values, and the client's handler reads
 * them through the COM table and may set one flag, cancel or handled. Once the handlers have run,
 * the raiser reads that flag back with navigation_cancelled or key_handled, so it must still hold
 * the object then. The method tables are function-local statics shared by the objects of a kind,
 * while the values live in the object itself.
 */
#include "standin_navigation.h"

namespace standin {

namespace {

// The start values are fixed when the object is made; cancel is the one field the client can
// change. It begins as FALSE, so a handler that does nothing leaves the navigation uncancelled.
struct StartingArgs : ObjectHead {
  NavigationStart start;
  BOOL cancel = FALSE;
};

// The runtime hands out one object for NavigationStartingEventArgs and its
// continuations, so a client may ask it for any of them.
HRESULT STDMETHODCALLTYPE starting_query(ObjectHead* self_, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // One pointer serves all four identifiers because the table of the third interface begins with
  // the methods of the earlier ones in the same order. A new continuation needs both its
  // identifier here and a table type that has its methods.
  for (const IID* known :
       {&IID_IUnknown, &IID_ICoreWebView2NavigationStartingEventArgs, &IID_ICoreWebView2NavigationStartingEventArgs2,
        &IID_ICoreWebView2NavigationStartingEventArgs3}) {
    if (!IsEqualIID(iid, *known)) continue;
    // The pointer handed out carries a reference of its own, which the client releases, as COM
    // asks of QueryInterface.
    add_ref(self_);
    *out = self_;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

StartingArgs* starting(ICoreWebView2NavigationStartingEventArgs3* args) { return self<StartingArgs>(args); }

// The client gets its own copy of the address, which it frees with CoTaskMemFree by the WebView2
// convention, so the stored string is not exposed to it.
HRESULT STDMETHODCALLTYPE starting_uri(ICoreWebView2NavigationStartingEventArgs3* args, LPWSTR* out) {
  *out = cotask_copy(starting(args)->start.uri);
  return S_OK;
}
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2navigationstartingeventargs
// IsUserInitiated: TRUE for a user gesture, FALSE for the page's script;
// navigations through the WebView2 API count as user-initiated.
HRESULT STDMETHODCALLTYPE starting_user(ICoreWebView2NavigationStartingEventArgs3* args, BOOL* out) {
  *out = starting(args)->start.user_initiated ? TRUE : FALSE;
  return S_OK;
}
// IsRedirected: TRUE when the navigation was redirected; the redirect raises
// NavigationStarting again under the same NavigationId.
HRESULT STDMETHODCALLTYPE starting_redirected(ICoreWebView2NavigationStartingEventArgs3* args, BOOL* out) {
  *out = starting(args)->start.redirected ? TRUE : FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE starting_get_cancel(ICoreWebView2NavigationStartingEventArgs3* args, BOOL* out) {
  *out = starting(args)->cancel;
  return S_OK;
}
// The last write counts: a handler that puts FALSE takes back the TRUE of an earlier one.
HRESULT STDMETHODCALLTYPE starting_put_cancel(ICoreWebView2NavigationStartingEventArgs3* args, BOOL cancel) {
  starting(args)->cancel = cancel;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE starting_id(ICoreWebView2NavigationStartingEventArgs3* args, UINT64* out) {
  *out = starting(args)->start.navigation;
  return S_OK;
}
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2navigationstartingeventargs3
// NavigationKind: reload, back or forward in the history, or a new document.
HRESULT STDMETHODCALLTYPE starting_kind(ICoreWebView2NavigationStartingEventArgs3* args,
                                        COREWEBVIEW2_NAVIGATION_KIND* out) {
  *out = starting(args)->start.kind;
  return S_OK;
}

// Holds the key event as given to new_key_args, plus the client's answer. As with cancel above,
// handled stays FALSE unless a handler sets it.
struct KeyArgs : ObjectHead {
  COREWEBVIEW2_KEY_EVENT_KIND kind{};
  UINT key = 0;
  INT lparam = 0;
  BOOL handled = FALSE;
};

HRESULT STDMETHODCALLTYPE key_kind(ICoreWebView2AcceleratorKeyPressedEventArgs* args,
                                   COREWEBVIEW2_KEY_EVENT_KIND* out) {
  *out = self<KeyArgs>(args)->kind;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE key_virtual(ICoreWebView2AcceleratorKeyPressedEventArgs* args, UINT* out) {
  *out = self<KeyArgs>(args)->key;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE key_lparam(ICoreWebView2AcceleratorKeyPressedEventArgs* args, INT* out) {
  *out = self<KeyArgs>(args)->lparam;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE key_get_handled(ICoreWebView2AcceleratorKeyPressedEventArgs* args, BOOL* out) {
  *out = self<KeyArgs>(args)->handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE key_put_handled(ICoreWebView2AcceleratorKeyPressedEventArgs* args, BOOL handled) {
  self<KeyArgs>(args)->handled = handled;
  return S_OK;
}

}  // namespace

// The object is built for the third interface but returned as the first, which is what the event's
// handler signature takes; a client reaches the newer methods through QueryInterface.
ICoreWebView2NavigationStartingEventArgs* new_navigation_starting_args(NavigationStart start) {
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2NavigationStartingEventArgs3Vtbl>();
    // Slot 0 of a COM table is QueryInterface. It is replaced through a cast because
    // starting_query takes the object's head rather than the interface type, and it has to accept
    // four identifiers where the iid field names one.
    reinterpret_cast<void**>(&v)[0] = reinterpret_cast<void*>(&starting_query);
    v.get_Uri = starting_uri;
    v.get_IsUserInitiated = starting_user;
    v.get_IsRedirected = starting_redirected;
    v.get_Cancel = starting_get_cancel;
    v.put_Cancel = starting_put_cancel;
    v.get_NavigationId = starting_id;
    v.get_NavigationKind = starting_kind;
    return v;
  }();
  auto* args = new StartingArgs;
  // The object keeps the table's address, so the table has to be static: a local one would be gone
  // by the client's first call.
  args->vtable = &vtable;
  args->iid = &IID_ICoreWebView2NavigationStartingEventArgs3;
  args->start = std::move(start);
  return as<ICoreWebView2NavigationStartingEventArgs>(args);
}

// Call it after the event was raised, while the arguments are still held. BOOL is an int, so the
// test is against FALSE and any nonzero value from the client counts as a cancel.
bool navigation_cancelled(ICoreWebView2NavigationStartingEventArgs* args) {
  return self<StartingArgs>(args)->cancel != FALSE;
}

const char* navigation_kind_name(COREWEBVIEW2_NAVIGATION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_NAVIGATION_KIND_RELOAD:
      return "reload";
    case COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD:
      return "back-or-forward";
    // Covers NEW_DOCUMENT and also a kind value that has no case here.
    default:
      return "new";
  }
}

namespace {

struct StatusName {
  COREWEBVIEW2_WEB_ERROR_STATUS status;
  const char* name;
};

// One table serves both directions, so a status added here can be both named in a step and written
// to the transcript. The names are the SDK's without their common prefix.
constexpr StatusName kStatusNames[] = {
    {COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, "UNKNOWN"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT, "CERTIFICATE_COMMON_NAME_IS_INCORRECT"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, "CERTIFICATE_EXPIRED"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS, "CLIENT_CERTIFICATE_CONTAINS_ERRORS"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, "CERTIFICATE_REVOKED"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, "CERTIFICATE_IS_INVALID"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, "SERVER_UNREACHABLE"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, "TIMEOUT"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE, "ERROR_HTTP_INVALID_SERVER_RESPONSE"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, "CONNECTION_ABORTED"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, "CONNECTION_RESET"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, "DISCONNECTED"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, "CANNOT_CONNECT"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, "HOST_NAME_NOT_RESOLVED"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, "OPERATION_CANCELED"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED, "REDIRECT_FAILED"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR, "UNEXPECTED_ERROR"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED,
     "VALID_AUTHENTICATION_CREDENTIALS_REQUIRED"},
    {COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED, "VALID_PROXY_AUTHENTICATION_REQUIRED"},
};

}  // namespace

// The whole name must match, in the same case: TIMEOUT is found, timeout is not. When nothing
// matches, status is left as the caller had it, so check the result before using it.
bool web_error_status_named(const std::string& name, COREWEBVIEW2_WEB_ERROR_STATUS* status) {
  for (const auto& known : kStatusNames) {
    if (name != known.name) continue;
    *status = known.status;
    return true;
  }
  return false;
}

const char* web_error_status_name(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  for (const auto& known : kStatusNames)
    if (known.status == status) return known.name;
  // A status outside the table still gives a printable string, so callers need no null check.
  return "?";
}

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2acceleratorkeypressedeventargs
// KeyEventKind, VirtualKey and KeyEventLParam as the window message carried
// them; Handled TRUE keeps the browser's own action (and the page) from the key.
ICoreWebView2AcceleratorKeyPressedEventArgs* new_key_args(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, INT lparam) {
  // Slot 0 keeps what base_vtable put there, as this object has a single interface and iid names
  // it.
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2AcceleratorKeyPressedEventArgsVtbl>();
    v.get_KeyEventKind = key_kind;
    v.get_VirtualKey = key_virtual;
    v.get_KeyEventLParam = key_lparam;
    v.get_Handled = key_get_handled;
    v.put_Handled = key_put_handled;
    return v;
  }();
  auto* args = new KeyArgs;
  args->vtable = &vtable;
  args->iid = &IID_ICoreWebView2AcceleratorKeyPressedEventArgs;
  args->kind = kind;
  args->key = key;
  args->lparam = lparam;
  return as<ICoreWebView2AcceleratorKeyPressedEventArgs>(args);
}

// Like navigation_cancelled, this is meant for the time after the handlers ran and before the
// arguments are released.
bool key_handled(ICoreWebView2AcceleratorKeyPressedEventArgs* args) { return self<KeyArgs>(args)->handled != FALSE; }

}  // namespace standin
