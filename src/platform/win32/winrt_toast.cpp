#include "platform/win32/winrt_toast.h"

// clang-format off
#include <windows.h>
#include <eventtoken.h>
#include <inspectable.h>
#include <objidl.h>
#include <roapi.h>
#include <winstring.h>
#include <wrl/client.h>
// clang-format on

#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "platform/win32/com_object.h"
#include "platform/win32/text_encoding.h"

namespace mirvel::platform::win32 {

namespace {

using Microsoft::WRL::ComPtr;

// The few Windows Runtime interfaces a toast needs, declared from their
// published identifiers and method order. Methods after the last one called
// are left out: of these, only the click handler is implemented here.

// Windows.Data.Xml.Dom.IXmlDocument: only passed on.
struct IXmlDocument : IInspectable {};
constexpr IID kIidXmlDocument = {0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};

// Windows.Data.Xml.Dom.IXmlDocumentIO
struct IXmlDocumentIO : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};
constexpr IID kIidXmlDocumentIO = {0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};

struct IToastNotification;

// Windows.Foundation.TypedEventHandler<ToastNotification, Object>, the
// Activated event's handler. A parameterised interface: its IID is the one
// the Windows Runtime derives (UUID version 5 under the namespace
// 11f47ad5-7b73-42c0-abae-878b1e16adee) from the signature
// pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.UI.Notifications.ToastNotification;{997e2675-059e-4e60-8b06-1760917c8b80});cinterface(IInspectable)).
struct IToastActivatedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IInspectable* arguments) = 0;
};
constexpr IID kIidToastActivatedHandler = {
    0xab54de2d, 0x97d9, 0x5528, {0xb6, 0xad, 0x10, 0x5a, 0xfe, 0x15, 0x65, 0x30}};

// Windows.UI.Notifications.IToastNotification
// ({997e2675-059e-4e60-8b06-1760917c8b80}), up to remove_Activated.
struct IToastNotification : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Activated(IToastActivatedHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) = 0;
};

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

// What Windows calls when the toast is clicked, on a thread of its
// notification platform: it only tells the shared list, which hands over.
// Agile, as the platform expects of event handlers: nothing here belongs to a
// thread. Holds the list weakly, since the list holds the toast that holds it.
class ClickHandler final : public ComObject<IToastActivatedHandler> {
 public:
  explicit ClickHandler(std::weak_ptr<ShownToasts> shown)
      : ComObject<IToastActivatedHandler>(kIidToastActivatedHandler), shown_(std::move(shown)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out != nullptr && IsEqualIID(riid, IID_IAgileObject)) {
      *out = static_cast<IToastActivatedHandler*>(this);
      AddRef();
      return S_OK;
    }
    return ComObject<IToastActivatedHandler>::QueryInterface(riid, out);
  }

  HRESULT STDMETHODCALLTYPE Invoke(IToastNotification*, IInspectable*) override {
    try {
      if (auto shown = shown_.lock()) shown->clicked();
    } catch (...) {
      // Nothing may be thrown back into the platform; the click is lost.
    }
    return S_OK;
  }

 private:
  ~ClickHandler() override = default;
  std::weak_ptr<ShownToasts> shown_;
};

ComPtr<IToastActivatedHandler> make_click_handler(const std::shared_ptr<ShownToasts>& shown) {
  ComPtr<IToastActivatedHandler> handler;
  handler.Attach(new ClickHandler(shown));
  return handler;
}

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

HRESULT show(const ToastXml& toast, const std::shared_ptr<ShownToasts>& shown) {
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
  // A toast whose click cannot be followed is still worth showing.
  EventRegistrationToken token{};
  bool clickable = shown && SUCCEEDED(notification->add_Activated(make_click_handler(shown).Get(), &token));
  result = notifier->Show(notification.Get());
  if (FAILED(result)) {
    if (clickable) notification->remove_Activated(token);
    return result;
  }
  if (clickable) shown->keep([notification, token] { notification->remove_Activated(token); });
  return S_OK;
}

}  // namespace

ShownToasts::ShownToasts(std::function<void()> on_click) : on_click_(std::move(on_click)) {
  CO_MTA_USAGE_COOKIE cookie = nullptr;
  if (SUCCEEDED(CoIncrementMTAUsage(&cookie))) apartment_cookie_ = cookie;
}

ShownToasts::~ShownToasts() {
  close();
  if (apartment_cookie_ != nullptr) CoDecrementMTAUsage(static_cast<CO_MTA_USAGE_COOKIE>(apartment_cookie_));
}

void ShownToasts::clicked() {
  // Under the lock, so that close() returns only once no click is handing
  // over any more: on_click may refer to what the closer is about to end.
  std::lock_guard lock(mutex_);
  if (!closed_ && on_click_) on_click_();
}

void ShownToasts::keep(std::function<void()> release) {
  std::deque<std::function<void()>> going;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      going.push_back(std::move(release));
    } else {
      kept_.push_back(std::move(release));
      while (kept_.size() > kKeptToasts) {
        going.push_back(std::move(kept_.front()));
        kept_.pop_front();
      }
    }
  }
  release_all(std::move(going));
}

void ShownToasts::close() {
  std::deque<std::function<void()>> going;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    on_click_ = nullptr;
    going.swap(kept_);
  }
  release_all(std::move(going));
}

std::size_t ShownToasts::kept_count() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

// Outside the lock: removing a handler may wait for a click in progress,
// which takes the lock.
void ShownToasts::release_all(std::deque<std::function<void()>> toasts) {
  for (auto& release : toasts) {
    if (release) release();
  }
}

std::int32_t show_toast_now(const ToastXml& toast, const std::shared_ptr<ShownToasts>& shown) {
  WindowsRuntimeScope runtime;
  if (!runtime.usable()) return runtime.result();
  return show(toast, shown);
}

std::int32_t invoke_click_handler_as_windows_does(const std::shared_ptr<ShownToasts>& shown) {
  ComPtr<IToastActivatedHandler> made = make_click_handler(shown);
  ComPtr<IUnknown> agile;
  HRESULT result = made->QueryInterface(IID_IAgileObject, reinterpret_cast<void**>(agile.GetAddressOf()));
  if (FAILED(result)) return result;
  ComPtr<IToastActivatedHandler> handler;
  result = agile->QueryInterface(kIidToastActivatedHandler, reinterpret_cast<void**>(handler.GetAddressOf()));
  if (FAILED(result)) return result;
  try {
    std::thread platform([&] { result = handler->Invoke(nullptr, nullptr); });
    platform.join();
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  return result;
}

}  // namespace mirvel::platform::win32
