/*
 * Builds and runs one window's web view as a chain of asynchronous steps: start asks for the
 * environment, on_environment for the controller, and on_controller subscribes to events and
 * registers the page scripts. The first load waits in navigate_when_ready until the scripts and
 * the permission check have answered. From then on engine events pass through the handlers to the
 * host's hooks and to the helpers for navigation, pop-ups, hangs and outages. close_view undoes
 * the chain so that the same object can run it again. alive_ silences late callbacks, failed_
 * halts a broken chain, and generation_ tells answers for an earlier web view apart.
 */
#include "platform/win32/page_view.h"

#include <objbase.h>

#include <utility>

#include "platform/win32/com_handler.h"
#include "platform/win32/cotask_text.h"
#include "platform/win32/link_clicks.h"
#include "platform/win32/local_host_guard.h"
#include "platform/win32/navigation_guard.h"
#include "platform/win32/new_window_requests.h"
#include "platform/win32/offline_recovery.h"
#include "platform/win32/permission_requests.h"
#include "platform/win32/popup_window.h"
#include "platform/win32/saved_permissions.h"
#include "platform/win32/text_encoding.h"
#include "platform/win32/webview2_endpoint.h"
#include "platform/win32/webview2_environment.h"

namespace mirvel::platform::win32 {

using Microsoft::WRL::ComPtr;

namespace {

// Defined before the other page scripts; the channel is taken now, so a page
// that later replaces window.chrome cannot redirect it.
constexpr const char* kBootstrapScript = R"JS((function () {
  var channel = window.chrome && window.chrome.webview;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({ postMessage: function (text) { post(text); } }),
    writable: false, configurable: false, enumerable: false
  });
})();)JS";

}  // namespace

const char* posted_message_bootstrap_script() { return kBootstrapScript; }

// Document-created scripts run in child frames as well. There window differs from window.top, so
// the wrapped script is still evaluated but its body is skipped.
std::string top_frame_only(const std::string& script) {
  // The scripts are self-contained functions; the line breaks keep a closing
  // line comment from swallowing the brace.
  return "if (window === window.top) {\n" + script + "\n}";
}

// The return type is deduced, so this definition has to stand above its first use in the file.
// Arguments are taken by value, which for the COM callbacks means plain borrowed pointers.
template <typename Function>
auto PageView::guarded(Function function) {
  // The engine may hold a handler longer than this object lives, so the handler keeps only a weak
  // reference. A strong one would keep alive_ from ever expiring and defeat the check.
  return [alive = std::weak_ptr<int>(alive_), function = std::move(function)](auto... args) -> HRESULT {
    // Answering S_OK tells the engine the event was dealt with; function, which captures this, is
    // not touched.
    if (alive.expired()) return S_OK;
    return function(args...);
  };
}

// The hook and the loader are checked before anything is built. From then on page owns whatever
// has been set up, so each early return undoes it through the destructor. Success only means that
// creation was started: later failures arrive through hooks.fatal.
Result<std::unique_ptr<PageView>> PageView::create(HWND parent, const WindowSpec& definition,
                                                   const std::wstring& profile_folder, Hooks hooks) {
  if (!hooks.post) return make_error("the page view has no way to reach the UI thread");
  auto loader = WebView2Environment::load(widen(current_executable_dir()));
  if (!loader) return loader.error();

  std::unique_ptr<PageView> page(new PageView(parent, definition, profile_folder, loader.value(), std::move(hooks)));
  // WebView2 needs a single-threaded apartment. S_FALSE, for a thread already set up this way,
  // counts as success and must be balanced too, while a thread in the multithreaded apartment
  // fails here.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return make_error(describe_failure("COM could not be set up for the web view", com));
  // Set only after success, so that the destructor calls CoUninitialize exactly when there is a
  // call to balance.
  page->com_initialised_ = true;
  if (auto started = page->start(); !started) return started.error();
  return page;
}

