#include "platform/win32/webview2_environment.h"

#include <utility>

#include "platform/win32/com_handler.h"
#include "platform/win32/environment_options.h"
#include "platform/win32/system_error.h"
#include "platform/win32/text_encoding.h"

namespace mirvel::platform::win32 {

std::string describe_failure(const std::string& what, HRESULT result) {
  // What the loader says when no runtime is installed: that is the news.
  if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
    return "MIRVEL needs the Microsoft Edge WebView2 Runtime, which is not installed; install it from "
           "Microsoft's WebView2 download page, https://developer.microsoft.com/microsoft-edge/webview2/ (HRESULT " +
           hresult_code(result) + ")";
  return what + " (HRESULT " + hresult_code(result) + ")";
}

Result<WebView2Environment> WebView2Environment::load(const std::wstring& folder) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  path += kLoaderFileName;
  // Full path and the loader's own folder for its dependencies: never a
  // WebView2Loader.dll found elsewhere on the search path.
  HMODULE loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (loader == nullptr)
    return make_error(narrow(kLoaderFileName) + " could not be loaded from " + narrow(folder) + ": " +
                      system_error_text(GetLastError()));
  // Kept loaded for the life of the process: the runtime's objects live in it.
  auto create =
      reinterpret_cast<CreateFunction>(reinterpret_cast<void*>(GetProcAddress(loader, kCreateEnvironmentExport)));
  if (create == nullptr) return make_error(narrow(kLoaderFileName) + " does not export " + kCreateEnvironmentExport);
  return WebView2Environment(create);
}

Result<void> WebView2Environment::create(const std::wstring& profile_folder, EnvironmentReady ready) const {
  auto options = make_environment_options(kBrowserArguments);
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [ready = std::move(ready)](HRESULT result, ICoreWebView2Environment* created) {
        ready(result, Microsoft::WRL::ComPtr<ICoreWebView2Environment>(created));
        return S_OK;
      });
  // No browser folder: the installed (evergreen) runtime is used.
  HRESULT started = create_(nullptr, profile_folder.c_str(), options.Get(), handler.Get());
  if (FAILED(started)) return make_error(describe_failure("the WebView2 environment could not be created", started));
  return {};
}

}  // namespace mirvel::platform::win32
