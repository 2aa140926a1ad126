/*
 * Subscribes a callback to the system's connectivity events for as long as the watch object lives.
 * start finds the manager's connection point and advises it of a sink, which calls back on any
 * state but disconnected. The destructor silences the sink, then unsubscribes.
 */
#include "platform/win32/connectivity_watch.h"

#include <netlistmgr.h>
#include <ocidl.h>
#include <windows.h>
#include <wrl/client.h>

#include <utility>

#include "platform/win32/com_object.h"

namespace mirvel::platform::win32 {

using Microsoft::WRL::ComPtr;

namespace {

class ConnectivitySink final : public ComObject<INetworkListManagerEvents> {
 public:
  explicit ConnectivitySink(std::function<void()> connected)
      : ComObject<INetworkListManagerEvents>(IID_INetworkListManagerEvents), connected_(std::move(connected)) {}

  // The manager calls this; nothing may be thrown back across it.
  HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
    try {
      if (connectivity != NLM_CONNECTIVITY_DISCONNECTED && connected_) connected_();
    } catch (...) {
    }
    return S_OK;
  }
  // The manager may still hold the sink after Unadvise; it then does nothing.
  void forget() { connected_ = nullptr; }

 private:
  ~ConnectivitySink() override = default;
  std::function<void()> connected_;
};

}  // namespace

// What the destructor needs to end the subscription: the connection point, the sink, and the
// cookie Advise gave for it.
struct ConnectivityWatch::Subscription {
  ComPtr<IConnectionPoint> point;
  ComPtr<ConnectivitySink> sink;
  DWORD cookie = 0;
};

std::unique_ptr<ConnectivityWatch> ConnectivityWatch::start(std::function<void()> connected) {
  ComPtr<INetworkListManager> manager;
  if (FAILED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                              reinterpret_cast<void**>(manager.GetAddressOf()))))
    return nullptr;
  ComPtr<IConnectionPointContainer> container;
  if (FAILED(manager.As(&container))) return nullptr;
  auto subscription = std::make_unique<Subscription>();
  if (FAILED(container->FindConnectionPoint(IID_INetworkListManagerEvents, &subscription->point))) return nullptr;
  // Attach takes over the reference the object is born with; assigning the raw pointer would add a
  // second one and the sink would never be deleted.
  subscription->sink.Attach(new ConnectivitySink(std::move(connected)));
  if (FAILED(subscription->point->Advise(subscription->sink.Get(), &subscription->cookie))) {
    // Clears the callback in case the sink outlives this failed start through a reference held
    // elsewhere.
    subscription->sink->forget();
    return nullptr;
  }
  return std::unique_ptr<ConnectivityWatch>(new ConnectivityWatch(std::move(subscription)));
}

ConnectivityWatch::ConnectivityWatch(std::unique_ptr<Subscription> subscription)
    : subscription_(std::move(subscription)) {}

ConnectivityWatch::~ConnectivityWatch() {
  // Before Unadvise, so an event that arrives while that call runs finds no callback and cannot
  // reach the owner being torn down.
  subscription_->sink->forget();
  subscription_->point->Unadvise(subscription_->cookie);
}

}  // namespace mirvel::platform::win32
