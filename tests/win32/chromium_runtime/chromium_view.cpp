// The web view's API over its page target: navigation calls, scripts,
// messages both ways, titles, and the target's end.
#include <cstdio>
#include <cstring>

#include "chromium_messages.h"
#include "chromium_objects.h"
#include "standin_events.h"
#include "standin_log.h"

namespace chromium_double {

using standin::as;
using standin::cotask_copy;
using standin::narrow;
using standin::new_process_failed_args;
using standin::record;
using standin::self;
using standin::widen;

namespace {

// This name is also spelled out inside kWebViewObjectScript, and the two must stay equal:
// adopt_target registers the binding under kBinding, while the script looks it up on window and
// returns early when it is not a function. on_binding drops calls made under another name.
constexpr const char* kBinding = "__webview2DoublePost";

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/javascript/webview
// window.chrome.webview: postMessage turns its argument into JSON for the
// host's WebMessageReceived, which the top-level document raises (child
// frames post to their own frame objects, which this double does not model);
// the host's PostWebMessageAsJson/AsString arrive as "message" events whose
// data is the parsed value. The binding that carries them is taken into the
// closure and removed from the page's reach.
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#add_windowcloserequested
// window.close() asks the app, which decides: the runtime closes nothing.
constexpr const char* kWebViewObjectScript = R"JS((function () {
  var binding = window.__webview2DoublePost;
  if (typeof binding !== 'function') return;
  try { delete window.__webview2DoublePost; } catch (e) {}
  if (window !== window.top) return;
  var stringify = JSON.stringify, parse = JSON.parse;
  var events = new EventTarget();
  var webview = {
    postMessage: function (message) {
      var json = stringify(message);
      binding(stringify({ kind: 'message', json: json === undefined ? 'null' : json }));
    },
    addEventListener: function (type, listener, options) { events.addEventListener(type, listener, options); },
    removeEventListener: function (type, listener, options) { events.removeEventListener(type, listener, options); }
  };
  Object.defineProperty(webview, '__hostMessage', {
    value: function (json) { events.dispatchEvent(new MessageEvent('message', { data: parse(json) })); }
  });
  if (!window.chrome) window.chrome = {};
  window.chrome.webview = webview;
  window.close = function () { binding(stringify({ kind: 'close' })); };
})();)JS";

// The list sits in a function-local static, so it is built on first use. new_view appends to it,
// and the session and target lookups walk it in order of creation.
std::vector<View*>& views() {
  static std::vector<View*> list;
  return list;
}

// The tasks are moved out before they run, so one that queues more work does not change the vector
// being walked. A moved-from vector has unspecified contents, hence the explicit clear.
void run_waiting(View* view) {
  auto tasks = std::move(view->until_attached);
  view->until_attached.clear();
  for (auto& task : tasks) task();
}

