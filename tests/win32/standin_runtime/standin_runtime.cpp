// The stand-in runtime's entry point and its environment, controller, web
// view and settings, plus the player of the test's steps. Everything runs on
// the thread that created the environment (the client's UI thread), driven
// by a timer of a message-only window of its own.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <functional>
#include <sstream>

#include "standin_events.h"
#include "standin_log.h"
#include "standin_navigation.h"
#include "standin_new_window.h"
#include "standin_permissions.h"

namespace standin {

namespace {

// ---- scheduling on the UI thread ----------------------------------------------

struct Scheduler {
  // Null until start_scheduler has run, which is also how that function knows whether it has work
  // to do.
  HWND window = nullptr;
  // Run in the order queued, all of them on the tick after they were added.
  std::deque<std::function<void()>> tasks;
};
Scheduler& scheduler() {
  static Scheduler instance;
  return instance;
}
// Declared early because the window procedure calls it, while its body needs play, which is
// defined near the end.
void on_tick();

LRESULT CALLBACK scheduler_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER) {
    // The window has a single timer, so the timer's id need not be checked.
    on_tick();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void start_scheduler() {
  auto& s = scheduler();
  // Each environment created calls this. Without the check a second one would make a second window
  // and timer, and the steps would be played at twice the pace.
  if (s.window != nullptr) return;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = scheduler_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"webview2_standin_runtime";
  RegisterClassW(&window_class);
  // A message-only window is never shown, but its messages still come through the thread's message
  // loop. Nothing queued here runs unless the client pumps messages.
  s.window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             window_class.hInstance, nullptr);
  // Asks for a tick every 10 milliseconds. Windows delivers timer messages only when nothing more
  // urgent is queued, so the spacing is a minimum and not a promise.
  SetTimer(s.window, 1, 10, nullptr);
}

void later(std::function<void()> task) { scheduler().tasks.push_back(std::move(task)); }

// ---- objects ------------------------------------------------------------------------

struct Settings : ObjectHead {
  BOOL zoom_control = TRUE;
};

// One page with its subscribers, one handler list for each event. The methods below reach it from
// the interface pointer through self. Whether tag is empty tells the main view from the pop-ups,
// and load and the player's bookkeeping depend on that.
struct WebView : ObjectHead {
  HandlerList<ICoreWebView2WebResourceRequestedEventHandler> resources;
  HandlerList<ICoreWebView2WebMessageReceivedEventHandler> messages;
  HandlerList<ICoreWebView2ContentLoadingEventHandler> content;
  HandlerList<ICoreWebView2NavigationCompletedEventHandler> completed;
  HandlerList<ICoreWebView2ProcessFailedEventHandler> failures;
  HandlerList<ICoreWebView2PermissionRequestedEventHandler> permissions;
  HandlerList<ICoreWebView2NewWindowRequestedEventHandler> new_windows;
  HandlerList<ICoreWebView2NavigationStartingEventHandler> starting;
  HandlerList<ICoreWebView2WindowCloseRequestedEventHandler> close_requests;
  HandlerList<ICoreWebView2DocumentTitleChangedEventHandler> titles;
  HandlerList<ICoreWebView2DownloadStartingEventHandler> downloads;  // never raised here
  // Changed by the popup-title step before the event is raised, so a handler that asks for the
  // title reads the new one.
  std::wstring title;
  std::string tag;  // "" for the main window's view, "popupN " for the others
  // Only compared, never followed: it tells whether a view given for a new window comes from the
  // same environment as the page that asked.
  const void* environment = nullptr;
  bool navigated = false;  // asked to navigate through the API
  bool opened = false;     // given as a new window and settled
  bool closed = false;     // its controller was closed
  Settings* settings = nullptr;
  // Changes once a navigation gets past NavigationStarting. It is also the address a reload uses
  // and the default asking frame of a new window.
  std::wstring source;
  // Number of the last navigation asked for in this view; the first one is 1. The events of one
  // navigation carry the same number.
  UINT64 navigation = 0;
  // Counts the scripts added to this view; the number appears in the script's id and in the name
  // of the file kept for the test.
  int scripts = 0;
};

// Links the client's controller to its view and keeps what the client last set, so the getters can
// return it. Bounds and visibility have no other effect here.
struct Controller : ObjectHead {
  WebView* view = nullptr;
  HandlerList<ICoreWebView2AcceleratorKeyPressedEventHandler> keys;
  RECT bounds{};
  BOOL visible = TRUE;
};

struct Environment : ObjectHead {
  // Null until the first controller is asked for. That is what makes the first one the main
  // window's and the following ones pop-ups.
  Controller* controller = nullptr;
};

// ---- the player's state --------------------------------------------------------------

struct Player {
  // Read again whenever an environment is created, while next keeps its place, so the steps
  // continue after a rebuild instead of starting over.
  std::vector<std::string> steps;
  std::size_t next = 0;
  bool started = false;  // after the first navigation has completed
  // Used up by the main view's next navigation that isn't cancelled, whatever its address.
  bool next_load_fails = false;
  // The next failing_loads navigations of the main window to an http(s)
  // address fail with failure (the service cannot be reached).
  int failing_loads = 0;
  // Meaningful only while failing_loads is above zero; both are set together by set_failing_loads.
  COREWEBVIEW2_WEB_ERROR_STATUS failure = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  int strings = 0;         // NavigateToString calls
  int strings_loaded = 0;  // and their documents loaded
  std::wstring loaded;     // the main window's last address loaded with success
  // Taken from a script the client adds, and put in place of {key} in the steps.
  std::string invoke_key;
  std::string page;  // the address first navigated to
  // Never emptied, so a wait-script step is also satisfied by a script that ran before the step
  // was reached.
  std::vector<std::string> evaluated;
  // The request being put together by the request, header, body and withhold-body-stream steps,
  // until send hands it over.
  ResourceRequest composing;
  int requests = 0;
  WebView* view = nullptr;
  Controller* controller = nullptr;
  // Views are never taken out, even when closed, so the number in a pop-up's tag and in the wait
  // steps keeps meaning the same view.
  std::vector<WebView*> popups;  // views made by further controllers, in order
  int rebuilds_to_fail = 0;      // environments still to fail after a browser exit
  // Zero while no sleep is under way.
  ULONGLONG sleeping_until = 0;  // the "sleep" step's end (GetTickCount64)
};
Player& player() {
  static Player instance;
  return instance;
}

std::string hex(HRESULT value) {
  char text[16];
  // The cast matches the format: a negative HRESULT prints as its bit pattern, so E_FAIL gives
  // "0x80004005". Those ten characters and the terminator fit the buffer.
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

// "STATUS N" of loads-fail and start-loads-fail; false when STATUS is unknown.
bool set_failing_loads(const std::string& rest) {
  std::istringstream words(rest);
  std::string name;
  // Stays 1 when the line names only a status, because an extraction that starts at the end of the
  // text leaves the variable alone.
  int count = 1;
  words >> name >> count;
  // Checked before the count is stored, so an unknown name leaves failing_loads as it was.
  if (!web_error_status_named(name, &player().failure)) return false;
  player().failing_loads = count;
  return true;
}

// A setting line ("environment-return 0x80070002"): its value, or S_OK.
HRESULT setting(const std::string& name) {
  // The first matching line wins. The value is read as base 16, which accepts the 0x prefix:
  // "0x80070002" becomes a negative HRESULT, so FAILED holds for it.
  for (const auto& step : player().steps)
    if (step.rfind(name + " ", 0) == 0)
      return static_cast<HRESULT>(std::stoul(step.substr(name.size() + 1), nullptr, 16));
  return S_OK;
}

// Puts the run's own values into a step's text. A key or page that is not known yet is replaced by
// nothing, so a step using one has to come after the client has added its script or navigated.
std::string substitute(std::string text) {
  const auto& key = player().invoke_key;
  std::string wrong = key;
  // Changing only the first character gives a key of the right length that is sure to differ:
  // "a1f" becomes "b1f", and "c1f" becomes "a1f".
  if (!wrong.empty()) wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  const auto& page = player().page;
  // scheme://host[:port] of the page: up to the slash after the authority.
  auto authority = page.find("://");
  std::string origin = page.substr(0, authority == std::string::npos ? 0 : page.find('/', authority + 3));
  for (auto [token, value] : {std::pair<std::string, std::string>{"{wrong-key}", wrong},
                              {"{key}", key},
                              {"{origin}", origin},
                              {"{page}", page}}) {
    // The search resumes behind the inserted value, so a value that contained its own token could
    // not keep the loop going forever.
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
      text.replace(at, token.size(), value);
  }
  return text;
}

// ---- web view -----------------------------------------------------------------------

ICoreWebView2* iface(WebView* view) { return as<ICoreWebView2>(view); }

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/concepts/navigation-events
// NavigationStarting, then ContentLoading, then NavigationCompleted. A
// navigation cancelled in NavigationStarting leaves the document as it was
// and completes without success (WebErrorStatus OPERATION_CANCELED, see
// ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess). A load that
// cannot reach its server shows the engine's error page (ContentLoading's
// IsErrorPage) and completes without success, its WebErrorStatus saying why
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2navigationcompletedeventargs).
// document: what Source reads once it has loaded (about:blank for
// NavigateToString), the URI when empty.
void load(WebView* view, std::wstring uri, COREWEBVIEW2_NAVIGATION_KIND kind, bool user_initiated,
          bool redirected = false, std::wstring document = {}) {
  // Numbered when asked for, not when played, so the numbers follow the order of the calls even if
  // several navigations are queued.
  UINT64 navigation = ++view->navigation;
  // Cleared at once rather than in the task. Otherwise a wait-loaded step for the same address
  // could be satisfied by the load before this one.
  if (view->tag.empty()) player().loaded.clear();
  // Everything is captured by value, since the caller's strings are gone when the task runs on a
  // later tick.
  later([view, navigation, uri, kind, user_initiated, redirected, document] {
    auto* starting = new_navigation_starting_args({uri, navigation, user_initiated, redirected, kind});
    view->starting.raise(iface(view), starting);
    // Read only after all handlers have been raised, as any of them may cancel.
    bool cancelled = navigation_cancelled(starting);
    record(view->tag + "navigation-starting " + narrow(uri) + " user=" + (user_initiated ? "1" : "0") + " redirect=" +
           (redirected ? "1" : "0") + " kind=" + navigation_kind_name(kind) + " cancel=" + (cancelled ? "1" : "0"));
    if (cancelled) {
      record(view->tag + "navigation-completed " + std::to_string(navigation) + " success=0 cancelled");
      view->completed.raise(iface(view), new_navigation_completed_args(
                                             navigation, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED));
      // A cancelled navigation leaves source, the failure settings and started untouched. If the
      // very first one is cancelled, the steps don't begin until another completes.
      return;
    }
    // Set before ContentLoading is raised, so handlers of that event and of NavigationCompleted
    // already read the new address.
    view->source = document.empty() ? uri : document;
    auto& p = player();
    // The failure settings are for the main window alone; a pop-up's navigation that isn't
    // cancelled succeeds.
    bool success = !view->tag.empty() || !p.next_load_fails;
    if (view->tag.empty()) p.next_load_fails = false;
    // Leaves out the data: address of NavigateToString, so a page the client shows in answer to a
    // failed load neither fails itself nor uses up the count.
    bool http = uri.rfind(L"http://", 0) == 0 || uri.rfind(L"https://", 0) == 0;
    // A load that already fails through next_load_fails doesn't count. With failing_loads at 2,
    // the next two web addresses fail and the third succeeds.
    bool unreachable = success && view->tag.empty() && http && p.failing_loads > 0;
    if (unreachable) {
      --p.failing_loads;
      success = false;
    }
    auto* content = new_content_loading_args(navigation, unreachable);
    record(view->tag + "content-loading " + std::to_string(navigation) + (unreachable ? " error-page" : ""));
    view->content.raise(iface(view), content);
    // The unknown status is also what a failure from next_load_fails reports; only an unreachable
    // address carries the status chosen by the step.
    auto status = unreachable ? p.failure : COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    auto* completed = new_navigation_completed_args(navigation, success, status);
    record(view->tag + "navigation-completed " + std::to_string(navigation) + " success=" + (success ? "1" : "0") +
           (unreachable ? std::string(" status=") + web_error_status_name(status) : ""));
    // Set before the handlers run. If one of them navigates again, load clears this value, and
    // setting it afterwards would bring the old address back.
    if (view->tag.empty() && success) p.loaded = uri;
    // Only NavigateToString passes a document address, so an ordinary navigation to about:blank is
    // not counted.
    if (view->tag.empty() && success && document == L"about:blank") ++p.strings_loaded;
    view->completed.raise(iface(view), completed);
    // A failed load counts too: the steps may go on as soon as the client has been told how its
    // navigation ended.
    if (view->tag.empty()) p.started = true;
  });
}

HRESULT STDMETHODCALLTYPE view_settings(ICoreWebView2* view, ICoreWebView2Settings** out) {
  auto* settings = self<WebView>(view)->settings;
  // The reference is the caller's. The view returns the same settings object each time, so a value
  // set through one pointer is read back through another.
  add_ref(settings);
  *out = as<ICoreWebView2Settings>(settings);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_source(ICoreWebView2* view, LPWSTR* out) {
  *out = cotask_copy(self<WebView>(view)->source);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_title(ICoreWebView2* view, LPWSTR* out) {
  *out = cotask_copy(self<WebView>(view)->title);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_navigate(ICoreWebView2* view, LPCWSTR uri) {
  record(self<WebView>(view)->tag + "navigate " + narrow(uri));
  // Makes a later "fresh=" report 0, should this view be given for a new window.
  self<WebView>(view)->navigated = true;
  // Only the first address is kept, so {page} and {origin} mean the same throughout the run,
  // whatever is navigated to later.
  if (player().page.empty()) player().page = narrow(uri);
  // Navigations through the API count as the user's (IsUserInitiated).
  load(self<WebView>(view), uri, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, true);
  return S_OK;
}
std::string base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    unsigned value = static_cast<unsigned char>(bytes[at]) << 16;
    if (at + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[at + 1]) << 8;
    if (at + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[at + 2]);
    // Three bytes form 24 bits, read as four digits of six bits from the top. A group with n bytes
    // has n + 1 real digits, which the comparison tests: "M" gives "TQ==", since for i = 2 the
    // position is past size 1, and "Ma" gets one "=".
    for (std::size_t i = 0; i < 4; ++i) text += at + i <= bytes.size() ? digits[(value >> (18 - 6 * i)) & 63] : '=';
  }
  return text;
}
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#navigatetostring
// The HTML becomes a new document through the same navigation events as
// Navigate; the new page's origin is about:blank, which Source then reads.
// NavigationStarting names the content as a data: URI (what made the
// documented https-only example cancel it:
// https://github.com/MicrosoftDocs/edge-developer/issues/1172).
HRESULT STDMETHODCALLTYPE view_navigate_to_string(ICoreWebView2* view, LPCWSTR html) {
  if (html == nullptr) return E_INVALIDARG;
  std::string text = narrow(html);
  // Counted over all views, so the files kept below never overwrite each other within a run.
  int index = ++player().strings;
  record(self<WebView>(view)->tag + "navigate-to-string " + std::to_string(index) +
         " bytes=" + std::to_string(text.size()));
  // An empty path means no transcript is kept, and then the copy is left out as well; the
  // navigation goes ahead either way.
  if (auto path = transcript_path(); !path.empty()) {
    // Kept beside the transcript for the test to read.
    if (std::FILE* file = std::fopen((path + ".string" + std::to_string(index) + ".html").c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), file);
      std::fclose(file);
    }
  }
  // Passing about:blank as the document is what makes Source read so after loading, and what lets
  // load count the string as loaded.
  load(self<WebView>(view), widen("data:text/html;charset=utf-8;base64," + base64(text)),
       COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, true, false, L"about:blank");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_reload(ICoreWebView2* view) {
  record("reload");
  load(self<WebView>(view), self<WebView>(view)->source, COREWEBVIEW2_NAVIGATION_KIND_RELOAD, true);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_script(ICoreWebView2* view, LPCWSTR script,
                                          ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
  // Starts at 1. The same number goes into the transcript, the file name and the id given to the
  // completion handler.
  int index = ++self<WebView>(view)->scripts;
  std::string text = narrow(script);
  record("add-script " + std::to_string(index) + " bytes=" + std::to_string(text.size()));
  if (auto path = transcript_path(); !path.empty()) {
    // Kept beside the transcript for the test to read.
    if (std::FILE* file = std::fopen((path + ".script" + std::to_string(index) + ".js").c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), file);
      std::fclose(file);
    }
  }
  const std::string marker = "var invokeKey = \"";
  // Takes the text between the marker and the next quote: var invokeKey = "abc" yields abc. A
  // script without the marker leaves the key found earlier in place.
  if (auto at = text.find(marker); at != std::string::npos)
    player().invoke_key = text.substr(at + marker.size(), text.find('"', at + marker.size()) - at - marker.size());
  if (done != nullptr) {
    // Held for the queued task and released there, since the client may drop its own reference as
    // soon as this call returns.
    done->lpVtbl->AddRef(done);
    later([done, index] {
      // The widened id is a temporary that lives until Invoke returns; a handler that needs it
      // longer has to copy it.
      done->lpVtbl->Invoke(done, S_OK, widen("script-" + std::to_string(index)).c_str());
      done->lpVtbl->Release(done);
    });
  }
  return S_OK;
}
// No script is run. Its text is kept for wait-script, and the handler gets "null", the JSON form
// of no result, on a later tick.
HRESULT STDMETHODCALLTYPE view_execute(ICoreWebView2*, LPCWSTR script,
                                       ICoreWebView2ExecuteScriptCompletedHandler* done) {
  std::string text = narrow(script);
  record("execute-script " + text);
  player().evaluated.push_back(text);
  if (done != nullptr) {
    done->lpVtbl->AddRef(done);
    later([done] {
      done->lpVtbl->Invoke(done, S_OK, L"null");
      done->lpVtbl->Release(done);
    });
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_filter(ICoreWebView2*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  // Filters are only written to the transcript. The send step raises its request to the handlers
  // without consulting them, so a test checks the filter by reading this line.
  record("add-filter " + narrow(uri) + " context=" + std::to_string(static_cast<int>(context)));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_remove_filter(ICoreWebView2*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
  record("remove-filter " + narrow(uri));
  return S_OK;
}

// NOLINTBEGIN(bugprone-macro-parentheses): Handler names a type
#define STANDIN_EVENT(name, list, Handler)                                                                          \
  HRESULT STDMETHODCALLTYPE view_add_##name(ICoreWebView2* view, Handler* handler, EventRegistrationToken* token) { \
    record("subscribe " #name);                                                                                     \
    return self<WebView>(view)->list.add(handler, token);                                                           \
  }                                                                                                                 \
  HRESULT STDMETHODCALLTYPE view_remove_##name(ICoreWebView2* view, EventRegistrationToken token) {                 \
    return self<WebView>(view)->list.remove(token);                                                                 \
  }
// Each line defines the add and remove functions that new_view puts into the vtable. The first
// word also appears in the transcript as "subscribe NAME", so changing it changes what tests read.
STANDIN_EVENT(resource, resources, ICoreWebView2WebResourceRequestedEventHandler)
STANDIN_EVENT(message, messages, ICoreWebView2WebMessageReceivedEventHandler)
STANDIN_EVENT(content, content, ICoreWebView2ContentLoadingEventHandler)
STANDIN_EVENT(completed, completed, ICoreWebView2NavigationCompletedEventHandler)
STANDIN_EVENT(failure, failures, ICoreWebView2ProcessFailedEventHandler)
STANDIN_EVENT(permission, permissions, ICoreWebView2PermissionRequestedEventHandler)
STANDIN_EVENT(new_window, new_windows, ICoreWebView2NewWindowRequestedEventHandler)
STANDIN_EVENT(navigation_starting, starting, ICoreWebView2NavigationStartingEventHandler)
STANDIN_EVENT(window_close, close_requests, ICoreWebView2WindowCloseRequestedEventHandler)
STANDIN_EVENT(title, titles, ICoreWebView2DocumentTitleChangedEventHandler)
#undef STANDIN_EVENT
// NOLINTEND(bugprone-macro-parentheses)

HRESULT STDMETHODCALLTYPE view_add_download(ICoreWebView2_13* view, ICoreWebView2DownloadStartingEventHandler* handler,
                                            EventRegistrationToken* token) {
  // Written out by hand because these two slots belong to a later interface than the macro's, and
  // the subscription is not recorded.
  return self<WebView>(view)->downloads.add(handler, token);
}
HRESULT STDMETHODCALLTYPE view_remove_download(ICoreWebView2_13* view, EventRegistrationToken token) {
  return self<WebView>(view)->downloads.remove(token);
}
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2_13#get_profile
// Every view of the one environment shares its one profile.
HRESULT STDMETHODCALLTYPE view_profile_of(ICoreWebView2_13*, ICoreWebView2Profile** out) {
  if (out == nullptr) return E_POINTER;
  *out = view_profile(later);
  return S_OK;
}
// The web view answers the interfaces up to ICoreWebView2_13 (the profile),
// each of which extends the one before; the slots the stand-in does not
// model answer E_NOTIMPL.
HRESULT STDMETHODCALLTYPE view_query_interface(ObjectHead* object, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  for (const IID* known :
       {&IID_IUnknown, &IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4,
        &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7, &IID_ICoreWebView2_8, &IID_ICoreWebView2_9,
        &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12, &IID_ICoreWebView2_13}) {
    if (!IsEqualIID(iid, *known)) continue;
    // Counted for the caller. One pointer can answer for each listed interface because the
    // object's vtable is the one of ICoreWebView2_13, the longest of them.
    add_ref(object);
    *out = object;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE settings_get_zoom(ICoreWebView2Settings* settings, BOOL* enabled) {
  *enabled = self<Settings>(settings)->zoom_control;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE settings_put_zoom(ICoreWebView2Settings* settings, BOOL enabled) {
  record(std::string("zoom-control ") + (enabled ? "1" : "0"));
  // Only remembered for the getter; what tests look at is the line recorded above.
  self<Settings>(settings)->zoom_control = enabled;
  return S_OK;
}

WebView* new_view() {
  // Built once and shared by all views. An event or method the client starts to use has to be
  // given its slot here; otherwise the slot keeps what base_vtable put there.
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2Vtbl>();
    v.get_Settings = view_settings;
    v.get_Source = view_source;
    v.Navigate = view_navigate;
    v.NavigateToString = view_navigate_to_string;
    v.Reload = view_reload;
    v.AddScriptToExecuteOnDocumentCreated = view_add_script;
    v.ExecuteScript = view_execute;
    v.AddWebResourceRequestedFilter = view_add_filter;
    v.RemoveWebResourceRequestedFilter = view_remove_filter;
    v.add_WebResourceRequested = view_add_resource;
    v.remove_WebResourceRequested = view_remove_resource;
    v.add_WebMessageReceived = view_add_message;
    v.remove_WebMessageReceived = view_remove_message;
    v.add_ContentLoading = view_add_content;
    v.remove_ContentLoading = view_remove_content;
    v.add_NavigationCompleted = view_add_completed;
    v.remove_NavigationCompleted = view_remove_completed;
    v.add_ProcessFailed = view_add_failure;
    v.remove_ProcessFailed = view_remove_failure;
    v.add_PermissionRequested = view_add_permission;
    v.remove_PermissionRequested = view_remove_permission;
    v.add_NewWindowRequested = view_add_new_window;
    v.remove_NewWindowRequested = view_remove_new_window;
    v.add_NavigationStarting = view_add_navigation_starting;
    v.remove_NavigationStarting = view_remove_navigation_starting;
    v.add_WindowCloseRequested = view_add_window_close;
    v.remove_WindowCloseRequested = view_remove_window_close;
    v.add_DocumentTitleChanged = view_add_title;
    v.remove_DocumentTitleChanged = view_remove_title;
    v.get_DocumentTitle = view_title;
    // ICoreWebView2_13 begins with every slot of the interfaces before it.
    auto v13 = base_vtable<ICoreWebView2_13Vtbl>();
    // Copies the slots filled above over the start of the longer table. This has to come before
    // the assignments below: QueryInterface lies in the copied part and would be overwritten.
    std::memcpy(&v13, &v, sizeof v);
    v13.QueryInterface = reinterpret_cast<decltype(v13.QueryInterface)>(&view_query_interface);
    v13.add_DownloadStarting = view_add_download;
    v13.remove_DownloadStarting = view_remove_download;
    v13.get_Profile = view_profile_of;
    return v13;
  }();
  static auto settings_vtable = [] {
    auto v = base_vtable<ICoreWebView2SettingsVtbl>();
    v.get_IsZoomControlEnabled = settings_get_zoom;
    v.put_IsZoomControlEnabled = settings_put_zoom;
    return v;
  }();
  auto* view = new WebView;
  view->vtable = &vtable;
  view->iid = &IID_ICoreWebView2;
  // Each view gets settings of its own, so turning off zoom in a pop-up doesn't change the main
  // window's.
  view->settings = new Settings;
  view->settings->vtable = &settings_vtable;
  view->settings->iid = &IID_ICoreWebView2Settings;
  return view;
}

// ---- controller -----------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE controller_get_visible(ICoreWebView2Controller* controller, BOOL* visible) {
  *visible = self<Controller>(controller)->visible;
  return S_OK;
}
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2controller#put_isvisible
// The app says when its window is hidden or minimized ("WebView as a child
// window does not get window messages when the top window is minimized or
// restored"); the runtime throttles a page that is not visible.
HRESULT STDMETHODCALLTYPE controller_put_visible(ICoreWebView2Controller* controller, BOOL visible) {
  record(std::string("visible ") + (visible ? "1" : "0"));
  // Kept for the getter only; a hidden view still plays its navigations and events at the same
  // pace.
  self<Controller>(controller)->visible = visible;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_get_bounds(ICoreWebView2Controller* controller, RECT* bounds) {
  *bounds = self<Controller>(controller)->bounds;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_bounds(ICoreWebView2Controller* controller, RECT bounds) {
  std::ostringstream line;
  line << "bounds " << bounds.left << " " << bounds.top << " " << bounds.right << " " << bounds.bottom;
  record(line.str());
  self<Controller>(controller)->bounds = bounds;
  return S_OK;
}
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2controller#movefocus
// The page gets the keyboard focus only when the app moves it there.
HRESULT STDMETHODCALLTYPE controller_focus(ICoreWebView2Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  record(std::string("move-focus ") + (reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC ? "programmatic"
                                       : reason == COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT       ? "next"
                                                                                             : "previous"));
  return S_OK;
}
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2controller#notifyparentwindowpositionchanged
// The runtime does not watch the app's window: it places its own pop-ups
// and dialogs from where it was last told the window is.
HRESULT STDMETHODCALLTYPE controller_parent_moved(ICoreWebView2Controller*) {
  record("parent-moved");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_view(ICoreWebView2Controller* controller, ICoreWebView2** out) {
  auto* view = self<Controller>(controller)->view;
  // The client releases this reference. The controller keeps its own pointer, so repeated calls
  // give the same view.
  add_ref(view);
  *out = iface(view);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_add_key(ICoreWebView2Controller* controller,
                                             ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                             EventRegistrationToken* token) {
  record("subscribe accelerator_key");
  return self<Controller>(controller)->keys.add(handler, token);
}
HRESULT STDMETHODCALLTYPE controller_remove_key(ICoreWebView2Controller* controller, EventRegistrationToken token) {
  return self<Controller>(controller)->keys.remove(token);
}
HRESULT STDMETHODCALLTYPE controller_close(ICoreWebView2Controller* controller) {
  auto* view = self<Controller>(controller)->view;
  // Closing only sets the mark that wait-closed looks for. The view stays in the player's list
  // with its handlers, and events queued for it are still raised.
  view->closed = true;
  record(view->tag + "close");
  return S_OK;
}

// ---- environment ---------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE environment_controller(ICoreWebView2Environment* environment, HWND parent,
                                                 ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2ControllerVtbl>();
    v.get_IsVisible = controller_get_visible;
    v.put_IsVisible = controller_put_visible;
    v.get_Bounds = controller_get_bounds;
    v.put_Bounds = controller_put_bounds;
    v.NotifyParentWindowPositionChanged = controller_parent_moved;
    v.MoveFocus = controller_focus;
    v.get_CoreWebView2 = controller_view;
    v.Close = controller_close;
    v.add_AcceleratorKeyPressed = controller_add_key;
    v.remove_AcceleratorKeyPressed = controller_remove_key;
    return v;
  }();
  auto* controller = new Controller;
  controller->vtable = &vtable;
  controller->iid = &IID_ICoreWebView2Controller;
  controller->view = new_view();
  // Kept for comparison with the environment of a page that later asks for a new window.
  controller->view->environment = environment;
  // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs#put_newwindow
  // Further controllers of one environment are for new windows the page
  // opens; the first is the main window's.
  if (self<Environment>(environment)->controller != nullptr) {
    player().popups.push_back(controller->view);
    // The tag is taken after the view is added, so the first pop-up is "popup1 ", the number
    // wait-popup and wait-closed use for it. The trailing space separates it from the words that
    // follow in the transcript.
    controller->view->tag = "popup" + std::to_string(player().popups.size()) + " ";
  } else {
    // An environment made after a browser exit has no controller yet, so its first one lands here
    // and replaces the view the steps act on.
    player().view = controller->view;
    player().controller = controller;
    player().started = false;  // the steps go on once this view has loaded
    self<Environment>(environment)->controller = controller;
  }
  record(controller->view->tag + "create-controller parent=" + (IsWindow(parent) ? "window" : "none"));
  done->lpVtbl->AddRef(done);
  // The client gets its controller only after this call has returned. The player already points at
  // the new view by then, but started keeps the steps waiting until it has loaded.
  later([done, controller, parent] {
    // Whether the app's window is in front as it gets the controller: only
    // then does the page's keyboard focus belong to it at once.
    record(std::string("controller-made parent-in-front=") + (GetForegroundWindow() == parent ? "1" : "0"));
    done->lpVtbl->Invoke(done, S_OK, as<ICoreWebView2Controller>(controller));
    done->lpVtbl->Release(done);
  });
  return S_OK;
}
HRESULT STDMETHODCALLTYPE environment_response(ICoreWebView2Environment*, IStream* content, int status, LPCWSTR reason,
                                               LPCWSTR headers, ICoreWebView2WebResourceResponse** out) {
  *out = new_response(content, status, reason, headers);
  return S_OK;
}

// Each environment is a new object with no controller, which is what lets a rebuild take over the
// role of main window.
Environment* new_environment() {
  static auto vtable = [] {
    auto v = base_vtable<ICoreWebView2EnvironmentVtbl>();
    v.CreateCoreWebView2Controller = environment_controller;
    v.CreateWebResourceResponse = environment_response;
    return v;
  }();
  auto* environment = new Environment;
  environment->vtable = &vtable;
  environment->iid = &IID_ICoreWebView2Environment;
  return environment;
}

// ---- the steps --------------------------------------------------------------------------

UINT virtual_key(const std::string& name) {
  static const std::pair<const char*, UINT> names[] = {
      {"F3", VK_F3},
      {"F5", VK_F5},
      {"F12", VK_F12},
      {"Left", VK_LEFT},
      {"Right", VK_RIGHT},
      {"BrowserBack", VK_BROWSER_BACK},
      {"BrowserForward", VK_BROWSER_FORWARD},
      {"BrowserRefresh", VK_BROWSER_REFRESH},
  };
  for (auto [known, key] : names)
    if (name == known) return key;
  // For letters and digits the virtual key code equals the upper-case character, so "r" and "R"
  // both give 0x52. A longer name that isn't in the table gives 0.
  return name.size() == 1 ? static_cast<UINT>(std::toupper(static_cast<unsigned char>(name[0]))) : 0;
}

// "URI [user] [size=WxH] [popup] [from=URL]": window.open or a link with a
// target in asker's page, from the main document unless from= names the
// asking frame.
void request_new_window(WebView* asker, const std::string& rest) {
  NewWindowRequest request;
  std::istringstream words(substitute(rest));
  std::string uri, word;
  words >> uri;
  request.uri = widen(uri);
  // Set before the words are read, so that from= can replace it.
  request.source_frame = asker->source;
  while (words >> word) {
    if (word == "user") request.user_initiated = true;
    if (word == "popup") request.popup = true;
    if (word.rfind("from=", 0) == 0) request.source_frame = widen(word.substr(5));
    if (word.rfind("size=", 0) == 0) {
      // In "size=640x480" the x is at 8: the width is the 3 characters from 5, the height all that
      // follows 8. Both numbers must be there, as std::stoul throws on text without digits.
      auto x = word.find('x');
      request.has_size = true;
      request.width = static_cast<UINT32>(std::stoul(word.substr(5, x - 5)));
      request.height = static_cast<UINT32>(std::stoul(word.substr(x + 1)));
    }
  }
  auto* args = new_window_args(std::move(request));
  asker->new_windows.raise(iface(asker), args);
  // Captures by value because a handler that took a deferral may settle long after this function
  // has returned. The step's text is recorded as written, before substitution, so the line doesn't
  // vary with the run's key or address.
  after_new_window(args, [asker, rest, uri](ICoreWebView2NewWindowRequestedEventArgs* settled) {
    std::string line = asker->tag + "new-window " + rest + " " + new_window_outcome(settled);
    ICoreWebView2* given = new_window_view(settled);
    if (given != nullptr) {
      auto* opened = self<WebView>(given);
      // fresh=1 means the client had not navigated the view itself. It is worked out before the
      // load below, which doesn't set navigated and so can't disturb it.
      line += std::string(" same-environment=") + (opened->environment == asker->environment ? "1" : "0") +
              " fresh=" + (opened->navigated ? "0" : "1");
      // What wait-popup waits for: the view exists from its controller's creation, but counts as
      // opened only once the request that it answers is settled.
      opened->opened = true;
      // The engine loads the request's address into the given view.
      if (!uri.empty() && uri != "about:blank")
        load(opened, widen(uri), COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, false);
    }
    record(line);
  });
  // Gives up the reference held since the arguments were made; it must come after
  // after_new_window, which still uses them.
  args->lpVtbl->Release(args);
}

// "ctrl+shift+R": the key pressed while the page has the focus.
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2controller#add_acceleratorkeypressed
// In windowed mode the event is raised synchronously while the key's window
// message is handled, so the thread's key state holds the modifiers (what
// GetKeyState reads); with Alt the message is WM_SYSKEYDOWN, a system key,
// and the LPARAM has its context bit (29) set.
void press_key(Controller* controller, const std::string& combination) {
  bool ctrl = false, alt = false, shift = false;
  std::string rest = combination;
  // "ctrl+shift+R" takes off "ctrl", then "shift", and leaves "R". A plus at the very end stops
  // the loop, so the key's name never becomes empty.
  for (auto plus = rest.find('+'); plus != std::string::npos && plus + 1 < rest.size(); plus = rest.find('+')) {
    std::string modifier = rest.substr(0, plus);
    ctrl |= modifier == "ctrl";
    alt |= modifier == "alt";
    shift |= modifier == "shift";
    rest = rest.substr(plus + 1);
  }
  UINT key = virtual_key(rest);
  // Arrow and browser keys are marked as extended in bit 24, which is how a window message tells
  // the arrow keys from those of the number pad.
  bool extended = key == VK_LEFT || key == VK_RIGHT || (key >= VK_BROWSER_BACK && key <= VK_BROWSER_HOME);
  // Laid out as in a key message: repeat count 1 in the low bits, scan code from bit 16, extended
  // in bit 24, Alt in bit 29. F5 with scan code 0x3F gives 0x003F0001; alt+Left with 0x4B gives
  // 0x214B0001.
  INT lparam =
      1 | static_cast<INT>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC) << 16) | (extended ? 1 << 24 : 0) | (alt ? 1 << 29 : 0);
  BYTE saved[256]{}, state[256]{};
  // The real state is kept so that it can be put back after the event, and the keys not set below
  // keep their real values in the copy.
  GetKeyboardState(saved);
  std::copy(std::begin(saved), std::end(saved), std::begin(state));
  // The general and the left-hand codes are set together, as a handler may ask for either. The
  // high bit, 0x80, means down; modifiers not named in the step are set to up, even if someone is
  // holding them.
  for (auto [vk, down] : {std::pair<int, bool>{VK_CONTROL, ctrl},
                          {VK_LCONTROL, ctrl},
                          {VK_MENU, alt},
                          {VK_LMENU, alt},
                          {VK_SHIFT, shift},
                          {VK_LSHIFT, shift}})
    state[vk] = down ? 0x80 : 0;
  // Has to happen before the raise, because the handlers read the modifiers from the thread's key
  // state while they run.
  SetKeyboardState(state);
  auto* args = new_key_args(alt ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN,
                            key, lparam);
  controller->keys.raise(as<ICoreWebView2Controller>(controller), args);
  // Put back at once, so an invented modifier doesn't affect the client's handling of real input
  // afterwards.
  SetKeyboardState(saved);
  record("key " + combination + " handled=" + (key_handled(args) ? "1" : "0"));
}

// Plays one step; false when it waits for something that has not happened yet.
bool play(const std::string& step) {
  auto& p = player();
  WebView* view = p.view;
  auto space = step.find(' ');
  // A step without a space has npos here, which makes the whole line the verb and leaves rest
  // empty.
  std::string verb = step.substr(0, space);
  std::string rest = space == std::string::npos ? "" : step.substr(space + 1);
  if (verb == "environment-return" || verb == "environment-result" || verb == "start-loads-fail")
    return true;  // settings, read at start
  if (verb == "request") {
    auto split = rest.find(' ');
    // Starts from an empty request, so headers and a body left from an earlier one don't carry
    // over. The steps that add to it must therefore stand between request and send.
    p.composing = ResourceRequest{};
    p.composing.method = widen(rest.substr(0, split));
    p.composing.uri = widen(split == std::string::npos ? "" : rest.substr(split + 1));
  } else if (verb == "header") {
    auto colon = rest.find(": ");
    p.composing.headers.emplace_back(widen(rest.substr(0, colon)),
                                     widen(colon == std::string::npos ? "" : substitute(rest.substr(colon + 2))));
  } else if (verb == "body") {
    p.composing.body = substitute(rest);
  } else if (verb == "withhold-body-stream") {
    p.composing.stream_withheld = true;
  } else if (verb == "send") {
    // Numbered on sending, from 1, so "wait-response 2" means the second request sent, whatever
    // was composed without being sent.
    p.composing.id = ++p.requests;
    record("request " + std::to_string(p.composing.id) + " " + narrow(p.composing.method) + " " +
           narrow(p.composing.uri));
    auto* args = new_resource_request_args(std::move(p.composing));
    // The handlers run before this returns, but the answer may come later; wait-response is the
    // step that waits for it.
    view->resources.raise(iface(view), args);
    after_resource_request(args);
    args->lpVtbl->Release(args);
  } else if (verb == "message") {
    auto split = rest.find(' ');
    std::string source = rest.substr(0, split);
    // The text starts after the first space and may contain spaces itself; the source can't.
    std::string text = split == std::string::npos ? "" : substitute(rest.substr(split + 1));
    record("message " + source);
    view->messages.raise(iface(view), new_message_args(widen(source), widen(text)));
  } else if (verb == "wait-response") {
    // False keeps the player on this step, and it is asked again on each tick until the answer is
    // there. The other wait steps work the same way.
    return was_answered(std::stoi(rest));
  } else if (verb == "wait-script") {
    for (const auto& script : p.evaluated)
      if (script.find(rest) != std::string::npos) return true;
    return false;
  } else if (verb == "crash-render") {
    record("process-failed render");
    view->failures.raise(iface(view), new_process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED));
  } else if (verb == "crash-browser") {
    record("process-failed browser");
    view->failures.raise(iface(view), new_process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED));
    // The web view is closed with its browser: the steps go on once a new
    // one has loaded.
    p.started = false;
  } else if (verb == "rebuilds-fail") {
    // Counts the environments to come, not the current one. After "rebuilds-fail 2" the next two
    // creations report failure and the third succeeds.
    p.rebuilds_to_fail = std::stoi(rest);
  } else if (verb == "unresponsive") {
    // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#add_processfailed
    // Raised every few seconds for as long as the page's renderer does not
    // answer; the test spaces the steps as the engine would.
    record("process-failed unresponsive");
    view->failures.raise(iface(view),
                         new_process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE));
  } else if (verb == "crash-frame") {
    // A subframe's renderer ended; the main frame's document stays.
    std::optional<std::vector<std::wstring>> frames;
    std::istringstream words(substitute(rest));
    for (std::string frame; words >> frame;) {
      // Left unset when the step names no frames, so the arguments can tell "no frame list given"
      // from a list with entries.
      if (!frames) frames.emplace();
      frames->push_back(widen(frame));
    }
    record("process-failed frame" + (rest.empty() ? "" : " " + substitute(rest)));
    view->failures.raise(iface(view),
                         new_process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, frames));
  } else if (verb == "sleep") {
    // The first call sets the end and later calls only compare with it: "sleep 2" ends once 2000
    // milliseconds have passed. Resetting it to zero lets the next sleep step set its own end.
    // Ticks go on meanwhile, so queued tasks still run.
    if (p.sleeping_until == 0) p.sleeping_until = GetTickCount64() + std::stoull(rest) * 1000;
    if (GetTickCount64() < p.sleeping_until) return false;
    p.sleeping_until = 0;
  } else if (verb == "next-load-fails") {
    p.next_load_fails = true;
  } else if (verb == "loads-fail") {
    if (!set_failing_loads(rest)) record("unknown-status " + step);
  } else if (verb == "wait-loaded") {
    // Compares the whole address, so the step's text must match what the client navigated to,
    // character for character.
    return narrow(p.loaded) == substitute(rest);
  } else if (verb == "wait-string") {
    // At least, not exactly: a client that has meanwhile shown a further page doesn't leave the
    // step waiting.
    return p.strings_loaded >= std::stoi(rest);
  } else if (verb == "note") {
    record("note " + rest);
  } else if (verb == "permission") {
    request_permission(view->permissions, iface(view), "", substitute(rest));
  } else if (verb == "popup-permission") {
    // The popup steps act on the newest pop-up, even if it has been closed. With none there, the
    // step is recorded as no-popup and passed over.
    WebView* popup = p.popups.empty() ? nullptr : p.popups.back();
    if (popup == nullptr)
      record("no-popup " + step);
    else
      request_permission(popup->permissions, iface(popup), popup->tag, substitute(rest));
  } else if (verb == "new-window" || verb == "popup-new-window") {
    WebView* asker = verb == "new-window" ? view : p.popups.empty() ? nullptr : p.popups.back();
    if (asker != nullptr) request_new_window(asker, rest);
  } else if (verb == "wait-popup") {
    auto n = static_cast<std::size_t>(std::stoul(rest));
    // Numbers start at 1, hence n - 1. The size is tested first, so a pop-up that doesn't exist
    // yet is waited for and not read.
    return p.popups.size() >= n && p.popups[n - 1]->opened;
  } else if (verb == "wait-closed") {
    auto n = static_cast<std::size_t>(std::stoul(rest));
    return p.popups.size() >= n && p.popups[n - 1]->closed;
  } else if (verb == "popup-title" || verb == "popup-navigation" || verb == "popup-close") {
    WebView* popup = p.popups.empty() ? nullptr : p.popups.back();
    if (popup == nullptr) {
      record("no-popup " + step);
    } else if (verb == "popup-title") {
      popup->title = widen(rest);
      record(popup->tag + "title " + rest);
      // The event carries no arguments of its own, so the handlers get null and ask the view for
      // its title.
      popup->titles.raise(iface(popup), static_cast<IUnknown*>(nullptr));
    } else if (verb == "popup-navigation") {
      std::istringstream words(substitute(rest));
      std::string uri, word;
      words >> uri;
      bool user = false;
      while (words >> word) user |= word == "user";
      load(popup, widen(uri), COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, user);
    } else {
      // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#add_windowcloserequested
      // The page ran window.close(); closing is the app's to do.
      record(popup->tag + "window-close-requested");
      popup->close_requests.raise(iface(popup), static_cast<IUnknown*>(nullptr));
    }
  } else if (verb == "navigation") {
    // The page's own navigation: "navigation URI [user] [redirect] [back-or-forward|reload]".
    std::istringstream words(substitute(rest));
    std::string uri, word;
    words >> uri;
    bool user = false, redirect = false;
    auto kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    // The words may come in any order and unknown ones are ignored; with neither kind named it is
    // a new document.
    while (words >> word) {
      if (word == "user") user = true;
      if (word == "redirect") redirect = true;
      if (word == "back-or-forward") kind = COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD;
      if (word == "reload") kind = COREWEBVIEW2_NAVIGATION_KIND_RELOAD;
    }
    load(view, widen(uri), kind, user, redirect);
  } else if (verb == "key") {
    press_key(p.controller, rest);
  } else if (verb == "done") {
    record("done");
  } else {
    // Recorded and then passed over, so a misspelt step shows in the transcript instead of
    // stalling the run.
    record("unknown-step " + step);
  }
  return true;
}

// Runs the queued tasks first, then at most one step. A load that completes in this tick can
// therefore set started and let the first step play right away.
void on_tick() {
  auto& s = scheduler();
  // The queue is taken over before it is run, because a task may queue others. Those go into the
  // emptied queue for the next tick, and the loop below never walks a container that is growing.
  auto tasks = std::move(s.tasks);
  s.tasks.clear();
  for (auto& task : tasks) task();
  auto& p = player();
  // One step per tick, so the client runs its posted work in between.
  if (p.started && p.view != nullptr && p.next < p.steps.size() && play(p.steps[p.next])) ++p.next;
}

}  // namespace

}  // namespace standin

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  using namespace standin;
  // Only the list is replaced. The position, counters and key stay, so after a browser exit the
  // new environment goes on with the step that was due.
  player().steps = read_steps();
  // start-loads-fail applies to the process's first environment alone; otherwise each rebuild
  // would make the loads fail again.
  static bool first = true;
  if (first) {
    // Before the first navigation, which no step precedes.
    for (const auto& step : player().steps)
      if (step.rfind("start-loads-fail ", 0) == 0 && !set_failing_loads(step.substr(17)))
        record("unknown-status " + step);
    first = false;
  }
  std::string arguments, target;
  if (options != nullptr) {
    LPWSTR text = nullptr;
    if (SUCCEEDED(options->lpVtbl->get_AdditionalBrowserArguments(options, &text)) && text != nullptr) {
      arguments = narrow(text);
      CoTaskMemFree(text);
    }
    // Cleared because it still holds the freed pointer, which must not be read or freed again
    // should the next getter succeed without setting it.
    text = nullptr;
    if (SUCCEEDED(options->lpVtbl->get_TargetCompatibleBrowserVersion(options, &text)) && text != nullptr) {
      target = narrow(text);
      CoTaskMemFree(text);
    }
  }
  record("create-environment browser-folder=" + (browser_folder != nullptr ? narrow(browser_folder) : "(none)") +
         " user-data=" + (user_data_folder != nullptr ? narrow(user_data_folder) : "(none)"));
  record("browser-arguments " + arguments);
  record("target-version " + target);
  // This failure is the call's own return value, and the handler is never invoked. The
  // environment-result setting below covers the other way to fail: the call succeeds and the
  // handler receives the error.
  if (HRESULT refused = setting("environment-return"); FAILED(refused)) {
    record("environment-returned " + hex(refused));
    return refused;
  }
  if (done == nullptr) return E_POINTER;
  // Done before any view exists, so the saved states are in place for the first permission
  // request.
  use_profile_folder(user_data_folder != nullptr ? user_data_folder : L"");
  start_scheduler();
  HRESULT result = setting("environment-result");
  // A creation that already fails by setting doesn't use up one of the rebuilds to fail.
  if (SUCCEEDED(result) && player().rebuilds_to_fail > 0) {
    --player().rebuilds_to_fail;
    result = E_FAIL;
  }
  done->lpVtbl->AddRef(done);
  later([done, result] {
    // Made in the task, so a failed creation makes no environment at all and the handler gets null
    // together with the error.
    ICoreWebView2Environment* environment =
        SUCCEEDED(result) ? as<ICoreWebView2Environment>(new_environment()) : nullptr;
    if (FAILED(result)) record("environment-result " + hex(result));
    done->lpVtbl->Invoke(done, result, environment);
    done->lpVtbl->Release(done);
  });
  return S_OK;
}
