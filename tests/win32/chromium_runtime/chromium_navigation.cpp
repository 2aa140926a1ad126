// The main frame's navigations as the runtime reports them: NavigationStarting
// from the document request held at the request stage (address, user gesture,
// redirect, kind; a cancel fails the request), ContentLoading at the commit,
// NavigationCompleted at the load event or the failure, with the engine's
// real network error.
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/concepts/navigation-events
#include "chromium_errors.h"
#include "chromium_objects.h"
#include "standin_events.h"
#include "standin_log.h"
#include "standin_navigation.h"

namespace chromium_double {

using standin::narrow;
using standin::record;
using standin::widen;

namespace {

bool network_address(const std::wstring& uri) {
  return uri.rfind(L"http://", 0) == 0 || uri.rfind(L"https://", 0) == 0;
}

std::wstring without_fragment(const std::wstring& uri) { return uri.substr(0, uri.find(L'#')); }

void complete(View* view, Navigation& navigation, bool success,
              COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, const char* note = "") {
  if (navigation.completed) return;
  navigation.completed = true;
  view->loaded = success;
  if (success && navigation.string_document) ++view->strings_loaded;
  std::string line =
      view->tag + "navigation-completed " + std::to_string(navigation.id) + " success=" + (success ? "1" : "0");
  if (!success && status != COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN)
    line += std::string(" status=") + standin::web_error_status_name(status);
  record(line + note);
  view->completed.raise(iface(view), standin::new_navigation_completed_args(navigation.id, success, status));
}

// Raises NavigationStarting; true when the client cancelled.
bool raise_starting(View* view, const Navigation& navigation) {
  auto* args = standin::new_navigation_starting_args(
      {navigation.uri, navigation.id, navigation.user_initiated, navigation.redirected, navigation.kind});
  view->starting.raise(iface(view), args);
  bool cancelled = standin::navigation_cancelled(args);
  record(view->tag + "navigation-starting " + narrow(navigation.uri) +
         " user=" + (navigation.user_initiated ? "1" : "0") + " redirect=" + (navigation.redirected ? "1" : "0") +
         " kind=" + standin::navigation_kind_name(navigation.kind) + " cancel=" + (cancelled ? "1" : "0"));
  return cancelled;
}

// Page.frameStartedNavigating's navigationType.
COREWEBVIEW2_NAVIGATION_KIND kind_of(const std::string& type) {
  if (type.rfind("history", 0) == 0) return COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD;
  if (type.rfind("reload", 0) == 0) return COREWEBVIEW2_NAVIGATION_KIND_RELOAD;
  return COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
}

void on_document_request(View* view, const Json& paused, int attempt) {
  std::string request_id = paused.value("requestId", "");
  std::string loader = paused.value("networkId", request_id);
  const Json& request = paused.value("request", Json::object());
  std::wstring uri = widen(request.value("url", "") + request.value("urlFragment", ""));
  Navigation navigation;
  if (auto known = view->navigations.find(loader); known != view->navigations.end()) {
    // The same navigation, redirected.
    navigation = known->second;
    navigation.redirected = paused.contains("redirectedRequestId");
  } else {
    bool from_api = view->api_navigation && without_fragment(view->api_navigation->uri) == without_fragment(uri);
    // The page's own navigation: its user gesture comes with
    // Network.requestWillBeSent, which may reach us just after.
    if (!from_api && view->gestures.count(loader) == 0 && attempt < 10)
      return later([view, paused, attempt] { on_document_request(view, paused, attempt + 1); }, 20);
    navigation.id = ++view->last_navigation;
    if (from_api) {
      navigation.user_initiated = true;
      navigation.kind = view->api_navigation->kind;
      view->api_navigation.reset();
    } else {
      // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2navigationstartingeventargs#get_isuserinitiated
      // "initiated through a user gesture as opposed to programmatic
      // navigation by page script". Undocumented: whether a script's
      // navigation inside a click handler counts. The engine's own flag
      // (hasUserGesture) says yes, and so does this double, which is the
      // harder case for a client that trusts it.
      navigation.user_initiated = view->gestures[loader];
      navigation.kind = kind_of(view->navigation_types[loader]);
    }
  }
  navigation.uri = uri;
  bool cancelled = raise_starting(view, navigation);
  auto& kept = view->navigations[loader] = navigation;
  auto* client = devtools();
  if (cancelled) {
    // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2navigationstartingeventargs#put_cancel
    // The document stays as it was; the navigation completes without
    // success.
    client->call("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Aborted"}}, view->session);
    return complete(view, kept, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, " cancelled");
  }
  if (filter_matches(view, uri, "Document") && raise_resource_request(view, paused)) return;
  client->call("Fetch.continueRequest", {{"requestId", request_id}}, view->session);
}