// Nothing here talks to the engine: COM is not set up yet, and view_ stays null until
// on_controller. The callbacks capture this directly and therefore test view_ at the time they
// run.
PageView::PageView(HWND parent, const WindowSpec& definition, std::wstring profile_folder, WebView2Environment loader,
                   Hooks hooks)
    : parent_(parent),
      profile_folder_(std::move(profile_folder)),
      loader_(loader),
      label_(definition.label),
      start_url_(definition.start_url),
      hooks_(std::move(hooks)),
      hang_probe_([this] {
        // The page did not answer for the probe's time: a reload is no cure
        // for a renderer that never runs it, a new web view is.
        lose_document();
        // This does not close the view on the spot. The restart is posted or put on a timer, so
        // the probe's callback returns before close_view runs.
        rebuild_after_failure();
      }),
      visible_(definition.visible) {
  // The order of scripts_ is the order of registration. The bootstrap goes first so that
  // window.ipc exists when the later scripts run. With two scripts in the definition the list
  // holds 1 + 2 + 1 = 4 entries.
  scripts_.push_back(top_frame_only(kBootstrapScript));
  for (const auto& script : definition.document_start_scripts) scripts_.push_back(top_frame_only(script));
  scripts_.push_back(top_frame_only(link_click_script(definition.start_url)));
  // The handler has no state, so one instance serves every evaluate call, also across rebuilt web
  // views.
  ignore_result_ = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; });
  OfflineRecovery::Hooks offline_hooks;
  offline_hooks.navigate = [this](const std::string& address) {
    if (view_) view_->Navigate(widen(address).c_str());
  };
  offline_hooks.show_page = [this](const std::string& html) {
    // False also while no web view exists, for instance between close_view and the next
    // controller.
    return view_ && SUCCEEDED(view_->NavigateToString(widen(html).c_str()));
  };
  // Copied from the member: the parameter hooks was moved from in the initialiser list and may be
  // empty by now.
  offline_hooks.post = hooks_.post;
  offline_ = std::make_unique<OfflineRecovery>(definition.title, start_url_, std::move(offline_hooks));
  local_hosts_ = std::make_unique<LocalHostGuard>(definition.local_host_names);
}

// The order matters. alive_ goes first, so a callback arriving during the teardown finds it
// expired. CoUninitialize comes last, because COM pointers must be released while the apartment
// still exists.
PageView::~PageView() {
  alive_.reset();
  close_view();
  // Its connectivity subscription is a COM object of this apartment.
  offline_.reset();
  ignore_result_.Reset();
  if (com_initialised_) CoUninitialize();
}

// Shared by the destructor and restart, and may meet a view built only in part, hence the null
// checks. local_hosts_ needs none, as the constructor makes it and nothing resets it.
void PageView::close_view() {
  hang_probe_.stopped();
  endpoint_.reset();
  local_hosts_->stop();
  // Their views belong to this one's browser.
  popups_.clear();
  // Handlers are removed while the view is still open, before Close on the controller. The results
  // are ignored: after a browser exit there may be nothing left to unsubscribe from.
  if (view_) {
    view_->remove_WebMessageReceived(message_token_);
    view_->remove_ContentLoading(content_token_);
    view_->remove_NavigationCompleted(navigation_token_);
    view_->remove_ProcessFailed(process_token_);
    view_->remove_PermissionRequested(permission_token_);
    view_->remove_NewWindowRequested(new_window_token_);
    view_->remove_NavigationStarting(navigation_starting_token_);
  }
  // Set only once the download subscription succeeded, so a non-null pointer means the token
  // belongs to it.
  if (downloads_view_) downloads_view_->remove_DownloadStarting(download_token_);
  downloads_view_.Reset();
  if (controller_) controller_->remove_AcceleratorKeyPressed(accelerator_token_);
  if (controller_) controller_->Close();
  view_.Reset();
  controller_.Reset();
  environment_.Reset();
}

// ---- start ------------------------------------------------------------------

Result<void> PageView::start() {
  // Runs once from create and again from each restart. An error returned here means the request
  // itself was refused; a failure reported later goes through on_environment to fail.
  return loader_.create(profile_folder_, [this, alive = std::weak_ptr<int>(alive_)](
                                             HRESULT result, ComPtr<ICoreWebView2Environment> environment) {
    if (!alive.expired()) on_environment(result, std::move(environment));
  });
}

// The first failure of an attempt wins. If two script registrations fail, the second finds failed_
// set and returns, so there is one fatal message or one rebuild. restart clears the flag for the
// next attempt.
void PageView::fail(const std::string& what, HRESULT result) {
  if (failed_) return;
  failed_ = true;
  // After start-up nothing is fatal: the web view is built again later.
  if (running_) return schedule_rebuild();
  if (hooks_.fatal) hooks_.fatal(describe_failure(what, result));
}

