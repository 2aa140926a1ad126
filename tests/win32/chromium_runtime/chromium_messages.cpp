/*
 * Builds the event arguments through which a client reads a message posted by a page.
 * new_message_args stores the sender's address and the message as JSON text in a COM-style object,
 * whose getters return copies. The string getter parses that text at each call and succeeds only
 * if it holds a JSON string.
 */
#include "chromium_messages.h"

#include <nlohmann/json.hpp>

namespace chromium_double {

namespace {

using standin::cotask_copy;
using standin::self;

struct MessageArgs : standin::ObjectHead {
  std::wstring source;
  std::string json;
};

HRESULT STDMETHODCALLTYPE message_source(ICoreWebView2WebMessageReceivedEventArgs* args, LPWSTR* out) {
  *out = cotask_copy(self<MessageArgs>(args)->source);
  return S_OK;
}
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2webmessagereceivedeventargs#get_webmessageasjson
HRESULT STDMETHODCALLTYPE message_json(ICoreWebView2WebMessageReceivedEventArgs* args, LPWSTR* out) {
  *out = cotask_copy(standin::widen(self<MessageArgs>(args)->json));
  return S_OK;
}
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2webmessagereceivedeventargs#trygetwebmessageasstring
// "If the message posted is some other kind of JavaScript type this method
// fails with E_INVALIDARG."
HRESULT STDMETHODCALLTYPE message_string(ICoreWebView2WebMessageReceivedEventArgs* args, LPWSTR* out) {
  // Parsing with exceptions off turns malformed text into a discarded value, which is no string,
  // so it ends in E_INVALIDARG and nothing is thrown through the COM call.
  auto value = nlohmann::json::parse(self<MessageArgs>(args)->json, nullptr, false);
  // The JSON text "hi" with its quotes gives hi; 5 or an object gives a null pointer and
  // E_INVALIDARG.
  if (!value.is_string()) {
    *out = nullptr;
    return E_INVALIDARG;
  }
  *out = cotask_copy(standin::widen(value.get<std::string>()));
  return S_OK;
}

}  // namespace

ICoreWebView2WebMessageReceivedEventArgs* new_message_args(std::wstring source, std::string json) {
  // Shared by all messages and static, since each object points to it for as long as it lives.
  static auto vtable = [] {
    auto v = standin::base_vtable<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
    v.get_Source = message_source;
    v.get_WebMessageAsJson = message_json;
    v.TryGetWebMessageAsString = message_string;
    return v;
  }();
  auto* args = new MessageArgs;
  args->vtable = &vtable;
  args->iid = &IID_ICoreWebView2WebMessageReceivedEventArgs;
  args->source = std::move(source);
  args->json = std::move(json);
  return standin::as<ICoreWebView2WebMessageReceivedEventArgs>(args);
}

}  // namespace chromium_double