void on_frame_navigated(View* view, const Json& frame) {
  std::string id = frame.value("id", "");
  std::wstring url = widen(frame.value("url", "") + frame.value("urlFragment", ""));
  view->frames[id] = url;
  if (id != view->target) return;
  std::string loader = frame.value("loaderId", "");
  bool error_page = frame.contains("unreachableUrl");
  auto found = view->navigations.find(loader);
  if (found == view->navigations.end() && error_page) found = view->navigations.find(view->failed_loader);
  if (found == view->navigations.end() && view->local_navigation && !network_address(url)) {
    found = view->navigations.emplace(loader, *view->local_navigation).first;
    view->local_navigation.reset();
  }
  if (found == view->navigations.end()) {
    // A document the engine made without a request (about:blank).
    Navigation quiet;
    quiet.id = ++view->last_navigation;
    quiet.uri = url;
    found = view->navigations.emplace(loader, quiet).first;
  }
  Navigation& navigation = found->second;
  // A new document: loaded again only once its own load completes.
  view->loaded = false;
  source_changed(view,
                 navigation.string_document ? L"about:blank"
                 : error_page               ? widen(frame.value("unreachableUrl", ""))
                                            : url,
                 true);
  // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2contentloadingeventargs
  // IsErrorPage: what loads is the engine's error page.
  record(view->tag + "content-loading " + std::to_string(navigation.id) + (error_page ? " error-page" : ""));
  view->content.raise(iface(view), standin::new_content_loading_args(navigation.id, error_page));
  if (error_page) {
    view->failed_loader.clear();
    complete(view, navigation, false, navigation.failure.value_or(COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR));
  }
}

void on_loading_failed(View* view, const Json& params) {
  std::string loader = params.value("requestId", "");
  auto found = view->navigations.find(loader);
  if (found == view->navigations.end() || found->second.completed) return;
  std::string error = params.value("errorText", "");
  Navigation& navigation = found->second;
  navigation.failure = web_error_status_of(error, false);
  record(view->tag + "load-failed " + std::to_string(navigation.id) + " " + error);
  UINT64 id = navigation.id;
  if (error == "net::ERR_ABORTED") {
    // A stopped navigation shows no error page. The engine tells of a
    // download that the navigation became just after it stops it: the
    // navigation completes once that had the time to arrive, as a download's
    // does (DownloadStarting first).
    view->downloading = false;
    return later(
        [view, loader, id] {
          auto still = view->navigations.find(loader);
          if (still == view->navigations.end() || still->second.completed || still->second.id != id) return;
          if (view->downloading) still->second.failure = web_error_status_of("", true);
          view->downloading = false;
          complete(view, still->second, false, *still->second.failure);
        },
        500);
  }
  // Any other failure commits the engine's error page first.
  view->failed_loader = loader;
  later(
      [view, loader, id] {
        auto still = view->navigations.find(loader);
        if (still == view->navigations.end() || still->second.completed || still->second.id != id) return;
        complete(view, still->second, false, *still->second.failure);
      },
      3000);
}

View* main_frame_view(const std::string& session, const Json& params, const char* frame_key = "frameId") {
  View* view = view_of_session(session);
  return view != nullptr && params.value(frame_key, "") == view->target ? view : nullptr;
}

}  // namespace

