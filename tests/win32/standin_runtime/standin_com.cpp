/*
 * Supplies the functions that base_vtable() puts into vtable slots, and converts text between
 * UTF-8, wide strings and the CoTaskMem copies that COM callers free. References are counted in
 * ObjectHead, but reaching zero deletes nothing here; it only triggers the object's last_release
 * hook.
 */
#include "standin_com.h"

#include <cwchar>

namespace standin {

HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE query_interface(ObjectHead* self_, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || (self_->iid != nullptr && IsEqualIID(iid, *self_->iid))) {
    add_ref(self_);
    *out = self_;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE add_ref(ObjectHead* self_) { return static_cast<ULONG>(++self_->references); }

ULONG STDMETHODCALLTYPE release(ObjectHead* self_) {
  LONG left = --self_->references;
  // Runs only on the exact step to zero: a surplus release takes the count to -1, skips the hook
  // and still returns 0.
  if (left == 0 && self_->last_release != nullptr) self_->last_release(self_);
  return static_cast<ULONG>(left < 0 ? 0 : left);
}

LPWSTR cotask_copy(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy != nullptr) std::wmemcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

std::wstring widen(const std::string& text) {
  // The API fails on a length of 0, so empty text returns first. Passing the real length keeps the
  // terminator out of the count.
  if (text.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

}  // namespace standin
