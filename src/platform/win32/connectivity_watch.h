// Hears from the system's Network List Manager when its connectivity
// changes, so a page that could not reach the service tries again as soon as
// a network is back instead of at its next back-off. Subscribed through the
// manager's connection point for INetworkListManagerEvents; the events come
// to this (single-threaded) apartment through its message loop.
#pragma once

#include <functional>
#include <memory>

namespace mirvel::platform::win32 {

class ConnectivityWatch {
 public:
  // connected runs on the thread that started the watch (its apartment's),
  // inside the manager's call, each time the system reports any
  // connectivity other than none. nullptr when the manager cannot be reached
  // or refuses the subscription (the caller then has its back-off alone).
  static std::unique_ptr<ConnectivityWatch> start(std::function<void()> connected);
  ~ConnectivityWatch();
  ConnectivityWatch(const ConnectivityWatch&) = delete;
  ConnectivityWatch& operator=(const ConnectivityWatch&) = delete;

 private:
  struct Subscription;
  explicit ConnectivityWatch(std::unique_ptr<Subscription> subscription);
  std::unique_ptr<Subscription> subscription_;
};

}  // namespace mirvel::platform::win32