// ---- the API ------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE view_settings(ICoreWebView2* object, ICoreWebView2Settings** out) {
  auto* settings = self<View>(object)->settings;
  // The caller gets a reference of its own, as COM expects of a getter, while the view keeps the
  // one in its settings field.
  standin::add_ref(settings);
  *out = as<ICoreWebView2Settings>(settings);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_source(ICoreWebView2* object, LPWSTR* out) {
  *out = cotask_copy(self<View>(object)->source);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_title(ICoreWebView2* object, LPWSTR* out) {
  *out = cotask_copy(self<View>(object)->title);
  return S_OK;
}

// Common path of Navigate, NavigateToString and Reload. The navigation is first announced to
// expect_api_navigation, under shown_as or, when that is empty, the url itself; the engine command
// is handed over as a callback and waits further in with_target if the view has no session yet.
void page_navigate(View* view, const std::string& url, COREWEBVIEW2_NAVIGATION_KIND kind, bool string_document,
                   std::wstring shown_as = {}) {
  expect_api_navigation(view, shown_as.empty() ? widen(url) : shown_as, kind, string_document, [view, url, kind] {
    // The inner lambda reads view->session when it runs, not when the API was called. A navigation
    // queued before attachment has an empty session at first and needs the one adopt_target sets
    // later.
    with_target(view, [view, url, kind] {
      if (kind == COREWEBVIEW2_NAVIGATION_KIND_RELOAD)
        devtools()->call("Page.reload", Json::object(), view->session);
      else
        devtools()->call("Page.navigate", {{"url", url}}, view->session);
    });
  });
}

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#navigate
// Navigations through the API are the user's (NavigationStarting's
// IsUserInitiated).
HRESULT STDMETHODCALLTYPE view_navigate(ICoreWebView2* object, LPCWSTR uri) {
  auto* view = self<View>(object);
  // A null address is turned down before anything is recorded or queued. S_OK below means the
  // request was taken, not that the page loaded; the outcome comes through the navigation events.
  if (uri == nullptr) return E_INVALIDARG;
  record(view->tag + "navigate " + narrow(uri));
  page_navigate(view, narrow(uri), COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, false);
  return S_OK;
}

// Packs three bytes into a 24-bit value and reads it back as four 6-bit digits, highest first.
// Empty input gives empty text.
std::string base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    // The cast to unsigned char matters: where char is signed, a byte of 0x80 or above would widen
    // to a negative number and set bits outside its own eight.
    unsigned value = static_cast<unsigned char>(bytes[at]) << 16;
    if (at + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[at + 1]) << 8;
    if (at + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[at + 2]);
    // A group with n bytes left gives n + 1 digits and pads the rest. For the single byte "A"
    // (0x41) value is 0x410000: i = 0 and 1 both give 16, which is Q, and i = 2 and 3 fail the
    // size test, so the text is "QQ==".
    for (std::size_t i = 0; i < 4; ++i) text += at + i <= bytes.size() ? digits[(value >> (18 - 6 * i)) & 63] : '=';
  }
  return text;
}

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#navigatetostring
// A new document through the usual navigation events, whose origin is
// about:blank (what Source reads). The engine is given it as a data: address,
// which only a navigation the browser starts may open in the main frame.
HRESULT STDMETHODCALLTYPE view_navigate_to_string(ICoreWebView2* object, LPCWSTR html) {
  auto* view = self<View>(object);
  if (html == nullptr) return E_INVALIDARG;
  std::string text = narrow(html);
  // The counter is shared by all views and starts at 1, so the number in the record also names one
  // saved file, even when several views load strings.
  static int strings = 0;
  int index = ++strings;
  record(view->tag + "navigate-to-string " + std::to_string(index) + " bytes=" + std::to_string(text.size()));
  // With a transcript in use, the document is saved beside it. Mode "wb" stops Windows from
  // turning line feeds into CR LF, so the file's size agrees with the recorded byte count. If the
  // file cannot be opened, the copy is skipped and the navigation goes on.
  if (auto path = standin::transcript_path(); !path.empty()) {
    if (std::FILE* file = std::fopen((path + ".string" + std::to_string(index) + ".html").c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), file);
      std::fclose(file);
    }
  }
  // Base64 keeps characters such as # and % in the HTML from being read as part of the address's
  // own syntax.
  std::string address = "data:text/html;charset=utf-8;base64," + base64(text);
  page_navigate(view, address, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, true);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE view_reload(ICoreWebView2* object) {
  auto* view = self<View>(object);
  record(view->tag + "reload");
  // The current source is passed so that the expected navigation carries the address being
  // reloaded. The RELOAD kind makes page_navigate send Page.reload, which takes no address.
  page_navigate(view, narrow(view->source), COREWEBVIEW2_NAVIGATION_KIND_RELOAD, false);
  return S_OK;
}

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#addscripttoexecuteondocumentcreated
// Runs in every later document, before its own scripts, in the top-level
// document and in child frames alike.
HRESULT STDMETHODCALLTYPE view_add_script(ICoreWebView2* object, LPCWSTR script,
                                          ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
  auto* view = self<View>(object);
  if (script == nullptr) return E_INVALIDARG;
  // Counted per view from 1. The first script of a view gets the id "script-1", which is what the
  // completed handler receives; the engine's own identifier for the script is not used.
  int index = ++view->scripts_made;
  std::string text = narrow(script);
  record(view->tag + "add-script " + std::to_string(index) + " bytes=" + std::to_string(text.size()));
  if (auto path = standin::transcript_path(); !path.empty()) {
    if (std::FILE* file = std::fopen((path + ".script" + std::to_string(index) + ".js").c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), file);
      std::fclose(file);
    }
  }
  std::string id = "script-" + std::to_string(index);
  // Stored whether or not a session exists, because adopt_target replays this list in order. The
  // wide text is kept here and narrowed again at replay.
  view->scripts.emplace_back(id, script);
  // A session that exists gets it now; a later one gets every script when
  // it is adopted.
  if (!view->session.empty())
    devtools()->call("Page.addScriptToEvaluateOnNewDocument", {{"source", text}}, view->session);
  if (done != nullptr) {
    // The lambda holds a bare pointer and runs after the caller may have dropped its own
    // reference, so one is taken here and given back right after Invoke.
    done->lpVtbl->AddRef(done);
    later([done, id] {
      done->lpVtbl->Invoke(done, S_OK, widen(id).c_str());
      done->lpVtbl->Release(done);
    });
  }
  return S_OK;
}

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#executescript
// The result is the script's value as JSON; undefined, a value JSON cannot
// hold, or an exception gives "null". It comes when the engine's evaluation
// returns, so a renderer busy in a script that never ends gives none.
HRESULT STDMETHODCALLTYPE view_execute(ICoreWebView2* object, LPCWSTR script,
                                       ICoreWebView2ExecuteScriptCompletedHandler* done) {
  auto* view = self<View>(object);
  if (script == nullptr) return E_INVALIDARG;
  std::string text = narrow(script);
  record(view->tag + "execute-script " + text);
  note_client_script(text);
  // This reference lasts through a possible wait in until_attached and the engine's reply, and is
  // released once the handler has been invoked. A null handler is allowed: the script still runs
  // and its result is dropped.
  if (done != nullptr) done->lpVtbl->AddRef(done);
  with_target(view, [view, text, done] {
    // returnByValue makes the engine send objects as JSON; without it an object would come back as
    // a remote handle with no value to dump.
    devtools()->call("Runtime.evaluate", {{"expression", text}, {"returnByValue", true}}, view->session,
                     [done](const Json& result, const Json& error) {
                       std::string json = "null";
                       // The text stays "null" unless a plain value came back. The script 1+1
                       // gives 2, and 'a' gives "a" with its quotes, since dump writes JSON. NaN
                       // arrives as unserializableValue and stays "null".
                       if (error.is_null() && !result.contains("exceptionDetails")) {
                         const Json& value = result.value("result", Json::object());
                         if (value.contains("value") && !value.contains("unserializableValue"))
                           json = value["value"].dump();
                       }
                       if (done == nullptr) return;
                       // A script that throws still reports S_OK with "null"; E_FAIL is kept for
                       // the case where the engine refused or failed the command itself.
                       done->lpVtbl->Invoke(done, error.is_null() ? S_OK : E_FAIL, widen(json).c_str());
                       done->lpVtbl->Release(done);
                     });
  });
  return S_OK;
}

