#include "platform/win32/winrt_toast.h"

// clang-format off
#include <windows.h>
#include <inspectable.h>
#include <roapi.h>
#include <winstring.h>
#include <wrl/client.h>
// clang-format on

#include <string>
#include <utility>

#include "platform/win32/text_encoding.h"

namespace mirvel::platform::win32 {

namespace {

using Microsoft::WRL::ComPtr;

// The few Windows Runtime interfaces a toast needs, declared from their
// published identifiers and method order. Methods after the last one called
// are left out: nothing here implements these interfaces.

// Windows.Data.Xml.Dom.IXmlDocument: only passed on.
struct IXmlDocument : IInspectable {};
constexpr IID kIidXmlDocument = {0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};

// Windows.Data.Xml.Dom.IXmlDocumentIO
struct IXmlDocumentIO : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};
constexpr IID kIidXmlDocumentIO = {0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};

// Windows.UI.Notifications.IToastNotification: only passed on.
struct IToastNotification : IInspectable {};

// Windows.UI.Notifications.IToastNotificationFactory
struct IToastNotificationFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content, IToastNotification** toast) = 0;
};
constexpr IID kIidToastNotificationFactory = {
    0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};

// Windows.UI.Notifications.IToastNotifier
struct IToastNotifier : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* toast) = 0;
};

// Windows.UI.Notifications.IToastNotificationManagerStatics
struct IToastNotificationManagerStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING application_id, IToastNotifier** notifier) = 0;
};
constexpr IID kIidToastNotificationManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};

// An owned HSTRING; creation reports failure instead of raising.
class OwnedHString {
 public:
  OwnedHString() = default;
  ~OwnedHString() { WindowsDeleteString(value_); }
  OwnedHString(const OwnedHString&) = delete;
  OwnedHString& operator=(const OwnedHString&) = delete;

  HRESULT assign(const std::wstring& text) {
    WindowsDeleteString(std::exchange(value_, nullptr));
    return WindowsCreateString(text.c_str(), static_cast<UINT32>(text.size()), &value_);
  }
  HSTRING get() const { return value_; }

 private:
  HSTRING value_ = nullptr;
};

class WindowsRuntimeScope {
 public:
  WindowsRuntimeScope() : result_(RoInitialize(RO_INIT_MULTITHREADED)) {}
  ~WindowsRuntimeScope() {
    if (SUCCEEDED(result_)) RoUninitialize();
  }
  WindowsRuntimeScope(const WindowsRuntimeScope&) = delete;
  WindowsRuntimeScope& operator=(const WindowsRuntimeScope&) = delete;
  // RPC_E_CHANGED_MODE: the thread is already in an apartment, which serves as well.
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

template <typename Interface>
HRESULT activation_factory(const wchar_t* class_name, const IID& iid, ComPtr<Interface>& out) {
  OwnedHString name;
  HRESULT result = name.assign(class_name);
  if (FAILED(result)) return result;
  return RoGetActivationFactory(name.get(), iid, reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
}

HRESULT load_document(const std::string& xml, ComPtr<IXmlDocument>& document) {
  OwnedHString class_name;
  HRESULT result = class_name.assign(L"Windows.Data.Xml.Dom.XmlDocument");
  if (FAILED(result)) return result;
  ComPtr<IInspectable> instance;
  result = RoActivateInstance(class_name.get(), instance.GetAddressOf());
  if (FAILED(result)) return result;
  ComPtr<IXmlDocumentIO> loader;
  result = instance->QueryInterface(kIidXmlDocumentIO, reinterpret_cast<void**>(loader.GetAddressOf()));
  if (FAILED(result)) return result;
  OwnedHString text;
  result = text.assign(widen(xml));
  if (FAILED(result)) return result;
  result = loader->LoadXml(text.get());
  if (FAILED(result)) return result;
  return instance->QueryInterface(kIidXmlDocument, reinterpret_cast<void**>(document.GetAddressOf()));
}

HRESULT create_notifier(const std::string& app_identity, ComPtr<IToastNotifier>& notifier) {
  ComPtr<IToastNotificationManagerStatics> manager;
  HRESULT result = activation_factory(L"Windows.UI.Notifications.ToastNotificationManager",
                                      kIidToastNotificationManagerStatics, manager);
  if (FAILED(result)) return result;
  OwnedHString identity;
  result = identity.assign(widen(app_identity));
  if (FAILED(result)) return result;
  return manager->CreateToastNotifierWithId(identity.get(), notifier.GetAddressOf());
}

HRESULT show(const ToastXml& toast) {
  ComPtr<IToastNotifier> notifier;
  HRESULT result = create_notifier(toast.app_identity, notifier);
  if (FAILED(result)) return result;
  ComPtr<IXmlDocument> document;
  result = load_document(toast.xml, document);
  if (FAILED(result)) return result;
  ComPtr<IToastNotificationFactory> factory;
  result = activation_factory(L"Windows.UI.Notifications.ToastNotification", kIidToastNotificationFactory, factory);
  if (FAILED(result)) return result;
  ComPtr<IToastNotification> notification;
  result = factory->CreateToastNotification(document.Get(), notification.GetAddressOf());
  if (FAILED(result)) return result;
  return notifier->Show(notification.Get());
}

}  // namespace

std::int32_t show_toast_now(const ToastXml& toast) {
  WindowsRuntimeScope runtime;
  if (!runtime.usable()) return runtime.result();
  return show(toast);
}

}  // namespace mirvel::platform::win32
