/*
 * Connects pages with command dispatch. Requests come in through the endpoint or as posted
 * messages, are parsed, and go to dispatch together with a responder that takes the answer back to
 * the page. Both routes share one BridgeState, whose listeners, queued channel data and resources
 * are dropped for a web view when its document is lost. Window events and host emissions travel
 * the other way, from the listener table to the pages.
 */
#include "bridge/bridge_host.h"

#include <atomic>

#include "bridge/dispatch.h"
#include "bridge/endpoint_request_parser.h"
#include "bridge/endpoint_responses.h"
#include "bridge/event_emitter.h"
#include "bridge/fallback_answers.h"
#include "bridge/fallback_message_parser.h"
#include "bridge/page_call_scripts.h"
#include "bridge/page_evaluation.h"
#include "shell/app_handle.h"
#include "shell/contained.h"
#include "util/percent.h"

namespace mirvel::bridge {

namespace {

// 1 MiB; a body of exactly this size already counts as large.
constexpr std::size_t kLargeBodyBytes = std::size_t{1} << 20;

}  // namespace

std::unique_ptr<shell::PageBridge> make_bridge_host() { return std::make_unique<BridgeHost>(); }

BridgeHost::BridgeHost(PagePlatform platform) : platform_(std::move(platform)) {}

std::vector<std::string> BridgeHost::document_start_scripts(shell::AppHandle& app, const std::string& webview_label) {
  PageScriptParameters parameters;
  parameters.platform = platform_;
  parameters.invoke_key = app.invoke_key();
  parameters.window_label = webview_label;
  parameters.webview_label = webview_label;
  parameters.freeze_prototype = app.config().security.freeze_prototype;
  for (const auto& window : app.config().windows) {
    // Windows are matched by the web view's label; when no configured window has it, https_scheme
    // keeps its default.
    if (window.label == webview_label) parameters.https_scheme = window.use_https_scheme;
  }
  auto scripts = bridge_page_scripts(parameters);
  for (const auto& extension : app.extensions()) {
    for (auto& script : extension->page_scripts(app)) scripts.push_back(std::move(script));
  }
  return scripts;
}

void BridgeHost::on_endpoint_request(shell::AppHandle& app, platform::EndpointRequest request,
                                     platform::EndpointResponder respond) {
  // Preflights and refused methods are answered before the window lookup, so they get the same
  // reply whether or not the window exists.
  if (request.method == "OPTIONS") return respond(preflight_response(request.headers));
  if (request.method != "POST") return respond(method_not_allowed_response());
  if (!app.get_window(request.webview_label)) return respond(failure_response(kNoWebviewText));

  // A large body leaves the heap large once it is freed: it is given back
  // after the answer (a command that answers later may still hold it).
  const bool large_body = request.body.size() >= kLargeBodyBytes;

  // Whatever throws on the way, the request is answered once.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // Copies of this responder share one flag through the shared pointer. The atomic exchange lets
  // only the first answer through, even when a late answer on another thread meets the failure
  // path below.
  auto respond_once = [answered, respond = std::move(respond)](platform::EndpointResponse response) {
    if (!answered->exchange(true)) respond(std::move(response));
  };
  const auto thrown = shell::contained([&] {
    // Copied first, because the next line moves request away while dispatch still needs the label.
    const std::string webview_label = request.webview_label;
    auto parsed = parse_endpoint_request(std::move(request));
    if (!parsed) return respond_once(failure_response(parsed.error().message));
    dispatch(app, state_, std::move(parsed).value(), webview_label,
             [respond_once](shell::InvokeAnswer answer) { respond_once(answer_response(std::move(answer))); });
  });
  // The exception text may hold any bytes, so it is made valid UTF-8 first. If the command had
  // already answered before throwing, this response is dropped.
  if (thrown) respond_once(failure_response(percent::to_valid_utf8(*thrown)));
  if (large_body) platform::release_free_memory();
}

void BridgeHost::on_posted_message(shell::AppHandle& app, const std::string& webview_label, std::string text,
                                   std::string document_url) {
  // Without a window there is no page to answer or to report to, so the message is dropped
  // silently.
  if (!app.get_window(webview_label)) return;
  // Like an unreadable message, a message whose reading throws is only
  // reported in the page's console.
  const auto thrown = shell::contained([&] {
    auto parsed = parse_fallback_message(text, document_url);
    if (!parsed) return evaluate_in_page(app.backend(), webview_label, console_error_script(parsed.error().message));
    // Must come before the dispatch line: the responder is built from *parsed, which that line
    // moves from.
    auto respond = fallback_responder(app.backend(), state_->channel_queue, webview_label, *parsed);
    dispatch(app, state_, std::move(parsed).value(), webview_label, std::move(respond));
  });
  if (thrown) evaluate_in_page(app.backend(), webview_label, console_error_script(*thrown));
}

void BridgeHost::on_document_lost(shell::AppHandle& app, const std::string& webview_label) {
  (void)app;
  // Clears all three stores, so that the next document under the same label does not inherit
  // listeners, data or resources from the last one.
  state_->listeners.forget_webview(webview_label);
  state_->channel_queue->drop_webview(webview_label);
  state_->resources.forget_webview(webview_label);
}

void BridgeHost::on_window_event(shell::AppHandle& app, const std::string& window_label,
                                 const platform::WindowEvent& event) {
  // A null name marks an event kind that pages are not told about.
  const char* name = reserved_window_event_name(event.kind);
  if (name == nullptr) return;
  // A new web view concerns every page, not only the window's own.
  std::optional<EventTarget> target;
  if (event.kind != platform::WindowEventKind::WebviewCreated)
    target = EventTarget{EventTarget::Kind::Window, window_label};
  // Resize and move arrive many times a second while the user drags: without a
  // listener nothing is built and nothing is evaluated.
  const auto deliveries = state_->listeners.reached(name, target);
  if (deliveries.empty()) return;
  deliver_event(app.backend(), deliveries, name, window_event_payload(event));
}

void BridgeHost::emit(shell::AppHandle& app, const std::string& event, const shell::Json& payload,
                      const std::optional<EventTarget>& target) {
  emit_event(app.backend(), state_->listeners, event, payload, target);
}

}  // namespace mirvel::bridge