void PageView::on_environment(HRESULT result, ComPtr<ICoreWebView2Environment> environment) {
  if (failed_) return;
  // A success code with a null environment is still a failure. E_POINTER then stands in for the
  // result, or the message would describe a success.
  if (FAILED(result) || !environment)
    return fail("the WebView2 environment could not be created", FAILED(result) ? result : E_POINTER);
  environment_ = std::move(environment);
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      guarded([this](HRESULT created, ICoreWebView2Controller* controller) {
        on_controller(created, controller);
        return S_OK;
      }));
  HRESULT started = environment_->CreateCoreWebView2Controller(parent_, handler.Get());
  if (FAILED(started)) fail("the WebView2 controller could not be created", started);
}

void PageView::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  if (failed_) return;
  if (FAILED(result) || controller == nullptr)
    return fail("the WebView2 controller could not be created", FAILED(result) ? result : E_POINTER);
  // The engine only lends the pointer for the callback; the assignment takes a reference of our
  // own.
  controller_ = controller;
  HRESULT got = controller_->get_CoreWebView2(&view_);
  if (FAILED(got) || !view_) return fail("the WebView2 controller has no web view", FAILED(got) ? got : E_POINTER);

  ComPtr<ICoreWebView2Settings> settings;
  // The page zoom shortcuts stay off; everything else keeps the engine's defaults.
  if (SUCCEEDED(view_->get_Settings(&settings)) && settings) settings->put_IsZoomControlEnabled(FALSE);

  // Subscribing comes before the scripts and the first navigation, so that the first load's own
  // events are already heard.
  if (HRESULT subscribed = subscribe(); FAILED(subscribed))
    return fail("the web view's events could not be subscribed to", subscribed);
  // Size and visibility may have been set before the controller existed, or on an earlier web
  // view. The remembered values are applied to each new one.
  if (bounds_) controller_->put_Bounds(*bounds_);
  controller_->put_IsVisible(visible_ ? TRUE : FALSE);
  // The window took the keyboard focus before its page existed.
  if (GetForegroundWindow() == parent_ && !IsIconic(parent_))
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  register_scripts();
}

