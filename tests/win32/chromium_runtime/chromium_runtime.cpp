// The Chromium-backed double's entry point, environment and controllers,
// the UI thread's timer, the hang probe, and the player of the test's steps.
// The test starts Chromium and names its DevTools port in
// MIRVEL_TEST_CHROMIUM ("127.0.0.1:PORT"); every web view is a page target
// of that one browser.
//
// Steps (MIRVEL_STANDIN_STEPS), one a line, played once the first web view
// has loaded a page, one a tick, on the main window's latest web view (a
// rebuilt one once the client built it again):
//   wait-loaded URI      its latest load of URI succeeded
//   wait-string N        it has loaded N documents given by NavigateToString
//   wait-hidden          the client told it that it cannot be seen
//   wait-main-view N     the client has made the main window's Nth web view
//   eval JS              runs JS in its page (no user gesture); a script
//                        that never returns keeps the renderer busy, so the
//                        page answers nothing more, ExecuteScript included
//   wait-eval JS         waits until JS is true there
//   click SELECTOR       a real mouse click on the element (a user gesture)
//   popup-eval JS, popup-click SELECTOR, popup-wait-eval JS
//                        the same in the latest window a page opened
//   wait-popup N         the Nth web view given as a new window has a page
//   wait-closed N        ... and was closed by the client
//   wait-script TEXT     the client evaluated a script containing TEXT
//   crash-render         crashes its renderer (Page.crash);
//                        its document is gone: wait-loaded waits for another
//   crash-frame PREFIX   crashes the renderer of the first web view's frame of
//                        another site whose address starts with PREFIX
//                        (waits until there is one)
//   sleep SECONDS, note TEXT, done
// In values, {origin} is the origin of the first address navigated to.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>

#include "chromium_objects.h"
#include "standin_events.h"
#include "standin_log.h"

namespace chromium_double {

using standin::as;
using standin::narrow;
using standin::record;
using standin::self;
using standin::widen;

namespace {

constexpr const char* kChromiumVariable = "MIRVEL_TEST_CHROMIUM";

// ---- the UI thread's timer ------------------------------------------------------

struct Task {
  ULONGLONG due = 0;
  std::function<void()> run;
};
std::deque<Task>& tasks() {
  static std::deque<Task> list;
  return list;
}
void on_tick();

LRESULT CALLBACK timer_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER) {
    on_tick();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void start_timer() {
  static HWND window = nullptr;
  if (window != nullptr) return;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = timer_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"webview2_chromium_double_timer";
  RegisterClassW(&window_class);
  window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           window_class.hInstance, nullptr);
  SetTimer(window, 1, 10, nullptr);
}

// ---- the player ---------------------------------------------------------------------

struct Player {
  std::vector<std::string> steps;
  std::size_t next = 0;
  View* main_view = nullptr;  // the main window's latest web view
  int main_views = 0;
  bool started = false;
  std::string origin;
  std::vector<View*> popups;  // views given as new windows, in order
  ULONGLONG sleeping_until = 0;
  // A step that asked the page something: its answer, once it came.
  bool asking = false;
  std::optional<bool> answer;
};
Player& player() {
  static Player instance;
  return instance;
}

std::string substitute(std::string text) {
  const std::string token = "{origin}";
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + player().origin.size()))
    text.replace(at, token.size(), player().origin);
  return text;
}

void evaluate(View* view, const std::string& expression, std::function<void(const Json&)> done = {}) {
  if (view == nullptr || view->session.empty()) {
    if (done) done(Json());
    return;
  }
  devtools()->call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, view->session,
                   [done](const Json& result, const Json&) {
                     if (done) done(result.value("result", Json::object()).value("value", Json()));
                   });
}

// A real click, as the user's mouse gives it: a user gesture for the page.
void click(View* view, const std::string& selector) {
  std::string where = "(function () { var e = document.querySelector(" + Json(selector).dump() +
                      "); if (!e) return null; e.scrollIntoView({block: 'center'});"
                      " var r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()";
  evaluate(view, where, [view, selector](const Json& point) {
    if (!point.is_array() || point.size() != 2) return record(view->tag + "no-element " + selector);
    double x = point[0].get<double>(), y = point[1].get<double>();
    for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
      Json event = {{"type", type}, {"x", x}, {"y", y}};
      if (std::string(type) != "mouseMoved") event.update({{"button", "left"}, {"clickCount", 1}});
      devtools()->call("Input.dispatchMouseEvent", event, view->session);
    }
    record(view->tag + "clicked " + selector);
  });
}

