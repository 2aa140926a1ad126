// A WebSocket client over Winsock to Chromium's DevTools endpoint on the
// loopback: the browser's socket path read from /json/version, the HTTP
// upgrade, masked text frames out, and frames in on a reader thread of its
// own. For the Chromium-backed runtime double only; it never ships.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace chromium_double {

class DevToolsSocket {
 public:
  // address: "127.0.0.1:PORT", Chromium's --remote-debugging-port. Null with
  // the reason in error when Chromium cannot be reached there.
  static std::unique_ptr<DevToolsSocket> connect(const std::string& address, std::string* error);
  ~DevToolsSocket();
  DevToolsSocket(const DevToolsSocket&) = delete;
  DevToolsSocket& operator=(const DevToolsSocket&) = delete;

  // Any thread. False once the connection is gone.
  bool send_text(const std::string& text);
  // Starts reading: message for each text message, then closed once when the
  // connection ends; both on the reader thread.
  void start(std::function<void(std::string)> message, std::function<void()> closed);

  struct State;

 private:
  explicit DevToolsSocket(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace chromium_double