// Called once per web view. It stops at the first failure and undoes nothing itself; what was
// already attached is left for close_view.
HRESULT PageView::subscribe() {
  endpoint_ = std::make_unique<WebView2Endpoint>(hooks_.post, label_, hooks_.endpoint_request);
  if (HRESULT served = endpoint_->serve_on(view_.Get(), environment_.Get()); FAILED(served)) return served;
  if (HRESULT guarded_hosts = local_hosts_->serve_on(view_.Get(), environment_.Get()); FAILED(guarded_hosts))
    return guarded_hosts;

  auto on_message = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      guarded([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        if (args == nullptr || !hooks_.posted_message) return S_OK;
        LPWSTR text = nullptr;
        // Only text is expected; anything else is passed on as its JSON form
        // so the host can answer it as unreadable.
        if (FAILED(args->TryGetWebMessageAsString(&text)) && FAILED(args->get_WebMessageAsJson(&text))) return S_OK;
        LPWSTR source = nullptr;
        // An unreadable source becomes an empty URL and the message is still delivered, so the
        // host has to expect an empty document_url.
        std::string url = SUCCEEDED(args->get_Source(&source)) ? take_text(source) : std::string();
        hooks_.posted_message(take_text(text), std::move(url));
        return S_OK;
      }));
  auto on_content = make_handler<ICoreWebView2ContentLoadingEventHandler>(
      IID_ICoreWebView2ContentLoadingEventHandler,
      guarded([this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
        // A new document replaces the old one: the host forgets the old
        // one's listeners and waiting channel data.
        hang_watch_.reset();
        // The probe pauses while a document is loading. It starts again from NavigationCompleted,
        // once a load has succeeded.
        hang_probe_.stopped();
        lose_document();
        return S_OK;
      }));
  auto on_navigation = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
      IID_ICoreWebView2NavigationCompletedEventHandler,
      guarded([this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        if (args == nullptr) return S_OK;
        BOOL success = FALSE;
        // Asked before the success check, because failed loads are what OfflineRecovery has to
        // hear about. Moved below the return, it would never learn of an outage.
        bool offline_page = offline_->navigation_completed(args);
        if (FAILED(args->get_IsSuccess(&success)) || !success) return S_OK;
        // The offline page is probed as well: it too is a document that can stop answering.
        hang_probe_.loaded(view_.Get());
        // Only a load that worked earns another automatic recovery after a
        // crash, at once; the client's offline page is no such load.
        if (offline_page) return S_OK;
        // Pairs with the recovery functions, which clear this flag. After a crash and its reload,
        // a second crash before a good load causes no further reload, and a browser exit then
        // waits for the back-off. Resetting the back-off makes the next series of delays start
        // from the beginning.
        may_reload_after_crash_ = true;
        rebuild_backoff_.reset();
        return S_OK;
      }));
  auto on_process = make_handler<ICoreWebView2ProcessFailedEventHandler>(
      IID_ICoreWebView2ProcessFailedEventHandler,
      guarded([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (args != nullptr && SUCCEEDED(args->get_ProcessFailedKind(&kind))) on_process_failed(kind, args);
        return S_OK;
      }));
  auto on_permission = make_handler<ICoreWebView2PermissionRequestedEventHandler>(
      IID_ICoreWebView2PermissionRequestedEventHandler,
      guarded([this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        if (args != nullptr) answer_permission_request(args, start_url_);
        return S_OK;
      }));
  auto on_new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      guarded([this](ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) {
        if (args != nullptr) this->on_new_window(sender, args);
        return S_OK;
      }));
  auto on_starting = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      guarded([this](ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) {
        if (args == nullptr) return S_OK;
        // A refused navigation ends here, so OfflineRecovery does not record it as a load that
        // started.
        if (local_hosts_->refuse_navigation(args)) return S_OK;
        // start_url_ is read at each event, so an address set through navigate is the one applied
        // from then on.
        guard_navigation(sender, args, start_url_, hooks_.post);
        offline_->navigation_starting(args);
        return S_OK;
      }));
  auto on_key = make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
      IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
      guarded([](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        if (args != nullptr) keep_history_keys(args);
        return S_OK;
      }));

  // ICoreWebView2_4: a runtime without it has no DownloadStarting to hear.
  ComPtr<ICoreWebView2_4> with_downloads;
  // A missing interface is tolerated, whereas a failed subscription on an existing one fails the
  // whole of subscribe.
  if (SUCCEEDED(view_->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(with_downloads.GetAddressOf()))) &&
      with_downloads) {
    auto on_download = make_handler<ICoreWebView2DownloadStartingEventHandler>(
        IID_ICoreWebView2DownloadStartingEventHandler,
        guarded([this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
          ComPtr<ICoreWebView2DownloadOperation> operation;
          LPWSTR uri = nullptr;
          if (args != nullptr && SUCCEEDED(args->get_DownloadOperation(&operation)) && operation &&
              SUCCEEDED(operation->get_Uri(&uri)))
            offline_->download_starting(take_text(uri));
          return S_OK;
        }));
    if (HRESULT added = with_downloads->add_DownloadStarting(on_download.Get(), &download_token_); FAILED(added))
      return added;
    downloads_view_ = with_downloads;
  }

  // All eight subscriptions are attempted before any result is looked at. After a partial failure
  // the tokens of those that succeeded are therefore filled in, and close_view can remove them.
  HRESULT results[] = {
      view_->add_WebMessageReceived(on_message.Get(), &message_token_),
      view_->add_ContentLoading(on_content.Get(), &content_token_),
      view_->add_NavigationCompleted(on_navigation.Get(), &navigation_token_),
      view_->add_ProcessFailed(on_process.Get(), &process_token_),
      view_->add_PermissionRequested(on_permission.Get(), &permission_token_),
      view_->add_NewWindowRequested(on_new_window.Get(), &new_window_token_),
      view_->add_NavigationStarting(on_starting.Get(), &navigation_starting_token_),
      controller_->add_AcceleratorKeyPressed(on_key.Get(), &accelerator_token_),
  };
  for (HRESULT result : results)
    if (FAILED(result)) return result;
  return S_OK;
}