std::vector<std::string>& evaluated_by_client() {
  static std::vector<std::string> scripts;
  return scripts;
}

// Asks the page until JS is true; false while waiting.
bool wait_true(View* view, const std::string& expression) {
  auto& p = player();
  if (p.answer) {
    bool yes = *p.answer;
    p.answer.reset();
    if (yes) return true;
  }
  if (p.asking) return false;
  p.asking = true;
  later(
      [view, expression] {
        evaluate(view, expression, [](const Json& value) {
          player().asking = false;
          player().answer = value.is_boolean() && value.get<bool>();
        });
      },
      100);
  return false;
}

bool play(const std::string& step) {
  auto& p = player();
  auto space = step.find(' ');
  std::string verb = step.substr(0, space);
  std::string rest = space == std::string::npos ? "" : substitute(step.substr(space + 1));
  bool on_popup = verb.rfind("popup-", 0) == 0;
  View* view = on_popup ? (p.popups.empty() ? nullptr : p.popups.back()) : p.main_view;
  if (on_popup) verb = verb.substr(6);
  if (verb == "wait-loaded") return view != nullptr && view->loaded && narrow(view->source) == rest;
  if (verb == "wait-string") return view != nullptr && view->strings_loaded >= std::stoi(rest);
  if (verb == "wait-main-view") return p.main_views >= std::stoi(rest);
  if (verb == "wait-hidden") return view != nullptr && view->controller != nullptr && !view->controller->visible;
  if (verb == "eval") {
    evaluate(view, rest);
  } else if (verb == "wait-eval") {
    return view != nullptr && !view->session.empty() && wait_true(view, rest);
  } else if (verb == "click") {
    if (view == nullptr) return false;
    click(view, rest);
  } else if (verb == "wait-popup" || verb == "wait-closed") {
    auto n = static_cast<std::size_t>(std::stoul(rest));
    if (p.popups.size() < n) return false;
    View* popup = p.popups[n - 1];
    return verb == "wait-popup" ? popup->loaded : popup->gone;
  } else if (verb == "wait-script") {
    for (const auto& script : evaluated_by_client())
      if (script.find(rest) != std::string::npos) return true;
    return false;
  } else if (verb == "crash-render") {
    if (view == nullptr) return false;
    record(view->tag + "crash-render");
    view->loaded = false;
    devtools()->call("Page.crash", Json::object(), view->session);
  } else if (verb == "crash-frame") {
    // "crash-frame URL-PREFIX": the renderer of a frame of another site.
    return view != nullptr && crash_child_frame(view, rest);
  } else if (verb == "sleep") {
    if (p.sleeping_until == 0) p.sleeping_until = GetTickCount64() + std::stoull(rest) * 1000;
    if (GetTickCount64() < p.sleeping_until) return false;
    p.sleeping_until = 0;
  } else if (verb == "note") {
    record("note " + rest);
  } else if (verb == "done") {
    record("done");
  } else {
    record("unknown-step " + step);
  }
  return true;
}

// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/webview2-idl#corewebview2_process_failed_kind
// RENDER_PROCESS_UNRESPONSIVE: the page's renderer does not answer input
// (ProcessFailed is raised again every few seconds while it stays so). Input
// reaches a page that can be seen, so a hidden one is never reported. The
// probe: a trivial evaluation that gets no answer within 5 s.
// A renderer that ended is RENDER_PROCESS_EXITED, not a hung one: from the
// crash until the next document commits there is nothing to probe, and the
// engine never answers what was sent to the dead renderer.
std::set<const View*>& crashed_views() {
  static std::set<const View*> views;
  return views;
}

