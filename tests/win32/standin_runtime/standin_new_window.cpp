/*
 * Builds the arguments of a new-window request and decides when the request counts as settled.
 * new_window_args makes the object, the client's handler reads the request and may give a view,
 * set handled or take a deferral, and after_new_window then supplies the callback that receives
 * the outcome. Without a deferral the callback runs at once, otherwise from the deferral's
 * Complete. The window features and the source frame are separate objects with copies of the
 * request's data, while a deferral points back to the arguments. The callback can read the answer
 * through new_window_outcome and new_window_view.
 */
#include "standin_new_window.h"

namespace standin {

namespace {

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2windowfeatures
// The features window.open asked for. A window asked for as a popup ("popup",
// or features such as a size without "toolbar" and "location", as
// the HTML standard's rule for when a popup window is requested
// has it) shows no toolbar and no menu bar.
struct Features : ObjectHead {
  // A full copy of the request, so these answers do not depend on the arguments object still being
  // there.
  NewWindowRequest request;
};

Features* features(ICoreWebView2WindowFeatures* object) { return self<Features>(object); }

// No position is ever reported, which agrees with the zeros that get_Left and get_Top return.
HRESULT STDMETHODCALLTYPE features_has_position(ICoreWebView2WindowFeatures*, BOOL* out) {
  *out = FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE features_has_size(ICoreWebView2WindowFeatures* object, BOOL* out) {
  *out = features(object)->request.has_size ? TRUE : FALSE;
  return S_OK;
}
// Serves both get_Left and get_Top, whose signatures are the same.
HRESULT STDMETHODCALLTYPE features_zero(ICoreWebView2WindowFeatures*, UINT32* out) {
  *out = 0;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE features_width(ICoreWebView2WindowFeatures* object, UINT32* out) {
  *out = features(object)->request.width;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE features_height(ICoreWebView2WindowFeatures* object, UINT32* out) {
  *out = features(object)->request.height;
  return S_OK;
}
// One answer for the menu bar, toolbar, status bar and scroll bars. A request with a size of
// 400x300 and no popup flag gives FALSE, the same as an explicit popup; a request with neither
// gives TRUE.
HRESULT STDMETHODCALLTYPE features_bars(ICoreWebView2WindowFeatures* object, BOOL* out) {
  const auto& request = features(object)->request;
  *out = request.popup || request.has_size ? FALSE : TRUE;
  return S_OK;
}

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2frameinfo
struct FrameInfo : ObjectHead {
  std::wstring source;
};

HRESULT STDMETHODCALLTYPE frame_name(ICoreWebView2FrameInfo*, LPWSTR* out) {
  *out = cotask_copy(L"");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE frame_source(ICoreWebView2FrameInfo* frame, LPWSTR* out) {
  *out = cotask_copy(self<FrameInfo>(frame)->source);
  return S_OK;
}

// Gathers the request, the client's answer (handled and new_view) and the state of settling.
// deferred records that a deferral was taken, settled that the callback has been started; they are
// separate because a deferred request stays open after the handler returns.
struct NewWindowArgs : ObjectHead {
  NewWindowRequest request;
  BOOL handled = FALSE;
  ICoreWebView2* new_view = nullptr;
  bool deferred = false;
  bool settled = false;
  std::function<void(ICoreWebView2NewWindowRequestedEventArgs*)> on_settled;
};

NewWindowArgs* args_of(ICoreWebView2NewWindowRequestedEventArgs3* args) { return self<NewWindowArgs>(args); }

// Hands the arguments to the callback at most once. The test for a callback is needed because
// calling an empty std::function throws.
void settle(NewWindowArgs* args) {
  if (args->settled || !args->on_settled) return;
  // Set before the call, so that a callback which leads back here finds the request settled and
  // does not run a second time.
  args->settled = true;
  args->on_settled(as<ICoreWebView2NewWindowRequestedEventArgs>(args));
}

// The arguments are one object for the interface and its continuations.
HRESULT STDMETHODCALLTYPE args_query(ObjectHead* self_, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // The same scheme as for navigation: the newest interface's table starts with the older ones'
  // methods, so one pointer answers all four identifiers.
  for (const IID* known :
       {&IID_IUnknown, &IID_ICoreWebView2NewWindowRequestedEventArgs, &IID_ICoreWebView2NewWindowRequestedEventArgs2,
        &IID_ICoreWebView2NewWindowRequestedEventArgs3}) {
    if (!IsEqualIID(iid, *known)) continue;
    add_ref(self_);
    *out = self_;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs
HRESULT STDMETHODCALLTYPE args_uri(ICoreWebView2NewWindowRequestedEventArgs3* args, LPWSTR* out) {
  *out = cotask_copy(args_of(args)->request.uri);
  return S_OK;
}
// put_NewWindow: the given web view becomes the opened window (the opener
// keeps it as window.opener's counterpart); it must come from the same
// environment and must not have been navigated.
HRESULT STDMETHODCALLTYPE args_put_view(ICoreWebView2NewWindowRequestedEventArgs3* args, ICoreWebView2* view) {
  // Once a view is set, a second call is refused, even with null, and the first view stays. A null
  // given while none is set changes nothing and leaves room for a later view.
  if (args_of(args)->new_view != nullptr) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  args_of(args)->new_view = view;
  // The arguments take their own reference, so the view remains valid when the client releases its
  // pointer after the handler.
  if (view != nullptr) view->lpVtbl->AddRef(view);
  return S_OK;
}
// Succeeds with null when no view was given; otherwise the caller receives a reference it has to
// release.
HRESULT STDMETHODCALLTYPE args_get_view(ICoreWebView2NewWindowRequestedEventArgs3* args, ICoreWebView2** out) {
  *out = args_of(args)->new_view;
  if (*out != nullptr) (*out)->lpVtbl->AddRef(*out);
  return S_OK;
}
// Handled with no new window: window.open gets a window object that never
// loads anything. Unhandled with none: the engine opens a window of its own.
HRESULT STDMETHODCALLTYPE args_put_handled(ICoreWebView2NewWindowRequestedEventArgs3* args, BOOL handled) {
  args_of(args)->handled = handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_handled(ICoreWebView2NewWindowRequestedEventArgs3* args, BOOL* out) {
  *out = args_of(args)->handled;
  return S_OK;
}
// TRUE for a link with a target or a window.open run by a click's handler.
HRESULT STDMETHODCALLTYPE args_user(ICoreWebView2NewWindowRequestedEventArgs3* args, BOOL* out) {
  *out = args_of(args)->request.user_initiated ? TRUE : FALSE;
  return S_OK;
}

// completed belongs to this one deferral, unlike settled, which belongs to the request and is
// shared by all deferrals taken from it.
struct Deferral : ObjectHead {
  NewWindowArgs* args = nullptr;
  bool completed = false;
};

HRESULT STDMETHODCALLTYPE deferral_complete(ICoreWebView2Deferral* deferral) {
  auto* self_ = self<Deferral>(deferral);
  // A repeated Complete is reported as an error and does not reach settle.
  if (self_->completed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  self_->completed = true;
  settle(self_->args);
  return S_OK;
}

// GetDeferral: the request waits (window.open has an unloaded window) until
// the deferral completes.
HRESULT STDMETHODCALLTYPE args_deferral(ICoreWebView2NewWindowRequestedEventArgs3* args, ICoreWebView2Deferral** out) {
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2DeferralVtbl>();
    v.Complete = deferral_complete;
    return v;
  }();
  auto* deferral = new Deferral;
  deferral->vtable = &vtable;
  deferral->iid = &IID_ICoreWebView2Deferral;
  deferral->args = args_of(args);
  // Must be set while the handler runs, since after_new_window looks at it to choose between
  // settling now and waiting.
  args_of(args)->deferred = true;
  *out = as<ICoreWebView2Deferral>(deferral);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_features(ICoreWebView2NewWindowRequestedEventArgs3* args,
                                        ICoreWebView2WindowFeatures** out) {
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2WindowFeaturesVtbl>();
    v.get_HasPosition = features_has_position;
    v.get_HasSize = features_has_size;
    v.get_Left = features_zero;
    v.get_Top = features_zero;
    v.get_Width = features_width;
    v.get_Height = features_height;
    v.get_ShouldDisplayMenuBar = features_bars;
    v.get_ShouldDisplayToolbar = features_bars;
    v.get_ShouldDisplayStatus = features_bars;
    v.get_ShouldDisplayScrollBars = features_bars;
    return v;
  }();
  auto* object = new Features;
  object->vtable = &vtable;
  object->iid = &IID_ICoreWebView2WindowFeatures;
  // Copied when the client asks, and the request does not change after the arguments are made, so
  // objects from repeated calls give the same answers.
  object->request = args_of(args)->request;
  *out = as<ICoreWebView2WindowFeatures>(object);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_name(ICoreWebView2NewWindowRequestedEventArgs3*, LPWSTR* out) {
  *out = cotask_copy(L"");
  return S_OK;
}
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs3
// The frame whose script or link asked, which may be a child frame.
HRESULT STDMETHODCALLTYPE args_source_frame(ICoreWebView2NewWindowRequestedEventArgs3* args,
                                            ICoreWebView2FrameInfo** out) {
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2FrameInfoVtbl>();
    v.get_Name = frame_name;
    v.get_Source = frame_source;
    return v;
  }();
  auto* frame = new FrameInfo;
  frame->vtable = &vtable;
  frame->iid = &IID_ICoreWebView2FrameInfo;
  // Only the frame's address is carried over; its name is reported as empty.
  frame->source = args_of(args)->request.source_frame;
  *out = as<ICoreWebView2FrameInfo>(frame);
  return S_OK;
}

}  // namespace

ICoreWebView2NewWindowRequestedEventArgs* new_window_args(NewWindowRequest request) {
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2NewWindowRequestedEventArgs3Vtbl>();
    // QueryInterface, slot 0 of the table, is replaced so that the continuations are answered as
    // well as the interface named in iid.
    reinterpret_cast<void**>(&v)[0] = reinterpret_cast<void*>(&args_query);
    v.get_Uri = args_uri;
    v.put_NewWindow = args_put_view;
    v.get_NewWindow = args_get_view;
    v.put_Handled = args_put_handled;
    v.get_Handled = args_get_handled;
    v.get_IsUserInitiated = args_user;
    v.GetDeferral = args_deferral;
    v.get_WindowFeatures = args_features;
    v.get_Name = args_name;
    v.get_OriginalSourceFrameInfo = args_source_frame;
    return v;
  }();
  auto* args = new NewWindowArgs;
  args->vtable = &vtable;
  args->iid = &IID_ICoreWebView2NewWindowRequestedEventArgs3;
  args->request = std::move(request);
  return as<ICoreWebView2NewWindowRequestedEventArgs>(args);
}

// Call it after the event was raised, when the handler has had its chance to take a deferral.
// Without one, settled runs before this function returns; with one, it runs later inside the
// client's Complete call, so whatever it captures has to live until then.
void after_new_window(ICoreWebView2NewWindowRequestedEventArgs* raw,
                      std::function<void(ICoreWebView2NewWindowRequestedEventArgs*)> settled) {
  auto* args = self<NewWindowArgs>(raw);
  // Stored before the test below because settle does nothing without a callback.
  args->on_settled = std::move(settled);
  if (!args->deferred) settle(args);
}

// Gives the words for the transcript: a client that sets handled and gives no view yields
// handled=1 new-view=0. The view counts as given when its pointer is not null.
std::string new_window_outcome(ICoreWebView2NewWindowRequestedEventArgs* raw) {
  auto* args = self<NewWindowArgs>(raw);
  return std::string("handled=") + (args->handled ? "1" : "0") + " new-view=" + (args->new_view ? "1" : "0");
}

// Adds no reference, unlike get_NewWindow, so a caller that keeps the view beyond the arguments
// needs to add its own. Null means the client gave none.
ICoreWebView2* new_window_view(ICoreWebView2NewWindowRequestedEventArgs* raw) {
  return self<NewWindowArgs>(raw)->new_view;
}

}  // namespace standin