void PageView::register_scripts() {
  // Registration completes asynchronously; the first navigation waits for
  // all of it, so the first document already runs every script.
  scripts_waiting_ = scripts_.size();
  // permissions_waiting_ is raised before the check is started. An answer given within the call
  // itself then clears it properly, and scripts_waiting_, already at its full count, still holds
  // the navigation back. Later web views skip the check once it has completed.
  if (!saved_permissions_checked_) {
    // Before the first page can ask: a refusal kept from an earlier run
    // would otherwise answer it without a question.
    permissions_waiting_ = true;
    forget_unkept_permissions(view_.Get(), start_url_,
                              [this, alive = std::weak_ptr<int>(alive_), generation = generation_] {
                                if (alive.expired() || generation != generation_) return;
                                saved_permissions_checked_ = true;
                                permissions_waiting_ = false;
                                navigate_when_ready();
                              });
  }
  for (const auto& script : scripts_) {
    auto done = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        guarded([this, generation = generation_](HRESULT result, LPCWSTR) {
          // A web view built again since does not count this one.
          if (generation == generation_) on_script_registered(result);
          return S_OK;
        }));
    HRESULT started = view_->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), done.Get());
    if (FAILED(started)) return fail("the page scripts could not be registered", started);
    // A completion may have reported a failure meanwhile; registering the rest would be pointless.
    if (failed_) return;
  }
  navigate_when_ready();
}

void PageView::on_script_registered(HRESULT result) {
  // The zero test also protects the counter: it is unsigned, so decrementing it at zero would wrap
  // to a huge value and the page would never open.
  if (failed_ || scripts_waiting_ == 0) return;
  if (FAILED(result)) return fail("the page scripts could not be registered", result);
  if (--scripts_waiting_ == 0) navigate_when_ready();
}

// The one gate before the first load. Both the script countdown and the permission check call it
// when they finish, in either order, and whichever comes last gets through.
void PageView::navigate_when_ready() {
  if (!failed_ && view_ && scripts_waiting_ == 0 && !permissions_waiting_) navigate_first();
}

void PageView::navigate_first() {
  // Never cleared again. From here on fail schedules a rebuild instead of reporting a fatal error,
  // also for web views built later.
  running_ = true;
  view_->Navigate(widen(start_url_).c_str());
}

// ---- running ----------------------------------------------------------------

void PageView::lose_document() {
  // Reached for a replaced document as well as for a dead or hung one. Requests still open belong
  // to the old document, so they are released before the host is told.
  if (endpoint_) endpoint_->release_unanswered();
  if (hooks_.document_lost) hooks_.document_lost();
}

void PageView::on_new_window(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) {
  auto answer = answer_new_window(sender, args, start_url_, true, hooks_.post);
  // For every other verdict answer_new_window has the last word and nothing is kept here.
  if (answer.verdict != PopupVerdict::in_app) return;
  if (popups_.size() >= kMaxInAppPopups) {
    // Handled without a web view: nothing opens.
    args->put_Handled(TRUE);
    return;
  }
  PopupWindow::Hooks popup_hooks;
  popup_hooks.post = hooks_.post;
  popup_hooks.service_url = start_url_;
  popup_hooks.local_host_names = local_hosts_->names();
  // Dropping the entry frees its place under the limit. The lookup goes by address, and an entry
  // already gone is simply not found.
  popup_hooks.closed = [this](PopupWindow* closed) {
    std::erase_if(popups_, [closed](const auto& popup) { return popup.get() == closed; });
  };
  popups_.push_back(PopupWindow::open(parent_, environment_.Get(), args, answer, std::move(popup_hooks)));
}

void PageView::resize(const RECT& bounds) {
  // Kept even when a controller exists, because a rebuilt one starts without bounds.
  bounds_ = bounds;
  if (controller_) controller_->put_Bounds(bounds);
}

void PageView::set_visible(bool visible) {
  visible_ = visible;
  if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
}

void PageView::parent_moved() {
  // The engine does not notice by itself that the parent moved, and would place its own pop-ups,
  // such as drop-down lists, by the old position.
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void PageView::focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void PageView::navigate(const std::string& url) {
  // Stored in every case: a rebuilt web view opens with this address, and the permission and
  // new-window handlers compare against it.
  start_url_ = url;
  if (view_ && running_) view_->Navigate(widen(url).c_str());
}

void PageView::evaluate(const std::string& script) {
  if (view_) view_->ExecuteScript(widen(script).c_str(), ignore_result_.Get());
}

}  // namespace mirvel::platform::win32