void probe_hangs() {
  ULONGLONG now = GetTickCount64();
  for (auto* view : all_views()) {
    if (view->session.empty() || view->gone || view->controller == nullptr || !view->controller->visible) continue;
    if (crashed_views().count(view) != 0) continue;
    if (view->probe_sent == 0) {
      view->probe_sent = now;
      evaluate(view, "0", [view, now](const Json&) {
        if (view->probe_sent == now) view->probe_sent = 0;
      });
      continue;
    }
    if (now - view->probe_sent < 5000 || now - view->last_unresponsive_report < 5000) continue;
    view->last_unresponsive_report = now;
    record(view->tag + "process-failed unresponsive");
    view->failures.raise(
        iface(view), standin::new_process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE));
  }
}

void install_hang_probe_events(DevToolsClient* client) {
  client->on("Inspector.targetCrashed", [](const std::string& session, const Json&) {
    View* view = view_of_session(session);
    if (view == nullptr) return;
    crashed_views().insert(view);
    view->probe_sent = 0;
  });
  client->on("Page.frameNavigated", [](const std::string& session, const Json& params) {
    View* view = view_of_session(session);
    if (view != nullptr && params.value("frame", Json::object()).value("id", "") == view->target)
      crashed_views().erase(view);
  });
}

void on_tick() {
  ULONGLONG now = GetTickCount64();
  std::vector<std::function<void()>> due;
  for (auto it = tasks().begin(); it != tasks().end();) {
    if (it->due > now) {
      ++it;
      continue;
    }
    due.push_back(std::move(it->run));
    it = tasks().erase(it);
  }
  for (auto& task : due) task();
  static ULONGLONG last_probe = 0;
  if (now - last_probe >= 1000) {
    last_probe = now;
    probe_hangs();
  }
  auto& p = player();
  if (!p.started && p.main_view != nullptr && p.main_view->loaded) p.started = true;
  if (p.started && p.next < p.steps.size() && play(p.steps[p.next])) ++p.next;
}

