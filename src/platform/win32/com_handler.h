// Completion and event handlers for the web view's COM interfaces, made from
// lambdas. Every such interface has one Invoke method; the template reads its
// parameters from the interface, so one class serves them all.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <functional>
#include <utility>

#include "platform/win32/com_object.h"

namespace mirvel::platform::win32 {

template <typename Interface, typename Signature = decltype(&Interface::Invoke)>
class ComHandler;

template <typename Interface, typename Owner, typename... Args>
class ComHandler<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final : public ComObject<Interface> {
 public:
  using Function = std::function<HRESULT(Args...)>;
  ComHandler(const IID& iid, Function function) : ComObject<Interface>(iid), function_(std::move(function)) {}

  // The engine calls this; nothing may be thrown back across it.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return function_ ? function_(args...) : S_OK;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  ~ComHandler() override = default;

  Function function_;
};

// make_handler<ICoreWebView2...Handler>(IID_ICoreWebView2...Handler, lambda).
template <typename Interface, typename Function>
Microsoft::WRL::ComPtr<Interface> make_handler(const IID& iid, Function&& function) {
  Microsoft::WRL::ComPtr<Interface> handler;
  handler.Attach(new ComHandler<Interface>(iid, std::forward<Function>(function)));
  return handler;
}

}  // namespace mirvel::platform::win32