namespace {

struct SourceArgs : ObjectHead {
  bool new_document = false;
};

HRESULT STDMETHODCALLTYPE source_new_document(ICoreWebView2SourceChangedEventArgs* args, BOOL* out) {
  *out = standin::self<SourceArgs>(args)->new_document ? TRUE : FALSE;
  return S_OK;
}

}  // namespace

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#add_sourcechanged
// Raised when Source changes: for a new document (IsNewDocument), or within
// the same one (a fragment, history.pushState).
void source_changed(View* view, std::wstring source, bool new_document) {
  static auto vtable = [] {
    auto v = standin::base_vtable<ICoreWebView2SourceChangedEventArgsVtbl>();
    v.get_IsNewDocument = source_new_document;
    return v;
  }();
  bool changed = source != view->source;
  view->source = std::move(source);
  if (!changed && !new_document) return;
  auto* args = new SourceArgs;
  args->vtable = &vtable;
  args->iid = &IID_ICoreWebView2SourceChangedEventArgs;
  args->new_document = new_document;
  view->sources.raise(iface(view), standin::as<ICoreWebView2SourceChangedEventArgs>(args));
}

void expect_api_navigation(View* view, std::wstring uri, COREWEBVIEW2_NAVIGATION_KIND kind, bool string_document,
                           std::function<void()> go) {
  Navigation navigation;
  navigation.uri = std::move(uri);
  navigation.kind = kind;
  navigation.user_initiated = true;
  navigation.string_document = string_document;
  if (network_address(navigation.uri)) {
    // Its document request raises NavigationStarting.
    view->api_navigation = navigation;
    return go();
  }
  // No request of its own (a data: or about: document): started here, as
  // the runtime does, after the API call has returned.
  later([view, navigation, go = std::move(go)]() mutable {
    navigation.id = ++view->last_navigation;
    if (raise_starting(view, navigation)) {
      auto& kept = view->navigations["cancelled-" + std::to_string(navigation.id)] = navigation;
      return complete(view, kept, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, " cancelled");
    }
    view->local_navigation = navigation;
    go();
  });
}

void update_interception(View* view) {
  // Every document of the page is held at the request stage, for
  // NavigationStarting; the client's filters add what it wants to answer.
  Json patterns = Json::array({{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}}});
  for (const auto& filter : view->filters)
    patterns.push_back({{"urlPattern", narrow(filter.pattern)}, {"requestStage", "Request"}});
  devtools()->call("Fetch.enable", {{"patterns", patterns}}, view->session);
}

void install_navigation_events(DevToolsClient* client) {
  client->on("Fetch.requestPaused", [](const std::string& session, const Json& params) {
    View* view = view_of_session(session);
    if (view == nullptr) return;
    if (params.value("resourceType", "") == "Document" && params.value("frameId", "") == view->target)
      return on_document_request(view, params, 0);
    std::wstring uri = widen(params.value("request", Json::object()).value("url", ""));
    if (filter_matches(view, uri, params.value("resourceType", "")) && raise_resource_request(view, params)) return;
    devtools()->call("Fetch.continueRequest", {{"requestId", params.value("requestId", "")}}, session);
  });
  client->on("Network.requestWillBeSent", [](const std::string& session, const Json& params) {
    if (params.value("type", "") != "Document") return;
    if (View* view = main_frame_view(session, params))
      view->gestures[params.value("requestId", "")] = params.value("hasUserGesture", false);
  });
  client->on("Page.frameStartedNavigating", [](const std::string& session, const Json& params) {
    if (View* view = main_frame_view(session, params))
      view->navigation_types[params.value("loaderId", "")] = params.value("navigationType", "");
  });
  client->on("Page.frameNavigated", [](const std::string& session, const Json& params) {
    if (View* view = view_of_session(session)) on_frame_navigated(view, params.value("frame", Json::object()));
  });
  client->on("Page.navigatedWithinDocument", [](const std::string& session, const Json& params) {
    if (View* view = main_frame_view(session, params)) source_changed(view, widen(params.value("url", "")), false);
  });
  client->on("Page.lifecycleEvent", [](const std::string& session, const Json& params) {
    if (params.value("name", "") != "load") return;
    View* view = main_frame_view(session, params);
    if (view == nullptr) return;
    auto found = view->navigations.find(params.value("loaderId", ""));
    if (found == view->navigations.end()) return;
    complete(view, found->second, !found->second.failure,
             found->second.failure.value_or(COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN));
  });
  client->on("Network.loadingFailed", [](const std::string& session, const Json& params) {
    if (View* view = view_of_session(session)) on_loading_failed(view, params);
  });
}

}  // namespace chromium_double
