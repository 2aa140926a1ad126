// The DevTools protocol on the client's UI thread: commands with their
// replies, events by method and session, and the end of the connection.
// What the reader thread receives is handed to the thread that connected
// through a message-only window, as the runtime raises every event on the
// thread that created its environment.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace chromium_double {

using Json = nlohmann::json;

class DevToolsClient {
 public:
  // result is null when error is set (the protocol's {code, message}).
  using Reply = std::function<void(const Json& result, const Json& error)>;
  using EventHandler = std::function<void(const std::string& session, const Json& params)>;

  // The process's one connection, made on first use; null with the reason
  // in error when Chromium does not answer at address.
  static DevToolsClient* connect(const std::string& address, std::string* error);
  // That connection, also once it has ended (its calls then fail); null
  // before connect.
  static DevToolsClient* instance();

  // session "" is the browser's own.
  void call(const std::string& method, Json params, const std::string& session = {}, Reply reply = {});
  void on(const std::string& method, EventHandler handler);
  void on_closed(std::function<void()> handler);
  bool connected() const { return connected_; }

  // UI thread: runs what the reader handed over.
  void dispatch_pending();

  struct Impl;

 private:
  DevToolsClient() = default;
  void dispatch(const std::string& text);

  std::shared_ptr<Impl> impl_;
  bool connected_ = true;
  long long next_id_ = 0;
  std::map<long long, Reply> replies_;
  std::map<std::string, std::vector<EventHandler>> handlers_;
  std::vector<std::function<void()>> closed_handlers_;
};

}  // namespace chromium_double
