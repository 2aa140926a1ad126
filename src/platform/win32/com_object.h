// Reference counting and QueryInterface for our own objects that implement a
// single COM interface (handlers, option objects). The engine holds them
// through that interface; the last Release deletes them.
#pragma once

#include <windows.h>

#include <atomic>

namespace mirvel::platform::win32 {

template <typename Interface>
class ComObject : public Interface {
 public:
  // The IID is passed because __uuidof does not know the SDK's interfaces here.
  explicit ComObject(const IID& iid) : iid_(iid) {}
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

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

 protected:
  virtual ~ComObject() = default;

 private:
  const IID iid_;
  std::atomic<ULONG> references_{1};
};

}  // namespace mirvel::platform::win32
