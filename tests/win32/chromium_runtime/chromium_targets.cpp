// Page targets: the ones the double makes for its web views, and the ones a
// page opens (window.open, a link with a target), held before they run by
// the browser-wide auto-attach until the client has answered
// NewWindowRequested.
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs
#include <deque>

#include "chromium_objects.h"
#include "standin_log.h"
#include "standin_new_window.h"

namespace chromium_double {

using standin::narrow;
using standin::record;
using standin::self;
using standin::widen;

namespace {

struct Attached {
  std::string target, session, opener_frame;
  std::wstring url;
  bool waiting = false;
};

struct WindowOpen {
  std::wstring url;
  bool user_gesture = false;
  Json features;
};

std::map<std::string, Attached>& unclaimed() {
  static std::map<std::string, Attached> targets;
  return targets;
}
std::map<View*, std::deque<Attached>>& held_popups() {
  static std::map<View*, std::deque<Attached>> held;
  return held;
}
std::map<View*, std::deque<WindowOpen>>& window_opens() {
  static std::map<View*, std::deque<WindowOpen>> opens;
  return opens;
}

void try_claim(const std::string& target) {
  auto found = unclaimed().find(target);
  View* view = view_of_target(target);
  if (found == unclaimed().end() || view == nullptr || !view->session.empty()) return;
  Attached attached = found->second;
  unclaimed().erase(found);
  adopt_target(view, attached.target, attached.session, attached.waiting);
}

void let_run_elsewhere(const Attached& attached) {
  auto* client = devtools();
  if (attached.waiting) client->call("Runtime.runIfWaitingForDebugger", Json::object(), attached.session);
  client->call("Target.detachFromTarget", {{"sessionId", attached.session}});
}

// window.open's features ("width=480", "popup") as the runtime's
// ICoreWebView2WindowFeatures reads them.
void read_features(const Json& features, standin::NewWindowRequest* request) {
  for (const auto& entry : features) {
    if (!entry.is_string()) continue;
    std::string feature = entry.get<std::string>();
    auto equals = feature.find('=');
    std::string name = feature.substr(0, equals);
    std::string value = equals == std::string::npos ? "" : feature.substr(equals + 1);
    auto number = [&value] { return static_cast<UINT32>(std::strtoul(value.c_str(), nullptr, 10)); };
    if (name == "width" || name == "innerWidth") {
      request->has_size = true;
      request->width = number();
    } else if (name == "height" || name == "innerHeight") {
      request->has_size = true;
      request->height = number();
    } else if (name == "popup") {
      request->popup = value.empty() || (value != "0" && value != "no" && value != "false");
    }
  }
}

void raise_new_window(View* opener, const Attached& attached, const WindowOpen& open) {
  standin::NewWindowRequest request;
  request.uri = open.url.empty() ? attached.url : open.url;
  // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs#get_isuserinitiated
  // "TRUE when the new window request was initiated through a user gesture".
  request.user_initiated = open.user_gesture;
  read_features(open.features, &request);
  // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs3#get_originalsourceframeinfo
  // The frame that asked: the engine names it as the new target's opener frame.
  auto frame = opener->frames.find(attached.opener_frame);
  request.source_frame = frame != opener->frames.end() ? frame->second : opener->source;
  std::string asked =
      narrow(request.uri) + " user=" + (request.user_initiated ? "1" : "0") +
      (request.has_size ? " size=" + std::to_string(request.width) + "x" + std::to_string(request.height) : "") +
      (request.popup ? " popup" : "") + " from=" + narrow(request.source_frame);
  auto* args = standin::new_window_args(std::move(request));
  opener->new_windows.raise(iface(opener), args);
  standin::after_new_window(args, [opener, attached, asked](ICoreWebView2NewWindowRequestedEventArgs* settled) {
    std::string line = opener->tag + "new-window " + asked + " " + standin::new_window_outcome(settled);
    ICoreWebView2* given = standin::new_window_view(settled);
    BOOL handled = FALSE;
    settled->lpVtbl->get_Handled(settled, &handled);
    if (given != nullptr) {
      // put_NewWindow: the page's new window is the given web view, so
      // window.opener and the name stay the engine's own.
      auto* view = self<View>(given);
      view->given_as_new_window = true;
      line += " view=" + view->tag;
      adopt_target(view, attached.target, attached.session, attached.waiting);
    } else if (handled) {
      // Handled without a web view: the page's window is not opened and
      // loads nothing. A target held before it runs shares its opener's
      // renderer, so it is let go (its every request held, never sent) and
      // closed, or the opener would wait on it.
      auto* client = devtools();
      client->call("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}}})}}, attached.session);
      if (attached.waiting) client->call("Runtime.runIfWaitingForDebugger", Json::object(), attached.session);
      client->call("Target.closeTarget", {{"targetId", attached.target}});
    } else {
      // Not handled: the engine opens a window of its own.
      let_run_elsewhere(attached);
    }
    record(line);
  });
  args->lpVtbl->Release(args);
}

void pair_popups(View* opener) {
  auto& held = held_popups()[opener];
  auto& opens = window_opens()[opener];
  while (!held.empty() && !opens.empty()) {
    Attached attached = held.front();
    WindowOpen open = opens.front();
    held.pop_front();
    opens.pop_front();
    raise_new_window(opener, attached, open);
  }
}

void on_attached(const Json& params) {
  const Json& info = params.value("targetInfo", Json::object());
  Attached attached;
  attached.target = info.value("targetId", "");
  attached.session = params.value("sessionId", "");
  attached.waiting = params.value("waitingForDebugger", false);
  attached.url = widen(info.value("url", ""));
  attached.opener_frame = info.value("openerFrameId", "");
  if (info.value("type", "") != "page") return let_run_elsewhere(attached);
  View* opener = view_of_target(info.value("openerId", ""));
  if (opener == nullptr) {
    unclaimed()[attached.target] = attached;
    return try_claim(attached.target);
  }
  held_popups()[opener].push_back(attached);
  pair_popups(opener);
  // A window that no window.open announced (the engine's own, as for a
  // link with a target and noopener) is asked for with what the target says.
  std::string target = attached.target;
  later(
      [opener, target] {
        auto& held = held_popups()[opener];
        for (auto it = held.begin(); it != held.end(); ++it) {
          if (it->target != target) continue;
          Attached late = *it;
          held.erase(it);
          return raise_new_window(opener, late, WindowOpen{});
        }
      },
      1000);
}

}  // namespace

void ask_for_target(View* view) {
  devtools()->call("Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}}, {},
                   [view](const Json& result, const Json& error) {
                     if (!error.is_null()) {
                       std::fprintf(stderr, "chromium double: no page target: %s\n", error.dump().c_str());
                       return;
                     }
                     if (view->target.empty()) view->target = result.value("targetId", "");
                     try_claim(view->target);
                   });
}

void install_target_events(DevToolsClient* client) {
  client->on("Target.attachedToTarget", [](const std::string& session, const Json& params) {
    if (session.empty()) return on_attached(params);
    // The page's own auto-attach: its frames of other sites.
    if (View* view = view_of_session(session)) attach_child_frame(view, params);
  });
  client->on("Page.windowOpen", [](const std::string& session, const Json& params) {
    View* opener = view_of_session(session);
    if (opener == nullptr) return;
    window_opens()[opener].push_back({widen(params.value("url", "")), params.value("userGesture", false),
                                      params.value("windowFeatures", Json::array())});
    pair_popups(opener);
  });
}

}  // namespace chromium_double