// Carries the host's message into the page as a call to __hostMessage. The text is dumped a second
// time to turn it into a JavaScript string literal: {"a":1} becomes "{\"a\":1}", which the page's
// script parses back into an object. Where the document has no webview object, the && chain stops
// and nothing is called.
void post_to_page(View* view, const std::string& json) {
  with_target(view, [view, json] {
    std::string expression =
        "window.chrome && window.chrome.webview && window.chrome.webview.__hostMessage(" + Json(json).dump() + ")";
    devtools()->call("Runtime.evaluate", {{"expression", expression}}, view->session);
  });
}
HRESULT STDMETHODCALLTYPE view_post_json(ICoreWebView2* object, LPCWSTR json) {
  if (json == nullptr) return E_INVALIDARG;
  // With the third argument false, parse gives back a discarded value for malformed text and does
  // not throw. The parsed result serves as a check alone; the original text is what gets sent.
  if (Json::parse(narrow(json), nullptr, false).is_discarded()) return E_INVALIDARG;
  post_to_page(self<View>(object), narrow(json));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_post_string(ICoreWebView2* object, LPCWSTR text) {
  if (text == nullptr) return E_INVALIDARG;
  // Wrapping the text as a JSON string lets both post methods share one path. The text 12 is sent
  // as "12" in quotes, so the page receives a string and not a number.
  post_to_page(self<View>(object), Json(narrow(text)).dump());
  return S_OK;
}

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#addwebresourcerequestedfilter
HRESULT STDMETHODCALLTYPE view_add_filter(ICoreWebView2* object, LPCWSTR uri,
                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  auto* view = self<View>(object);
  if (uri == nullptr) return E_INVALIDARG;
  record(view->tag + "add-filter " + narrow(uri) + " context=" + std::to_string(static_cast<int>(context)));
  view->filters.push_back({uri, context});
  // Before attachment it is enough to store the filter, since adopt_target calls
  // update_interception itself. Afterwards the engine has to be told of the change here.
  if (!view->session.empty()) update_interception(view);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_remove_filter(ICoreWebView2* object, LPCWSTR uri,
                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  auto* view = self<View>(object);
  if (uri == nullptr) return E_INVALIDARG;
  record(view->tag + "remove-filter " + narrow(uri));
  // An entry goes when both its pattern and its context equal the arguments, so the same pattern
  // registered for another context stays in force.
  std::erase_if(view->filters,
                [&](const Filter& filter) { return filter.pattern == uri && filter.context == context; });
  if (!view->session.empty()) update_interception(view);
  return S_OK;
}

// NOLINTBEGIN(bugprone-macro-parentheses): Handler names a type
#define DOUBLE_EVENT(name, list, Handler)                                                                             \
  HRESULT STDMETHODCALLTYPE view_add_##name(ICoreWebView2* object, Handler* handler, EventRegistrationToken* token) { \
    record(self<View>(object)->tag + "subscribe " #name);                                                             \
    return self<View>(object)->list.add(handler, token);                                                              \
  }                                                                                                                   \
  HRESULT STDMETHODCALLTYPE view_remove_##name(ICoreWebView2* object, EventRegistrationToken token) {                 \
    return self<View>(object)->list.remove(token);                                                                    \
  }
// Each of these lines generates a view_add_ and view_remove_ pair over one event list of the View,
// and new_view puts the pairs into the vtable. The first argument also becomes the word after
// "subscribe" in the transcript, so renaming it changes recorded output. Removals are not
// recorded.
DOUBLE_EVENT(resource, resources, ICoreWebView2WebResourceRequestedEventHandler)
DOUBLE_EVENT(message, messages, ICoreWebView2WebMessageReceivedEventHandler)
DOUBLE_EVENT(content, content, ICoreWebView2ContentLoadingEventHandler)
DOUBLE_EVENT(completed, completed, ICoreWebView2NavigationCompletedEventHandler)
DOUBLE_EVENT(failure, failures, ICoreWebView2ProcessFailedEventHandler)
DOUBLE_EVENT(permission, permissions, ICoreWebView2PermissionRequestedEventHandler)
DOUBLE_EVENT(new_window, new_windows, ICoreWebView2NewWindowRequestedEventHandler)
DOUBLE_EVENT(navigation_starting, starting, ICoreWebView2NavigationStartingEventHandler)
DOUBLE_EVENT(window_close, close_requests, ICoreWebView2WindowCloseRequestedEventHandler)
DOUBLE_EVENT(title, titles, ICoreWebView2DocumentTitleChangedEventHandler)
DOUBLE_EVENT(source, sources, ICoreWebView2SourceChangedEventHandler)
#undef DOUBLE_EVENT
// NOLINTEND(bugprone-macro-parentheses)

HRESULT STDMETHODCALLTYPE settings_get_zoom(ICoreWebView2Settings* settings, BOOL* enabled) {
  *enabled = self<Settings>(settings)->zoom_control;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE settings_put_zoom(ICoreWebView2Settings* settings, BOOL enabled) {
  // A nonzero BOOL is recorded as 1. The value is kept for settings_get_zoom to read back and is
  // not sent to the engine here.
  record(std::string("zoom-control ") + (enabled ? "1" : "0"));
  self<Settings>(settings)->zoom_control = enabled;
  return S_OK;
}

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2_22#addwebresourcerequestedfilterwithrequestsourcekinds
// Recorded with its kinds; the double intercepts the page target's own
// requests (the main frame and its same-process frames) whatever the kinds.
HRESULT STDMETHODCALLTYPE view_add_filter_with_kinds(ICoreWebView2_22* object, LPCWSTR uri,
                                                     COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                                                     COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  auto* view = self<View>(object);
  if (uri == nullptr) return E_INVALIDARG;
  char text[16];
  // The longest result is 0xFFFFFFFF, ten characters and the terminator, which fits the sixteen of
  // the buffer.
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(kinds));
  record(view->tag + "add-filter " + narrow(uri) + " context=" + std::to_string(static_cast<int>(context)) +
         " source-kinds=" + text);
  view->filters.push_back({uri, context});
  if (!view->session.empty()) update_interception(view);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE view_remove_filter_with_kinds(ICoreWebView2_22* object, LPCWSTR uri,
                                                        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                                                        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS) {
  // The kinds are not stored with a filter, so they play no part in finding it again, and the
  // plain method does the erasing, the recording and the update.
  return view_remove_filter(as<ICoreWebView2>(self<View>(object)), uri, context);
}

// Written out by hand because DOUBLE_EVENT declares its methods on ICoreWebView2, while this slot
// belongs to the later interface and takes an ICoreWebView2_22 pointer.
HRESULT STDMETHODCALLTYPE view_add_download(ICoreWebView2_22* object,
                                            ICoreWebView2DownloadStartingEventHandler* handler,
                                            EventRegistrationToken* token) {
  record(self<View>(object)->tag + "subscribe download");
  return self<View>(object)->downloads.add(handler, token);
}
HRESULT STDMETHODCALLTYPE view_remove_download(ICoreWebView2_22* object, EventRegistrationToken token) {
  return self<View>(object)->downloads.remove(token);
}

// The web view answers the interfaces up to ICoreWebView2_22.
HRESULT STDMETHODCALLTYPE view_query_interface(ICoreWebView2_22* object, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // Every one up to ICoreWebView2_22: the slots the double does not model
  // answer E_NOTIMPL.
  for (const IID* known : {&IID_IUnknown,         &IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,
                           &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,
                           &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10, &IID_ICoreWebView2_11,
                           &IID_ICoreWebView2_12, &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15,
                           &IID_ICoreWebView2_16, &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19,
                           &IID_ICoreWebView2_20, &IID_ICoreWebView2_21, &IID_ICoreWebView2_22}) {
    if (!IsEqualIID(iid, *known)) continue;
    // One object pointer serves all the listed interfaces: they form a single inheritance chain,
    // so the vtable of the latest begins with the slots of the earlier ones. The reference added
    // here belongs to the caller.
    standin::add_ref(self<View>(object));
    *out = object;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// ---- the engine's events --------------------------------------------------------

void on_binding(View* view, const Json& params) {
  // The defaults chosen on reading make incomplete events fall out: a missing name is not
  // kBinding, and a missing context id reads as -1, which differs from the 0 that main_context is
  // set to while no main document context is live.
  if (params.value("name", "") != kBinding) return;
  // Only the main frame's main world speaks for the document.
  if (params.value("executionContextId", -1) != view->main_context) return;
  // The payload is the string the page's script built, so it is JSON holding JSON.
  // postMessage({a:1}) arrives as kind "message" with a json field whose text is {"a":1}. Text
  // that does not parse to an object is ignored.
  auto payload = Json::parse(params.value("payload", ""), nullptr, false);
  if (!payload.is_object()) return;
  std::string kind = payload.value("kind", "");
  if (kind == "close") {
    // Only a window a script opened may be closed by its script, as in the
    // engine's own windows.
    if (!view->given_as_new_window) return;
    record(view->tag + "window-close-requested");
    // The event has no arguments object. The cast gives the null pointer the IUnknown type that
    // this event's handlers declare.
    view->close_requests.raise(iface(view), static_cast<IUnknown*>(nullptr));
    return;
  }
  if (kind != "message") return;
  // This text is passed on still encoded, so the host reads the JSON exactly as the page's
  // stringify wrote it.
  std::string json = payload.value("json", "null");
  record(view->tag + "message " + narrow(view->source));
  view->messages.raise(iface(view), new_message_args(view->source, json));
}

// Titles come from two places, the target's info and the question asked at DOMContentLoaded, which
// often report the same text. Comparing with the stored title raises the event once per change; an
// empty title leaves the previous one standing.
void set_title(View* view, const std::wstring& title) {
  if (title.empty() || title == view->title) return;
  // Stored before the event is raised, because a handler that calls get_DocumentTitle reads this
  // field.
  view->title = title;
  record(view->tag + "title " + narrow(title));
  view->titles.raise(iface(view), static_cast<IUnknown*>(nullptr));
}

void on_title(const Json& info) {
  if (View* view = view_of_target(info.value("targetId", ""))) set_title(view, widen(info.value("title", "")));
}

}  // namespace

DevToolsClient* devtools() { return DevToolsClient::instance(); }

std::vector<View*>& all_views() { return views(); }

View* view_of_session(const std::string& session) {
  // Views that are not attached yet, or are gone, have an empty session. Without this test an
  // event from the browser-level connection, which carries no session, would be matched to the
  // first such view.
  if (session.empty()) return nullptr;
  for (auto* view : views())
    if (view->session == session) return view;
  return nullptr;
}

View* view_of_target(const std::string& target) {
  // A view whose target has not been named yet holds an empty string, which must not match a
  // lookup made with a missing id, such as the openerId of a page that has no opener.
  if (target.empty()) return nullptr;
  for (auto* view : views())
    if (view->target == target) return view;
  return nullptr;
}

ICoreWebView2* iface(View* view) { return as<ICoreWebView2>(view); }

// Builds a view and enters it in the list. The two vtables are function-local statics, filled once
// and shared by all views; the view does not get an engine target here, which waits for
// with_target or adopt_target.
View* new_view(Environment* environment, int index) {
  static auto vtable = [] {
    auto v = standin::base_vtable<ICoreWebView2Vtbl>();
    v.get_Settings = view_settings;
    v.get_Source = view_source;
    v.get_DocumentTitle = view_title;
    v.Navigate = view_navigate;
    v.NavigateToString = view_navigate_to_string;
    v.Reload = view_reload;
    v.AddScriptToExecuteOnDocumentCreated = view_add_script;
    v.ExecuteScript = view_execute;
    v.PostWebMessageAsJson = view_post_json;
    v.PostWebMessageAsString = view_post_string;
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
    v.add_SourceChanged = view_add_source;
    v.remove_SourceChanged = view_remove_source;
    v.add_DocumentTitleChanged = view_add_title;
    v.remove_DocumentTitleChanged = view_remove_title;
    // ICoreWebView2_22 begins with every slot of the interfaces before it.
    auto v22 = standin::base_vtable<ICoreWebView2_22Vtbl>();
    // The copy must come before the assignments below it. It overwrites the whole leading part of
    // v22, QueryInterface included, so slots set earlier in that part would be lost.
    std::memcpy(&v22, &v, sizeof v);
    v22.QueryInterface = view_query_interface;
    v22.add_DownloadStarting = view_add_download;
    v22.remove_DownloadStarting = view_remove_download;
    v22.AddWebResourceRequestedFilterWithRequestSourceKinds = view_add_filter_with_kinds;
    v22.RemoveWebResourceRequestedFilterWithRequestSourceKinds = view_remove_filter_with_kinds;
    return v22;
  }();
  static auto settings_vtable = [] {
    auto v = standin::base_vtable<ICoreWebView2SettingsVtbl>();
    v.get_IsZoomControlEnabled = settings_get_zoom;
    v.put_IsZoomControlEnabled = settings_put_zoom;
    return v;
  }();
  auto* view = new View;
  view->vtable = &vtable;
  view->iid = &IID_ICoreWebView2;
  view->environment = environment;
  // The tag prefixes the view's transcript lines and carries its own trailing space: index 0
  // records "reload", index 2 records "popup2 reload".
  view->tag = index == 0 ? "" : "popup" + std::to_string(index) + " ";
  view->settings = new Settings;
  view->settings->vtable = &settings_vtable;
  view->settings->iid = &IID_ICoreWebView2Settings;
  views().push_back(view);
  return view;
}

// Runs a task as soon as the view has a session. A view that is gone drops it, an attached one
// runs it at once, and otherwise it is queued for adopt_target. Navigate followed by ExecuteScript
// on a fresh view queues two tasks, asks for one target, and runs both in that order.
void with_target(View* view, std::function<void()> task) {
  if (view->gone) return;
  if (!view->session.empty()) return task();
  view->until_attached.push_back(std::move(task));
  // A view given as a page's new window must not ask for a target: raise_new_window hands it the
  // one the page opened. For other views the flag keeps later tasks from creating a second target.
  if (view->target_asked || view->given_as_new_window) return;
  view->target_asked = true;
  ask_for_target(view);
}

// Binds the view to an attached page target, either one the double asked for (try_claim) or one a
// page opened (raise_new_window). The view's fields are set first, since the event handlers find
// the view by its session and the queued tasks send to it.
void adopt_target(View* view, const std::string& target, const std::string& session, bool waiting) {
  view->target = target;
  view->session = session;
  view->frames.clear();
  auto* client = devtools();
  // The handlers in install_view_events depend on these domains: contexts and binding calls need
  // Runtime, lifecycle events need Page, and the crash notice needs Inspector.
  for (const char* domain : {"Page.enable", "Runtime.enable", "Network.enable", "Inspector.enable"})
    client->call(domain, Json::object(), session);
  client->call("Page.setLifecycleEventsEnabled", {{"enabled", true}}, session);
  // The binding has to exist before kWebViewObjectScript runs, because that script takes it from
  // window and creates no webview object without it.
  client->call("Runtime.addBinding", {{"name", kBinding}}, session);
  // Frames of other sites are targets of their own: attached to see their
  // renderers end (chromium_frames.cpp).
  client->call("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", false}, {"flatten", true}},
               session);
  // Registered ahead of the app's own scripts, which may expect window.chrome.webview to be there.
  client->call("Page.addScriptToEvaluateOnNewDocument", {{"source", kWebViewObjectScript}}, session);
  for (const auto& [id, source] : view->scripts)
    client->call("Page.addScriptToEvaluateOnNewDocument", {{"source", narrow(source)}}, session);
  // Applies the filters that were added while there was no session.
  update_interception(view);
  // Everything above is in place before the page's first script runs.
  if (waiting) client->call("Runtime.runIfWaitingForDebugger", Json::object(), session);
  // Last, so that a queued navigation already meets the scripts, the binding and the interception
  // set up above.
  run_waiting(view);
}

// Connects engine events to views. Most carry the session they belong to, and those from sessions
// that are not a view's own, such as child frames of other sites, find no view and are ignored.
void install_view_events(DevToolsClient* client) {
  client->on("Runtime.executionContextCreated", [](const std::string& session, const Json& params) {
    View* view = view_of_session(session);
    if (view == nullptr) return;
    const Json& context = params.value("context", Json::object());
    const Json& aux = context.value("auxData", Json::object());
    // A page target's id is also the id of its main frame, which is what this comparison rests on.
    // isDefault leaves out isolated worlds, whose contexts share the frame but not the page's
    // globals.
    if (aux.value("frameId", "") == view->target && aux.value("isDefault", false))
      view->main_context = context.value("id", 0);
  });
  client->on("Runtime.executionContextDestroyed", [](const std::string& session, const Json& params) {
    View* view = view_of_session(session);
    // The id is compared so that the late end of an old document's context does not wipe out the
    // context of the document that has replaced it.
    if (view != nullptr && params.value("executionContextId", -1) == view->main_context) view->main_context = 0;
  });
  client->on("Runtime.executionContextsCleared", [](const std::string& session, const Json&) {
    if (View* view = view_of_session(session)) view->main_context = 0;
  });
  client->on("Runtime.bindingCalled", [](const std::string& session, const Json& params) {
    if (View* view = view_of_session(session)) on_binding(view, params);
  });
  // The target's title follows the document's only now and then: the
  // document is asked once its content has loaded.
  client->on("Page.lifecycleEvent", [](const std::string& session, const Json& params) {
    View* view = view_of_session(session);
    // Child frames send lifecycle events on the same session; their titles are not the view's.
    if (view == nullptr || params.value("frameId", "") != view->target) return;
    if (params.value("name", "") != "DOMContentLoaded") return;
    devtools()->call("Runtime.evaluate", {{"expression", "document.title"}, {"returnByValue", true}}, session,
                     [view](const Json& result, const Json&) {
                       const Json& value = result.value("result", Json::object());
                       if (value.contains("value") && value["value"].is_string())
                         set_title(view, widen(value["value"].get<std::string>()));
                     });
  });
  client->on("Target.targetInfoChanged",
             [](const std::string&, const Json& params) { on_title(params.value("targetInfo", Json::object())); });
  // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2processfailedeventargs
  // The page's renderer ended: RENDER_PROCESS_EXITED; the view stays, and a
  // reload brings a new renderer.
  client->on("Inspector.targetCrashed", [](const std::string& session, const Json&) {
    View* view = view_of_session(session);
    if (view == nullptr) return;
    // The session is kept, so a Reload after the crash goes straight through with_target to the
    // same target.
    view->loaded = false;
    record(view->tag + "process-failed render");
    view->failures.raise(iface(view), new_process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED));
  });
  client->on("Target.detachedFromTarget", [](const std::string&, const Json& params) {
    // The detached session is named in the parameters, not by the session the event arrives on.
    // Child frame targets that detach match no view here.
    View* view = view_of_session(params.value("sessionId", ""));
    if (view == nullptr) return;
    // Closed by the page's opener (popup.close()) or by the engine: the
    // page asked for its window to go.
    view->gone = true;
    // Both fields change before the event is raised, so a handler that navigates or runs a script
    // has its task dropped by with_target and nothing is sent to the ended session.
    view->session.clear();
    // Views the double made for itself just become gone; the close request is for windows that a
    // page opened.
    if (!view->given_as_new_window) return;
    record(view->tag + "window-close-requested");
    view->close_requests.raise(iface(view), static_cast<IUnknown*>(nullptr));
  });
  // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#add_processfailed
  // The browser ended: BROWSER_PROCESS_EXITED for every web view, which are
  // closed with it; the app has to make new ones.
  client->on_closed([] {
    for (auto* view : views()) {
      // A view whose target had already detached gets no failure event on top of that.
      if (view->gone) continue;
      view->gone = true;
      view->session.clear();
      record(view->tag + "process-failed browser");
      view->failures.raise(iface(view),
                           new_process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED));
    }
  });
}

}  // namespace chromium_double
