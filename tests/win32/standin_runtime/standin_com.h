// A stand-in for the WebView2 runtime, for tests only: it never ships. Its
// COM objects are written against the C form of the SDK's interfaces
// (CINTERFACE): each object starts with its vtable pointer, every slot that
// the client under test does not call answers E_NOTIMPL, and objects are
// never freed (a test process is short).
#pragma once

#define CINTERFACE
#define COBJMACROS
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "WebView2.h"

namespace standin {

// The common start of every stand-in object.
struct ObjectHead {
  const void* vtable = nullptr;
  const IID* iid = nullptr;
  LONG references = 1;
  // Called once when the last reference is given back (deferrals use it).
  void (*last_release)(ObjectHead*) = nullptr;
};

// On x64 the caller cleans the stack, so one argument-less function can
// answer any slot: it only sets the return register.
HRESULT STDMETHODCALLTYPE not_implemented();
HRESULT STDMETHODCALLTYPE query_interface(ObjectHead* self, REFIID iid, void** out);
ULONG STDMETHODCALLTYPE add_ref(ObjectHead* self);
ULONG STDMETHODCALLTYPE release(ObjectHead* self);

// A vtable whose slots all say E_NOTIMPL, with IUnknown filled in.
template <typename Vtable>
Vtable base_vtable() {
  Vtable vtable{};
  auto** slots = reinterpret_cast<void**>(&vtable);
  for (std::size_t i = 0; i < sizeof(Vtable) / sizeof(void*); ++i) slots[i] = reinterpret_cast<void*>(&not_implemented);
  slots[0] = reinterpret_cast<void*>(&query_interface);
  slots[1] = reinterpret_cast<void*>(&add_ref);
  slots[2] = reinterpret_cast<void*>(&release);
  return vtable;
}

// The interface pointer of an object, and the object of an interface pointer.
template <typename Interface, typename Object>
Interface* as(Object* object) {
  return reinterpret_cast<Interface*>(object);
}
template <typename Object, typename Interface>
Object* self(Interface* iface) {
  return reinterpret_cast<Object*>(iface);
}

// CoTaskMem copy of a text, as COM out-parameters hand them over.
LPWSTR cotask_copy(const std::wstring& text);
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

// Event handlers added with add_* and removed with remove_*.
template <typename Handler>
class HandlerList {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    handler->lpVtbl->AddRef(handler);
    token->value = ++last_token_;
    handlers_.emplace_back(token->value, handler);
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
      if (it->first != token.value) continue;
      it->second->lpVtbl->Release(it->second);
      handlers_.erase(it);
      return S_OK;
    }
    return S_OK;
  }
  template <typename... Args>
  void raise(Args... args) {
    auto current = handlers_;
    for (auto& [token, handler] : current) handler->lpVtbl->Invoke(handler, args...);
  }
  bool empty() const { return handlers_.empty(); }

 private:
  std::vector<std::pair<std::int64_t, Handler*>> handlers_;
  std::int64_t last_token_ = 0;
};

}  // namespace standin
