// The host side of the page bridge: injects the page scripts, serves the
// bridge endpoint, reads messages posted through the fallback channel, and
// sends answers, channel data and events back to the page.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_state.h"
#include "bridge/event_target.h"
#include "bridge/page_scripts.h"
#include "bridge/window_events.h"
#include "shell/page_bridge.h"

namespace mirvel::bridge {

class BridgeHost final : public shell::PageBridge {
 public:
  BridgeHost() : BridgeHost(PagePlatform::native()) {}
  // The page scripts are written for `platform` (tests use both flavours).
  explicit BridgeHost(PagePlatform platform);

  // The bridge's scripts followed by every extension's, in installation order.
  std::vector<std::string> document_start_scripts(shell::AppHandle& app, const std::string& webview_label) override;
  void on_endpoint_request(shell::AppHandle& app, platform::EndpointRequest request,
                           platform::EndpointResponder respond) override;
  void on_posted_message(shell::AppHandle& app, const std::string& webview_label, std::string text,
                         std::string document_url) override;
  void on_document_lost(shell::AppHandle& app, const std::string& webview_label) override;
  // Tells the window's pages under the reserved names of window_events.h.
  void on_window_event(shell::AppHandle& app, const std::string& window_label,
                       const platform::WindowEvent& event) override;

  // Host-side emission (e.g. the shell's window events). No target: every
  // listener of the event. May be called from any thread.
  void emit(shell::AppHandle& app, const std::string& event, const shell::Json& payload,
            const std::optional<EventTarget>& target = std::nullopt);

  const BridgeState& state() const { return *state_; }

 private:
  PagePlatform platform_;
  std::shared_ptr<BridgeState> state_ = std::make_shared<BridgeState>();
};

// The bridge for this build's platform, as the application is assembled with it.
std::unique_ptr<shell::PageBridge> make_bridge_host();

}  // namespace mirvel::bridge
