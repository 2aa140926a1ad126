// Completion and event handlers for the web view's COM interfaces, made from
// lambdas. Every such interface has one Invoke method; the template reads its
// parameters from the interface, so one class serves them all.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <utility>

namespace mirvel::platform::win32 {

template <typename Interface, typename Signature = decltype(&Interface::Invoke)>
class ComHandler;

template <typename Interface, typename Owner, typename... Args>
class ComHandler<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;
  ComHandler(const IID& iid, Function function) : iid_(iid), function_(std::move(function)) {}
  ComHandler(const ComHandler&) = delete;
  ComHandler& operator=(const ComHandler&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // The engine calls this; nothing may be thrown back across it.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return function_ ? function_(args...) : S_OK;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  ~ComHandler() = default;

  const IID iid_;
  Function function_;
  std::atomic<ULONG> references_{1};
};

// make_handler<ICoreWebView2...Handler>(IID_ICoreWebView2...Handler, lambda).
// The IID is passed because __uuidof does not know the SDK's interfaces here.
template <typename Interface, typename Function>
Microsoft::WRL::ComPtr<Interface> make_handler(const IID& iid, Function&& function) {
  Microsoft::WRL::ComPtr<Interface> handler;
  handler.Attach(new ComHandler<Interface>(iid, std::forward<Function>(function)));
  return handler;
}

}  // namespace mirvel::platform::win32
