/*
 * Keeps the settings for creating a WebView2 environment in a COM object that is read and written
 * through its interface. Strings are held as std::wstring and cross the interface as copies, so
 * neither side keeps a pointer into the other's memory. The factory sets the browser arguments and
 * returns the object's first reference; the other settings start at the defaults given with the
 * fields.
 */
#include "platform/win32/environment_options.h"

#include <cwchar>
#include <utility>

#include "platform/win32/com_object.h"

namespace mirvel::platform::win32 {

namespace {

HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  // The caller frees it with CoTaskMemFree.
  auto bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  // The count takes in the terminating null: "en" copies three characters, and an empty setting
  // still yields an allocated, empty string, not null.
  std::wmemcpy(*out, text.c_str(), text.size() + 1);
  return S_OK;
}

HRESULT copy_in(LPCWSTR value, std::wstring& into) {
  // A C++ exception must not cross a COM call, so a failed allocation is turned into an HRESULT.
  // Null is stored as empty text.
  try {
    into = value != nullptr ? value : L"";
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

// Later option interfaces are asked for too; answering only this one leaves
// them at their defaults, which are ours.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring browser_arguments)
      : ComObject(IID_ICoreWebView2EnvironmentOptions), arguments_(std::move(browser_arguments)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return copy_in(value, arguments_);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_out(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return copy_in(value, language_); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return copy_in(value, target_version_);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  // Private, so that no outside code can delete the object or put it on the stack while COM
  // references to it exist.
  ~EnvironmentOptions() override = default;

  std::wstring arguments_;
  std::wstring language_;  // empty: the user's display language
  std::wstring target_version_ = kTargetRuntimeVersion;
  BOOL single_sign_on_ = FALSE;
};

}  // namespace

Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring browser_arguments) {
  Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> options;
  // Attach takes over the new object's reference as it is; an assignment would add a second one
  // that nobody releases.
  options.Attach(new EnvironmentOptions(std::move(browser_arguments)));
  return options;
}

}  // namespace mirvel::platform::win32
