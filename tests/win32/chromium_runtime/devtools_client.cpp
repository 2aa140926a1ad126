#include "devtools_client.h"

#include <windows.h>

#include <cstdio>
#include <deque>
#include <mutex>

#include "devtools_socket.h"

namespace chromium_double {

namespace {

constexpr UINT kArrived = WM_APP + 1;
// The end of the connection, in the queue after its last message.
const std::string kClosed = std::string("\0closed", 7);

LRESULT CALLBACK client_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kArrived) {
    auto* client = reinterpret_cast<DevToolsClient*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (client != nullptr) client->dispatch_pending();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

struct DevToolsClient::Impl {
  std::unique_ptr<DevToolsSocket> socket;
  HWND window = nullptr;
  std::mutex lock;
  std::deque<std::string> arrived;
};

namespace {
DevToolsClient* the_client = nullptr;
}  // namespace

DevToolsClient* DevToolsClient::instance() { return the_client; }

DevToolsClient* DevToolsClient::connect(const std::string& address, std::string* error) {
  // After the browser ended, a new one may answer: the old connection is
  // kept (its objects may still be called) and a new one made.
  if (the_client != nullptr && the_client->connected_) return the_client;
  auto socket = DevToolsSocket::connect(address, error);
  if (!socket) return nullptr;
  auto* client = new DevToolsClient;  // lives as long as the process
  client->impl_ = std::make_shared<Impl>();
  client->impl_->socket = std::move(socket);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = client_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"webview2_chromium_double_devtools";
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                window_class.hInstance, nullptr);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(client));
  client->impl_->window = window;
  std::weak_ptr<Impl> weak = client->impl_;
  auto hand_over = [weak](std::string text) {
    auto impl = weak.lock();
    if (!impl) return;
    {
      std::lock_guard guard(impl->lock);
      impl->arrived.push_back(std::move(text));
    }
    PostMessageW(impl->window, kArrived, 0, 0);
  };
  client->impl_->socket->start(hand_over, [hand_over] { hand_over(kClosed); });
  the_client = client;
  return client;
}

void DevToolsClient::call(const std::string& method, Json params, const std::string& session, Reply reply) {
  long long id = ++next_id_;
  Json message = {{"id", id}, {"method", method}, {"params", params.is_null() ? Json::object() : std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  if (reply) replies_[id] = std::move(reply);
  if (!connected_ || !impl_->socket->send_text(message.dump())) {
    // A command to a browser that is gone is answered as the protocol
    // answers one to a closed session.
    auto it = replies_.find(id);
    if (it == replies_.end()) return;
    auto answer = std::move(it->second);
    replies_.erase(it);
    answer(Json::object(), Json{{"code", -32001}, {"message", "the browser is gone"}});
  }
}

void DevToolsClient::on(const std::string& method, EventHandler handler) {
  handlers_[method].push_back(std::move(handler));
}

void DevToolsClient::on_closed(std::function<void()> handler) { closed_handlers_.push_back(std::move(handler)); }

void DevToolsClient::dispatch_pending() {
  for (;;) {
    std::string text;
    {
      std::lock_guard guard(impl_->lock);
      if (impl_->arrived.empty()) return;
      text = std::move(impl_->arrived.front());
      impl_->arrived.pop_front();
    }
    dispatch(text);
  }
}

void DevToolsClient::dispatch(const std::string& text) {
  try {
    if (text == kClosed) {
      connected_ = false;
      auto waiting = std::move(replies_);
      replies_.clear();
      // An empty result, so a reply handler reads its fields as absent.
      for (auto& [id, reply] : waiting)
        reply(Json::object(), Json{{"code", -32001}, {"message", "the browser is gone"}});
      for (auto& handler : closed_handlers_) handler();
      return;
    }
    auto message = Json::parse(text, nullptr, false);
    if (!message.is_object()) return;
    if (message.contains("id")) {
      auto it = replies_.find(message["id"].get<long long>());
      if (it == replies_.end()) return;
      auto reply = std::move(it->second);
      replies_.erase(it);
      reply(message.value("result", Json::object()), message.value("error", Json()));
      return;
    }
    auto found = handlers_.find(message.value("method", ""));
    if (found == handlers_.end()) return;
    std::string session = message.value("sessionId", "");
    Json params = message.value("params", Json::object());
    auto handlers = found->second;  // a handler may add others
    for (auto& handler : handlers) handler(session, params);
  } catch (const std::exception& error) {
    // The double's own fault; the client under test must not see it.
    std::fprintf(stderr, "chromium double: %s handling %.200s\n", error.what(),
                 text == kClosed ? "the end" : text.c_str());
  }
}

}  // namespace chromium_double