// ---- controller -------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE controller_get_visible(ICoreWebView2Controller* controller, BOOL* visible) {
  *visible = self<Controller>(controller)->visible;
  return S_OK;
}
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2controller#put_isvisible
// Recorded only: the engine's page lives in a window of Chromium's own.
HRESULT STDMETHODCALLTYPE controller_put_visible(ICoreWebView2Controller* controller, BOOL visible) {
  auto* self_ = self<Controller>(controller);
  record(self_->view->tag + "visible " + (visible ? "1" : "0"));
  self_->visible = visible;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_get_bounds(ICoreWebView2Controller* controller, RECT* bounds) {
  *bounds = self<Controller>(controller)->bounds;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_bounds(ICoreWebView2Controller* controller, RECT bounds) {
  self<Controller>(controller)->bounds = bounds;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_focus(ICoreWebView2Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON) { return S_OK; }
HRESULT STDMETHODCALLTYPE controller_parent_moved(ICoreWebView2Controller*) { return S_OK; }
HRESULT STDMETHODCALLTYPE controller_view(ICoreWebView2Controller* controller, ICoreWebView2** out) {
  auto* view = self<Controller>(controller)->view;
  standin::add_ref(view);
  *out = iface(view);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_add_key(ICoreWebView2Controller* controller,
                                             ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                             EventRegistrationToken* token) {
  return self<Controller>(controller)->keys.add(handler, token);
}
HRESULT STDMETHODCALLTYPE controller_remove_key(ICoreWebView2Controller* controller, EventRegistrationToken token) {
  return self<Controller>(controller)->keys.remove(token);
}
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2controller#close
HRESULT STDMETHODCALLTYPE controller_close(ICoreWebView2Controller* controller) {
  auto* view = self<Controller>(controller)->view;
  record(view->tag + "close");
  if (!view->target.empty() && !view->gone) devtools()->call("Target.closeTarget", {{"targetId", view->target}});
  view->gone = true;
  view->session.clear();
  return S_OK;
}

// ---- environment --------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE environment_controller(ICoreWebView2Environment* object, HWND parent,
                                                 ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  static auto vtable = [] {
    auto v = standin::base_vtable<ICoreWebView2ControllerVtbl>();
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
  if (done == nullptr) return E_POINTER;
  auto* environment = self<Environment>(object);
  static int popups = 0;
  // The first controller of an environment is the app's own window; later
  // ones are for the windows its pages open.
  int index = environment->controllers++ == 0 ? 0 : ++popups;
  auto* controller = new Controller;
  controller->vtable = &vtable;
  controller->iid = &IID_ICoreWebView2Controller;
  controller->parent = parent;
  controller->view = new_view(environment, index);
  controller->view->controller = controller;
  if (index == 0) {
    player().main_view = controller->view;
    ++player().main_views;
  }
  if (index != 0) player().popups.push_back(controller->view);
  record(controller->view->tag + "create-controller parent=" + (IsWindow(parent) ? "window" : "none"));
  done->lpVtbl->AddRef(done);
  later([done, controller] {
    done->lpVtbl->Invoke(done, S_OK, as<ICoreWebView2Controller>(controller));
    done->lpVtbl->Release(done);
  });
  return S_OK;
}
HRESULT STDMETHODCALLTYPE environment_response(ICoreWebView2Environment*, IStream* content, int status, LPCWSTR reason,
                                               LPCWSTR headers, ICoreWebView2WebResourceResponse** out) {
  *out = standin::new_response(content, status, reason, headers);
  return S_OK;
}

Environment* new_environment() {
  static auto vtable = [] {
    auto v = standin::base_vtable<ICoreWebView2EnvironmentVtbl>();
    v.CreateCoreWebView2Controller = environment_controller;
    v.CreateWebResourceResponse = environment_response;
    return v;
  }();
  auto* environment = new Environment;
  environment->vtable = &vtable;
  environment->iid = &IID_ICoreWebView2Environment;
  return environment;
}

// The first connection: the browser-wide view of targets, and every page
// target held before it runs until the double has set it up.
DevToolsClient* connect_once(std::string* error) {
  const char* address = std::getenv(kChromiumVariable);
  if (address == nullptr || *address == '\0') {
    *error = std::string(kChromiumVariable) + " is not set (the 127.0.0.1:PORT of Chromium's DevTools)";
    return nullptr;
  }
  // A new connection after the browser ended (a rebuild meets the browser
  // started again) is set up as the first one was.
  DevToolsClient* before = DevToolsClient::instance();
  auto* client = DevToolsClient::connect(address, error);
  if (client == nullptr || client == before) return client;
  install_view_events(client);
  install_navigation_events(client);
  install_target_events(client);
  install_download_events(client);
  install_frame_events(client);
  install_hang_probe_events(client);
  client->call("Target.setDiscoverTargets", {{"discover", true}});
  client->call("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
  return client;
}

}  // namespace

void later(std::function<void()> task, DWORD delay_ms) {
  tasks().push_back({GetTickCount64() + delay_ms, std::move(task)});
}

void note_client_script(const std::string& script) { evaluated_by_client().push_back(script); }

}  // namespace chromium_double

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  using namespace chromium_double;
  player().steps = standin::read_steps();
  std::string arguments;
  if (options != nullptr) {
    LPWSTR text = nullptr;
    if (SUCCEEDED(options->lpVtbl->get_AdditionalBrowserArguments(options, &text)) && text != nullptr) {
      arguments = narrow(text);
      CoTaskMemFree(text);
    }
  }
  record("create-environment browser-folder=" + (browser_folder != nullptr ? narrow(browser_folder) : "(none)") +
         " user-data=" + (user_data_folder != nullptr ? narrow(user_data_folder) : "(none)"));
  // Recorded, not applied: the test started the browser with its own.
  record("browser-arguments " + arguments);
  if (done == nullptr) return E_POINTER;
  std::string error;
  if (connect_once(&error) == nullptr) {
    // As the loader answers when it finds no runtime.
    std::fprintf(stderr, "WebView2 Chromium double: %s\n", error.c_str());
    record("environment-returned no-browser " + error);
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  start_timer();
  done->lpVtbl->AddRef(done);
  later([done] {
    done->lpVtbl->Invoke(done, S_OK, standin::as<ICoreWebView2Environment>(new_environment()));
    done->lpVtbl->Release(done);
  });
  return S_OK;
}
