// The Chromium-backed runtime double's environment, controllers and web
// views. Each web view is one page target of the one Chromium the double
// drives, through its own flattened DevTools session; everything the client
// is told happens on its UI thread, as the runtime does it. For the Wine
// tests only: it never ships.
#pragma once

#include <map>
#include <optional>

#include "devtools_client.h"
#include "standin_com.h"

namespace chromium_double {

using standin::HandlerList;
using standin::ObjectHead;

struct Controller;

struct Settings : ObjectHead {
  BOOL zoom_control = TRUE;
};

// One navigation of a view's main frame, from its document request (or the
// API call that has none) to its completion.
struct Navigation {
  UINT64 id = 0;
  std::wstring uri;
  bool user_initiated = false;
  bool redirected = false;
  COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
  bool completed = false;
  std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> failure;
  bool string_document = false;  // NavigateToString's: Source reads about:blank
};

struct Filter {
  std::wstring pattern;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
};

struct View : ObjectHead {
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
  HandlerList<ICoreWebView2DownloadStartingEventHandler> downloads;
  HandlerList<ICoreWebView2SourceChangedEventHandler> sources;

  std::string tag;  // "" for the first view, "popupN " for later ones
  Settings* settings = nullptr;
  Controller* controller = nullptr;
  const void* environment = nullptr;

  // The engine's side: the page target, its session, and what waits for it.
  std::string target, session;
  bool target_asked = false;
  bool given_as_new_window = false;
  bool gone = false;  // its target was closed or destroyed
  std::vector<std::function<void()>> until_attached;
  std::vector<std::pair<std::string, std::wstring>> scripts;  // our id, source
  int scripts_made = 0;
  std::vector<Filter> filters;

  // What the client reads.
  std::wstring source = L"about:blank", title;

  // Navigations by the engine's loader id (the document request's network id).
  UINT64 last_navigation = 0;
  std::map<std::string, Navigation> navigations;
  std::optional<Navigation> api_navigation;             // asked through the API, its request not seen yet
  std::optional<Navigation> local_navigation;           // a data: or about: document, not committed yet
  std::string failed_loader;                            // failed, its error page not committed yet
  std::map<std::string, bool> gestures;                 // Network.requestWillBeSent's hasUserGesture
  std::map<std::string, std::string> navigation_types;  // Page.frameStartedNavigating's
  std::map<std::string, std::wstring> frames;           // frame id -> its document's address
  int main_context = 0;                                 // the main frame's main world
  bool downloading = false;                             // the engine said a download of the main frame begins

  // The hang probe.
  ULONGLONG probe_sent = 0;
  ULONGLONG last_unresponsive_report = 0;
  bool loaded = false;     // the latest navigation completed with success
  int strings_loaded = 0;  // NavigateToString documents that completed with success
};

struct Controller : ObjectHead {
  View* view = nullptr;
  HWND parent = nullptr;
  HandlerList<ICoreWebView2AcceleratorKeyPressedEventHandler> keys;
  RECT bounds{};
  BOOL visible = TRUE;
};

struct Environment : ObjectHead {
  int controllers = 0;
};

// ---- chromium_view.cpp -------------------------------------------------------
View* new_view(Environment* environment, int index);
// Runs task once the view's page target is attached, asking for the target
// if nobody has.
void with_target(View* view, std::function<void()> task);
// The view takes over an attached page target: domains, bindings, scripts and
// request interception set up, then the target let run.
void adopt_target(View* view, const std::string& target, const std::string& session, bool waiting);
void install_view_events(DevToolsClient* client);
std::vector<View*>& all_views();
View* view_of_session(const std::string& session);
View* view_of_target(const std::string& target);
ICoreWebView2* iface(View* view);
DevToolsClient* devtools();

// ---- chromium_navigation.cpp ---------------------------------------------------
// Source changed: a new document's, or one within the same document.
void source_changed(View* view, std::wstring source, bool new_document);
void install_navigation_events(DevToolsClient* client);
// The client asked for this navigation through the API; go asks the engine
// for it, unless the client cancels a navigation that has no request.
void expect_api_navigation(View* view, std::wstring uri, COREWEBVIEW2_NAVIGATION_KIND kind, bool string_document,
                           std::function<void()> go);
// Sends the Fetch patterns the view needs (documents, and the client's filters).
void update_interception(View* view);

// ---- chromium_resources.cpp ----------------------------------------------------
// A paused request that matches one of the client's filters raises
// WebResourceRequested; true when it did (the answer then settles it).
bool raise_resource_request(View* view, const Json& paused);
bool filter_matches(const View* view, const std::wstring& uri, const std::string& resource_type);

// ---- chromium_targets.cpp ------------------------------------------------------
// Asks the engine for a new page target for the view.
void ask_for_target(View* view);
void install_target_events(DevToolsClient* client);

// ---- chromium_frames.cpp --------------------------------------------------------
// A target the view's page session auto-attached (its frames of other sites).
void attach_child_frame(View* view, const Json& params);
// Crashes the renderer of the view's first frame whose address starts so.
bool crash_child_frame(View* view, const std::string& url_prefix);
void install_frame_events(DevToolsClient* client);

// ---- chromium_downloads.cpp -----------------------------------------------------
void install_download_events(DevToolsClient* client);

// ---- chromium_runtime.cpp ------------------------------------------------------
void later(std::function<void()> task, DWORD delay_ms = 0);
// A script the client evaluated (the wait-script step looks for it).
void note_client_script(const std::string& script);

}  // namespace chromium_double
